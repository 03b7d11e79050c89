/*
 * Places the service panels' rows, buttons and captions, and turns settings, readings, serial
 * numbers and probe names into the text shown for them. The functions keep no state: rectangles
 * are offsets from the case and screen constants, and texts come from the arguments and fixed
 * tables. The revision functions share one list of first serials, which has to ascend. An index or
 * name outside the tables mostly yields an empty result or a fallback rather than an error.
 */
#include "tr808/view/ServiceDrawer.h"

#include "tr808/board/VoiceBoard.h"
#include "tr808/view/Boards.h"

#include <cmath>

namespace tr808::service
{
// Captions 0 and 2 lie along the top of the case, 3 and 5 inside the screen; other numbers get an
// empty rectangle.
juce::Rectangle<float> captionArea (int caption)
{
    switch (caption)
    {
        case 0: return { kScopeCase.getX() + 8, kScopeCase.getY() + 4, kScopeCase.getWidth() - 100, 20 };
        case 2: return { kScopeCase.getRight() - 88, kScopeCase.getY() + 4, 80, 20 };
        case 3: return { kScopeScreen.getRight() - 70, kScopeScreen.getY() + 2, 66, 16 };
        case 5: return { kScopeScreen.getX() + 4, kScopeScreen.getY() + 2, 110, 16 };
        default: return {};
    }
}

juce::Rectangle<float> trimRow (int i)
{
    // Rows repeat every 36 and are 33 high, leaving a gap of 3; row 2 starts 28 + 72 = 100 below
    // the case's top.
    return { kTrimCase.getX() + 6, kTrimCase.getY() + 28 + 36.0f * (float) i, kTrimCase.getWidth() - 12, 33 };
}

juce::Rectangle<float> setUpButton (int i)
{
    const auto row = trimRow (i);
    return { row.getRight() - 66, row.getY() + 3, 60, 16 };
}

juce::Rectangle<float> revisionRow (int i)
{
    return { kRevCase.getX() + 6, kRevCase.getY() + 26 + 36.0f * (float) i, kRevCase.getWidth() - 12, 33 };
}

juce::Rectangle<float> variantRow()
{
    // 134 is 26 + 3 * 36, just where a fourth revision row would start, so the case has room for
    // three above this one.
    return { kRevCase.getX() + 6, kRevCase.getY() + 134, kRevCase.getWidth() - 12, 25 };
}

juce::Rectangle<float> variantButton (int i)
{
    // Button 1 spans 88 to 14 from the right edge and any other index 166 to 92, which leaves 4
    // between them.
    return { kRevCase.getRight() - (i == 1 ? 88.0f : 166.0f), kRevCase.getY() + 138, 74, 17 };
}

juce::String voltText (float volts)
{
    // Rounded because a float such as 0.05 times 1000 may land just under 50, which a plain cast
    // would cut to 49.
    if (volts < 1.0f)
        return juce::String ((int) std::lround (volts * 1000.0f)) + " mV";
    return juce::String ((int) volts) + " V";
}

juce::String timeText (float ms)
{
    if (ms < 1.0f)
        return juce::String ((int) std::lround (ms * 1000.0f)) + " us";
    if (std::abs (ms - std::round (ms)) < 0.001f)
        return juce::String ((int) std::lround (ms)) + " ms";
    return juce::String (ms, 1) + " ms";
}

juce::String readingText (int trimmer, double value)
{
    switch (trimmer)
    {
        case 0:
        case 1:
        case 4:
        case 5: return juce::String (value, value < 10 ? 2 : 1) + " ms";
        // A reading of 1 stands for 0 V and each unit for 15 V: 1.2 gives 3.00 V, and readings
        // below 1 come out negative.
        case 2: return juce::String ((value - 1) * 15, 2) + " V";
        case 3: return juce::String ((int) std::lround (value)) + " mV";
        default: return {};
    }
}

juce::String trimmerHint (int kind, int trimmer)
{
    if (trimmer < 0 || trimmer >= (int) kTrims.size())
        return {};
    const auto& t = kTrims[static_cast<size_t> (trimmer)];
    if (kind == 16 || kind == 17)
        return juce::String (t.ref) + " " + t.pot + " (" + t.board + ") " + t.label
               + ": drag across or " + kTurnKey + "+wheel (shift: finer), double-click: back to the unit's trim";
    if (kind == 18)
        return juce::String (t.ref) + " " + t.label + ": the notes' procedure, the probe on " + t.testPoint
               + (t.testing ? ", CP played" : "");
    return {};
}

juce::String triggerText (int trigger)
{
    if (trigger == -2)
        return "auto";
    if (trigger == -1)
        return "free run";
    // Clamped so the lookup stays in the table: a line past the last voice shows the last voice's
    // name.
    return juce::String ("trig ")
           + kVoiceUpper[static_cast<size_t> (juce::jlimit (0, (int) kVoiceUpper.size() - 1, trigger))];
}

juce::String revisionText (const std::vector<int>& rows, int i)
{
    if (i < 0 || i >= (int) rows.size())
        return {};
    const auto padded = [] (int serial) { return juce::String (serial).paddedLeft ('0', 6); };
    if (i + 1 == (int) rows.size())
        return "SN " + padded (rows[static_cast<size_t> (i)]) + " up";
    // Each row holds its first serial, so a range ends one before the next row: 1 and 5000 give SN
    // 000001 - 004999.
    return "SN " + padded (rows[static_cast<size_t> (i)]) + " - " + padded (rows[static_cast<size_t> (i) + 1] - 1);
}

juce::String revisionCaption (int i)
{
    static constexpr std::array<const char*, 2> captions {
        "INT C11 .068, R49 150k; cowbell C6 .01, R44 390k, R45 330k",
        "CP R346 1k, R332 22k; 1st noise gen.; gates 22k; R101 not modelled",
    };
    if (i < 0)
        return {};
    if (i < (int) captions.size())
        return captions[static_cast<size_t> (i)];
    return "the late board, as in the reference unit, SN 103852";
}

int revisionOf (const std::vector<int>& rows, int serial)
{
    // With rows 100 and 200, serial 199 gives 0, 200 and up give 1, and 99 gives -1, as does an
    // empty list.
    for (int i = 0; i < (int) rows.size(); ++i)
        if (serial >= rows[static_cast<size_t> (i)]
            && (i + 1 == (int) rows.size() || serial < rows[static_cast<size_t> (i) + 1]))
            return i;
    return -1;
}

juce::String probeText (const juce::String& name)
{
    if (name.isEmpty())
        return "off";
    // The order decides the name: a trimmer's test point wins over the voice, signal and board
    // names tried after it.
    for (const auto& row : kTrims)
        if (name == row.probe)
            return row.testPoint;
    for (size_t v = 0; v < kVoiceUpper.size(); ++v)
    {
        if (name == juce::String ("jack.") + kVoiceLower[v])
            return juce::String (kVoiceUpper[v]) + " MULTI OUT";
        if (name == juce::String ("data.") + kVoiceLower[v])
            return juce::String (kVoiceUpper[v]) + " DATA (" + kDataPin[v] + ")";
    }
    static const std::array<std::pair<const char*, const char*>, 6> signals { {
        { "out", "MASTER OUT HI" },
        { "mix.lo", "MASTER OUT LO" },
        { "acc", "ACCENT DATA (PF3)" },
        { "trig", "COMMON TRIG" },
        { "ntrig", "IC2a: THE NARROWED TRIG" },
        { "mono", "IC6 PIN 10: THE 1 MS" },
    } };
    for (const auto& [signal, text] : signals)
        if (name == signal)
            return text;
    // Several pins can share a node; the first one listed names it, as designator and pin.
    const auto& byNode = partIndex().byNode;
    if (const auto found = byNode.find (name.toStdString()); found != byNode.end() && ! found->second.empty())
    {
        const auto [part, pin] = found->second.front();
        const auto& entry = VoiceBoard::parts()[static_cast<size_t> (part)];
        return juce::String (entry.designator) + " " + entry.pins[static_cast<size_t> (pin)].first;
    }
    return name;
}
} // namespace tr808::service
