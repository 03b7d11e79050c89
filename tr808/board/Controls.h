#pragma once

namespace tr808
{

// The front panel's 23 knobs (positions 0 to 1) and five voice switches, as handed to the voice board.
struct Controls
{
    double accent = 0.5;
    double bdLevel = 0.8;
    double bdTone = 0.5;
    double bdDecay = 0.5;
    double sdLevel = 0.8;
    double sdTone = 0.5;
    double sdSnappy = 0.5;
    double ltLevel = 0.8;
    double ltTuning = 0.5;
    double mtLevel = 0.8;
    double mtTuning = 0.5;
    double htLevel = 0.8;
    double htTuning = 0.5;
    double rsLevel = 0.8;
    double cpLevel = 0.8;
    double cbLevel = 0.8;
    double cyLevel = 0.8;
    double cyTone = 0.5;
    double cyDecay = 0.5;
    double ohLevel = 0.8;
    double ohDecay = 0.5;
    double chLevel = 0.8;
    double volume = 0.7;
    bool ltConga = false;   // low tom / low conga
    bool mtConga = false;   // mid tom / mid conga
    bool htConga = false;   // hi tom / hi conga
    bool rsClaves = false;  // rim shot / claves
    bool cpMaracas = false; // hand clap / maracas

    bool operator==(const Controls&) const = default;
};

} // namespace tr808
