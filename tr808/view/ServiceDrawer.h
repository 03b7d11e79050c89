#pragma once

// The service drawer's tables, rectangles and texts, shared by its drawing, the probe menu and the
// service view's input. Message thread.

#include "tr808/panel/PanelTable.h"
#include "tr808/view/Scope.h"
#include "tr808/view/ServicePicture.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace tr808::service
{
// One trimmer's set-up procedure and the scope settings its SET UP applies.
struct TrimSpec
{
    const char* ref;   // designator on its board
    const char* board; // board id
    const char* label;
    const char* pot;       // the trimmer's value
    const char* testPoint; // where the procedure measures
    const char* probe;     // the probe name clipped on there
    int timeBase;          // index into kTimes
    int voltsPerDiv;       // index into kVolts
    int trigger;           // -1 free run, -2 auto, k >= 0 trigger line k
    bool testing;          // the procedure plays the clap by itself
};

// The six trimmers in tr808::Trimmer order.
inline constexpr std::array<TrimSpec, 6> kTrims { {
    { "TM1", "main", "INT CLOCK", "100k(B)", "TP2", "tp2", 2, 5, -2, false },
    { "TM2", "main", "TEMPO CLOCK", "10k(B)", "TP3", "tp3", 4, 5, -2, false },
    { "TM3", "main", "C.P. OFFSET", "10k(B)", "TP5", "cp.o19", 6, 4, 6, true },
    { "TM4", "main", "W.N. LEVEL", "22k(B)", "TP4", "wn", 3, 2, -1, false },
    { "TM1", "voicing", "COWBELL FREQ.1", "220k(B)", "TP6", "o1", 2, 5, -2, false },
    { "TM2", "voicing", "COWBELL FREQ.2", "220k(B)", "TP7", "o2", 2, 5, -2, false },
} };

// Voice names and the CPU pins of the instrument data lines, in tr808::Voice order.
inline constexpr std::array<const char*, kVoiceCount> kVoiceUpper = []
{
    std::array<const char*, kVoiceCount> codes {};
    for (size_t v = 0; v < codes.size(); ++v)
        codes[v] = tr808::kVoiceTable[v].code;
    return codes;
}();
inline constexpr std::array<const char*, kVoiceCount> kVoiceLower = []
{
    std::array<const char*, kVoiceCount> names {};
    for (size_t v = 0; v < names.size(); ++v)
        names[v] = tr808::kVoiceTable[v].shortName;
    return names;
}();
inline constexpr std::array<const char*, kVoiceCount> kDataPin = []
{
    std::array<const char*, kVoiceCount> pins {};
    for (size_t v = 0; v < pins.size(); ++v)
        pins[v] = tr808::kVoiceTable[v].dataPin;
    return pins;
}();

// The wheel zooms the picture; with this key held it turns the trimmer or control under the mouse.
inline constexpr const char* kTurnKey = "ctrl";
inline bool turnsOnWheel (const juce::ModifierKeys& mods) { return mods.isCtrlDown(); }

// The drawer's cases, in view pixels.
inline const juce::Rectangle<float> kScopeCase { 924, 8, 288, 192 };
inline const juce::Rectangle<float> kScopeScreen { 936, 32, 264, 118 };
inline const juce::Rectangle<float> kVppCase { 924, 208, 140, 56 };
inline const juce::Rectangle<float> kMeasCase { 1072, 208, 140, 56 };
inline const juce::Rectangle<float> kTrimCase { 924, 272, 288, 248 };
inline const juce::Rectangle<float> kRevCase { 924, 528, 288, 196 };

// Where the scope captions are hit and their menus open: 0 probe, 2 time base, 3 volts per
// division, 5 trigger; empty for any other.
juce::Rectangle<float> captionArea (int caption);
// Trimmer row i of the TRIMMERS case, its SET UP button, and revision row i of the CIRCUIT case.
juce::Rectangle<float> trimRow (int i);
juce::Rectangle<float> setUpButton (int i);
juce::Rectangle<float> revisionRow (int i);
// The PORTION variant row and its buttons (0 EARLY, 1 LATE).
juce::Rectangle<float> variantRow();
juce::Rectangle<float> variantButton (int i);

// "50 mV", "1 V": a volts-per-division value.
juce::String voltText (float volts);
// "100 us", "1 ms", "2.5 ms": a time per division.
juce::String timeText (float ms);
// A trimmer's value in the unit of its procedure ("1.90 ms", "-9.45 V", "130 mV"); empty outside 0-5.
juce::String readingText (int trimmer, double value);
// The human name of a probe name: "off", a test point, a jack, a data line, a part's pin, or the name.
juce::String probeText (const juce::String& name);
// The bar's hint for a trimmer row or board trimmer (kinds 16, 17) or a SET UP button (18); empty for
// anything else.
juce::String trimmerHint (int kind, int trimmer);
// The trigger caption: "auto", "free run" or "trig " and the voice.
juce::String triggerText (int trigger);
// The first and last serial of revision row i of rows ("SN 000001 - 000299", "SN 010600 up").
juce::String revisionText (const std::vector<int>& rows, int i);
// The caption of revision row i: what changed on that board; every row from 2 on is the late board.
juce::String revisionCaption (int i);
// The row of rows whose serial range holds serial; -1 for none.
int revisionOf (const std::vector<int>& rows, int serial);
} // namespace tr808::service
