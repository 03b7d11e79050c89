#pragma once

// A panel's keys: held by the mouse or by computer keys, and latched by a right-click or Ctrl-click.
// Every change of a key's down state calls onKey once, after the change.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace tolvo::panel
{
class Keys
{
public:
    Keys(int count, std::function<void(int key, bool down)> onKey);

    std::vector<bool> down;    // the key is pressed
    std::vector<bool> latched; // the key stays pressed after the mouse lets go
    std::map<int, int> held;   // computer key code -> the panel key it holds
    std::function<void(int key, bool down)> onKey;

    int size() const { return (int) down.size(); }

    // A mouse press on key. A latched key is unlatched and released. Otherwise a right-button or Ctrl
    // press on a latchable key presses and latches it; any other press presses it. Returns true when
    // the caller should release the key when the button goes up.
    bool mouseDown(int key, const juce::ModifierKeys& mods, bool latchable);

    // The mouse button went up on a key mouseDown asked to release: releases it unless latched.
    void mouseUp(int key);

    // A computer key with this code presses key. A code already held (auto-repeat) does nothing; a key
    // already down stays down and is only mapped.
    void keyDown(int keyCode, int key);

    // Forgets every held code whose computer key isDown no longer reports, releasing its panel key
    // unless latched. Returns true when a code was forgotten.
    bool keysUp(const std::function<bool(int keyCode)>& isDown);

    // Releases every down key in ascending order; latched keys too (and unlatched) withLatched, else
    // they stay. Then forgets every held code.
    void releaseAll(bool withLatched);

private:
    bool valid(int key) const { return key >= 0 && key < size(); }
    void set(int key, bool isDown);
    void releaseUnlatched(int key);
};
}
