#pragma once

// The front panel's controls as the voice board takes them, and their two tables. A Controls member
// holds a knob's position (0 to 1) or a voice switch, with its default; its row in the knob or switch
// table gives its host parameter, its MIDI controller and the circuits it turns. The board binds its
// controls from the rows, and the processor's parameters, controller map and saved state are made from
// them: a new knob is its member and its row. Constants and a plain record; safe from any thread.

#include "tr808/panel/Voice.h"

#include <array>
#include <cstddef>
#include <optional>

namespace tr808
{

// The knobs' defaults: the levels and the accent, the master volume, and the tones, decays, snappy
// and tunings.
inline constexpr double kLevelDefault = 0.75;
inline constexpr double kVolumeDefault = 0.7;
inline constexpr double kKnobDefault = 0.5;

// The front panel's knobs, then its voice switches, as handed to the voice board.
struct Controls
{
    double accent = kLevelDefault;
    double bdLevel = kLevelDefault;
    double bdTone = kKnobDefault;
    double bdDecay = kKnobDefault;
    double sdLevel = kLevelDefault;
    double sdTone = kKnobDefault;
    double sdSnappy = kKnobDefault;
    double ltLevel = kLevelDefault;
    double ltTuning = kKnobDefault;
    double mtLevel = kLevelDefault;
    double mtTuning = kKnobDefault;
    double htLevel = kLevelDefault;
    double htTuning = kKnobDefault;
    double rsLevel = kLevelDefault;
    double cpLevel = kLevelDefault;
    double cbLevel = kLevelDefault;
    double cyLevel = kLevelDefault;
    double cyTone = kKnobDefault;
    double cyDecay = kKnobDefault;
    double ohLevel = kLevelDefault;
    double ohDecay = kKnobDefault;
    double chLevel = kLevelDefault;
    double volume = kVolumeDefault;
    bool ltConga = false;   // low tom / low conga
    bool mtConga = false;   // mid tom / mid conga
    bool htConga = false;   // hi tom / hi conga
    bool rsClaves = false;  // rim shot / claves
    bool cpMaracas = false; // hand clap / maracas

    bool operator==(const Controls&) const = default;
};

// The defaults, as a record the tables read them from.
inline constexpr Controls kDefaultControls {};

struct KnobRow
{
    const char* id;   // the host parameter; its calibration curve's key
    const char* name; // the host parameter's name
    double Controls::*member;
    int controller; // MIDI controller
    // The voice whose circuits it turns (each that drives the voice's jack); none: the board circuit
    // that has the control.
    std::optional<Voice> voice;
    const char* control; // the netlist control it turns
    bool curved = true;  // through the calibration's knob curve; else the position itself
};

// In the order of the Controls members, which is the order of the host's parameters.
inline constexpr auto kKnobTable = std::to_array<KnobRow> ({
    { "ac_level", "Accent Level", &Controls::accent, 71, std::nullopt, "accent" },
    { "bd_level", "BD Level", &Controls::bdLevel, 24, Voice::Bd, "level" },
    { "bd_tone", "BD Tone", &Controls::bdTone, 21, Voice::Bd, "tone" },
    { "bd_decay", "BD Decay", &Controls::bdDecay, 23, Voice::Bd, "decay" },
    { "sd_level", "SD Level", &Controls::sdLevel, 29, Voice::Sd, "level" },
    { "sd_tone", "SD Tone", &Controls::sdTone, 25, Voice::Sd, "tone" },
    { "sd_snappy", "SD Snappy", &Controls::sdSnappy, 26, Voice::Sd, "snappy" },
    { "lt_level", "LT/LC Level", &Controls::ltLevel, 48, Voice::Lt, "level" },
    { "lt_tuning", "LT/LC Tuning", &Controls::ltTuning, 46, Voice::Lt, "tuning" },
    { "mt_level", "MT/MC Level", &Controls::mtLevel, 51, Voice::Mt, "level" },
    { "mt_tuning", "MT/MC Tuning", &Controls::mtTuning, 49, Voice::Mt, "tuning" },
    { "ht_level", "HT/HC Level", &Controls::htLevel, 54, Voice::Ht, "level" },
    { "ht_tuning", "HT/HC Tuning", &Controls::htTuning, 52, Voice::Ht, "tuning" },
    { "rs_level", "RS/CL Level", &Controls::rsLevel, 57, Voice::Rs, "level" },
    { "cp_level", "CP/MA Level", &Controls::cpLevel, 60, Voice::Cp, "level" },
    { "cb_level", "CB Level", &Controls::cbLevel, 88, Voice::Cb, "level" },
    { "cy_level", "CY Level", &Controls::cyLevel, 85, Voice::Cy, "level" },
    { "cy_tone", "CY Tone", &Controls::cyTone, 83, Voice::Cy, "tone" },
    { "cy_decay", "CY Decay", &Controls::cyDecay, 84, Voice::Cy, "decay" },
    { "oh_level", "OH Level", &Controls::ohLevel, 82, Voice::Oh, "levelo" },
    { "oh_decay", "OH Decay", &Controls::ohDecay, 81, Voice::Oh, "decay" },
    { "ch_level", "CH Level", &Controls::chLevel, 63, Voice::Ch, "levelc" },
    { "volume", "Master Volume", &Controls::volume, 7, std::nullopt, "volume", false },
});

// A knob's default position, as its host parameter holds it.
constexpr float knobDefault (const KnobRow& row)
{
    return float (kDefaultControls.*row.member);
}

struct SwitchRow
{
    const char* id;   // the host parameter
    const char* name; // the host parameter's name
    bool Controls::*member;
    Voice voice; // the voice it switches
    // What it switches, one of the two: the netlist control it sets on the voice's circuits, or the
    // circuit that plays in the voice's place while it is on.
    const char* control;
    const char* circuit;
};

// The voice switches, in the order of their host parameters.
inline constexpr auto kSwitchTable = std::to_array<SwitchRow> ({
    { "lc", "Low Conga", &Controls::ltConga, Voice::Lt, "conga", nullptr },
    { "mc", "Mid Conga", &Controls::mtConga, Voice::Mt, "conga", nullptr },
    { "hc", "Hi Conga", &Controls::htConga, Voice::Ht, "conga", nullptr },
    { "cl", "Claves", &Controls::rsClaves, Voice::Rs, "claves", nullptr },
    { "ma", "Maracas", &Controls::cpMaracas, Voice::Cp, nullptr, "ma" },
});

// Every knob member has its row: the knobs fill the record up to the first switch.
static_assert (offsetof (Controls, ltConga) == kKnobTable.size() * sizeof (double),
               "every knob member needs its row in the knob table");
static_assert (
    []
    {
        for (const SwitchRow& row : kSwitchTable)
            if ((row.control == nullptr) == (row.circuit == nullptr))
                return false;
        return true;
    }(),
    "a voice switch sets a control or puts a circuit in its voice's place");

} // namespace tr808
