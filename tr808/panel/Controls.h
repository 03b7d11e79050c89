#pragma once

namespace tr808
{

// The knobs' defaults (the knob table, PanelTable.h, gives them to the host's parameters too): the
// levels and the accent, the master volume, and the tones, decays, snappy and tunings.
inline constexpr double kLevelDefault = 0.75;
inline constexpr double kVolumeDefault = 0.7;
inline constexpr double kKnobDefault = 0.5;

// The front panel's 23 knobs (positions 0 to 1) and five voice switches, as handed to the voice board.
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

} // namespace tr808
