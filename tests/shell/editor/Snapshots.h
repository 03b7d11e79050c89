#pragma once

// A component's picture checked against its stored reference in tests/shell/editor/pictures/, and
// written whole into the folder named by TOLVO_EDITOR_PNGS, for looking at.

#include "StoredPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvo::test
{
// The component painted over a background colour at scale times its size (twice by default).
inline juce::Image snapshotOf (juce::Component& c, juce::Colour background, float scale = 2.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (c.getWidth() * scale), juce::roundToInt (c.getHeight() * scale), true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, true);
    }
    return image;
}

inline void expectSnapshotAsStored (juce::Component& c, const juce::String& name, juce::Colour background, float scale = 2.0f)
{
    const auto image = snapshotOf (c, background, scale);
    writeForLooking (image, "TOLVO_EDITOR_PNGS", name);
    expectAsStored (image, "tests/shell/editor/pictures/" + name + ".png");
}
} // namespace tolvo::test
