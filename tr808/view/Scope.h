#pragma once

// The service scope: its settings, the 264-column trace and the reading it acquires over the probe
// rings, and the trimmer procedure it runs. Message thread.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tr808::service
{
// Time per division in ms, and volts per division, indexed by the scope's timeBase and voltsPerDiv.
inline constexpr std::array<float, 11> kTimes {
    0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f, 100.0f, 200.0f
};
inline constexpr std::array<float, 8> kVolts { 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f };

// Columns of the trace, one per pixel of the screen's width; the screen is ten divisions wide.
inline constexpr int kColumns = 264;
// Windows longer than this freeze the trace; histories are at most kMaxHistory samples.
inline constexpr int kMaxWindow = 43690;
inline constexpr int kMaxHistory = 65536;

// The n samples of ring 0 (probe 0), 1 (probe 1) or 2 (trigger-line words) that end just before endPos.
using RingReader = std::function<void (int ring, float* dest, int n, std::uint32_t endPos)>;

// Samples in the shown window for a time base at a ring rate: ten divisions, at least one a column.
int windowLength (int timeBase, double rate);

class Scope
{
public:
    // The time base (into kTimes), volts per division (into kVolts) and trigger: -1 free run, -2 auto,
    // k >= 0 trigger line k.
    struct Settings
    {
        int timeBase = 3;    // 1 ms per division
        int voltsPerDiv = 4; // 1 V per division
        int trigger = -2;
    };

    // What the screen shows: each column's lowest and highest sample (none before the first window),
    // their span, the probe's reading in its procedure's unit, and the ring position of the trigger shown.
    struct Trace
    {
        std::vector<float> low, high;
        float peakToPeak = 0;
        double reading = 0;
        int lastTrigger = 0;
    };

    const Settings& settings() const { return set; }
    const Trace& trace() const { return shown; }
    // The trimmer whose procedure runs (-1 none), whether it plays the clap itself, and what the probe
    // is on as chosen (empty: the probe's own name).
    int procedure() const { return running; }
    bool testing() const { return clapping; }
    const juce::String& caption() const { return chosen; }

    // The time base and volts per division are held to their tables.
    void setTimeBase (int index);
    void setVoltsPerDiv (int index);
    void setTrigger (int trigger);
    // The next acquisition shows the latest trigger, even the one shown now.
    void rearm() { shown.lastTrigger = 0; }
    // A probe chosen by hand: its caption (empty for off), and no procedure runs.
    void probeChosen (const juce::String& caption);
    // A trimmer's procedure set up: its caption and settings, the clap test when it has one; the trace
    // and reading cleared.
    void setUp (int trimmer, const juce::String& caption, Settings settings, bool test);
    void stopTest() { clapping = false; }
    // No procedure runs, and no clap test.
    void endProcedure();
    // Shows a trace until the next acquisition replaces it.
    void show (Trace trace) { shown = std::move (trace); }

    // One acquisition: reads the rings behind the write position pos (rate samples per second) and
    // updates the trace for the probe of channel 0. With no probe, an empty ring or a window over
    // kMaxWindow, nothing changes; a missing trigger keeps the trace. A probe other than the last one
    // seen clears the trace and reading; only samples written from then on are read, so a new trace
    // waits for a window of them.
    void acquire (const juce::String& probe, std::uint32_t pos, double rate, const RingReader& read);

    // The C.P. OFFSET test's clap: true when testing and 600 ms or more have passed since the last one.
    bool clapDue (juce::uint32 now);

private:
    Settings set;
    Trace shown;
    // The probe the trace shows, and the ring position from which the samples are its own.
    juce::String traced;
    bool probeKnown = false;
    std::uint32_t since = 0;
    int running = -1;
    bool clapping = false;
    juce::uint32 lastClap = 0;
    juce::String chosen;
};
} // namespace tr808::service
