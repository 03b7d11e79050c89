#pragma once

#include "tr808/panel/Voice.h"

#include <array>

namespace tr808::engine
{

// What the panel shows, published once per block by the audio thread and read whole (a copy) by the
// message thread.
struct Status
{
    std::array<float, 20> ledLevels {};            // step LEDs 1-16, variation A, B, 1st part, 2nd part
    std::array<float, kVoiceCount> voiceLevels {}; // volts, |jack voltage|
    bool running = false;
    bool hostSynced = false;
    bool powered = true;
    bool failed = false; // no sound: the rate or the board could not be prepared
    double bpm = 120.0;
    double internalRate = 96000.0;
    double tp4PerNoiseRms = 0.0;
    int failedBlocks = 0; // circuits silenced because they could not follow a change
    // Why the board is silent (failed) or partly silent (failedBlocks), as one sentence; empty otherwise.
    std::array<char, 256> error {};
    const char* errorText() const noexcept { return error.data(); }
};

} // namespace tr808::engine
