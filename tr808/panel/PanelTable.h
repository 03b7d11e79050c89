#pragma once

// The TR-808's voices and knobs in one table each: the voices' names, codes, MIDI notes, trigger bits
// and data pins; the knobs' ids, Controls members with their defaults, MIDI controllers and the
// circuit controls they turn. The board binds its controls from it, and the processor's parameters,
// the factory rhythms, the machine description and the view take their names from it. Constants only.

#include "tr808/panel/Controls.h"
#include "tr808/panel/Voice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tr808
{

struct VoiceRow
{
    Voice voice;
    const char* shortName; // "data." and "jack." signals, probe owners
    const char* code;      // the panel's code: "LT" (the factory rhythms and the instrument selector too)
    const char* busName;   // the MULTI OUT jack and the host bus: "LT/LC"
    std::uint16_t triggerBit;
    std::array<int, 3> notes; // the general MIDI drum notes that play it (0: none)
    const char* dataPin;      // the CPU pin of its instrument data line
};

inline constexpr std::array<VoiceRow, kVoiceCount> kVoiceTable { {
    { Voice::Bd, "bd", "BD", "BD", 0x001, { 35, 36, 0 }, "PF2" },
    { Voice::Sd, "sd", "SD", "SD", 0x002, { 38, 40, 0 }, "PF1" },
    { Voice::Lt, "lt", "LT", "LT/LC", 0x004, { 41, 43, 64 }, "PF0" },
    { Voice::Mt, "mt", "MT", "MT/MC", 0x008, { 45, 47, 63 }, "PE3" },
    { Voice::Ht, "ht", "HT", "HT/HC", 0x010, { 48, 50, 62 }, "PE2" },
    { Voice::Rs, "rs", "RS", "RS/CL", 0x020, { 37, 75, 0 }, "PE1" },
    { Voice::Cp, "cp", "CP", "CP/MA", 0x040, { 39, 70, 0 }, "PE0" },
    { Voice::Cb, "cb", "CB", "CB", 0x080, { 56, 0, 0 }, "PD3" },
    { Voice::Cy, "cy", "CY", "CY", 0x100, { 49, 57, 0 }, "PD2" },
    { Voice::Oh, "oh", "OH", "OH", 0x200, { 46, 0, 0 }, "PD1" },
    { Voice::Ch, "ch", "CH", "CH", 0x400, { 42, 44, 0 }, "PD0" },
} };

// Row v is voice v, and its trigger-line bit is bit v: the table may be indexed by Voice.
static_assert (
    []
    {
        for (std::size_t v = 0; v < kVoiceTable.size(); ++v)
            if (kVoiceTable[v].voice != Voice (v) || unsigned (kVoiceTable[v].triggerBit) != 1u << v)
                return false;
        return true;
    }(),
    "the voice table must run in Voice order");

// The short names in Voice order ("data." and "jack." signals, probe names).
inline constexpr std::array<const char*, kVoiceCount> kVoiceNames = []
{
    std::array<const char*, kVoiceCount> names {};
    for (std::size_t v = 0; v < names.size(); ++v)
        names[v] = kVoiceTable[v].shortName;
    return names;
}();

// The accent's trigger-line bit and its code; a note of velocity kAccentVelocity or more sets it.
inline constexpr std::uint16_t kAccentBit = 0x800;
inline constexpr const char* kAccentCode = "AC";
inline constexpr int kAccentVelocity = 100;

// The trigger-line bits a MIDI note plays (0: none).
constexpr std::uint16_t triggerBitsOf (int note)
{
    if (note <= 0)
        return 0;
    for (const VoiceRow& row : kVoiceTable)
        for (const int n : row.notes)
            if (n == note)
                return row.triggerBit;
    return 0;
}

struct KnobRow
{
    const char* id;   // the host parameter; its calibration curve's key
    const char* name; // the host parameter's name
    double Controls::*member;
    float defaultValue;
    int controller; // MIDI controller
    // The voice whose circuits it turns (each that drives the voice's jack); none: the board circuit
    // that has the control.
    std::optional<Voice> voice;
    const char* control; // the netlist control it turns
    bool curved = true;  // through the calibration's knob curve; else the position itself
};

// In the order of the Controls members: row i drives member i.
inline constexpr std::array<KnobRow, 23> kKnobTable { {
    { "ac_level", "Accent Level", &Controls::accent, float (kLevelDefault), 71, std::nullopt, "accent" },
    { "bd_level", "BD Level", &Controls::bdLevel, float (kLevelDefault), 24, Voice::Bd, "level" },
    { "bd_tone", "BD Tone", &Controls::bdTone, float (kKnobDefault), 21, Voice::Bd, "tone" },
    { "bd_decay", "BD Decay", &Controls::bdDecay, float (kKnobDefault), 23, Voice::Bd, "decay" },
    { "sd_level", "SD Level", &Controls::sdLevel, float (kLevelDefault), 29, Voice::Sd, "level" },
    { "sd_tone", "SD Tone", &Controls::sdTone, float (kKnobDefault), 25, Voice::Sd, "tone" },
    { "sd_snappy", "SD Snappy", &Controls::sdSnappy, float (kKnobDefault), 26, Voice::Sd, "snappy" },
    { "lt_level", "LT/LC Level", &Controls::ltLevel, float (kLevelDefault), 48, Voice::Lt, "level" },
    { "lt_tuning", "LT/LC Tuning", &Controls::ltTuning, float (kKnobDefault), 46, Voice::Lt, "tuning" },
    { "mt_level", "MT/MC Level", &Controls::mtLevel, float (kLevelDefault), 51, Voice::Mt, "level" },
    { "mt_tuning", "MT/MC Tuning", &Controls::mtTuning, float (kKnobDefault), 49, Voice::Mt, "tuning" },
    { "ht_level", "HT/HC Level", &Controls::htLevel, float (kLevelDefault), 54, Voice::Ht, "level" },
    { "ht_tuning", "HT/HC Tuning", &Controls::htTuning, float (kKnobDefault), 52, Voice::Ht, "tuning" },
    { "rs_level", "RS/CL Level", &Controls::rsLevel, float (kLevelDefault), 57, Voice::Rs, "level" },
    { "cp_level", "CP/MA Level", &Controls::cpLevel, float (kLevelDefault), 60, Voice::Cp, "level" },
    { "cb_level", "CB Level", &Controls::cbLevel, float (kLevelDefault), 88, Voice::Cb, "level" },
    { "cy_level", "CY Level", &Controls::cyLevel, float (kLevelDefault), 85, Voice::Cy, "level" },
    { "cy_tone", "CY Tone", &Controls::cyTone, float (kKnobDefault), 83, Voice::Cy, "tone" },
    { "cy_decay", "CY Decay", &Controls::cyDecay, float (kKnobDefault), 84, Voice::Cy, "decay" },
    { "oh_level", "OH Level", &Controls::ohLevel, float (kLevelDefault), 82, Voice::Oh, "levelo" },
    { "oh_decay", "OH Decay", &Controls::ohDecay, float (kKnobDefault), 81, Voice::Oh, "decay" },
    { "ch_level", "CH Level", &Controls::chLevel, float (kLevelDefault), 63, Voice::Ch, "levelc" },
    { "volume", "Master Volume", &Controls::volume, float (kVolumeDefault), 7, std::nullopt, "volume", false },
} };

} // namespace tr808
