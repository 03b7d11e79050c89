#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvo
{

// What every Tolvo instrument processor answers the same way: it takes MIDI and makes none, has an
// editor, and has one unnamed program.
class InstrumentProcessor : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::AudioProcessor;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
};

} // namespace tolvo
