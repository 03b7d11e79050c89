#pragma once

// A TR-808 processor prepared for a rate and block size, and played past its cold start: shared by
// the processor's tests and benchmarks (JUCE targets only).

#include "tr808/processor/TR808Processor.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tr808::test
{

// rom may be null (voice mode); workers < 0 takes the machine's default worker count.
inline std::unique_ptr<TR808Processor> makeProcessor(const std::vector<unsigned char>* rom = nullptr,
                                                     double rate = 48000.0, int block = 512, int workers = -1)
{
    std::unique_ptr<TR808Processor> p;
    if (rom != nullptr)
    {
        juce::MemoryBlock image(rom->data(), rom->size());
        p = std::make_unique<TR808Processor>(&image, tolvo::Artwork{}, workers);
    }
    else
        p = std::make_unique<TR808Processor>(nullptr, tolvo::Artwork{}, workers);
    p->setRateAndBufferSizeDetails(rate, block);
    p->prepareToPlay(rate, block);
    return p;
}

// Plays `seconds` of empty blocks: past the mute after a cold start (1.5 s), and further for the
// voices to fall quiet.
inline void warmUp(TR808Processor& p, double seconds)
{
    const int block = p.getBlockSize();
    juce::AudioBuffer<float> buffer(std::max(p.getTotalNumOutputChannels(), 1), block);
    juce::MidiBuffer none;
    for (int i = 0; i < int(seconds * p.getSampleRate() / block); ++i)
        p.processBlock(buffer, none);
}

} // namespace tr808::test
