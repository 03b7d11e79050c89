/*
 * Turns unmodified up and down presses into onMove steps of -1 and 1 and consumes them; other
 * keys, Shift+Up included, reach the text editor.
 */
#include "shell/editor/SearchField.h"

bool SearchField::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    const int code = key.getKeyCode();
    if (plain && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
    {
        if (onMove)
            onMove (code == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}
