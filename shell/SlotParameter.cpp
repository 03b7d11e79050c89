/*
 * Keeps a host parameter usable with or without a machine: the overridden calls load the target
 * once, then either pass the request on or answer from the slot's own data. A forwarded write
 * raises a thread flag for as long as the call lasts.
 */
#include "shell/SlotParameter.h"

#include "shell/StateCheck.h"

namespace tolvo
{
thread_local bool t_forwarding = false;

namespace
{
// Restores the forwarding flag also when the forwarded call throws.
struct ForwardingScope
{
    // Read before the constructor's body sets the flag, so a nested forward puts back true.
    bool before = t_forwarding;
    ForwardingScope() { t_forwarding = true; }
    ~ForwardingScope() { t_forwarding = before; }
};
}

SlotParameter::SlotParameter(int number)
    : juce::AudioProcessorParameterWithID(juce::ParameterID{idFor(number), 1}, "Slot " + juce::String(number))
{
}

juce::String SlotParameter::idFor(int number)
{
    return "p" + juce::String(number).paddedLeft('0', 3);
}

float SlotParameter::getValue() const
{
    // One load, so the target tested is the one called even when exchangeTarget() runs in between.
    if (auto* t = target.load())
        return t->getValue();
    return value.load();
}

void SlotParameter::setValue(float newValue)
{
    if (auto* t = target.load())
    {
        ForwardingScope scope;
        t->setValueNotifyingHost(newValue);
        return;
    }
    value.exchange(newValue);
}

float SlotParameter::getDefaultValue() const
{
    if (auto* t = target.load())
        return t->getDefaultValue();
    return 0.0f;
}

juce::String SlotParameter::getName(int maximumLength) const
{
    if (auto* t = target.load())
        return t->getName(maximumLength);
    return name.substring(0, maximumLength);
}

juce::String SlotParameter::getLabel() const
{
    if (auto* t = target.load())
        return t->getLabel();
    return {};
}

juce::String SlotParameter::getText(float normalisedValue, int maximumLength) const
{
    if (auto* t = target.load())
        return t->getText(normalisedValue, maximumLength);
    return {};
}

float SlotParameter::getValueForText(const juce::String& text) const
{
    if (auto* t = target.load())
        return t->getValueForText(text);
    // The number the text starts with; one the framework's reader would overflow on reads as 0.
    const auto number = text.trimStart().initialSectionContainingOnly("+-.0123456789eE");
    // "-6 dB" leaves "-6" and gives -6; "off" leaves nothing, which is no number, and gives 0.
    return state::isPlainNumber(number.toStdString()) ? float(number.getDoubleValue()) : 0.0f;
}
}
