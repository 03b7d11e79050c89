// The service view's input: the board picture and the drawer.
#include "tr808/view/HardwareView.h"

#include "tr808/view/Boards.h"
#include "tr808/view/DrawnValues.h"
#include "tr808/view/ServiceDrawer.h"

#include <cmath>

namespace tr808
{
using namespace service;

namespace
{
constexpr int kLateSerial = 103852;   // the last revision row's unit
constexpr float kTrimmerReach = 3.6f; // mm from a board trimmer's centre

// Both kinds carry an index into kTrims. The drag, wheel and double click handlers index kTrimIds
// straight after this test, so the range check here is what protects them.
bool isTrimmer (HardwareView::Hit h)
{
    return (h.kind == HardwareView::Hit::TrimRow || h.kind == HardwareView::Hit::BoardTrim) && h.index >= 0
           && h.index < (int) kTrims.size();
}
} // namespace

// The first match wins, so the order of the tests is the priority: left of kPictureWidth trimmers
// come before the panel's controls, and right of it the drawer is searched from its captions down
// to the variant buttons.
HardwareView::Hit HardwareView::serviceHitAt (juce::Point<float> p) const
{
    if (p.x < kPictureWidth)
    {
        // The reach is measured in board millimetres. Where two trimmers' reaches overlap, the
        // earlier part in the list is taken, not the nearer one.
        const auto m = panelMm (p);
        for (const auto& part : boards().parts)
            if (part.trimmer >= 0 && part.trimmer < (int) kTrims.size()
                && trimmerCentre (part).getDistanceFrom (m) < kTrimmerReach)
                return { Hit::BoardTrim, part.trimmer };
        if (const auto h = elementAt (m, true); h.kind != Hit::None)
            return h;
        return { Hit::Picture, -1 };
    }
    // These are the captions that open a menu; 5 is the one that reaches the trigger menu in
    // scopeMenuFor.
    for (int caption : { 0, 2, 3, 5 })
        if (captionArea (caption).contains (p))
            return { Hit::Caption, caption };
    for (int i = 0; i < (int) kTrims.size(); ++i)
    {
        // The button is tested before its row, so a press on it is not taken for a trimmer drag.
        if (setUpButton (i).contains (p))
            return { Hit::SetUp, i };
        if (trimRow (i).contains (p))
            return { Hit::TrimRow, i };
    }
    const int rows = (int) boardSerials().size();
    for (int i = 0; i < rows; ++i)
        if (revisionRow (i).contains (p))
            return { Hit::Revision, i };
    for (int i = 0; i < 2; ++i)
        if (variantButton (i).contains (p))
            return { Hit::Variant, i };
    return { Hit::Drawer, -1 };
}

void HardwareView::serviceMouseMove (const juce::MouseEvent&) {}

// Buttons clear drag so that later mouse moves do nothing. The trimmer case leaves drag alone:
// serviceMouseDrag and serviceMouseUp need it to hold the pressed trimmer already.
void HardwareView::serviceMouseDown (const juce::MouseEvent&, Hit h)
{
    switch (h.kind)
    {
        case Hit::None:
        case Hit::Picture:
            panning = true;
            drag = { Hit::Picture, -1 };
            // The drag adds the whole way from the press to this start, so no rounding or clamping
            // error builds up from move to move.
            panStart = pan;
            break;
        case Hit::Revision:
        {
            const auto serials = boardSerials();
            drag = {};
            if (h.index < 0 || h.index >= (int) serials.size())
                break;
            // Pressing the row that is already in force keeps the present serial number, which
            // need not be the row's first.
            if (revisionOf (serials, machine.serialNumber()) == h.index)
                break;
            const bool last = h.index + 1 == (int) serials.size();
            // A row selects its own first serial number, but at least 1, so a row starting at 0
            // sets 1. The last row uses kLateSerial instead.
            machine.setSerial (last ? kLateSerial : std::max (serials[static_cast<size_t> (h.index)], 1));
            break;
        }
        case Hit::Variant:
            drag = {};
            machine.setPortion (h.index == 1);
            break;
        case Hit::TrimRow:
        case Hit::BoardTrim:
            if (isTrimmer (h))
            {
                // Opens the gesture that serviceMouseUp closes; both sides test isTrimmer, so they
                // stay paired while drag is unchanged.
                beginGesture (MachineControl::kTrimIds[static_cast<size_t> (h.index)]);
                dragStart = paramValue (MachineControl::kTrimIds[static_cast<size_t> (h.index)]);
            }
            break;
        case Hit::SetUp:
            drag = {};
            // The button toggles: pressed again while its own test is running it stops the test,
            // otherwise it sets the procedure up.
            if (serviceScope.procedure() == h.index && serviceScope.testing())
            {
                serviceScope.stopTest();
                break;
            }
            {
                const auto& row = kTrims[static_cast<size_t> (juce::jlimit (0, (int) kTrims.size() - 1, h.index))];
                machine.setProbe (0, row.probe);
                // The second probe is cleared, so only the procedure's own test point stays
                // connected.
                machine.setProbe (1, {});
                serviceScope.setUp (h.index, juce::String (row.testPoint) + "  " + row.label,
                             { row.timeBase, row.voltsPerDiv, row.trigger }, row.testing);
            }
            break;
        case Hit::Caption:
            drag = {};
            scopeMenu (h.index);
            break;
        default: break;
    }
    repaint();
}

// Both drags work from the press point. A trimmer moves by 0.005 per unit to the right, so 100
// units add 0.5, or 0.05 with shift held.
void HardwareView::serviceMouseDrag (const juce::MouseEvent& e)
{
    if (drag.kind == Hit::Picture && panning)
    {
        pan = clampPan (panStart + (e.position - pressPoint), zoom);
        // Restarts the settle time, so drawService keeps stretching the cached picture while the
        // pan goes on.
        lastZoomTime = clock();
        repaint();
    }
    else if (isTrimmer (drag))
        setTrim (drag.index, dragStart + (e.position.x - pressPoint.x) * (e.mods.isShiftDown() ? 0.0005f : 0.005f));
}

void HardwareView::serviceMouseUp (const juce::MouseEvent&)
{
    if (panning)
    {
        panning = false;
        lastZoomTime = clock();
    }
    if (isTrimmer (drag))
        endGesture();
}

bool HardwareView::serviceMouseWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto h = hitAt (e.position);
    if (turnsOnWheel (e.mods))
    {
        if (isTrimmer (h))
        {
            const auto* id = MachineControl::kTrimIds[static_cast<size_t> (h.index)];
            const float step = e.mods.isShiftDown() ? 0.005f : 0.03f;
            changeInGesture (id, [&] { setTrim (h.index, paramValue (id) + wheel.deltaY * step); });
            return true;
        }
        // Returning false leaves the wheel to the caller. The test relies on Knob to Lever being
        // contiguous in the enum.
        if (h.kind >= Hit::Knob && h.kind <= Hit::Lever)
            return false; // the panel's controls on the boards turn as on the panel
    }
    // Over the drawer and the bar the picture zooms about its nearest edge.
    const juce::Point<float> about (std::min (e.position.x, kPictureWidth), std::min (e.position.y, kPictureHeight));
    // The exponent makes opposite turns cancel: a deltaY of 0.5 doubles the zoom and -0.5 halves
    // it.
    zoomService (std::pow (2.0f, 2 * wheel.deltaY), about);
    return true;
}

void HardwareView::serviceMouseDoubleClick (const juce::MouseEvent& e, Hit h)
{
    // A double click on a trimmer, in the drawer or on the board, returns it to this machine's
    // factory rotation. One on the bare picture resets zoom and pan.
    if (isTrimmer (h))
    {
        const auto* id = MachineControl::kTrimIds[static_cast<size_t> (h.index)];
        changeInGesture (id, [&]
                         { setTrim (h.index, (float) machine.factoryTrims().rotation[static_cast<size_t> (h.index)]); });
    }
    if ((h.kind == Hit::Picture || h.kind == Hit::None) && e.position.y < (float) kPanelHeight)
    {
        zoom = 1;
        pan = {};
        lastZoomTime = clock();
        repaint();
    }
}

void HardwareView::serviceMouseMagnify (const juce::MouseEvent& e, float scale)
{
    // Unlike the wheel, a pinch outside the picture is ignored.
    if (e.position.x < kPictureWidth && e.position.y < kPictureHeight)
        zoomService (scale, e.position);
}
} // namespace tr808
