#pragma once

// Shared set-up of the processor tests: a TR-808 processor prepared at 48 kHz (WarmedProcessor.h) and
// driven through processBlock in blocks, with MIDI notes at chosen samples.

#include "AudioRun.h"
#include "MachinePrograms.h"
#include "ScopedEnv.h"
#include "WarmedProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tr808::test
{

// Runs `total` samples through processBlock in blocks of `block`; returns channel 0 (and, with
// voices, the processor's whole buffers are kept in `channels`).
inline std::vector<float> run(TR808Processor& p, int total, int block, const std::vector<Note>& notes = {},
                              std::vector<std::vector<float>>* channels = nullptr)
{
    const int count = p.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer(std::max(count, 1), block);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(total));
    if (channels)
        channels->assign(static_cast<size_t>(buffer.getNumChannels()), {});
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min(block, total - start);
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        juce::MidiBuffer midi;
        for (const auto& e : notes)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent(juce::MidiMessage::noteOn(10, e.note, juce::uint8(e.velocity)), e.sample - start);
        p.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        if (channels)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                (*channels)[static_cast<size_t>(c)].insert((*channels)[static_cast<size_t>(c)].end(), buffer.getReadPointer(c),
                                              buffer.getReadPointer(c) + n);
    }
    return out;
}

} // namespace tr808::test
