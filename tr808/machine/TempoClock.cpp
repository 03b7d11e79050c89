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
} // namespace

double TempoClock::bpm(double tempo, double fine)
{
    tempo = clamp01(tempo);
    fine = clamp01(fine);
    const double rt = tempoResistance(tempo);
    const double rf = fineResistance(fine);
    const double v = (5.0 * tempo / rt + 5.0 * fine / rf - 0.00031914893617021275)
                   / (1.0 / rf + 1.0 / rt + 0.0017857142857142857 + 4.49438202247191e-06 + 2.1276595744680852e-05);
    return 300.0 * std::exp((v + 0.11466955365086338) / 0.0257);
}

double TempoClock::bpm(double tempo, double fine, double tm2)
{
    tempo = clamp01(tempo);
    fine = clamp01(fine);
    const double u = clamp01(1.0 - tm2);
    const double rt = tempoResistance(tempo);
    const double rf = fineResistance(fine);
    const double rl = 220000.0 + 10000.0 * u * (1.0 - u);
    const double v = (5.0 * tempo / rt + 5.0 * fine / rf - 15.0 * u / rl - 0.00031914893617021275)
                   / (1.0 / rf + 1.0 / rt + 0.0017857142857142857 + 1.0 / rl + 2.1276595744680852e-05);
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
