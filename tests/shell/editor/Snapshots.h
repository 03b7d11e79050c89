#pragma once

// Writes a component's picture as a PNG into the folder named by TOLVO_EDITOR_PNGS, for looking at.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace tolvo::test
{
inline bool snapshotsWanted()
{
    return std::getenv ("TOLVO_EDITOR_PNGS") != nullptr;
}

// Paints the component over a background colour at scale times its size (twice by default) and
// writes name.png.
inline void writeSnapshot (juce::Component& c, const juce::String& name, juce::Colour background, float scale = 2.0f)
{
    const juce::File folder (juce::String (std::getenv ("TOLVO_EDITOR_PNGS")));
    folder.createDirectory();
    juce::Image image (juce::Image::ARGB, juce::roundToInt (c.getWidth() * scale), juce::roundToInt (c.getHeight() * scale), true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, true);
    }
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace tolvo::test
