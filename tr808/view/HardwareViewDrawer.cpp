// The service drawer: the scope with its screen and readouts, the trimmers and the revisions.
#include "tr808/view/HardwareView.h"

#include "tr808/view/DrawnValues.h"
#include "tr808/view/Fonts.h"
#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/ServicePalette.h"
#include "tr808/view/TextFit.h"

#include <cmath>

namespace tr808
{
using namespace service;
using fonts::Weight;

namespace
{
using Rect = juce::Rectangle<float>;

// Indexed by trimmer, in step with kTargets below and with kTrims. procedureText also tests for
// entries 1 and 2 by number to add its notes on TEMPO, FINE and CP LEVEL, so reordering the table
// means changing those tests too.
constexpr std::array<const char*, 6> kSentences {
    "TP2, IC1's INT clock: TM1 for 1.9 ms a cycle.",
    "TP3: TEMPO and FINE fully clockwise, TM2 for 8.33 ms; then TEMPO fully anticlockwise reads 65 +-5 ms.",
    "TP5, CP played: TM3 for SN p.14's picture, 6 Vp-p, a 0.5 Vp-p step at its start.",
    "TP4 on an AC voltmeter: TM4 for 130 mV rms.",
    "TP6, the cowbell's first square: TM1 for 1.85 ms.",
    "TP7, the second: TM2 for 1.25 ms.",
};
// The procedures' targets in ms; 0 for none.
constexpr std::array<double, 6> kTargets { 1.9, 8.33, 0, 0, 1.85, 1.25 };


// A negative index becomes 0, the first trimmer. Since a negative procedure means that none is
// chosen, callers have to check for it before they clamp, as procedureText does.
int clampTrim (int i)
{
    return juce::jlimit (0, (int) kTrims.size() - 1, i);
}

void text (juce::Graphics& g, const juce::String& s, Rect r, juce::Font font, juce::Colour colour,
           juce::Justification j = juce::Justification::centredLeft)
{
    g.setFont (font);
    g.setColour (colour);
    // The last argument ends text that is too wide for r with an ellipsis.
    g.drawText (s, r, j, true);
}

void caseFrame (juce::Graphics& g, Rect r)
{
    g.setColour (juce::Colour (0xff1d2026));
    g.fillRoundedRectangle (r, 7);
    g.setColour (juce::Colour (0xff2a2f37));
    // The half pixel inset puts the one pixel outline wholly inside the case.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1),
                            std::max (0.0f, r.getHeight() - 1), 7, 1);
}

void drawHeader (juce::Graphics& g, Rect r, juce::Colour colour, const juce::String& title,
                 const juce::String& subtitle, bool titleHot, bool subtitleHot)
{
    g.setColour (colour);
    g.fillEllipse (r.getX() + 12, r.getY() + 10, 7, 7);
    // Title and subtitle share this rectangle, one aligned left and the other right. It starts 25
    // in, past the coloured dot, and its width leaves a margin of 12 on the right.
    const Rect line (r.getX() + 25, r.getY() + 6, r.getWidth() - 37, 14);
    text (g, title, line, fonts::mono (10.5f, Weight::SemiBold), titleHot ? kOrange : juce::Colour (0xffc9cfd8));
    text (g, subtitle, line, fonts::mono (10, Weight::Regular), subtitleHot ? kOrange : juce::Colour (0xff8a929e),
          juce::Justification::centredRight);
}

void drawReadout (juce::Graphics& g, Rect r, juce::Colour background, juce::Colour ink, const juce::String& value,
                  const juce::String& unit)
{
    const Rect window (r.getX() + 10, r.getY() + 22, r.getWidth() - 20, 27);
    g.setColour (background);
    g.fillRoundedRectangle (window, 3);
    // Keeps room for the unit on the right, more for "Vp-p" or "mVrms" than for "ms", so that the
    // right-aligned value ends before it. In a window 100 wide with "ms", the value ends at 74 and
    // the unit at 94.
    const float m = unit.length() >= 3 ? 46.0f : 26.0f;
    text (g, value, window.withWidth (std::max (0.0f, window.getWidth() - m)), fonts::mono (18, Weight::SemiBold), ink,
          juce::Justification::centredRight);
    text (g, unit, window.withWidth (std::max (0.0f, window.getWidth() - 6)), fonts::mono (11, Weight::Medium), ink,
          juce::Justification::centredRight);
}

void drawButton (juce::Graphics& g, Rect r, const juce::String& label, bool active, bool hot)
{
    // Active wins over hot, so hovering over the chosen button doesn't change its look.
    g.setColour (juce::Colour (active ? 0xff2a1e12 : hot ? 0xff2c323b : 0xff23272e));
    g.fillRoundedRectangle (r, 5);
    g.setColour (active ? kOrange : juce::Colour (0xff3a414c));
    g.drawRoundedRectangle (r.reduced (0.5f), 5, 1);
    g.setFont (fonts::mono (9, Weight::Medium));
    g.setColour (active ? kOrange : juce::Colour (0xffc9cfd8));
    g.drawFittedText (label, r.toNearestInt(), juce::Justification::centred, 1, 0.8f);
}

// A hot or current row: its fill, outline and accent bar.
void drawHotRow (juce::Graphics& g, Rect row)
{
    g.setColour (juce::Colour (0xff2b2620));
    g.fillRoundedRectangle (row, 5);
    g.setColour (kOrange.withAlpha ((juce::uint8) 0xb2));
    // The outline's height of 32 and the bar's 21 are fixed and not taken from the row. They fit a
    // row 33 high: 0.5 + 32 + 0.5 for the outline, 6 + 21 + 6 for the bar. Another row height
    // needs new numbers here.
    g.drawRoundedRectangle (row.getX() + 0.5f, row.getY() + 0.5f, row.getWidth() - 1, 32, 5, 1);
    g.setColour (kOrange);
    g.fillRoundedRectangle (row.getX(), row.getY() + 6, 3, 21, 1.5f);
}

// The MEASURE readout's mode for a probe name: title, unit, and whether it reads at all.
struct Measure
{
    const char* title;
    const char* unit;
    // At most one of these is set. It tells drawDrawer how to format the reading; with none set
    // the display stays at dashes.
    bool period, noise, peak;
};

// Matches exact probe names. Any other name, and an empty one when the probe is off, falls through
// to the last entry, which has no unit and no flag set.
Measure measureOf (const juce::String& name)
{
    if (name == "tp2" || name == "tp3" || name == "o1" || name == "o2")
        return { "PERIOD", "ms", true, false, false };
    if (name == "wn")
        return { "AC VOLTS", "mVrms", false, true, false };
    if (name == "cp.o19")
        return { "PEAK-PEAK", "Vp-p", false, false, true };
    return { "MEASURE", "", false, false, false };
}
} // namespace

// Gives a trimmer's reading at a rotation from 0 to 1, in the units that procedureText compares
// with kTargets and that the trimmer rows display.
double HardwareView::trimReading (int trimmer, float rotation) const
{
    const int i = clampTrim (trimmer);
    const auto& unit = machine.factoryTrims();
    // If the unit has an exact value for this trimmer and the rotation is the factory one, that
    // stored value is used; any other rotation is computed from the trim parts. The stored
    // rotation is cast to float so that both sides are rounded alike, since a double such as 0.3
    // doesn't equal its float form.
    const double v = unit.exact[static_cast<size_t> (i)] && rotation == (float) unit.rotation[static_cast<size_t> (i)]
                         ? unit.trimValue[static_cast<size_t> (i)]
                         : trimmerValue ((Trimmer) i, rotation, machine.trimParts());
    // Trimmers 0 and 1 go from seconds to milliseconds, so 0.0019 reads 1.9. Trimmer 3 is scaled
    // by the noise factor to millivolts. The last two hold a frequency and are turned into a
    // period: 800 Hz reads 1.25 ms, and a value of 0 or less reads 0 instead of dividing by zero.
    switch (i)
    {
        case 0:
        case 1: return v * 1000.0;
        case 2: return v;
        case 3: return v * lights.tp4PerNoiseRms * 1000.0;
        default: return v > 0 ? 1000.0 / v : 0.0;
    }
}

// Without a procedure it returns a hint that depends on whether a probe is clipped on. With one,
// it starts from the fixed sentence and adds notes from the current panel settings and from this
// board's trim range.
juce::String HardwareView::procedureText() const
{
    if (serviceScope.procedure() < 0)
        return probeName().isEmpty() ? "Click the caption to clip the probe on: a jack, a trigger line, a test point, "
                                       "any part's pin. SET UP: a trimmer's procedure."
                                     : "Click the caption to move the probe, the time base or the trigger to change "
                                       "them.";
    const int p = clampTrim (serviceScope.procedure());
    juce::String s = kSentences[static_cast<size_t> (p)];
    if (p == 1)
    {
        const float tempo = paramValue ("tempo"), fine = paramValue ("fine");
        // The limit just under 1 lets a knob at its end stop count as fully clockwise despite
        // float rounding. The note shows the panel's 0 to 10 scale, so 0.5 prints as 5.0.
        if (tempo < 0.999f || fine < 0.999f)
            s << " TEMPO is at " << juce::String (tempo * 10, 1) << ", FINE at " << juce::String (fine * 10, 1) << ".";
    }
    if (p == 2)
        if (const float level = paramValue ("cp_level"); level < 0.999f)
            s << " CP LEVEL is at " << juce::String (level * 10, 1) << ": the notes have it fully clockwise.";
    if (const double target = kTargets[static_cast<size_t> (p)]; target > 0)
    {
        // Reads both ends of the trimmer's travel and sorts them, because a reading may fall as
        // the rotation rises. A target outside that span is reported with the span: if the ends
        // read 1.50 and 1.80, a target of 1.85 is out of reach. Procedures with a target of 0 skip
        // the test.
        const double a = trimReading (p, 0.0f), b = trimReading (p, 1.0f);
        const double lo = std::min (a, b), hi = std::max (a, b);
        if (target < lo || target > hi)
            s << " This board's " << kTrims[static_cast<size_t> (p)].ref << " can't reach it (" << readingText (p, lo)
              << " to " << readingText (p, hi) << (p >= 4 ? "; C5's early value isn't known" : "") << ").";
    }
    return s;
}

// Repaints the whole drawer from the current state of the scope, the machine and the mouse. Each
// section draws its case first and its contents over it, so the order within a section matters.
void HardwareView::drawDrawer (juce::Graphics& g)
{
    const auto grey = juce::Colour (0xffc9cfd8), dim = juce::Colour (0xff8a929e), white = juce::Colour (0xffeef1f5);
    // Hit kinds used in this method: 14 a revision row, 15 a variant button, 16 and 17 a trimmer,
    // 18 its button, 19 a scope caption. For kind 19 the index tells which: 0 the title, 2 the
    // time base, 3 the volts, 5 the trigger. These numbers must agree with whatever sets hover and
    // drag.
    const auto hovered = [this] (int kind, int index) { return hover.kind == kind && hover.index == index; };
    g.setColour (juce::Colour (0xff15171a));
    g.fillRect (Rect (kPictureWidth, 0, (float) kWidth - kPictureWidth, (float) kPanelHeight));

    // SCOPE: header, screen and graticule.
    caseFrame (g, kScopeCase);
    const auto name = probeName();
    const auto& settings = serviceScope.settings();
    const auto& shown = serviceScope.trace();
    const auto& caption = serviceScope.caption();
    const juce::String title = name.isEmpty() ? juce::String ("SCOPE  probe off")
                                              : "SCOPE  on " + (caption.isNotEmpty() ? caption : probeText (name));
    // Both settings are clamped here once because they index kTimes and kVolts several times
    // below.
    const int timeBase = juce::jlimit (0, (int) kTimes.size() - 1, settings.timeBase);
    const int voltsPerDiv = juce::jlimit (0, (int) kVolts.size() - 1, settings.voltsPerDiv);
    drawHeader (g, kScopeCase, kProbe, title, timeText (kTimes[static_cast<size_t> (timeBase)]) + "/div",
                hovered (19, 0), hovered (19, 2));
    const auto screen = kScopeScreen;
    g.setColour (juce::Colour (0xff07120c));
    g.fillRoundedRectangle (screen, 4);
    g.setColour (juce::Colour (0xff0f2a1a));
    g.drawRoundedRectangle (screen, 4, 1);
    const auto major = juce::Colour (0xff1d4433), minor = juce::Colour (0xff16382a);
    // Nine lines make ten columns, and the seven below make eight rows. Rounding puts each one
    // pixel line on a whole pixel so that it stays sharp. The brighter horizontal line, the
    // fourth, is the middle of the screen, where the trace has its zero volts.
    for (int k = 1; k <= 9 && screen.getHeight() > 0; ++k)
    {
        g.setColour (k == 1 ? major : minor);
        g.fillRect (Rect (std::round (screen.getX() + (float) k * screen.getWidth() / 10), screen.getY(), 1,
                          screen.getHeight()));
    }
    for (int k = 1; k <= 7 && screen.getWidth() > 0; ++k)
    {
        g.setColour (k == 4 ? major : minor);
        g.fillRect (Rect (screen.getX(), std::round (screen.getY() + (float) k * screen.getHeight() / 8),
                          screen.getWidth(), 1));
    }

    // The trace: one rectangle per column from its lowest to its highest value, glow first.
    if (! shown.low.empty() && probeName().isNotEmpty())
    {
        // Inside the screen's outline and below its captions.
        const float top = std::max (captionArea (5).getBottom(), captionArea (3).getBottom());
        // The clip has to end with this block, since the captions, the procedure text and the
        // other cases are drawn outside it.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (Rect (screen.getX() + 1, top, screen.getWidth() - 2, screen.getBottom() - 1 - top)
                                .toNearestInt());
        // Takes the shorter of the two lists so that every column has both values. If high is
        // empty, n is 0 and the loop adds nothing.
        const size_t n = std::min (shown.low.size(), shown.high.size());
        // Pixels per volt: an eighth of the screen's height is one division. On a screen 160 high
        // at 0.5 V a division, that is 20 / 0.5 = 40, so a sample of 1 V lies 40 above the middle.
        const float s = (screen.getHeight() / 8) / kVolts[static_cast<size_t> (voltsPerDiv)];
        const float mid = screen.getCentreY(), w = screen.getWidth() / (float) n;
        juce::Path trace;
        for (size_t i = 0; i < n; ++i)
        {
            // Screen y grows downwards, so the highest value has the smaller y and becomes the
            // rectangle's top. The extra pixel keeps a flat signal visible, where high and low are
            // equal, and the extra 0.3 of width overlaps the next column to hide seams.
            const float yHigh = mid - shown.high[i] * s, yLow = mid - shown.low[i] * s;
            trace.addRectangle (screen.getX() + (float) i * w, yHigh - 0.5f, w + 0.3f,
                                std::max (yLow - yHigh + 1, 1.0f));
        }
        // The same path is filled twice: first translucent and 0.8 lower as the glow, then nearly
        // white on top. Swapping the two would tint the bright trace.
        g.setColour (juce::Colour (0x387dffa8));
        g.fillPath (trace, juce::AffineTransform::translation (0, 0.8f));
        g.setColour (juce::Colour (0xffb9ffd0));
        g.fillPath (trace);
    }

    text (g, triggerText (settings.trigger), captionArea (5), fonts::mono (10, Weight::Regular),
          hovered (19, 5) ? kOrange : juce::Colour (0xff7dffa8));
    text (g, voltText (kVolts[static_cast<size_t> (voltsPerDiv)]) + "/div", captionArea (3),
          fonts::mono (10, Weight::Regular), hovered (19, 3) ? kOrange : juce::Colour (0xff4f9a6a),
          juce::Justification::centredRight);
    g.setColour (juce::Colour (0xffaab2bd));
    drawFittedLines (g, procedureText(), fonts::sans (10.5f, false),
                     Rect (screen.getX(), screen.getBottom() + 3, screen.getWidth(), 38).toNearestInt().toFloat(), 3,
                     0.9f, juce::Justification::centredLeft);

    // The readouts.
    caseFrame (g, kVppCase);
    drawHeader (g, kVppCase, kProbe, "PEAK-PEAK", "CH1", false, false);
    drawReadout (g, kVppCase, juce::Colour (0xff160707), juce::Colour (0xffff3b2f),
                 name.isNotEmpty() ? juce::String (shown.peakToPeak, 2) : juce::String ("----"), "Vp-p");
    caseFrame (g, kMeasCase);
    const auto measure = measureOf (name);
    juce::String value = "----";
    // A reading of 0 or less leaves the dashes. Periods and peaks get two decimals below 10 and
    // one from there on, so 9.876 shows 9.88 and 12.34 shows 12.3; noise is rounded to a whole
    // number, 129.6 to 130.
    if (shown.reading > 0)
    {
        if (measure.period || measure.peak)
            value = juce::String (shown.reading, shown.reading < 10 ? 2 : 1);
        else if (measure.noise)
            value = juce::String ((int) std::lround (shown.reading));
    }
    const bool measuring = measure.period || measure.noise || measure.peak;
    // The probe is named here only if it has something to measure; otherwise the subtitle is left
    // empty.
    drawHeader (g, kMeasCase, kInSpec, measure.title, measuring ? probeText (name) : juce::String(), false, false);
    drawReadout (g, kMeasCase, juce::Colour (0xff0b1710), juce::Colour (0xff7dffa8), value, measure.unit);

    // TRIMMERS.
    caseFrame (g, kTrimCase);
    const Rect trimTitle (kTrimCase.getX() + 14, kTrimCase.getY() + 6, kTrimCase.getWidth() - 28, 18);
    text (g, "TRIMMERS", trimTitle.withWidth (120), fonts::mono (10.5f, Weight::SemiBold), grey);
    text (g, "SN p.14  tick: the unit's trim", trimTitle, fonts::mono (10, Weight::Regular), dim,
          juce::Justification::centredRight);
    for (int i = 0; i < (int) kTrims.size(); ++i)
    {
        const auto& spec = kTrims[static_cast<size_t> (i)];
        const auto row = trimRow (i);
        // Kinds 16 and 17 both belong to the trimmer's row. Testing drag as well as hover keeps
        // the row lit during a drag even when the mouse is over something else, and the row of the
        // running procedure stays lit too.
        const auto isTrim = [i] (Hit h) { return (h.kind == 16 || h.kind == 17) && h.index == i; };
        const bool selected = serviceScope.procedure() == i, hot = isTrim (hover) || isTrim (drag) || selected;
        if (hot)
            drawHotRow (g, row);
        else
        {
            g.setColour (juce::Colour (0xff21252b));
            g.fillRoundedRectangle (row, 5);
        }
        const float v = paramValue (MachineControl::kTrimIds[static_cast<size_t> (i)]);
        const float f = (float) machine.factoryTrims().rotation[static_cast<size_t> (i)];
        // Compares the rotation with the unit's factory position, not the reading with the
        // procedure's target. It colours both the dot and the reading, so they turn orange as soon
        // as the trimmer leaves its tick by 0.0001 or more of its travel.
        const bool inSpec = std::abs (v - f) < 0.0001f;
        g.setColour (inSpec ? kInSpec : kOrange);
        g.fillEllipse (row.getX() + 9, row.getY() + 8, 7, 7);
        text (g, spec.ref, Rect (row.getX() + 21, row.getY() + 3, 34, 16), fonts::mono (11, Weight::SemiBold), white);
        text (g, spec.label, Rect (row.getX() + 52, row.getY() + 3, 110, 16), fonts::sans (10.5f, false), grey);
        text (g, spec.board, Rect (row.getX() + 156, row.getY() + 3, 50, 16), fonts::sans (10.5f, false),
              juce::Colour (0xff8f98a5));
        // A trimmer whose spec has no test mode reads "SET UP" whatever its state. The others read
        // "TEST", or "TESTING" while they are the chosen procedure and the scope is testing.
        const juce::String label = ! spec.testing ? "SET UP" : selected && serviceScope.testing() ? "TESTING" : "TEST";
        drawButton (g, setUpButton (i), label, selected, hovered (18, i));
        // The track starts 24 in and stops 92 short of the row's right edge, just clear of the
        // reading, which begins at 90.
        const Rect track (row.getX() + 24, row.getY() + 24, row.getWidth() - 116, 4);
        g.setColour (juce::Colour (0xff3a414c));
        g.fillRoundedRectangle (track, 2);
        g.setColour (grey);
        // The tick marks the factory rotation on the same scale as the trimmer drawn next: on a
        // track 200 wide, 0.4 is 80 along. The tick comes first so that the trimmer lies over it
        // when the two coincide.
        const float markX = track.getX() + f * track.getWidth();
        g.drawLine (markX, track.getY() - 4, markX, track.getY() + 8, 1.2f);
        drawTrimmerAt (g, { track.getX() + v * track.getWidth(), track.getY() + 2 }, 6.5f, v);
        text (g, readingText (i, trimReading (i, v)), Rect (row.getRight() - 90, row.getY() + 18, 84, 14),
              fonts::mono (11, Weight::Medium), inSpec ? juce::Colour (0xffe9ecf1) : juce::Colour (0xffffb866),
              juce::Justification::centredRight);
    }

    // CIRCUIT: the revisions by serial number and the PORTION variant.
    caseFrame (g, kRevCase);
    const Rect revTitle (kRevCase.getX() + 14, kRevCase.getY() + 6, kRevCase.getWidth() - 28, 18);
    text (g, "CIRCUIT", revTitle.withWidth (120), fonts::mono (10.5f, Weight::SemiBold), grey);
    text (g, "serial number  (SN p.15)", revTitle, fonts::mono (10, Weight::Regular), dim,
          juce::Justification::centredRight);
    const auto rows = boardSerials();
    // The highlighted row follows from the machine's serial number and isn't stored separately, so
    // changing the serial moves the highlight on the next paint.
    const int current = revisionOf (rows, machine.serialNumber());
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto row = revisionRow (i);
        const bool isCurrent = i == current;
        if (isCurrent)
            drawHotRow (g, row);
        else
        {
            // Hover tints the other rows only; the current one already has its own highlight.
            g.setColour (juce::Colour (hovered (14, i) ? 0xff262a31 : 0xff21252b));
            g.fillRoundedRectangle (row, 5);
        }
        g.setColour (isCurrent ? kOrange : juce::Colour (0xff3a414c));
        g.fillEllipse (row.getX() + 11, row.getY() + 7, 7, 7);
        text (g, revisionText (rows, i), Rect (row.getX() + 24, row.getY() + 2, row.getWidth() - 30, 16),
              fonts::mono (11, Weight::SemiBold), white);
        // The serial number is padded with zeros to six digits, so 12345 shows as 012345. It
        // shares the line with the revision's text, which is aligned left.
        if (isCurrent)
            text (g, "this: " + juce::String (machine.serialNumber()).paddedLeft ('0', 6),
                  Rect (row.getX() + 24, row.getY() + 2, row.getWidth() - 32, 16), fonts::mono (10, Weight::Regular),
                  dim, juce::Justification::centredRight);
        g.setColour (juce::Colour (isCurrent ? 0xffd6dbe2 : 0xff8f98a5));
        drawFittedLines (g, revisionCaption (i), fonts::sans (10, false),
                         Rect (row.getX() + 24, row.getY() + 17, row.getWidth() - 30, 14), 1, 0.8f,
                         juce::Justification::centredLeft);
    }
    g.setColour (juce::Colour (0xff21252b));
    g.fillRoundedRectangle (variantRow(), 5);
    // This label is placed from the case's corner and not from variantRow(), so moving the row
    // means changing the 134 here as well.
    text (g, "SNARE + CLAP", Rect (kRevCase.getX() + 16, kRevCase.getY() + 134, 100, 25),
          fonts::mono (10.5f, Weight::SemiBold), white);
    // Both buttons read the same flag, once negated, so exactly one of them is shown active.
    drawButton (g, variantButton (0), "EARLY", ! machine.portionChanged(), hovered (15, 0));
    drawButton (g, variantButton (1), "LATE", machine.portionChanged(), hovered (15, 1));
}
} // namespace tr808
