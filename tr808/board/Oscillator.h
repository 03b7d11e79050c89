#pragma once

namespace tr808
{

/** A square wave of `amplitude` volts for the first `duty` of each period and 0 V for the rest, its
    two steps band-limited by polynomial steps (PolyBLEP). One of the metallic source's six. */
struct Oscillator
{
    double phase = 0.0;     // cycles, 0 to 1
    double increment = 0.0; // cycles per sample
    double duty = 0.5;
    double amplitude = 4.7;

    // The value at the present phase; then advances one sample.
    double next()
    {
        const double t = phase, dt = increment, d = duty;
        double t2 = t - d;
        if (t2 < 0.0)
            t2 += 1.0;
        const double level = t < d ? 1.0 : 0.0;
        const double edge = 1.0 - dt;
        // Away from both steps each blep is 0, and level + 0 - 0 is level itself.
        const bool nearStep = (t < dt) | (t > edge) | (t2 < dt) | (t2 > edge);
        const double out = nearStep ? (level + 0.5 * blep (t, dt) - 0.5 * blep (t2, dt)) * amplitude
                                    : level * amplitude;
        phase = t + dt;
        if (phase >= 1.0)
            phase -= 1.0;
        return out;
    }

    // The next count values into to, as count calls of next() give them.
    void fill (double* to, int count)
    {
        Oscillator o = *this; // a local copy keeps the phase in a register
        for (int i = 0; i < count; ++i)
            to[i] = o.next();
        phase = o.phase;
    }

    static double blep (double x, double dt)
    {
        if (x < dt)
        {
            const double y = x / dt;
            return 2.0 * y - y * y - 1.0;
        }
        if (x > 1.0 - dt)
        {
            const double y = (x - 1.0) / dt;
            return y * y + 2.0 * y + 1.0;
        }
        return 0.0;
    }
};

} // namespace tr808
