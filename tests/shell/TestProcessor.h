#pragma once

// A machine processor for the shell's tests that does nothing: stereo out, silence, no editor, no
// state. Tests derive from it and override what they watch.

#include "shell/InstrumentProcessor.h"

namespace tolvo::test
{
struct TestProcessor : tolvo::InstrumentProcessor
{
    TestProcessor()
        : tolvo::InstrumentProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.clear(); }
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace tolvo::test
