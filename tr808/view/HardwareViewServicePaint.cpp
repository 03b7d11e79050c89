// The service scene: the board picture from its cached images, the panel's
// controls standing on the boards, the trimmers, the probe, then the drawer.
#include "tr808/view/HardwareView.h"

#include "tr808/view/Boards.h"
#include "tr808/view/Fonts.h"
#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/ServicePalette.h"
#include "tr808/view/ServicePicture.h"

#include <cmath>

namespace tr808
{
using namespace service;

namespace
{
constexpr float kStepKeysDown = 62.0f; // mm: the switch board lies under the step keys this much lower
constexpr juce::uint32 kSettle = 150;  // ms after the last zoom or pan gesture

// drawService draws with this test and with its negation, so each control lands in just one of the
// two passes. serviceLedArea uses it too, to keep the LED areas with the shifted LEDs.
bool isStepControl (const HardwareView::Element& e)
{
    return (e.type == "key" && e.param.startsWith ("step")) || (e.type == "led" && e.id.startsWith ("led_step_"));
}

// Only the panel's elements highlight their controls.
HardwareView::Hit elementOnly (HardwareView::Hit h)
{
    // Relies on Knob to Power being contiguous in the enum. Any other hit, such as a trimmer or
    // the picture, becomes an empty one.
    return h.kind >= HardwareView::Hit::Knob && h.kind <= HardwareView::Hit::Power ? h : HardwareView::Hit {};
}

juce::Image blankPicture (float s)
{
    // The image starts out transparent and holds s pixels per view unit, so at a scale of 2 it is
    // twice as wide and high as the picture.
    return { juce::Image::ARGB, juce::roundToInt (kPictureWidth * s), juce::roundToInt (kPictureHeight * s), true };
}
} // namespace

// The mean of the pads: (0, 0), (2, 0) and (1, 3) give (1, 1). Without pads it is the origin,
// which avoids a division by zero. Hit testing and drawing share this, so a trimmer is grabbed
// where it is seen.
juce::Point<float> HardwareView::trimmerCentre (const Part& part)
{
    juce::Point<float> sum;
    for (const auto& pad : part.pads)
        sum += pad;
    return part.pads.empty() ? sum : sum / (float) part.pads.size();
}

std::optional<juce::Point<float>> HardwareView::probePoint (const Boards& model, int procedure)
{
    // A negative procedure means none is set up, so no probe is drawn.
    if (procedure < 0)
        return std::nullopt;
    const auto& spec = kTrims[static_cast<size_t> (juce::jlimit (0, (int) kTrims.size() - 1, procedure))];
    const Part* found = nullptr;
    const Part* ic24 = nullptr;
    for (const auto& part : model.parts)
    {
        // Only parts on the procedure's own board count, so an equal reference on another board is
        // not mistaken for the test point.
        if (part.board < 0 || part.board >= (int) model.boards.size()
            || model.boards[static_cast<size_t> (part.board)].id != spec.board)
            continue;
        if (part.ref == spec.testPoint)
            found = &part;
        else if (part.ref == "IC24")
            ic24 = &part;
    }
    // Where the board model has no part called TP4, the probe is put on IC24 of the same board.
    if (found == nullptr && juce::String (spec.testPoint) == "TP4")
        found = ic24;
    if (found == nullptr || found->pads.empty())
        return std::nullopt;
    // The first pad stands for the whole part.
    return found->pads.front();
}

juce::Rectangle<float> HardwareView::serviceLedArea (const Element& e) const
{
    // Must match the transforms drawService gives the controls, or the area would miss the LED on
    // screen.
    auto t = pictureTransform (zoom, pan);
    if (isStepControl (e))
        t = juce::AffineTransform::translation (0, kStepKeysDown).followedBy (t);
    // Cut to the picture, so an LED that is zoomed or panned out of sight gives an empty area.
    return ledArea (e).transformedBy (t).getIntersection ({ 0, 0, kPictureWidth, kPictureHeight });
}

void HardwareView::drawService (juce::Graphics& g)
{
    // The cached images are made in physical pixels to stay sharp on dense displays, and never
    // below one pixel per unit.
    const float s = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // The picture counts as at rest once the settle time has passed and no pan is held.
    const bool idle = clock() - lastZoomTime >= kSettle && ! panning;
    if (! undersideLayer.isValid() || std::abs (s - undersideScale) > 0.01f)
    {
        undersideScale = s;
        undersideSerial = machine.serialNumber();
        undersideLayer = blankPicture (s);
        juce::Graphics layer (undersideLayer);
        renderUnderside (layer, pictureTransform (1, {}).scaled (s));
        // The zoomed image belongs to the old underside, so it has to be rendered again too.
        zoomLayerZoom = 0;
    }

    // The picture, unless only the drawer is being painted.
    if (g.clipRegionIntersects ({ 0, 0, (int) kPictureWidth, (int) kPictureHeight }))
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (0, 0, (int) kPictureWidth, (int) kPictureHeight);
        const bool zoomed = zoom > 1.001f;
        // A sharp image at the present zoom is rendered only at rest, since doing it for every
        // step of a gesture would repeat the whole underside each time.
        if (zoomed && idle && (zoomLayerZoom != zoom || zoomLayerPan != pan || std::abs (zoomLayerScale - s) > 0.01f))
        {
            zoomLayerZoom = zoom;
            zoomLayerPan = pan;
            zoomLayerScale = s;
            zoomLayer = blankPicture (s);
            juce::Graphics layer (zoomLayer);
            renderUnderside (layer, pictureTransform (zoom, pan).scaled (s));
        }
        // The sharp image is used only at exactly the zoom and pan it was made for. During a
        // gesture the unzoomed layer is stretched instead, which is softer but needs no new
        // rendering.
        if (zoomed && zoomLayerZoom == zoom && zoomLayerPan == pan && zoomLayer.isValid())
            g.drawImage (zoomLayer, { 0, 0, kPictureWidth, kPictureHeight }, juce::RectanglePlacement::stretchToFit);
        else
        {
            g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
            // Read from left to right: pixels back to view units, the origin moved to zero, the
            // zoom, then the origin put back with the pan. The pixel at s times kOrigin thus lands
            // on kOrigin + pan at any zoom.
            g.drawImageTransformed (
                undersideLayer,
                juce::AffineTransform::scale (1 / s).translated (-kOrigin).scaled (zoom).translated (kOrigin + pan));
        }

        // The controls where they are mounted; the step keys and their LEDs on the
        // switch board.
        const auto picture = pictureTransform (zoom, pan);
        auto f = face();
        // The copy of the face keeps only hits on panel elements; trimmers get their own ring
        // below.
        f.hover = elementOnly (hover);
        f.drag = elementOnly (drag);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.addTransform (picture);
            drawControls (g, f, [] (const Element& e) { return ! isStepControl (e); });
        }
        {
            juce::Graphics::ScopedSaveState state (g);
            // The shift comes before the picture transform, so it is in millimetres and grows with
            // the zoom.
            g.addTransform (juce::AffineTransform::translation (0, kStepKeysDown).followedBy (picture));
            drawControls (g, f, isStepControl);
        }

        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (picture);
        // Matches the drawer's row as well as the board part, so pointing at a row rings its
        // trimmer on the board.
        const auto isTrim = [] (Hit h, int t)
        { return (h.kind == Hit::TrimRow || h.kind == Hit::BoardTrim) && h.index == t; };
        for (const auto& part : boards().parts)
        {
            const int t = part.trimmer;
            if (t < 0 || t >= (int) kTrims.size())
                continue;
            const auto m = trimmerCentre (part);
            drawTrimmerAt (g, m, 3.0f, paramValue (MachineControl::kTrimIds[static_cast<size_t> (t)]));
            g.setFont (fonts::sans (1.8f, true));
            g.setColour (kSilk);
            g.drawText (part.ref, juce::Rectangle<float> (m.x - 4, m.y - 5.5f, 8, 2.2f), juce::Justification::centred,
                        false);
            const bool hot = isTrim (hover, t) || isTrim (drag, t);
            if (hot || t == serviceScope.procedure())
            {
                // Hover and drag take precedence over the colour that marks the trimmer being set
                // up.
                g.setColour (hot ? kOrange : kProbe);
                g.drawEllipse (juce::Rectangle<float> (8, 8).withCentre (m), 0.45f);
            }
        }
        if (const auto q = probePoint (boards(), serviceScope.procedure()))
        {
            g.setColour (kProbe);
            g.fillEllipse (juce::Rectangle<float> (2.2f, 2.2f).withCentre (*q));
            // The lead runs up and to the right from the test point, 6 mm across and 9 mm up.
            g.drawLine (juce::Line<float> (*q, *q + juce::Point<float> (6, -9)), 0.6f);
        }
    }
    // Skipped when the repaint touches only the picture. Rounding the area outwards keeps a partly
    // covered edge pixel from being missed.
    if (g.clipRegionIntersects (juce::Rectangle<float> (kPictureWidth, 0, kWidth - kPictureWidth, kPanelHeight)
                                    .getSmallestIntegerContainer()))
        drawDrawer (g);
}
} // namespace tr808
