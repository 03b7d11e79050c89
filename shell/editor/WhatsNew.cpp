/*
 * Shows the newer release's card over a dimmed window and takes the keyboard as soon as it is on
 * screen. open records the release as shown when it creates the notice, not when it is dismissed;
 * dismissal only calls the owner's callback, which has to remove the notice.
 */
#include "shell/editor/WhatsNew.h"

#include "shell/Settings.h"

// body is initialised before dismiss, so it gets its copy of the callback before the original is
// moved away.
WhatsNew::WhatsNew (const tolvo::updates::Release& release, std::function<void()> onDismiss)
    : body (release, onDismiss), dismiss (std::move (onDismiss))
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (body);
}

std::unique_ptr<WhatsNew> WhatsNew::open (std::function<void()> dismiss)
{
    const auto release = tolvo::updates::newer();
    if (release.version.isEmpty())
        return nullptr;
    auto notice = std::make_unique<WhatsNew> (release, std::move (dismiss));
    {
        auto s = tolvo::settings();
        s->setValue (tolvo::updates::kShown, release.version + " " + juce::String (juce::Time::currentTimeMillis()));
        s->saveIfNeeded();
    }
    return notice;
}

void WhatsNew::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xbc0d0e14));
}

void WhatsNew::resized()
{
    const float w = (float) body.getWidth(), h = (float) body.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    const float W = (float) getWidth(), H = (float) getHeight();
    // Shrinks the card to leave 32 px in each direction, but never enlarges it. A 600 x 600 card
    // in an 860 x 520 window gets 488 / 600, about 0.81, and lands at (186, 16).
    const float s = std::min ({ 1.0f, (W - 32.0f) / w, (H - 32.0f) / h });
    body.setTransform (juce::AffineTransform::scale (s).translated ((W - w * s) / 2.0f, (H - h * s) / 2.0f));
}

void WhatsNew::mouseDown (const juce::MouseEvent&)
{
    dismiss();
}

bool WhatsNew::keyPressed (const juce::KeyPress& key)
{
    const auto mods = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                      | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;
    // One held modifier is enough to let Escape through to the parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().testFlags (mods))
        return false;
    dismiss();
    return true;
}

void WhatsNew::visibilityChanged()
{
    focusWhenShowing();
}

void WhatsNew::parentHierarchyChanged()
{
    focusWhenShowing();
}

void WhatsNew::focusWhenShowing()
{
    if (isShowing())
        grabKeyboardFocus();
}
