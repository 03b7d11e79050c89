#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tr808
{
// The TR-808's panel as one component, drawn from the embedded panel description.
class HardwareView : public juce::Component
{
public:
    // One element of the panel description, in panel millimetres.
    struct Element
    {
        juce::String type;
        juce::String id;
        juce::String param; // "param", else "param_hint"
        juce::String label;
        juce::Rectangle<float> bbox;
        juce::Point<float> centre; // "x" and "y", each else the bbox centre
        juce::var json;            // the element's whole object
    };

    // The parsed panel description, built once per process.
    static const juce::var& panelJson();

    // The description's elements in document order, built once per process.
    static const std::vector<Element>& elements();
};
}
