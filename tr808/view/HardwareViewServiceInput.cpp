// The service view's input: the board picture and the drawer.
#include "tr808/view/HardwareView.h"

namespace tr808
{
HardwareView::Hit HardwareView::serviceHitAt (juce::Point<float> p) const
{
    return { p.x >= 916 ? Hit::Drawer : Hit::Picture, -1 };
}

void HardwareView::serviceMouseMove (const juce::MouseEvent&) {}

void HardwareView::serviceMouseDown (const juce::MouseEvent&, Hit) {}

void HardwareView::serviceMouseDrag (const juce::MouseEvent&) {}

void HardwareView::serviceMouseUp (const juce::MouseEvent&) {}

bool HardwareView::serviceMouseWheel (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    return false;
}

void HardwareView::serviceMouseDoubleClick (const juce::MouseEvent&, Hit) {}

void HardwareView::serviceMouseMagnify (const juce::MouseEvent&, float) {}
} // namespace tr808
