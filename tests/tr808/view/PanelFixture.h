#pragma once

#include "tr808/view/HardwareView.h"
#include "tr808/view/PanelDescription.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace paneltest
{
using Element = tr808::HardwareView::Element;

inline const std::vector<Element>& elements() { return tr808::panel::elements(); }

inline const Element* find(const juce::String& id)
{
    for (const auto& e : elements())
        if (e.id == id)
            return &e;
    return nullptr;
}

inline const Element& get(const juce::String& id)
{
    const auto* e = find(id);
    if (e == nullptr)
        ADD_FAILURE() << "no element " << id;
    static const Element none;
    return e != nullptr ? *e : none;
}

inline float num(const juce::var& v, float fallback = -12345.0f) { return tr808::panel::num(v, fallback); }

inline juce::var prop(const juce::var& v, const char* key) { return v.getProperty(key, {}); }

// Counts the change gestures the host is told of.
struct Gestures : juce::AudioProcessorListener
{
    int begun = 0, ended = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
};

// A mouse event on a component at a point of it, of a press that went down at downAt.
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods,
                                    juce::Point<float> downAt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0, 0, 0, 0, &c, &c, now, downAt, now,
             clicks, false };
}

// The mouse moved over a view point with no button down: what lies there is hovered.
inline void moveTo (juce::Component& c, juce::Point<float> at)
{
    c.mouseMove (mouseEvent (c, at, {}, at));
}

// "prefix" + a .. b as texts: prefix1, prefix2, ...
inline std::vector<std::string> range(const std::string& prefix, int a, int b, const std::string& suffix = "")
{
    std::vector<std::string> ids;
    for (int i = a; i <= b; ++i)
        ids.push_back(prefix + std::to_string(i) + suffix);
    return ids;
}
}
