// Painting: the cached static layers and the front scene's moving parts.
#include "tr808/view/HardwareView.h"

#include <cmath>

namespace tr808
{
bool HardwareView::Layer::update(float s, const std::function<void(juce::Graphics&)>& draw)
{
    if (image.isValid() && std::abs(s - scale) <= 0.01f)
        return false;
    scale = s;
    image = juce::Image(juce::Image::ARGB, (int) std::ceil(kWidth * s), (int) std::ceil(kPanelHeight * s), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(kPixelsPerMm * s));
    draw(g);
    return true;
}

void HardwareView::Layer::show(juce::Graphics& g) const
{
    if (image.getWidth() <= 0 || image.getHeight() <= 0)
    {
        g.drawImageAt(image, 0, 0);
        return;
    }
    g.drawImageTransformed(image, juce::AffineTransform::scale((float) kWidth / image.getWidth(),
                                                               (float) kPanelHeight / image.getHeight()));
}

void HardwareView::drawControls(juce::Graphics& g, const Face& face)
{
    const auto& list = elements();
    const auto value = [&](const juce::String& p) { return face.value ? face.value(p) : 0.0f; };
    const auto choice = [&](const juce::String& p) { return face.choice ? face.choice(p) : 0; };
    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto& e = list[(size_t) i];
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
            drawKey(g, e, i < (int) face.keysDown.size() && face.keysDown[(size_t) i], active);
        else if (e.type == "button" && e.param == "power")
            drawPower(g, e, face.power, active);
    }
    for (const auto& e : list)
        if (e.type == "led")
            drawLed(g, e, ledLevel(e, face.leds));
}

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
