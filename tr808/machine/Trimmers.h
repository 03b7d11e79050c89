#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tr808
{

// The six trimmers, in the order of their parameters.
enum class Trimmer : int
{
    Int = 0,   // TM1 main board: INT clock period, seconds
    Tempo = 1, // TM2 main board: 24 ppqn clock period at full TEMPO and FINE, seconds
    Cp = 2,    // TM3 main board: C.P. offset, the rotation itself
    Noise = 3, // TM4 main board: white-noise level at TP4, volts rms
    Cb1 = 4,   // TM1 voicing board: cowbell oscillator 1, hertz
    Cb2 = 5,   // TM2 voicing board: cowbell oscillator 2, hertz
};

// Part values the trimmer formulas depend on; defaults are those of current units.
struct TrimParts
{
    double r49 = 100000.0;         // "int.r49"
    double c11 = 4.7e-8;           // "int.c11"
    double c203 = 3.9e-8;          // "int.c203"
    double r44 = 150000.0;         // "cbosc.r44"
    double c6 = 2.2e-8;            // "cbosc.c6"
    double r45 = 100000.0;         // "cbosc.r45"
    double cb2Capacitor = 1.8e-8;  // cowbell oscillator 2's capacitor
    bool oldNoise = false;         // noise generator from before its revision

    static TrimParts forSerial(int serial);
};

// One service-notes revision.
struct Change
{
    std::int32_t firstSerial = 0;
    const char* board = "";
    const char* title = "";
    const char* change = "";
    const char* reason = "";
    std::vector<std::pair<const char*, double>> oldValues; // part values before the change
    std::vector<const char*> designators;
};

// The eight revisions, built once.
const std::vector<Change>& changes();

// Old part values a unit of this serial number still has: key "netlist.parameter" to value.
std::map<std::string, double> revisionParts(int serial);

// The quantity the set-up procedure measures at a rotation (clamped to 0..1).
double trimmerValue(Trimmer trimmer, double rotation, const TrimParts& parts);

// The rotation 0..1 at which trimmerValue gives value; exactly 0 or 1 beyond the range.
double trimmerRotation(Trimmer trimmer, double value, const TrimParts& parts);

// The INT clock's low time in seconds.
double intClockLow(double rotation, const TrimParts& parts);

} // namespace tr808
