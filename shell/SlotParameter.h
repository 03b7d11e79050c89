#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace tolvo
{
// True on a thread only while a slot forwards a host change to its machine parameter, so the
// shell's relay does not echo the change back to the host.
extern thread_local bool t_forwarding;

// A host-visible parameter that forwards to the installed machine's parameter of the same index
// (its target), and holds a value of its own while it has none.
class SlotParameter : public juce::AudioProcessorParameterWithID
{
public:
    // Slot n (1 to 128): id "p" + three digits, name "Slot " + n.
    explicit SlotParameter(int number);

    // Set by the shell processor under its callback lock; returns the previous target.
    juce::AudioProcessorParameter* exchangeTarget(juce::AudioProcessorParameter* next) { return target.exchange(next); }
    juce::AudioProcessorParameter* getTarget() const { return target.load(); }

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumLength) const override;
    juce::String getLabel() const override;
    juce::String getText(float normalisedValue, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override;

    static juce::String idFor(int number);

private:
    std::atomic<juce::AudioProcessorParameter*> target{nullptr};
    std::atomic<float> value{0.0f};
};
}
