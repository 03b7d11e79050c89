// The panel keys from the mouse and the computer keyboard, the help and mode keys, and letting keys go.
#include "tr808/view/HardwareView.h"

namespace tr808
{
namespace
{
// Compared with the id from keyOf; pressKey treats this one key differently when it hands the
// press on.
constexpr int kStartStop = 17;

// The panel key param a computer key plays; empty for none.
juce::String keyParam (const juce::KeyPress& key, bool standalone)
{
    const int code = key.getKeyCode();
    if (code >= '1' && code <= '8')
        return "step" + juce::String (code - '0');
    // Upper and lower case find the same step: 'r' becomes 'R', index 3 in the row, and so step12.
    if (code > 0 && code < 0x10000)
        if (const int letter =
                juce::String ("QWERTYUI").indexOfChar (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code));
            letter >= 0)
            return "step" + juce::String (9 + letter);
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
        return "clear";
    if (code == juce::KeyPress::returnKey)
        return "tap";
    // In a plugin the space bar matches nothing here, so keyPressed returns false and JUCE passes
    // the key on.
    if (code == juce::KeyPress::spaceKey && standalone)
        return "start";
    return {};
}
} // namespace

// False tells mouseDown to forget the press. A key element without an id returns true, and the
// press is kept though nothing is played.
bool HardwareView::pressKey (int index, const juce::ModifierKeys& mods)
{
    const int id = keyOf (panel::elements()[static_cast<size_t> (index)]);
    if (id < 0)
        return true;
    return keys.mouseDown (index, mods, id != kStartStop);
}

bool HardwareView::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (key.getTextCharacter() == '?')
    {
        helpShown = ! helpShown;
        repaint();
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        helpShown = false;
        keys.releaseAll (true);
        repaint();
        return true;
    }
    // Catches a shifted slash that arrives without '?' as its text character.
    if (code == '/' && key.getModifiers().isShiftDown())
    {
        helpShown = ! helpShown;
        repaint();
        return true;
    }
    const int modeKeys[] = { juce::KeyPress::F1Key, juce::KeyPress::F2Key, juce::KeyPress::F3Key,
                             juce::KeyPress::F4Key, juce::KeyPress::F5Key, juce::KeyPress::F6Key };
    // The place in the array is the mode choice itself: F1 sets 0 and F4 sets 3.
    for (int mode = 0; mode < 6; ++mode)
        if (code == modeKeys[mode])
        {
            setChoice ("mode", mode);
            return true;
        }
    const auto param = keyParam (key, standalone);
    if (param.isEmpty())
        return false;
    const auto& list = panel::elements();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].type == "key" && list[i].param == param)
        {
            // The key code goes along with the element index so that the release can later be
            // matched to the computer key that caused the press.
            keys.keyDown (code, (int) i);
            return true;
        }
    return false;
}

bool HardwareView::keyStateChanged (bool)
{
    // JUCE does not say which key changed, so the held keys are checked against the keyboard's
    // current state.
    return keys.keysUp (keyIsDown);
}

void HardwareView::focusLost (FocusChangeType)
{
    // Without the focus no key releases arrive, so keys held from the keyboard would otherwise
    // stay down.
    keys.releaseAll (false);
}
} // namespace tr808
