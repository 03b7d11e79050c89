#include "tr808/machine/TempoClock.h"

#include <algorithm>
#include <cmath>

namespace tr808
{

namespace
{
double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

// Pot resistances with their wiper loading.
double tempoResistance(double tempo)
{
    return (100000.0 + 10000.0 * tempo * (1.0 - tempo)) * 0.5;
}

double fineResistance(double fine)
{
    return 560000.0 + 50000.0 * fine * (1.0 - fine);
}

// TM2's branch: 220k and its trimmer's loading at rotation 1 - u.
double trimmerResistance(double u)
{
    return 220000.0 + 10000.0 * u * (1.0 - u);
}

// Fixed terms at the summing node: the offset current of 15 V over 47k, and the conductances of its
// 560 ohm and 47k branches.
constexpr double kOffsetCurrent = 15.0 / 47000.0;
constexpr double kFixedConductance = 1.0 / 560.0;
constexpr double kOffsetConductance = 1.0 / 47000.0;
} // namespace

double TempoClock::bpm(double tempo, double fine)
{
    tempo = clamp01(tempo);
    fine = clamp01(fine);
    const double rt = tempoResistance(tempo);
    const double rf = fineResistance(fine);
    const double rl = trimmerResistance(0.5); // TM2 at its factory setting
    const double v = (5.0 * tempo / rt + 5.0 * fine / rf - kOffsetCurrent)
                   / (1.0 / rf + 1.0 / rt + kFixedConductance + 1.0 / rl + kOffsetConductance);
    return 300.0 * std::exp((v + 0.11466955365086338) / 0.0257);
}

double TempoClock::bpm(double tempo, double fine, double tm2)
{
    tempo = clamp01(tempo);
    fine = clamp01(fine);
    const double u = clamp01(1.0 - tm2);
    const double rt = tempoResistance(tempo);
    const double rf = fineResistance(fine);
    const double rl = trimmerResistance(u);
    const double v = (5.0 * tempo / rt + 5.0 * fine / rf - 15.0 * u / rl - kOffsetCurrent)
                   / (1.0 / rf + 1.0 / rt + kFixedConductance + 1.0 / rl + kOffsetConductance);
    return 300.0 * std::exp((v + 0.13305628729653213) / 0.0257);
}

bool TempoClock::advance(double dt, double bpmNow, bool run)
{
    if (run && !wasRunning)
        hold = 0.009;
    wasRunning = run;

    if (hold > 0.0)
    {
        hold -= dt;
        if (hold > 0.0)
            return false;
        phase = 0.0;
        return true;
    }

    const double p = phase + bpmNow / 60.0 * 24.0 * dt;
    phase = p - std::floor(p);
    return phase < 0.5;
}

} // namespace tr808
