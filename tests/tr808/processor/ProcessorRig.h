#pragma once

// Shared set-up of the processor tests: a TR-808 processor prepared at 48 kHz and driven through
// processBlock in blocks, with MIDI notes at chosen samples.

#include "tr808/processor/TR808Processor.h"

#include "Assembler.h"
#include "MachinePrograms.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tr808::test
{

inline std::unique_ptr<TR808Processor> makeProcessor(const std::vector<unsigned char>* rom = nullptr,
                                                     double rate = 48000.0, int block = 512)
{
    std::unique_ptr<TR808Processor> p;
    if (rom != nullptr)
    {
        juce::MemoryBlock image(rom->data(), rom->size());
        p = std::make_unique<TR808Processor>(&image, tolvo::Artwork{});
    }
    else
        p = std::make_unique<TR808Processor>(nullptr, tolvo::Artwork{});
    p->setRateAndBufferSizeDetails(rate, block);
    p->prepareToPlay(rate, block);
    return p;
}

struct Note
{
    int sample;   // absolute sample of the run
    int note;
    int velocity;
};

// Runs `total` samples through processBlock in blocks of `block`; returns channel 0 (and, with
// voices, the processor's whole buffers are kept in `channels`).
inline std::vector<float> run(TR808Processor& p, int total, int block, const std::vector<Note>& notes = {},
                              std::vector<std::vector<float>>* channels = nullptr)
{
    const int count = p.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer(std::max(count, 1), block);
    std::vector<float> out;
    out.reserve(size_t(total));
    if (channels)
        channels->assign(size_t(buffer.getNumChannels()), {});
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
                (*channels)[size_t(c)].insert((*channels)[size_t(c)].end(), buffer.getReadPointer(c),
                                              buffer.getReadPointer(c) + n);
    }
    return out;
}

inline float peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        m = std::max(m, std::abs(v[i]));
    return m;
}

// A program that does nothing.
inline std::vector<unsigned char> idleProgram()
{
    return ucom43::assemble("halt: JCP halt\n");
}

} // namespace tr808::test
