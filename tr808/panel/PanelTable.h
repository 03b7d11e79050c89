#pragma once

// The TR-808's voices in one table: their names, codes, MIDI notes, trigger bits and data pins. The
// board's signals, the processor's buses, the factory rhythms, the machine description and the view
// take their names from it; the knob and switch tables are in Controls.h. Constants only.

#include "tr808/panel/Controls.h"
#include "tr808/panel/Voice.h"

#include <array>
#include <cstddef>
#include <cstdint>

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

inline constexpr auto kVoiceTable = std::to_array<VoiceRow> ({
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
});

// Row v is voice v, and its trigger-line bit is bit v: the table may be indexed by Voice.
static_assert (
    []
    {
        if (kVoiceTable.size() != std::size_t (kVoiceCount))
            return false;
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

} // namespace tr808
