/*
 * Converts a trimmer's rotation into the quantity measured when setting it up, and back again. The
 * revision table gives the old part values for a serial number, forSerial lays them over the
 * current defaults, and trimmerValue evaluates the circuit formulas with the result.
 * trimmerRotation inverts those formulas by bisection, so it follows a changed formula only while
 * that stays monotonic in the rotation. The interrupt clock formulas also share a pair of
 * switching thresholds, fitted once on first use.
 */
#include "tr808/machine/Trimmers.h"

#include "tr808/machine/TempoClock.h"

#include <algorithm>
#include <cmath>

namespace tr808
{

namespace
{
struct Thresholds
{
    double high = 0.0;
    double low = 0.0;
};

struct IntClock
{
    // Total capacitance, charging resistance, the resistance while discharging (r in parallel with
    // 10k), and the voltage the discharge heads toward.
    double ct, r, rp, l;
};

IntClock intClock(double rotation, const TrimParts& parts)
{
    // More rotation means less resistance and a shorter period. At mid travel with the default
    // parts, r is 50k + 100k = 150k.
    const double rest = 1.0 - std::clamp(rotation, 0.0, 1.0);
    const double r = 100000.0 * rest + parts.r49;
    return IntClock{parts.c11 + parts.c203, r, r * 10000.0 / (10000.0 + r), 0.6 * r / (10000.0 + r)};
}

// HD14584 thresholds, fitted so the factory INT clock gives 1.9 ms at mid travel.
const Thresholds& schmittThresholds()
{
    // The fit uses the default parts whatever the unit's serial, so old part values change the
    // period but not the thresholds.
    static const Thresholds t = [] {
        const IntClock factory = intClock(0.5, TrimParts{});
        // The period grows with the hysteresis h, which makes bisection possible, and up to h = 2
        // both logarithms keep positive arguments. The result is about 0.35 V, placing the
        // thresholds near 2.58 V and 2.22 V.
        double lo = 0.01;
        double hi = 2.0;
        for (int i = 0; i < 100; ++i)
        {
            const double h = 0.5 * (lo + hi);
            const double vh = 2.4 + h / 2.0;
            const double vl = 2.4 - h / 2.0;
            // The capacitor first charges from vl to vh toward 5 V, then discharges back toward l.
            const double period = factory.ct * factory.r * std::log((5.0 - vl) / (5.0 - vh))
                                + factory.ct * factory.rp * std::log((vh - factory.l) / (vl - factory.l));
            if (period < 0.0019)
                lo = h;
            else
                hi = h;
        }
        const double h = 0.5 * (lo + hi);
        return Thresholds{2.4 + h / 2.0, 2.4 - h / 2.0};
    }();
    return t;
}

double intLow(const IntClock& c)
{
    const Thresholds& t = schmittThresholds();
    return c.ct * c.rp * std::log((t.high - c.l) / (t.low - c.l));
}

constexpr double kCowbellFactor = 0.4831160423382306;
} // namespace

TrimParts TrimParts::forSerial(int serial)
{
    TrimParts p;
    const auto m = revisionParts(serial);
    const auto take = [&m](const char* key, double& field) {
        if (const auto it = m.find(key); it != m.end())
            field = it->second;
    };
    // A key missing from the map leaves the current value in place. Serial 200, for example, gets
    // r49 = 150k, c11 = 6.8e-8 and c203 = 0, the second capacitor being absent.
    take("int.r49", p.r49);
    take("int.c11", p.c11);
    take("int.c203", p.c203);
    take("cbosc.r44", p.r44);
    take("cbosc.c6", p.c6);
    take("cbosc.r45", p.r45);
    p.oldNoise = m.count("noise.r131") != 0;
    return p;
}

const std::vector<Change>& changes()
{
    // Rows without old values only document a revision and change no part. The keys must match the
    // names forSerial looks up, as a misspelled one is silently ignored there.
    static const std::vector<Change> table{
        {300, "main", "C11, C203, R49 (INT clock)", ".068 -> .047 + .039; R49 150k -> 100k",
         "\"Variations in HD14584 hysteresis sometimes deviate Clock Rate out of specified frequency range\"",
         {{"int.c11", 6.8e-8}, {"int.c203", 0.0}, {"int.r49", 150000.0}},
         {"C11", "C203", "R49"}},
        {300, "voicing", "C6, R44, R45 (cowbell)", ".01 -> .022, 390k -> 150k, 330k -> 100k",
         "\"Difficulty in setting COW BELL sound frequency within the specified range\"",
         {{"cbosc.c6", 1e-8}, {"cbosc.r44", 390000.0}, {"cbosc.r45", 330000.0}},
         {"C6", "R44", "R45"}},
        {10600, "main", "R346, R332 (CP)", "1k -> 680, 22k -> 27k",
         "\"CP sound overmatches the rest in level\"",
         {{"cp.r346", 1000.0}, {"cp.r332", 22000.0}},
         {"R346", "R332"}},
        {10600, "main", "R91 (CPU)", "15k -> 1M",
         "the back-up battery's drain (not emulated)",
         {},
         {"R91"}},
        {10600, "main", "R25 (DIN SYNC)", "220k -> 1.5M; 0.01 to the chassis",
         "false triggering from outside (not emulated)",
         {},
         {"R25"}},
        {10600, "main", "R127, R129, R131, C200, C202 (noise generator)",
         "DC path -> C200 10u, R131 300k -> 100k, C202 22p added",
         "\"Variations in UPC4558 bias current are transferred to 1/2 IC24 output as an offset\"",
         {{"noise.r131", 300000.0}, {"noise.c202a", 0.0}, {"noise.c202b", 0.0}, {"noise.n200", 127.0},
          {"noise.n127", 127.0}},
         {"R127", "R129", "R131", "C200", "C202"}},
        {10600, "main", "R106, R154, R182, R213, R242, R268, R298 (voice gates)", "22k -> 10k",
         "\"Ensure sufficiency of gate drive signal voltage at lower COMMON TRIG amplitude\"",
         {{"bd.r154", 22000.0}, {"sd.r182", 22000.0}, {"lt.r213", 22000.0}, {"mt.r242", 22000.0},
          {"ht.r268", 22000.0}, {"rs.r298", 22000.0}, {"cp.r106", 22000.0}},
         {"R106", "R154", "R182", "R213", "R242", "R268", "R298"}},
        {10600, "main", "R101, C201 (common trig IC6)", "10k -> 100k, 22p added",
         "\"High frequency from CP generator induces irregular oscillation on other generators\""
         " (not modelled: IC6 is an ideal 1 ms pulse)",
         {},
         {"R101", "C201"}},
    };
    return table;
}

std::map<std::string, double> revisionParts(int serial)
{
    std::map<std::string, double> parts;
    for (const Change& c : changes())
        if (c.firstSerial > serial)
            for (const auto& [key, value] : c.oldValues)
                parts[key] = value;
    return parts;
}

double trimmerValue(Trimmer trimmer, double rotation, const TrimParts& parts)
{
    rotation = std::clamp(rotation, 0.0, 1.0);
    const double rest = 1.0 - rotation;
    switch (trimmer)
    {
    case Trimmer::Int:
    {
        const IntClock c = intClock(rotation, parts);
        const Thresholds& t = schmittThresholds();
        return c.ct * c.r * std::log((5.0 - t.low) / (5.0 - t.high)) + intLow(c);
    }
    case Trimmer::Tempo:
        // Seconds per clock at 24 clocks per quarter note: 300 BPM would give 60 / 7200, about 8.3
        // ms.
        return 60.0 / (TempoClock::bpm(1.0, 1.0, rotation) * 24.0);
    case Trimmer::Cp:
        return rotation;
    case Trimmer::Noise:
    {
        // The floor of 220 ohms keeps the divisor above zero at full rotation, and makes the level
        // flat over the last hundredth of the travel.
        const double r = std::max(22000.0 * rest, 220.0);
        const double o = parts.oldNoise ? 4700.0 : 0.0;
        // Dividing by the same expression at 11k, the mid setting, makes mid travel give 0.13 with
        // either noise circuit.
        return 0.13 * (1.0 + 1000000.0 / (r + o)) / (1.0 + 1000000.0 / (11000.0 + o));
    }
    case Trimmer::Cb1:
        // With the default parts, mid travel gives 260k and about 362 Hz here, and 210k and about
        // 548 Hz for the second oscillator.
        return 1.0 / ((220000.0 * rest + parts.r44) * kCowbellFactor * parts.c6);
    case Trimmer::Cb2:
        return 1.0 / ((220000.0 * rest + parts.r45) * kCowbellFactor * parts.cb2Capacitor);
    }
    return 0.0;
}

double trimmerRotation(Trimmer trimmer, double value, const TrimParts& parts)
{
    if (trimmer == Trimmer::Cp)
        return std::clamp(value, 0.0, 1.0);

    // The values at both ends show the direction: the noise level and cowbell frequencies rise
    // with rotation, while the two clock periods fall.
    const double a = trimmerValue(trimmer, 0.0, parts);
    const double b = trimmerValue(trimmer, 1.0, parts);
    const bool rising = b > a;
    if (rising)
    {
        if (value <= a)
            return 0.0;
        if (value >= b)
            return 1.0;
    }
    else
    {
        if (value >= a)
            return 0.0;
        if (value <= b)
            return 1.0;
    }

    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < 60; ++i)
    {
        const double m = 0.5 * (lo + hi);
        // The comparison with a < b flips the test for falling curves. When rising, lo moves up
        // while the value at m is too small; when falling, while it is still at or above the
        // target.
        if ((trimmerValue(trimmer, m, parts) >= value) != (a < b))
            lo = m;
        else
            hi = m;
    }
    return 0.5 * (lo + hi);
}

double intClockLow(double rotation, const TrimParts& parts)
{
    // This is the same low time that trimmerValue includes in the Int period, about 0.15 ms of the
    // 1.9 ms at the factory setting.
    return intLow(intClock(rotation, parts));
}

} // namespace tr808
