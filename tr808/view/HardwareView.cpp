#include "tr808/view/HardwareView.h"

#include "tr808/view/PanelDescription.h"

#include "TR808PanelData.h"

namespace tr808
{
const juce::var& HardwareView::panelJson()
{
    static const juce::var document =
        juce::JSON::parse(juce::String::fromUTF8(TR808Panel::panel_json, TR808Panel::panel_jsonSize));
    return document;
}

const std::vector<HardwareView::Element>& HardwareView::elements()
{
    static const std::vector<Element> list = panel::readElements(panelJson());
    return list;
}
}
