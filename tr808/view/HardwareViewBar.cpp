// The bottom bar: pills, status line, voice strip and the bar items' tooltips.
#include "tr808/view/HardwareView.h"

#include "shell/PanelToolkit.h"
#include "tr808/panel/PanelTable.h"
#include "tr808/view/Fonts.h"
#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/TextFit.h"

#include <cmath>

namespace tr808
{
namespace
{
using namespace tolvo::panel;


// Placed from the bar's right edge: at a width of 1220 it runs from x 1176 to 1210. stripArea
// counts from the same 44, so change both together.
juce::Rectangle<float> helpBox(const Bar& bar) { return {bar.width - 44, bar.itemY, 34, 26}; }

// The help button is not among bar.items, so its index is tested before the range check. An index
// out of range gives an empty box.
juce::Rectangle<float> itemBox(const Bar& bar, int index)
{
    if (index == Bar::kHelp)
        return helpBox(bar);
    if (index < 0 || index >= (int) bar.items.size())
        return {};
    const auto& item = bar.items[static_cast<size_t> (index)];
    return {item.x, item.y, item.w, item.h};
}

void drawPill(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, bool on, bool hover)
{
    // The on state wins over hover, so a lit pill looks the same with the mouse over it.
    g.setColour(on ? col::pillOn : hover ? col::pillHover : col::pill);
    g.fillRoundedRectangle(r, 6);
    g.setColour(on ? col::accent : col::border);
    // A 1 px outline is centred on its path; shrinking the box by half a pixel keeps the line
    // inside the pill.
    g.drawRoundedRectangle(r.reduced(0.5f), 6, 1);
    g.setFont(fonts::kMono(12, 1));
    g.setColour(on ? col::inkOn : col::ink);
    g.drawText(label, r, juce::Justification::centred, true);
}

juce::Font barFont() { return fonts::kMono(11, 0); }

// The voice strip: as wide as all eleven codes, right of the status line.
juce::Rectangle<float> stripArea(const Bar& bar)
{
    std::array<float, kVoiceCount> allOn;
    allOn.fill(1.0f);
    // Measured with every voice sounding. The font is monospaced and silent voices are padded, so
    // the width holds whatever plays and the status line beside it does not shift.
    const float width = std::ceil(barFont().getStringWidthFloat(HardwareView::voiceStrip(allOn)));
    return {bar.width - 44 - 12 - width, bar.top, width, bar.height};
}

// The service view's hint for the target under the mouse; empty over none.
juce::String serviceHint(const HardwareView::BarState& s)
{
    const int kind = s.hover.kind;
    // Kinds are compared as the numbers of Hit::Kind, so inserting an enumerator there shifts the
    // meaning here and in drawBar. 1 to 5 are Knob to Key.
    if (kind >= 1 && kind <= 5)
        return juce::String("the panel's controls, on the boards: they work as on the panel, the wheel with ") +
               service::kTurnKey;
    // 14 is Revision.
    if (kind == 14)
        return "the circuit as Roland built it from that serial number on (SN p.15)";
    // 15 is Variant.
    if (kind == 15)
        return "the snare and clap as first drawn, or with the later values of the notes' PORTION CHANGED box "
               "(SN p.9, no serial given)";
    if (s.serviceHint)
        return s.serviceHint(s.hover);
    return {};
}

// Builds the text in layers: power, ROM or transport first, then the MULTI OUT cables. Latched
// keys replace all of that, and the service view returns early with the serial number, 42 as "SN
// 000042".
juce::String machineStatus(const HardwareView::BarState& s)
{
    if (s.serviceShown)
        return "SN " + juce::String(s.serial).paddedLeft('0', 6) + "   wheel: zoom, drag: move";
    juce::String text;
    if (!s.powered)
        text = "POWER OFF";
    else if (!s.romPresent)
        text = "VOICE MODE (no CPU ROM): MIDI plays the voices";
    else
    {
        // Each word is padded to five characters, so the tempo stays in place in the monospaced
        // font when the transport changes.
        text = s.hostSynced ? "HOST " : s.running ? "RUN  " : "STOP ";
        text << juce::String(s.bpm, 1) << " BPM   " << s.mode.toUpperCase();
    }
    juce::StringArray out;
    // plugged and kVoiceTable share the voice order, so one index serves both.
    for (size_t v = 0; v < s.plugged.size(); ++v)
        if (s.plugged[v])
            out.add(tr808::kVoiceTable[v].busName);
    if (!out.isEmpty())
        text << "   MULTI OUT: " << out.joinIntoString(" ");
    else if (s.rearShown)
        text << "   MULTI OUT: no cables, all on the main out";
    // Assigned, not appended: while a key is latched, how to release it matters more than the
    // tempo, even with the power off.
    if (!s.latched.isEmpty())
    {
        juce::StringArray names;
        // A label may be broken over lines on the panel; the status line needs it in one piece.
        for (const auto& name : s.latched)
            names.add(name.replace("\n", " "));
        text = names.joinIntoString(", ") + " held: click " + (names.size() >= 2 ? "them" : "it") +
               " or Esc to release";
    }
    return text;
}
}

// silent only picks between the two stock sentences, when the reason is blank. Otherwise "out of
// memory" becomes "Out of memory.", and an ending mark already there is kept.
juce::String HardwareView::failureSentence(const juce::String& reason, bool silent)
{
    auto text = reason.trim();
    if (text.isEmpty())
        return silent ? "No sound: the voice board could not be prepared."
                      : "Some voices are silent: their circuits could not be rebuilt.";
    text = text.substring(0, 1).toUpperCase() + text.substring(1);
    if (!text.endsWithChar('.') && !text.endsWithChar('!') && !text.endsWithChar('?'))
        text << ".";
    return text;
}

juce::String HardwareView::statusText(const BarState& s)
{
    // An empty hint falls through to the ordinary parts, so a failure still shows in the service
    // view when no target has a hint.
    if (s.serviceShown)
        if (auto hint = serviceHint(s); hint.isNotEmpty())
            return hint;
    juce::StringArray parts;
    if (s.failure.isNotEmpty())
        parts.add(s.failure);
    if (s.noAudioDevice)
        parts.add(kNoAudioDevice);
    parts.add(machineStatus(s));
    return parts.joinIntoString("   ");
}

juce::Rectangle<float> HardwareView::statusArea(const Bar& bar)
{
    const float left = bar.items.empty() ? 14 : bar.items.back().x + bar.items.back().w + 14;
    const float right = stripArea(bar).getX() - 12;
    // Held at zero, so that items reaching into the voice strip give an empty area and not a
    // negative width.
    return {left, bar.top, juce::jmax(0.0f, right - left), bar.height};
}

juce::String HardwareView::voiceStrip(const std::array<float, kVoiceCount>& levels)
{
    juce::String strip;
    // A silent voice leaves blanks as wide as a two-letter code, so each code keeps its place. A
    // level of exactly 0.05 counts as silent.
    for (size_t v = 0; v < levels.size(); ++v)
        strip << (levels[v] > 0.05f ? tr808::kVoiceTable[v].code : "  ") << " ";
    return strip;
}

// Paints the background first, then the pills, texts and tooltip, so the tooltip lies on top. It
// needs the item boxes already laid out in bar.
void HardwareView::drawBar(juce::Graphics& g, Bar& bar, int syncIndex, int rearIndex, int serviceIndex,
                           const BarState& s)
{
    g.setColour(col::bar);
    g.fillRect(0.0f, bar.top, bar.width, bar.height);
    g.setColour(col::barLine);
    g.drawLine(0, bar.top + 0.5f, bar.width, bar.top + 0.5f, 1);

    // The hover kinds tested here are 7 Sync, 9 Rear, 11 Service and 8 Help.
    drawPill(g, itemBox(bar, syncIndex), s.syncOn ? "SYNC: HOST" : "SYNC: OFF", s.syncOn, s.hover.kind == 7);
    drawPill(g, itemBox(bar, rearIndex), "REAR", s.rearShown, s.hover.kind == 9);
    drawPill(g, itemBox(bar, serviceIndex), "SERVICE", s.serviceShown, s.hover.kind == 11);
    drawPill(g, helpBox(bar), "?", s.helpShown, s.hover.kind == 8);
    // Set before the tooltip is drawn below, which reads it back through bar.tip in the same call.
    if (serviceIndex >= 0 && serviceIndex < (int) bar.items.size())
        bar.items[static_cast<size_t> (serviceIndex)].tip = s.serviceShown
                                                   ? "Put the panel back"
                                                   : "Take the panel off: every part on the boards, the six trimmers and a scope";

    const auto font = barFont();
    // The accent colour marks the line while keys are latched, when it tells how to release them.
    g.setColour(s.latched.isEmpty() ? col::status : col::accent);
    drawFittedLines(g, statusText(s), font, statusArea(bar), 2, 0.9f, juce::Justification::centredLeft);
    g.setFont(font);
    g.setColour(col::accent);
    g.drawText(voiceStrip(s.voiceLevels), stripArea(bar), juce::Justification::centredRight, false);

    int index = -1;
    switch (s.hover.kind)
    {
        case 7: index = syncIndex; break;
        case 8: index = Bar::kHelp; break;
        case 9: index = rearIndex; break;
        case 11: index = serviceIndex; break;
        // Hovering anything but a bar item ends here, without a tooltip.
        default: return;
    }
    // No tooltip during a drag or under the help overlay, where it would cover what is being used.
    if (index == -1 || s.drag.kind != 0 || s.helpShown)
        return;
    if (index != Bar::kHelp && (index < 0 || index >= (int) bar.items.size()))
        return;
    const auto r = itemBox(bar, index);
    // Anchored 30 px above the item, so at y 709 for one at 739. That is over the panel, so the
    // clip region must reach beyond the bar.
    drawTooltip(g, bar.tip(index), {r.getCentreX(), r.getY() - 30}, {0, 0, (float) kWidth, (float) kHeight},
                fonts::kMono);
}
}
