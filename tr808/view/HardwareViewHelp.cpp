// The help overlay: the computer keys, the mouse, the MIDI notes and the bar items.
#include "tr808/view/HardwareView.h"

#include "shell/PanelToolkit.h"
#include "tr808/view/Fonts.h"

namespace tr808
{
// The list is built on the first call and the same object is returned after that, so drawHelp can
// hold it by reference. An empty string is a blank row that separates two groups and still takes a
// full row of height. The row count feeds the layout in drawHelp, so a new line makes the box
// taller.
const juce::StringArray& HardwareView::helpLines()
{
    static const juce::StringArray lines{
        "1 2 3 4 5 6 7 8               step keys 1-8   (BASIC RHYTHM 1-8)",
        "Q W E R T Y U I               step keys 9-16  (BASIC RHYTHM 9-12, INTRO/FILL IN 1-4)",
        "Backspace, Delete             CLEAR",
        "Return                        TAP (INTRO SET / FILL IN TRIGGER)",
        "Space                         START/STOP",
        "F1-F6                         MODE: pattern clear, 1st part, 2nd part, manual play, play, compose",
        "",
        "TEMPO drags like a knob; click or drag the rotary switches, click the slide and lever switches.",
        "MIDI notes play the voices directly (36 BD, 37 RS, 38 SD, 39 CP, 42 CH, 43 LT, 46 OH,",
        "47 MT, 49 CY, 50 HT, 56 CB; congas 62-64, claves 75 and maracas 70 play their rows):",
        "velocity 100 and up accents.",
        "SYNC: HOST runs the sequencer from the DAW transport (DIN sync: run + 24 ppqn clock).",
        "REAR: the back panel. A cable in a MULTI OUT jack takes its voice out of the main mix to its own output.",
        "SERVICE: the top panel off, every part on the boards (wheel or pinch: zoom, drag: move); the",
        "six trimmers (SN p.14), the circuit by serial number (SN p.15), a scope on any part's pin.",
        "Programming follows the original manual: PATTERN CLEAR a rhythm, 1st PART, START,",
        "set PRE-SCALE and press CLEAR, pick the instrument, then the steps; hold a key about",
        "a step's length, as the original reads one key a step.",
        "",
        "Mouse: drag the knobs (shift = fine, double-click = default, or the wheel), press the keys.",
        "Right-click (ctrl-click) a key: it stays down until clicked again. Escape lets go of them all.",
        "Space: standalone only (in a DAW it is the DAW's transport). Any click, ? or Escape closes this.",
    };
    return lines;
}

void HardwareView::drawHelp(juce::Graphics& g)
{
    const auto& lines = helpLines();
    const int n = lines.size();
    // Row height is 21 px until the rows no longer fit in 628 px. The 22 rows here would allow
    // 28.5 px, so 21 wins; from 30 rows on the quotient is smaller and the rows shrink instead of
    // the box growing.
    const float lh = juce::jmin(628.0f / n, 21.0f);
    // The 84 px are 64 above the first row, which hold the title, and 20 below the last. With 22
    // rows the box is 22 * 21 + 84 = 546 px high.
    const float h = n * lh + 84;
    // The box is centred on (610, 366), so it grows up and down equally as rows are added.
    const juce::Rectangle<float> box(610 - 490, 366 - h / 2, 980, h);
    g.setColour(tolvo::panel::col::overlay);
    g.fillRoundedRectangle(box, 12);
    g.setColour(tolvo::panel::col::border);
    g.drawRoundedRectangle(box, 12, 1);
    g.setFont(fonts::kMono(15, 2));
    g.setColour(tolvo::panel::col::ink);
    g.drawText(juce::String("TR-808") + " KEYS", juce::Rectangle<float>(box.getX() + 24, box.getY() + 24, 932, 24),
               juce::Justification::topLeft, true);
    // The font keeps 6 px of leading within a row and stops at 12.5. At a row height of 21 the
    // limit applies; below 18.5 the text shrinks with the rows.
    g.setFont(fonts::kMono(juce::jmin(lh - 6, 12.5f), 0));
    g.setColour(tolvo::panel::col::overlayText);
    for (int i = 0; i < n; ++i)
        g.drawText(lines[i], juce::Rectangle<float>(box.getX() + 24, box.getY() + 64 + i * lh, 932, lh),
                   juce::Justification::centredLeft, true);
}
}
