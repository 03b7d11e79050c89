// The service scope's tick, its captions' menus and the trimmer setter.
#include "tr808/view/HardwareView.h"

#include "tr808/view/ServiceDrawer.h"

namespace tr808
{
using namespace service;

juce::String HardwareView::probeName() const
{
    const juce::SpinLock::ScopedLockType lock (processor.probeLock);
    return processor.probeNames[0];
}

void HardwareView::scopeTick (juce::uint32 now)
{
    acquire (scope, probeName(), processor.probePosition(), processor.voiceBoard.internalRate,
             [this] (int ring, float* dest, int n, std::uint32_t end) { processor.readProbe (ring, dest, n, end); });
    if (clapDue (scope, now))
        processor.pushPad (39, 50);
}

void HardwareView::setTrim (int trimmer, float value)
{
    const int i = juce::jlimit (0, (int) TR808Processor::kTrimIds.size() - 1, trimmer);
    setParamValue (TR808Processor::kTrimIds[static_cast<size_t> (i)], value);
    repaint();
}

namespace
{
// The probe menu's fixed signals: item id, probe name, item text.
struct Signal
{
    int id;
    const char* name;
    const char* text;
};

constexpr std::array<Signal, 4> kLines { {
    { 220, "acc", "ACCENT DATA (PF3)" },
    { 221, "mono", "IC6 pin 10: the 1 ms" },
    { 222, "trig", "COMMON TRIG" },
    { 223, "ntrig", "IC2a: the narrowed trig (CB, CY, OH, CH)" },
} };
constexpr std::array<Signal, 2> kMaster { { { 300, "out", "MASTER OUT HI" }, { 301, "mix.lo", "MASTER OUT LO" } } };

// The probe name of a probe menu id below 1000; empty for "off" and unknown ids.
juce::String probeOf (int id)
{
    if (id >= 100 && id < 100 + (int) kVoiceLower.size())
        return juce::String ("jack.") + kVoiceLower[static_cast<size_t> (id - 100)];
    if (id >= 200 && id < 200 + (int) kVoiceLower.size())
        return juce::String ("data.") + kVoiceLower[static_cast<size_t> (id - 200)];
    if (id >= 400 && id < 400 + (int) kTrims.size())
        return kTrims[static_cast<size_t> (id - 400)].probe;
    for (const auto& s : kLines)
        if (s.id == id)
            return s.name;
    for (const auto& s : kMaster)
        if (s.id == id)
            return s.name;
    return {};
}
} // namespace

juce::PopupMenu HardwareView::scopeMenuFor (int caption) const
{
    const auto name = probeName();
    juce::PopupMenu menu;
    if (caption == 2)
    {
        for (int k = 0; k < (int) kTimes.size(); ++k)
            menu.addItem (k + 1, timeText (kTimes[static_cast<size_t> (k)]) + "/div", true, scope.timeBase == k);
        return menu;
    }
    if (caption == 3)
    {
        for (int k = 0; k < (int) kVolts.size(); ++k)
            menu.addItem (k + 1, voltText (kVolts[static_cast<size_t> (k)]) + "/div", true, scope.voltsPerDiv == k);
        return menu;
    }
    if (caption != 0)
    {
        menu.addItem (1, "free running", true, scope.trigger == -1);
        menu.addItem (2, "auto: the probe's own rise", true, scope.trigger == -2);
        for (int v = 0; v < (int) kVoiceUpper.size(); ++v)
            menu.addItem (v + 3, juce::String (kVoiceUpper[static_cast<size_t> (v)]) + " TRIG (its gate)", true,
                          scope.trigger == v);
        return menu;
    }

    menu.addItem (1, "off", true, name.isEmpty());
    juce::PopupMenu jacks;
    for (int v = 0; v < (int) kVoiceUpper.size(); ++v)
        jacks.addItem (100 + v, juce::String (kVoiceUpper[static_cast<size_t> (v)]) + " MULTI OUT", true,
                       name == probeOf (100 + v));
    menu.addSubMenu ("MULTI OUT jacks", jacks);
    for (const auto& s : kMaster)
        menu.addItem (s.id, s.text, true, name == s.name);
    juce::PopupMenu lines;
    for (int v = 0; v < (int) kVoiceUpper.size(); ++v)
        lines.addItem (200 + v,
                       juce::String (kVoiceUpper[static_cast<size_t> (v)]) + " DATA ("
                           + kDataPin[static_cast<size_t> (v)] + ")",
                       true, name == probeOf (200 + v));
    for (const auto& s : kLines)
        lines.addItem (s.id, s.text, true, name == s.name);
    menu.addSubMenu ("trigger lines (the instrument data, the common trig)", lines);
    juce::PopupMenu points;
    for (int i = 0; i < (int) kTrims.size(); ++i)
        points.addItem (400 + i,
                        juce::String (kTrims[static_cast<size_t> (i)].testPoint) + "  "
                            + kTrims[static_cast<size_t> (i)].label,
                        true, name == kTrims[static_cast<size_t> (i)].probe);
    menu.addSubMenu ("test points (TP2-TP7)", points);
    menu.addSeparator();
    return menu;
}

void HardwareView::scopeChoice (int caption, int id)
{
    if (id == 0)
        return;
    if (caption == 3)
        scope.voltsPerDiv = juce::jlimit (0, (int) kVolts.size() - 1, id - 1);
    else if (caption == 2)
        scope.timeBase = juce::jlimit (0, (int) kTimes.size() - 1, id - 1);
    else if (caption != 0)
        scope.trigger = id == 1 ? -1 : id == 2 ? -2 : id - 3;
    else
    {
        const auto name = probeOf (id);
        scope.caption = name.isNotEmpty() ? probeText (name) : juce::String();
        scope.procedure = -1;
        scope.testing = false;
        processor.setProbe (0, name);
    }
    scope.lastTrigger = 0;
    repaint();
}

void HardwareView::scopeMenu (int caption)
{
    const auto area = captionArea (caption).toNearestInt();
    auto options = juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
        area.isEmpty() ? area : localAreaToGlobal (area));
    scopeMenuFor (caption).showMenuAsync (options,
                                          [view = juce::Component::SafePointer<HardwareView> (this), caption] (int id)
                                          {
                                              if (id != 0 && view != nullptr)
                                                  view->scopeChoice (caption, id);
                                          });
}
} // namespace tr808
