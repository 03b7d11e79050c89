// The 33 ms tick: what the view draws, compared with the last tick's, and a repaint of what changed.
#include "tr808/view/HardwareView.h"

#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/ServicePicture.h"

namespace tr808
{
namespace
{
constexpr juce::uint32 kSettle = 150; // ms after the last zoom or pan gesture, as the service picture waits

// The scope's screen and its two readouts.
juce::Rectangle<int> traceArea()
{
    // Rounded outwards to whole pixels, so a pixel the screen or a readout only partly covers is
    // repainted too.
    return service::kScopeCase.getUnion (service::kVppCase).getUnion (service::kMeasCase).getSmallestIntegerContainer();
}
} // namespace

// The vectors of two ticks are compared place by place, so the order must stay the same from call
// to call: the elements' parameters, the trims, then sync and mode.
std::vector<float> HardwareView::shownValues() const
{
    std::vector<float> values;
    for (const auto& e : panel::elements())
        if (e.param.isNotEmpty())
            values.push_back (paramValue (e.param));
    for (const auto* id : MachineControl::kTrimIds)
        values.push_back (paramValue (id));
    values.push_back (paramValue ("sync"));
    values.push_back (paramValue ("mode"));
    return values;
}

HardwareView::Controls HardwareView::controls() const
{
    return { shownValues(), keys.down, machine.powered(), hover.index, drag.index };
}

// Gathers what a frame depends on in two groups. A difference in the scene repaints the whole
// view, while LEDs, status, strip, latch and trace lie outside it so that tick() can repaint just
// their areas.
HardwareView::Look HardwareView::look() const
{
    Look l;
    auto& s = l.scene;
    s.shown = serviceShown ? 2 : rearShown ? 1 : 0;
    s.help = helpShown;
    s.values = shownValues();
    s.keysDown = keys.down;
    s.power = machine.powered();
    s.portion = machine.portionChanged();
    s.hover = hover;
    s.drag = drag;
    const auto rear = rearState();
    s.plugged = rear.plugged;
    s.busOn = rear.busOn;
    s.serial = machine.serialNumber();
    s.noiseScale = lights.tp4PerNoiseRms;
    // These fields keep their defaults in the other views, so a change on the hidden scope causes
    // no repaint there.
    if (serviceShown)
    {
        s.zoom = zoom;
        s.pan = pan;
        // Turns true when the stored zoom layer no longer matches the view and the gestures have
        // rested for 150 ms; the change itself triggers the full repaint. With the last zoom at
        // 1000 ms, a tick at 1140 still waits and one at 1173 does not.
        s.sharpen = zoom > 1.001f && (zoomLayerZoom != zoom || zoomLayerPan != pan) && clock() - lastZoomTime >= kSettle
                    && ! panning;
        s.probe = probeName();
        s.caption = serviceScope.caption();
        s.timeBase = serviceScope.settings().timeBase;
        s.voltsPerDiv = serviceScope.settings().voltsPerDiv;
        s.trigger = serviceScope.settings().trigger;
        s.procedure = serviceScope.procedure();
        s.testing = serviceScope.testing();
        const auto& trace = serviceScope.trace();
        l.trace = { trace.low, trace.high, trace.peakToPeak, trace.reading };
    }
    l.leds = lights.ledLevels;
    const auto bar = barState();
    l.status = statusText (bar);
    l.strip = voiceStrip (bar.voiceLevels);
    l.latched = ! bar.latched.isEmpty();
    return l;
}

void HardwareView::tick()
{
    // The snapshot comes first because look() reads its levels, and the service tick runs before
    // look() so that this tick's scope state is in the comparison.
    lights = machine.snapshot();
    if (serviceShown)
        serviceTick (juce::Time::getMillisecondCounter());
    auto now = look();
    if (now.scene != shown.scene)
        repaintArea (getLocalBounds());
    else
    {
        // The levels are compared as a whole first, so the walk over the elements runs only when
        // some LED changed. Each changed LED then repaints its own area, with one pixel more for
        // the soft edge.
        if (now.leds != shown.leds && ! rearShown)
            for (const auto& e : panel::elements())
                if (e.type == "led" && ledLevel (e, now.leds) != ledLevel (e, shown.leds))
                {
                    // In the service view a zoomed picture may hold it outside its area.
                    if (const auto area = serviceShown ? serviceLedArea (e) : ledArea (e) * kPixelsPerMm;
                        ! area.isEmpty())
                        repaintArea (area.getSmallestIntegerContainer().expanded (1));
                }
        if (now.status != shown.status || now.strip != shown.strip || now.latched != shown.latched)
            repaintArea ({ 0, kPanelHeight, kWidth, kHeight - kPanelHeight });
        if (now.trace != shown.trace)
            repaintArea (traceArea());
    }
    // Kept only after the comparisons, as the state the next tick is measured against.
    shown = std::move (now);
}

void HardwareView::timerCallback()
{
    tick();
}
} // namespace tr808
