// Mouse input: what lies under a point, and the knobs, switches, keys, bar items and rear jacks it moves.
#include "tr808/view/HardwareView.h"

#include "tr808/view/PanelDescription.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tr808
{
namespace
{
using panel::num;
using panel::prop;

// View pixels from this y downwards belong to the bar, and hitAt counts the boundary itself as
// bar.
constexpr float kBarTop = (float) HardwareView::kPanelHeight;
constexpr float kJackRadius = 22.0f; // px around a rear jack's centre
constexpr float kClickSlop = 4.0f;   // px a press may move and still be a click
constexpr float kRotaryStep = 22.0f; // px of drag per rotary position
constexpr float kDotReach = 3.0f;    // mm from a rotary position's dot

// Half a diameter plus a margin; the fallback radius when the diameter is no number.
float radiusOf (const juce::var& diameter, float margin, float fallback)
{
    // NaN serves as the mark for a missing number, so a real diameter of 0 is still used and gives
    // the margin alone. A diameter of 11 with a margin of 1.5 gives 7.
    const float d = num (diameter, std::numeric_limits<float>::quiet_NaN());
    return std::isnan (d) ? fallback : d / 2 + margin;
}

// This is a range test, so the element kinds must stay together in the Hit enum, with Knob first
// and Power last.
bool isElementKind (int kind)
{
    return kind >= HardwareView::Hit::Knob && kind <= HardwareView::Hit::Power;
}

// Null for a bar item, a rear jack or an empty hit, which lets the mouse handlers test one pointer
// instead of the kind and the index. The pointer leads into the shared element list.
const HardwareView::Element* elementOf (HardwareView::Hit h)
{
    const auto& list = panel::elements();
    if (! isElementKind (h.kind) || h.index < 0 || h.index >= (int) list.size())
        return nullptr;
    return &list[static_cast<size_t> (h.index)];
}

// The slide or lever position nearest to a panel point: the first on a tie, 0 without positions.
int nearestPosition (const HardwareView::Element& e, juce::Point<float> m)
{
    // Levers lie along x and store their offsets as "dx"; slides store "offset" and run along y
    // unless the panel data says horizontal.
    const bool lever = e.type == "lever_switch";
    const bool alongX = lever || prop (e.json, "orientation").toString() == "horizontal";
    int best = 0;
    // Starting at infinity lets the first position win at once, and the strict comparison below
    // keeps the earlier one on a tie. With offsets -5, 0 and 5 and a point 2 mm past the centre,
    // the distances are 7, 2 and 3, so the result is 1.
    float bestDistance = std::numeric_limits<float>::infinity();
    if (const auto* positions = prop (e.json, "positions").getArray())
        for (int k = 0; k < positions->size(); ++k)
        {
            const auto& position = positions->getReference (k);
            const float offset = panel::numOf (position, lever ? "dx" : "offset", 0);
            const float d = alongX ? std::abs (m.x - (e.centre.x + offset)) : std::abs (m.y - (e.centre.y + offset));
            if (d < bestDistance)
            {
                best = k;
                bestDistance = d;
            }
        }
    return best;
}

// The rotary position whose dot lies nearest to a panel point and below 3 mm from it, else -1.
int dotAt (const HardwareView::Element& e, juce::Point<float> m)
{
    int best = -1;
    // The reach is the starting best distance, so a dot exactly 3 mm away is already too far and
    // -1 stays.
    float bestDistance = kDotReach;
    if (const auto* positions = prop (e.json, "positions").getArray())
        for (int k = 0; k < positions->size(); ++k)
        {
            const auto dot = prop (positions->getReference (k), "dot");
            if (! dot.isArray())
                continue;
            const float d = panel::pointOf (dot).getDistanceFrom (m);
            if (d < bestDistance)
            {
                best = k;
                bestDistance = d;
            }
        }
    return best;
}

// The kind of hit each element gives, by element index: None for the types that never take input.
const std::vector<int>& inputKinds()
{
    // Worked out once, so that the string comparisons are not repeated on each mouse move. Entry i
    // belongs to element i, so the order of the element list must not change afterwards.
    static const std::vector<int> kinds = []
    {
        std::vector<int> list;
        for (const auto& e : panel::elements())
            list.push_back (e.type == "knob" || e.type == "dial"       ? HardwareView::Hit::Knob
                            : e.type == "rotary_switch"                ? HardwareView::Hit::Rotary
                            : e.type == "slide_switch"                 ? HardwareView::Hit::Slide
                            : e.type == "lever_switch"                 ? HardwareView::Hit::Lever
                            : e.type == "key"                          ? HardwareView::Hit::Key
                            : e.type == "button" && e.param == "power" ? HardwareView::Hit::Power
                                                                       : HardwareView::Hit::None);
        return list;
    }();
    return kinds;
}
} // namespace

// Takes a point in panel millimetres and returns the first element in list order that contains it,
// so where two areas overlap the earlier element gets the mouse. The service flag narrows the knob
// margin and moves the step keys.
HardwareView::Hit HardwareView::elementAt (juce::Point<float> m, bool service)
{
    static const juce::Identifier knobD ("knob_d"), knob ("knob");
    const auto& list = panel::elements();
    const auto& kinds = inputKinds();
    const float margin = service ? 1.0f : 1.5f;
    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto& e = list[static_cast<size_t> (i)];
        const int kind = kinds[static_cast<size_t> (i)];
        bool hit = false;
        switch (kind)
        {
            case Hit::Knob:
            {
                const bool dial = e.type == "dial";
                // A dial keeps its diameter one level deeper, inside its "knob" object. A level
                // that is not there yields an empty value, and radiusOf then takes the fallback.
                const auto diameter =
                    dial ? e.json.getProperty (knob, {}).getProperty (knobD, {}) : e.json.getProperty (knobD, {});
                // The fallbacks already include the margin: a dial radius of 20 gives 21 or 21.5,
                // a knob radius of 5.5 gives 6.5 or 7. A change to the margin has to be made here
                // too.
                const float fallback = dial ? (service ? 21.0f : 21.5f) : (service ? 6.5f : 7.0f);
                hit = e.centre.getDistanceFrom (m) < radiusOf (diameter, margin, fallback);
                break;
            }
            case Hit::Rotary:
                hit = e.centre.getDistanceFrom (m) < radiusOf (e.json.getProperty (knobD, {}), 2.0f, 12.5f);
                break;
            case Hit::Slide:
            case Hit::Lever: hit = e.bbox.expanded (1.5f).contains (m); break;
            case Hit::Key:
            {
                // In the service scene the step keys answer 62 mm lower than their box says. The
                // point is moved up by that much instead of moving the box down.
                const bool onSwitchBoard = service && e.param.startsWith ("step");
                hit = e.bbox.contains (onSwitchBoard ? m - juce::Point<float> (0, 62) : m);
                break;
            }
            case Hit::Power: hit = e.bbox.expanded (1.2f).contains (m); break;
            default: break;
        }
        if (hit)
            return { kind, i };
    }
    return {};
}

// Takes view pixels and asks the scenes in a fixed order: the bar, then service, then the rear,
// then the front. The bar comes first because it stays usable under each scene. paint puts service
// before rear in the same way, so what is hit matches what is drawn.
HardwareView::Hit HardwareView::hitAt (juce::Point<float> p) const
{
    if (p.y >= kBarTop)
    {
        // The help button is placed from the right end of the bar and is tested before the items.
        if (juce::Rectangle<float> (bar.width - 44, bar.itemY, 34, 26).contains (p))
            return { Hit::Help, -1 };
        for (int i = 0; i < (int) bar.items.size(); ++i)
        {
            const auto& item = bar.items[static_cast<size_t> (i)];
            if (! juce::Rectangle<float> (item.x, item.y, item.w, item.h).contains (p))
                continue;
            // The items are told apart by their index in the bar. One that matches none of the
            // three indices gives no hit, so a click on it does nothing.
            if (i == syncIndex)
                return { Hit::Sync, -1 };
            if (i == rearIndex)
                return { Hit::Rear, -1 };
            if (i == serviceIndex)
                return { Hit::Service, -1 };
        }
        return {};
    }
    if (serviceShown)
        return serviceHitAt (p);
    if (rearShown)
    {
        for (int jack = 0; jack < kJackCount; ++jack)
            if ((rearJack (jack) * kPixelsPerMm).getDistanceFrom (p) < kJackRadius)
                return { Hit::Jack, jack };
        return {};
    }
    // Element geometry is in millimetres, so the pixel point is converted before the search.
    return elementAt (p / kPixelsPerMm, false);
}

// Returns the plugged voices from left to right as seen on the rear panel, which differs from
// voice order. cablesOf depends on this order when it pushes neighbouring tags apart.
std::vector<int> HardwareView::cableOrder (const std::array<bool, kVoiceCount>& plugged)
{
    std::vector<int> jacks;
    for (int v = 0; v < (int) plugged.size(); ++v)
        if (plugged[static_cast<size_t> (v)])
            jacks.push_back (v);
    std::sort (jacks.begin(), jacks.end(), [] (int a, int b) { return rearJack (a).x < rearJack (b).x; });
    return jacks;
}

// Closes an open gesture first, so the host sees each begin matched by an end. An unknown
// parameter leaves no gesture open, and the later endGesture then does nothing.
void HardwareView::beginGesture (const juce::String& param)
{
    endGesture();
    gesture = parameterOf (param);
    if (gesture != nullptr)
        gesture->beginChangeGesture();
}

void HardwareView::endGesture()
{
    if (gesture != nullptr)
        gesture->endChangeGesture();
    // Clearing the pointer makes a second call harmless, which matters because both mouseUp and
    // beginGesture call this.
    gesture = nullptr;
}

// Wraps one change for the wheel and the double-click. If the parameter is already held by a
// press, the change joins that gesture, since a second begin on it would unbalance the pair.
// Without such a parameter the change is not run.
void HardwareView::changeInGesture (const juce::String& param, const std::function<void()>& change)
{
    auto* p = parameterOf (param);
    if (p == nullptr)
        return;
    if (p == gesture)
    {
        change();
        return;
    }
    p->beginChangeGesture();
    change();
    p->endChangeGesture();
}

void HardwareView::mouseMove (const juce::MouseEvent& e)
{
    const auto h = hitAt (e.position);
    // Moving within one element leaves the hit equal, so there is no repaint for each pixel of
    // movement.
    if (h != hover)
    {
        hover = h;
        repaint();
    }
    if (serviceShown)
        serviceMouseMove (e);
}

void HardwareView::mouseExit (const juce::MouseEvent&)
{
    hover = {};
    repaint();
}

void HardwareView::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    // With the help open a press does nothing but close it. The return comes before drag is set,
    // so the control under the pointer is neither moved nor pressed.
    if (helpShown)
    {
        helpShown = false;
        repaint();
        return;
    }
    const auto h = hitAt (e.position);
    // The hit is kept for the whole press: mouseDrag and mouseUp act on it even after the pointer
    // has left the element.
    drag = h;
    pressPoint = e.position;
    const auto* element = elementOf (h);
    switch (h.kind)
    {
        case Hit::Sync: setParamValue ("sync", paramValue ("sync") > 0.5f ? 0.0f : 1.0f); break;
        case Hit::Help: helpShown = ! helpShown; break;
        case Hit::Rear:
        {
            // The new state is worked out before showService runs, so that call cannot influence
            // it. Service must close first because it takes precedence over the rear in hitAt and
            // paint.
            const bool shown = ! rearShown;
            if (serviceShown)
                showService (false);
            rearShown = shown;
            drag = {};
            break;
        }
        case Hit::Jack:
            // The jacks from kVoiceCount up are the two master outputs, which have no cable to
            // toggle, so a click there changes nothing.
            if (h.index >= 0 && h.index < kVoiceCount)
                machine.togglePlugged ((Voice) h.index);
            drag = {};
            break;
        case Hit::Service:
            // The rear is dropped in both directions, so leaving service shows the front.
            rearShown = false;
            showService (! serviceShown);
            drag = {};
            break;
        case Hit::Power: machine.togglePower(); break;
        case Hit::Knob:
            if (element != nullptr)
            {
                beginGesture (element->param);
                // The value at the press is the base for the whole drag. mouseDrag adds the full
                // distance to it, so rounding does not build up from event to event.
                dragStart = paramValue (element->param);
            }
            break;
        case Hit::Rotary:
            if (element != nullptr)
            {
                beginGesture (element->param);
                // Read before a dot can change the choice: mouseUp compares against it to see
                // whether the press already turned the switch.
                dragStart = (float) choiceIndex (element->param);
                if (const int k = dotAt (*element, panelMm (e.position)); k >= 0)
                    setChoice (element->param, k);
            }
            break;
        case Hit::Slide:
        case Hit::Lever:
            if (element != nullptr)
            {
                beginGesture (element->param);
                const int k = nearestPosition (*element, panelMm (e.position));
                // Levers and the prescale slide are choices and take the position number. The
                // other slides are on/off values with position 0 as on, so position 0 writes 1 and
                // a later position writes 0. drawControls maps them back the same way.
                if (h.kind == Hit::Lever || element->param == "prescale")
                    setChoice (element->param, k);
                else
                    setParamValue (element->param, k == 0 ? 1.0f : 0.0f);
            }
            break;
        case Hit::Key:
            // When the key does not take the press, drag is cleared so that mouseUp does not
            // release a key that was not pressed by it.
            if (element != nullptr && ! pressKey (h.index, e.mods))
                drag = {};
            break;
        default:
            if (serviceShown)
                serviceMouseDown (e, h);
            break;
    }
    repaint();
}

void HardwareView::mouseDrag (const juce::MouseEvent& e)
{
    // The kinds from Picture on belong to the service scene and have no panel element, so they
    // leave before elementOf is asked.
    if (drag.kind >= Hit::Picture)
    {
        serviceMouseDrag (e);
        return;
    }
    const auto* element = elementOf (drag);
    if (element == nullptr)
        return;
    if (drag.kind == Hit::Knob)
    {
        // Pixels for the full range, five times as many with shift. From 0.5, a drag 60 px up
        // gives 0.75, or 0.55 with shift.
        const float range = e.mods.isShiftDown() ? 1200.0f : 240.0f;
        setParamValue (element->param, dragStart + (pressPoint.y - e.position.y) / range);
    }
    else if (drag.kind == Hit::Rotary && e.position.getDistanceFrom (pressPoint) > kClickSlop)
    {
        // Up and right both count as forward, so 30 px up and 20 px right make 50, which is 2.27
        // steps and rounds to 2 positions.
        const float along = pressPoint.y - e.position.y + e.position.x - pressPoint.x;
        setChoice (element->param, (int) dragStart + (int) std::round (along / kRotaryStep));
    }
}

void HardwareView::mouseUp (const juce::MouseEvent& e)
{
    // The panning flag is tested too, so a pan still gets its end if the service scene was closed
    // during it.
    if (serviceShown || panning || drag.kind >= Hit::Picture)
        serviceMouseUp (e);
    if (const auto* element = elementOf (drag))
    {
        // A click on the knob itself turns the switch by one. The radius has no margin here, so
        // the ring of dots around it is left to dotAt, and a press that already changed the choice
        // through a dot does not step again.
        if (drag.kind == Hit::Rotary && e.position.getDistanceFrom (pressPoint) < kClickSlop
            && panelMm (e.position).getDistanceFrom (element->centre)
                   < radiusOf (prop (element->json, "knob_d"), 0, 10.5f)
            && choiceIndex (element->param) == (int) dragStart)
        {
            const int n = juce::jmax (1, choiceCount (element->param));
            const int step = e.mods.isRightButtonDown() ? -1 : 1;
            // Adding n keeps the left side of the remainder from going negative: with four
            // positions, a right click at 0 gives (0 + 4 - 1) % 4 = 3, the last one.
            setChoice (element->param, ((int) dragStart + n + step) % n);
        }
        else if (drag.kind == Hit::Key)
            keys.mouseUp (drag.index);
    }
    // The gesture ends after the click step above, so that change still falls inside it.
    endGesture();
    drag = {};
    repaint();
}

void HardwareView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto h = hitAt (e.position);
    if (const auto* element = elementOf (h); element != nullptr && h.kind == Hit::Knob)
        if (auto* p = parameterOf (element->param))
            changeInGesture (element->param, [p] { p->setValueNotifyingHost (p->getDefaultValue()); });
    if (serviceShown)
        serviceMouseDoubleClick (e, h);
    repaint();
}

void HardwareView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The service scene gets the wheel first and may use it up; otherwise the wheel acts on the
    // control under the pointer.
    if (serviceShown && serviceMouseWheel (e, wheel))
        return;
    const auto h = hitAt (e.position);
    const auto* element = elementOf (h);
    if (element == nullptr)
        return;
    const auto& param = element->param;
    if (h.kind == Hit::Knob)
    {
        // A wheel delta of 0.5 moves a knob by 0.05 of its range, or by 0.01 with shift. A rotary
        // switch ignores the size and moves one position for each event.
        const float step = e.mods.isShiftDown() ? 0.02f : 0.1f;
        changeInGesture (param, [&] { setParamValue (param, paramValue (param) + wheel.deltaY * step); });
    }
    else if (h.kind == Hit::Rotary)
        changeInGesture (param, [&] { setChoice (param, choiceIndex (param) + (wheel.deltaY > 0 ? 1 : -1)); });
    repaint();
}

void HardwareView::mouseMagnify (const juce::MouseEvent& e, float scale)
{
    if (serviceShown)
        serviceMouseMagnify (e, scale);
}
} // namespace tr808
