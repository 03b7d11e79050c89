#pragma once

// The service scope's acquisition: a pure function over the probe rings that fills the view's scope
// record with a 264-column trace and the reading of the probe. Message thread.

#include "tr808/view/HardwareView.h"

#include <array>
#include <cstdint>
#include <functional>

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

// One acquisition: reads the rings behind the write position pos (rate samples per second) and
// updates the trace, peakToPeak, reading and lastTrigger of scope for the probe of channel 0. With no
// probe, an empty ring or a window over kMaxWindow, nothing changes; a missing trigger keeps the trace.
// A probe other than the last one seen clears the trace and reading; only samples written from then
// on are read, so a new trace waits for a window of them.
void acquire (HardwareView::Scope& scope, const juce::String& probe, std::uint32_t pos, double rate,
              const RingReader& read);

// The C.P. OFFSET test's clap: true (and lastClap = now) when testing and 600 ms or more have passed
// since the last one.
bool clapDue (HardwareView::Scope& scope, juce::uint32 now);
} // namespace tr808::service
