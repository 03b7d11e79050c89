/*
 * Dims the window and centres the card on it, so resized() must run again whenever the card's own
 * size changes.
 */
#include "shell/editor/RomPrompt.h"

RomPrompt::RomPrompt (tolvo::ShellControl& shell, std::function<void (const juce::String&)> notify,
                      std::function<void()> dismiss)
    : body (shell, std::move (notify), std::move (dismiss))
{
    addAndMakeVisible (body);
}

void RomPrompt::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xbc0d0e14));
}

void RomPrompt::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float w = (float) body.getWidth(), h = (float) body.getHeight();
    if (w < 1.0f || h < 1.0f)
        return;
    // 16 px stay free on each side: a window 600 px wide limits the scale to 568 / 760, about
    // 0.75.
    const float s = std::min ({ 1.0f, (W - 32.0f) / w, (H - 32.0f) / h });
    body.setTransform (juce::AffineTransform::scale (s).translated ((W - w * s) / 2.0f, (H - h * s) / 2.0f));
}
