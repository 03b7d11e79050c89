/*
 * Combines mouse presses, latches and held computer keys into one down state per panel key. The
 * methods change that state through set, which calls onKey only on a real change. mouseUp and
 * keysUp release through releaseUnlatched, so a latch outlasts both.
 */
#include "shell/PanelKeys.h"

namespace tolvo::panel
{
Keys::Keys(int count, std::function<void(int, bool)> callback)
    : down(static_cast<size_t> (juce::jmax(0, count)), false),
      latched(static_cast<size_t> (juce::jmax(0, count)), false),
      onKey(std::move(callback))
{
}

void Keys::set(int key, bool isDown)
{
    // There is no range check here, so callers must pass a valid key.
    if (down[static_cast<size_t> (key)] == isDown)
        return;
    down[static_cast<size_t> (key)] = isDown;
    if (onKey)
        onKey(key, isDown);
}

void Keys::releaseUnlatched(int key)
{
    if (valid(key) && !latched[static_cast<size_t> (key)])
        set(key, false);
}

bool Keys::mouseDown(int key, const juce::ModifierKeys& mods, bool latchable)
{
    if (!valid(key))
        return false;
    if (latched[static_cast<size_t> (key)])
    {
        latched[static_cast<size_t> (key)] = false;
        set(key, false);
        // The key is already up, so the caller has nothing to release later.
        return false;
    }
    const bool latching = latchable && (mods.isRightButtonDown() || mods.isCtrlDown());
    set(key, true);
    if (!latching)
        return true;
    latched[static_cast<size_t> (key)] = true;
    return false;
}

void Keys::mouseUp(int key)
{
    releaseUnlatched(key);
}

void Keys::keyDown(int keyCode, int key)
{
    if (!valid(key) || held.count(keyCode) != 0)
        return;
    held[keyCode] = key;
    set(key, true);
}

bool Keys::keysUp(const std::function<bool(int)>& isDown)
{
    bool forgot = false;
    for (auto it = held.begin(); it != held.end();)
    {
        if (isDown(it->first))
        {
            ++it;
            continue;
        }
        // The panel key is copied first, because erasing the entry destroys it.
        const int key = it->second;
        it = held.erase(it);
        forgot = true;
        releaseUnlatched(key);
    }
    return forgot;
}

void Keys::releaseAll(bool withLatched)
{
    for (int key = 0; key < size(); ++key)
    {
        if (latched[static_cast<size_t> (key)])
        {
            if (!withLatched)
                continue;
            latched[static_cast<size_t> (key)] = false;
        }
        set(key, false);
    }
    // A computer key still physically down counts as new at its next keyDown.
    held.clear();
}
}
