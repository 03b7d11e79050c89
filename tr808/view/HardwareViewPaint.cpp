// Painting: the cached static layers and the front scene's moving parts.
#include "tr808/view/HardwareView.h"

#include "shell/PanelToolkit.h"
#include "tr808/view/Fonts.h"
#include "tr808/view/ServiceDrawer.h"

#include <algorithm>
#include <cmath>

namespace tr808
{
// Redraws the cached image when there is none or the scale has moved by more than 0.01, and tells
// the caller whether it did. The contents of draw are not compared: a caller whose picture changes
// must drop the image first, as drawFrontScene does.
bool HardwareView::Layer::update(float s, const std::function<void(juce::Graphics&)>& draw)
{
    if (image.isValid() && std::abs(s - scale) <= 0.01f)
        return false;
    scale = s;
    // Rounded up so that a fractional last pixel is not cut off: 1001 px at a scale of 1.25 is
    // 1251.25 and becomes 1252.
    image = juce::Image(juce::Image::ARGB, (int) std::ceil(kWidth * s), (int) std::ceil(kPanelHeight * s), true);
    juce::Graphics g(image);
    // The drawing code works in millimetres; this carries it straight to physical pixels.
    g.addTransform(juce::AffineTransform::scale(kPixelsPerMm * s));
    draw(g);
    return true;
}

void HardwareView::Layer::show(juce::Graphics& g) const
{
    // An empty image would make the divisions below divide by zero.
    if (image.getWidth() <= 0 || image.getHeight() <= 0)
    {
        g.drawImageAt(image, 0, 0);
        return;
    }
    // The factors come from the real image size and not from 1 / scale, because rounding up may
    // have made the image a little larger. It therefore fills the panel area exactly.
    g.drawImageTransformed(image, juce::AffineTransform::scale((float) kWidth / image.getWidth(),
                                                               (float) kPanelHeight / image.getHeight()));
}

// Draws the controls in a first pass and the LEDs in a second, so that a glow lies over a
// neighbouring control. The caller must have set the millimetre scale. The optional filter limits
// both passes to chosen elements.
void HardwareView::drawControls(juce::Graphics& g, const Face& face, const std::function<bool(const Element&)>& only)
{
    const auto& list = panel::elements();
    // A face without this function is allowed and reads as 0, so the controls can be drawn with no
    // machine behind them.
    const auto value = [&](const juce::String& p) { return face.value ? face.value(p) : 0.0f; };
    const auto choice = [&](const juce::String& p) { return face.choice ? face.choice(p) : 0; };
    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto& e = list[static_cast<size_t> (i)];
        if (only && !only(e))
            continue;
        // Either index lights the control, so one being dragged stays lit when the pointer has
        // left it.
        const bool active = i == face.hover.index || i == face.drag.index;
        if (e.type == "knob")
            drawKnob(g, e, value(e.param), active);
        else if (e.type == "dial")
            drawDial(g, e, value(e.param), active);
        else if (e.type == "rotary_switch")
            drawRotary(g, e, choice(e.param), active);
        else if (e.type == "slide_switch")
            drawSlide(g, e, e.param == "prescale" ? choice(e.param) : (value(e.param) <= 0.5f ? 1 : 0), active);
        else if (e.type == "lever_switch")
            drawLever(g, e, choice(e.param), active);
        else if (e.type == "key")
            drawKey(g, e, i < (int) face.keysDown.size() && face.keysDown[static_cast<size_t> (i)], active);
        else if (e.type == "button" && e.param == "power")
            drawPower(g, e, face.power, active);
    }
    for (const auto& e : list)
        if (e.type == "led" && (!only || only(e)))
            drawLed(g, e, ledLevel(e, face.leds));
}

juce::Rectangle<float> HardwareView::ledArea(const Element& e)
{
    // The glow reaches 1.6 diameters from the centre; the body and highlight lie inside it.
    const float r = 1.6f * panel::numOf(e.json, "d", 3);
    // A LED without a diameter counts as 3 mm, which gives a radius of 4.8 and an area 9.6 mm
    // square.
    return juce::Rectangle<float>(2 * r, 2 * r).withCentre(e.centre);
}

// Caches the static layer alone and draws the controls anew on each call. drawFrontScene goes
// further and caches the controls as well.
void HardwareView::drawFront(juce::Graphics& g, Layer& layer, const Marks& marks, const Face& face)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    layer.update(s, [&](juce::Graphics& lg) { renderStatic(lg, marks); });
    layer.show(g);
    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(juce::AffineTransform::scale(kPixelsPerMm));
    drawControls(g, face);
}
}

namespace tr808
{
// Gathers what drawControls needs. The two functions read the live parameters through this view,
// so the result must not outlive it.
HardwareView::Face HardwareView::face() const
{
    Face f;
    f.value = [this](const juce::String& p) { return paramValue(p); };
    f.choice = [this](const juce::String& p) { return choiceIndex(p); };
    f.keysDown = keys.down;
    f.leds = lights.ledLevels;
    f.power = machine.powered();
    f.hover = hover;
    f.drag = drag;
    return f;
}

HardwareView::BarState HardwareView::barState() const
{
    BarState s;
    // The switch's own state: it follows the user also while no blocks run.
    s.powered = machine.powered();
    // A failure is reported while it lasts and also when blocks have failed earlier; the second
    // argument lets the sentence tell the two apart.
    if (lights.failed || lights.failedBlocks > 0)
        s.failure = failureSentence(lights.errorText(), lights.failed);
    s.noAudioDevice = machine.noAudioDevice();
    s.romPresent = machine.isRomPresent();
    s.hostSynced = lights.hostSynced;
    s.running = lights.running;
    s.bpm = lights.bpm;
    if (const auto* mode = machine.parameter("mode"))
        s.mode = mode->getCurrentValueAsText();
    for (size_t v = 0; v < s.plugged.size(); ++v)
    {
        s.plugged[v] = machine.plugged ((tr808::Voice) v);
        s.voiceLevels[v] = lights.voiceLevels[v];
    }
    // Both lengths are checked because the latch list and the element list are indexed together.
    // Key labels may have two lines, which are joined for the bar.
    for (size_t i = 0; i < keys.latched.size() && i < panel::elements().size(); ++i)
        if (keys.latched[i])
            s.latched.add(panel::elements()[i].label.replace("\n", " "));
    s.syncOn = paramValue("sync") > 0.5f;
    s.rearShown = rearShown;
    s.serviceShown = serviceShown;
    s.helpShown = helpShown;
    s.serial = machine.serialNumber();
    s.hover = hover;
    s.drag = drag;
    s.serviceHint = [](Hit h) { return service::trimmerHint(h.kind, h.index); };
    return s;
}

HardwareView::RearState HardwareView::rearState() const
{
    RearState s;
    for (size_t v = 0; v < s.plugged.size(); ++v)
    {
        s.plugged[v] = machine.plugged ((tr808::Voice) v);
        s.busOn[v] = machine.busEnabled ((tr808::Voice) v);
    }
    s.hover = hover;
    return s;
}

// The dragged control goes before the hovered one, so its value stays readable when the pointer
// slides off. Keys have no tip, and neither has a hit outside the panel elements.
juce::String HardwareView::controlTip() const
{
    const auto hit = drag.kind != 0 ? drag : hover;
    const bool control = hit.kind >= Hit::Knob && hit.kind <= Hit::Power && hit.kind != Hit::Key;
    if (!control || hit.index < 0 || hit.index >= (int) panel::elements().size())
        return {};
    const auto* p = parameterOf(panel::elements()[static_cast<size_t> (hit.index)].param);
    if (p == nullptr)
        return {};
    return p->getName(40) + "  " + p->getCurrentValueAsText();
}

// Builds the front in three steps: the static layer, a second layer with that and the controls,
// and the LEDs drawn live on top. A blinking LED therefore costs two image checks and a few small
// drawings, not a redraw of the panel.
void HardwareView::drawFrontScene(juce::Graphics& g)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    staticLayer.update(s, [&](juce::Graphics& lg) { renderStatic(lg, marks); });
    const auto f = face();
    // The controls are compared with those last drawn. On a difference the image is dropped, which
    // makes the update below redraw it even at an unchanged scale.
    if (auto now = controls(); now != frontControls)
    {
        frontControls = std::move(now);
        frontLayer.image = {};
    }
    // The static layer lands on the controls' layer pixel for pixel, as it lands on the screen.
    frontLayer.update(s, [&](juce::Graphics& lg) {
        {
            juce::Graphics::ScopedSaveState state(lg);
            // The layer already has the millimetre scale on it, while show works in view pixels,
            // so the scale is undone for this one image.
            lg.addTransform(juce::AffineTransform::scale(1.0f / kPixelsPerMm));
            staticLayer.show(lg);
        }
        // LEDs stay out of the cached layer; otherwise their last level would remain visible under
        // the live ones.
        drawControls(lg, f, [](const Element& e) { return e.type != "led"; });
    });
    frontLayer.show(g);
    // The LEDs in the area being painted, found in view pixels.
    std::vector<const Element*> leds;
    for (const auto& e : panel::elements())
        if (e.type == "led" &&
            g.clipRegionIntersects((ledArea(e) * kPixelsPerMm).getSmallestIntegerContainer().expanded(1)))
            leds.push_back(&e);
    // The scale is applied after the search above, because the clip region is asked for in the
    // current coordinates and the LED areas were converted to pixels.
    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(juce::AffineTransform::scale(kPixelsPerMm));
    // Elements are matched by address, which works because both the list of LEDs and drawControls
    // refer to the same shared elements.
    drawControls(g, f, [&](const Element& e) { return std::find(leds.begin(), leds.end(), &e) != leds.end(); });
}

void HardwareView::paint(juce::Graphics& g)
{
    // Each part is drawn only where the area being painted needs it: the tick repaints LEDs, the bar and
    // the scope on their own.
    if (g.clipRegionIntersects({0, 0, kWidth, kPanelHeight}))
    {
        if (serviceShown)
            drawService(g);
        else if (rearShown)
            drawRear(g, rearLayer, rearState());
        else
            drawFrontScene(g);
    }
    // A bar item's tooltip stands above the bar.
    const bool barTip = hover.kind == Hit::Sync || hover.kind == Hit::Help || hover.kind == Hit::Rear ||
                        hover.kind == Hit::Service;
    // A bar tooltip reaches into the panel area. While one may show, the bar is drawn again even
    // if just the panel is being painted, or the panel would cover the tip.
    if (barTip || g.clipRegionIntersects({0, kPanelHeight, kWidth, kHeight - kPanelHeight}))
        drawBar(g, bar, syncIndex, rearIndex, serviceIndex, barState());
    if (!rearShown && !serviceShown)
    {
        // The same choice as in controlTip. A tip that is not empty proves the index valid, so the
        // element can be read below without another check.
        const auto hit = drag.kind != 0 ? drag : hover;
        if (const auto tip = controlTip(); tip.isNotEmpty())
        {
            const auto& box = panel::elements()[static_cast<size_t> (hit.index)].bbox;
            tolvo::panel::drawTooltip(g, tip, {box.getCentreX() * kPixelsPerMm, box.getBottom() * kPixelsPerMm + 4},
                                      {0, 0, (float) kWidth, (float) kPanelHeight}, fonts::kMono);
        }
    }
    // Drawn last so that it covers the panel, the bar and the tips.
    if (helpShown)
        drawHelp(g);
}
}
