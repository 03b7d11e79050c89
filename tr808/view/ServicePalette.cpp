/*
 * Paints one board trimmer in layers from the bottom up: soft shadow, round body and rim, square
 * rotor with its own shadow, then a cross-shaped slot. Sizes are fractions of the radius, so the
 * glyph scales as a whole. Only the rotor and slot turn; the shadows and highlights stay put, so
 * the light seems to come from the upper left.
 */
#include "tr808/view/ServicePalette.h"

namespace tr808::service
{
void drawTrimmerAt(juce::Graphics& g, juce::Point<float> c, float r, float rotation)
{
    const auto circle = [](juce::Point<float> at, float radius) {
        return juce::Rectangle<float>(2 * radius, 2 * radius).withCentre(at);
    };

    // Shadow, then the body with its rim.
    g.setColour(juce::Colour(0x52000000));
    g.fillEllipse(circle(c + juce::Point<float>(0.12f * r, 0.25f * r), r));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff3f0e8), c + juce::Point<float>(-0.5f * r, -0.6f * r),
                                           juce::Colour(0xffb1aea6), c + juce::Point<float>(r, r), true));
    g.fillEllipse(circle(c, r));
    g.setColour(juce::Colour(0x999f9c96));
    juce::Path rim;
    rim.addEllipse(circle(c, r));
    g.strokePath(rim, juce::PathStrokeType(0.05f * r, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The rotor turns clockwise with rotation, from -135 to +135 degrees.
    const auto turn = juce::AffineTransform::rotation(juce::degreesToRadians(rotation * 270.0f - 135.0f))
                          .translated(c.x, c.y);
    // Built around the origin so that turn spins it about its own middle before moving it to c.
    juce::Path rotor;
    rotor.addRoundedRectangle(-0.62f * r, -0.62f * r, 1.24f * r, 1.24f * r, 0.22f * 0.62f * r);
    rotor.applyTransform(turn);
    g.setColour(juce::Colour(0x80a4a29b));
    // The path is already turned, so this offset stays down and to the right at each rotation.
    g.fillPath(rotor, juce::AffineTransform::translation(0.06f * r, 0.1f * r));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff4f1eb), c - juce::Point<float>(0.62f * r, 0.62f * r),
                                           juce::Colour(0xffcfccc3), c + juce::Point<float>(0.62f * r, 0.62f * r),
                                           false));
    g.fillPath(rotor);

    // The slot: a long bar along the pointing direction and a shorter one across it.
    juce::Path slot;
    slot.addRoundedRectangle(-0.17f * r, -0.95f * r, 0.34f * r, 1.9f * r, 0.102f * r);
    juce::Path across;
    across.addRoundedRectangle(-0.17f * r, -0.8f * r, 0.34f * r, 1.6f * r, 0.102f * r);
    // A quarter turn keeps the winding direction, so the overlap of the two bars stays filled.
    slot.addPath(across, juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi));
    g.setColour(juce::Colour(0xff9b968a));
    g.fillPath(slot, turn);
}
}
