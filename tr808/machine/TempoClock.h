#pragma once

namespace tr808
{

// The tempo oscillator: BPM from the TEMPO and FINE knobs (and the TM2 trimmer), and the
// 24-per-quarter-note clock square wave with the oscillator's 9 ms start delay.
class TempoClock
{
public:
    double phase = 0.0;      // position inside the current clock period, 0 to 1
    double hold = 0.0;       // seconds left of the start delay (clock held low)
    bool wasRunning = false; // run argument of the previous advance

    // Tempo with TM2 at its factory setting.
    static double bpm(double tempo, double fine);
    // Tempo with TM2 at rotation tm2 (0 to 1).
    static double bpm(double tempo, double fine, double tm2);

    // Advances the clock by dt seconds and returns its level (true high).
    bool advance(double dt, double bpm, bool run);
};

} // namespace tr808
