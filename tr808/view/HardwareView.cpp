/*
 * Sets up and tears down the panel view and ties its elements to the machine. The constructor
 * fills the bar and takes a first look before the timer starts; the destructor stops the timer,
 * then lets go of the gesture, keys and probes. Key changes reach the machine by key number, and
 * the parameter functions all find their parameter through parameterOf.
 */
#include "tr808/view/HardwareView.h"

#include "tr808/view/PanelDescription.h"

namespace tr808
{
// keys is declared before machine and so is built first: its callback uses machine and must not
// run during the initialiser list.
HardwareView::HardwareView(MachineControl& m)
    : keys((int) panel::elements().size(), [this](int index, bool down) { keyChanged(index, down); }), machine(m)
{
    setSize(kWidth, kHeight);
    setWantsKeyboardFocus(true);
    setOpaque(true);
    for (const auto& mark : machine.artwork().marks)
        marks[mark.id] = mark;
    bar.width = kWidth;
    bar.top = kPanelHeight;
    bar.height = kHeight - kPanelHeight;
    // Centres a 26 px high item in the 40 px bar: 7 px below its top at 732, and 7 px above the
    // view's bottom at 772.
    bar.itemY = 739;
    syncIndex = bar.add(110, "OFF: the 808's own clock. HOST: run from the DAW's transport (DIN sync)");
    rearIndex = bar.add(64, "The rear panel: the MULTI OUT jacks");
    // The tooltip stays empty here because drawBar sets it to suit the view being shown.
    serviceIndex = bar.add(82, {});
    lights = machine.snapshot();
    shown = look();
    startTimer(33);
}

HardwareView::~HardwareView()
{
    // Stopped first, so that no tick runs while the rest is being undone.
    stopTimer();
    endGesture();
    keys.releaseAll(true);
    machine.setProbe(0, {});
    machine.setProbe(1, {});
}

void HardwareView::keyChanged(int index, bool down)
{
    if (index >= 0 && index < (int) panel::elements().size())
        if (const int id = keyOf(panel::elements()[static_cast<size_t> (index)]); id >= 0)
            machine.pushKey(id, down);
    repaint();
}

juce::RangedAudioParameter* HardwareView::parameterOf(const juce::String& param) const
{
    // The cut is at the first underscore, so the id in front of "_switch" must not contain one
    // itself.
    const auto id = param.endsWith("_switch") ? param.upToFirstOccurrenceOf("_", false, false) : param;
    return machine.parameter(id);
}

float HardwareView::paramValue(const juce::String& param) const
{
    const auto* p = parameterOf(param);
    return p != nullptr ? p->getValue() : 0.0f;
}

void HardwareView::setParamValue(const juce::String& param, float value)
{
    if (auto* p = parameterOf(param))
        p->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, value));
}

int HardwareView::choiceCount(const juce::String& param) const
{
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(parameterOf(param)))
        return choice->choices.size();
    return 2;
}

int HardwareView::choiceIndex(const juce::String& param) const
{
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(parameterOf(param)))
        return choice->getIndex();
    // Anything but a choice parameter acts as a two-way switch; exactly 0.5 still reads as 0.
    return paramValue(param) > 0.5f ? 1 : 0;
}

void HardwareView::setChoice(const juce::String& param, int index)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameterOf(param)))
    {
        const int i = juce::jlimit(0, choice->choices.size() - 1, index);
        // Picking the current entry again tells the host nothing. With four choices, index 2 is
        // sent as 2/3.
        if (i != choice->getIndex())
            choice->setValueNotifyingHost(choice->convertTo0to1((float) i));
        return;
    }
    setParamValue(param, index > 0 ? 1.0f : 0.0f);
}
}
