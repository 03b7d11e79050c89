// The front panel's static artwork: case, grounds, print, plates, scales, slots, windows and marks.
#include "tr808/view/HardwareView.h"

#include "shell/files/Picture.h"
#include "tr808/view/PanelDescription.h"
#include "tr808/view/PanelDrawing.h"

namespace tr808
{
namespace
{
using namespace panel;

// Tests that the key exists, not what it holds, so a key set to false still counts. A value that
// is no object has no keys and gives false.
bool has(const juce::var& v, const char* key)
{
    const auto* object = v.getDynamicObject();
    return object != nullptr && object->hasProperty(key);
}

// The JSON holds two corners, not a corner and a size: [10, 20, 14, 26] becomes a box at (10, 20),
// 4 wide and 6 high. An entry that can't be read counts as 0.
juce::Rectangle<float> boxOf(const juce::var& box)
{
    const float x0 = num(at(box, 0), 0), y0 = num(at(box, 1), 0), x1 = num(at(box, 2), 0), y1 = num(at(box, 3), 0);
    return {x0, y0, x1 - x0, y1 - y0};
}

// True when some text element's bbox centre lies inside box.
bool holdsText(juce::Rectangle<float> box)
{
    for (const auto& other : panel::elements())
        if (other.type == "text")
        {
            const auto c = other.bbox.getCentre();
            // Left and top edges count as inside, right and bottom do not, so a centre on the edge
            // shared by two abutting boxes belongs to one of them only.
            if (box.getX() <= c.x && c.x < box.getRight() && box.getY() <= c.y && c.y < box.getBottom())
                return true;
        }
    return false;
}

// Sets spans of two sizes one after another on a single baseline, gathers them in one path, and
// stretches that path sideways towards the box's width. The spans must be an array, which the
// label_box branch checks before it calls.
void drawSpans(juce::Graphics& g, const juce::var& json, const juce::var& spans, juce::Rectangle<float> textBox,
               juce::Colour colour)
{
    const float capL = numOf(json, "cap_h_large", 4), capS = numOf(json, "cap_h_small", 2);
    const float baseline = numOf(json, "baseline_y", textBox.getBottom());
    juce::Path ink;
    float pen = 0;
    for (const auto& span : *spans.getArray())
    {
        const auto font = legendFont("medium", prop(span, "size").toString() == "large" ? capL : capS);
        const auto text = prop(span, "text").toString();
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, text, pen, 0.0f);
        juce::Path part;
        glyphs.createPath(part);
        ink.addPath(part);
        const auto bounds = glyphs.getBoundingBox(0, -1, true);
        // The box is measured with white space included, so a space at a span's end still moves
        // the pen. An empty span has no box to measure and leaves the pen where it was, apart from
        // the 0.15 gap.
        pen = (glyphs.getNumGlyphs() > 0 ? bounds.getRight() : pen) + 0.15f;
    }
    const auto bounds = ink.getBounds();
    // Without ink the width would be a zero divisor below. The negated form also turns away a NaN,
    // which a plain <= 0 test would let through.
    if (!(bounds.getWidth() > 0.0f) || !(bounds.getHeight() > 0.0f))
        return;
    const float v = textBox.getWidth() / bounds.getWidth();
    // The stretch stays between 0.7 and 1.3 so the letters keep their shape. Ink 8 wide in a box
    // of 10 is stretched by 1.25 and fills it; ink 5 wide would need 2, gets 1.3 and ends at 6.5,
    // still starting at the left edge.
    const float s = v < 0.7f ? 0.7f : juce::jmin(v, 1.3f);
    // The ink's left edge goes to 0 before the scaling, or the scaling would shift it too. Height
    // is untouched: the glyphs were laid with their baseline at 0, so one move down puts them on
    // the baseline.
    ink.applyTransform(juce::AffineTransform::translation(-bounds.getX(), 0)
                           .scaled(s, 1.0f)
                           .translated(textBox.getX(), baseline));
    g.setColour(colour);
    g.fillPath(ink);
}

// The order of the tests decides: the named shapes come first, then any element with its own
// points, and only then the button prefixes. What matches none of them is a filled box.
void drawSymbol(juce::Graphics& g, const HardwareView::Element& e, juce::Colour col)
{
    const auto& json = e.json;
    const auto [x, y, w, h] = std::tuple{e.bbox.getX(), e.bbox.getY(), e.bbox.getWidth(), e.bbox.getHeight()};
    const auto c = e.centre;
    g.setColour(col);
    if (e.label == "screw")
    {
        const float r = numOf(json, "d", 6) / 2;
        // The gradient runs from the upper left to the lower right of the head, so the screw looks
        // lit from above left.
        g.setGradientFill(juce::ColourGradient(col.brighter(0.28f), c.x - r, c.y - r, col.darker(0.5f), c.x + r,
                                               c.y + r, false));
        g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
        // The cast picks the withAlpha that takes 0 to 255; 0xB2 is 178, about 70 percent. The two
        // strokes form a cross whose arms reach 0.55 of the radius from the centre.
        g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0xB2));
        g.drawLine(c.x - 0.55f * r, c.y, c.x + 0.55f * r, c.y, 0.18f * r);
        g.drawLine(c.x, c.y - 0.55f * r, c.x, c.y + 0.55f * r, 0.18f * r);
    }
    else if (e.label == "dot")
    {
        const float d = numOf(json, "d", w);
        g.fillEllipse(c.x - d / 2, c.y - d / 2, d, d);
    }
    else if (e.label == "eighth_note" || e.label == "quarter_note")
    {
        // Without a head position the note's head is put 30 percent across the box and 0.7 above
        // its bottom.
        const auto head = prop(json, "head").isArray() ? pointOf(prop(json, "head"))
                                                       : juce::Point<float>(x + 0.3f * w, y + h - 0.7f);
        noteGlyph(g, head, 0.82f * h, e.label == "eighth_note");
    }
    else if (prop(json, "points").isArray())
        g.fillPath(polygon(prop(json, "points"), true));
    else if (e.label.startsWith("button_pressed"))
    {
        // The base takes the lowest quarter and the cap runs from 0.35 to 0.65 of the height, a
        // gap of 0.1. The raised button below uses the same box with a cap from the top down to
        // 0.8, so the two read as one button in two positions.
        g.fillRect(x, y + 0.75f * h, w, 0.25f * h);
        g.fillRect(x + 0.2f * w, y + 0.35f * h, 0.6f * w, 0.3f * h);
    }
    else if (e.label.startsWith("button_raised"))
    {
        g.fillRect(x, y + 0.85f * h, w, 0.15f * h);
        g.fillRect(x + 0.2f * w, y, 0.6f * w, 0.8f * h);
    }
    else
        g.fillRect(e.bbox);
}

void drawScale(juce::Graphics& g, const HardwareView::Element& e)
{
    const auto sc = prop(e.json, "scale");
    const auto c = e.centre;
    g.setColour(colourAt(sc, "colour", juce::Colours::white));
    // A missing or unknown type is drawn as dots; only "ticks" gets lines.
    if (prop(sc, "type").toString() != "ticks")
    {
        if (const auto* points = prop(sc, "points").getArray())
            for (int i = 0; i < points->size(); ++i)
            {
                // The middle point gets the larger dot: index 5 of 11. With an even number of
                // points it is the later of the two middle ones.
                const float d = i == points->size() / 2 ? numOf(sc, "top_dot_d", 1.2f) : numOf(sc, "dot_d", 0.9f);
                const auto p = pointOf(points->getReference(i));
                g.fillEllipse(p.x - d / 2, p.y - d / 2, d, d);
            }
    }
    else
    {
        const int count = (int) numOf(sc, "count", 11);
        const float ri = numOf(sc, "r_inner", 0), ro = numOf(sc, "r_outer", 0), tw = numOf(sc, "tick_w", 0.4f);
        for (int i = 0; i < count; ++i)
        {
            // The first tick is at -150 degrees. With the fallbacks of 11 ticks and 30 degrees,
            // the sixth is at 0 and the last at +150.
            const auto u = unitAt(juce::degreesToRadians(i * numOf(sc, "step_deg", 30) - 150.0f));
            g.drawLine({c + u * ri, c + u * ro}, tw);
        }
    }
    // This dot is optional and placed by its own angle and radius, so it is drawn with either kind
    // of scale and needs its colour set again.
    const auto sd = prop(e.json, "standard_dot");
    if (sd.isObject())
    {
        const float d = numOf(sd, "d", 1.2f);
        const auto p = c + unitAt(juce::degreesToRadians(numOf(sd, "angle_deg", 0))) * numOf(sd, "r", 0);
        g.setColour(colourAt(sd, "colour", kMissing));
        g.fillEllipse(p.x - d / 2, p.y - d / 2, d, d);
    }
}

void drawDialPrint(juce::Graphics& g, const HardwareView::Element& e)
{
    const auto& json = e.json;
    const auto c = e.centre;
    juce::Path ring;
    const float ro = numOf(json, "ring_outer_d", 0) / 2, ri = numOf(json, "ring_inner_d", 0) / 2;
    ring.addEllipse(c.x - ro, c.y - ro, 2 * ro, 2 * ro);
    ring.addEllipse(c.x - ri, c.y - ri, 2 * ri, 2 * ri);
    // Even-odd filling makes the inner circle a hole. Both circles run the same way round, so
    // non-zero winding would fill the whole disc.
    ring.setUsingNonZeroWinding(false);
    g.setColour(colourAt(json, "ring_colour", kMissing));
    g.fillPath(ring);
    if (const auto* digits = prop(json, "digits").getArray())
        for (const auto& digit : *digits)
            drawLegend(g, prop(digit, "label").toString(), boxOf(prop(digit, "bbox")),
                       legendFont("medium", numOf(digit, "cap_h", 2.9f)), colourAt(json, "digit_colour", kMissing),
                       false);
    const auto dots = prop(json, "dots");
    g.setColour(colourAt(dots, "colour", juce::Colours::white));
    const int count = (int) numOf(dots, "count", 41);
    const float d = numOf(dots, "d", 0.8f), r = numOf(dots, "r", 0);
    for (int i = 0; i < count; ++i)
    {
        // With the fallbacks, 41 dots at 7.5 degrees cover 300 degrees, from -150 to +150: 40
        // steps lie between 41 dots.
        const auto p = c + unitAt(juce::degreesToRadians(numOf(dots, "step_deg", 7.5f) * i +
                                                         numOf(dots, "start_deg", -150))) * r;
        g.fillEllipse(p.x - d / 2, p.y - d / 2, d, d);
    }
}
}

// Picks the drawing by the element's type and leaves out a type it does not know. For knobs,
// switches, dials and keys it draws only the parts that stay put, such as scales, slots and
// bezels.
void HardwareView::drawStaticElement(juce::Graphics& g, const Element& e, const Marks& marks)
{
    const auto& json = e.json;
    const auto col = colourAt(json, "colour", kMissing);
    const auto [x, y, w, h] = std::tuple{e.bbox.getX(), e.bbox.getY(), e.bbox.getWidth(), e.bbox.getHeight()};
    const auto& t = e.type;
    if (t == "case" || t == "region" || t == "fill")
    {
        g.setColour(col);
        const float corner = numOf(json, "corner_r", 0);
        if (prop(json, "points").isArray())
        {
            auto path = polygon(prop(json, "points"), true);
            if (corner > 0)
                path = path.createPathWithRoundedCorners(corner);
            g.fillPath(path);
        }
        else
            g.fillRoundedRectangle(e.bbox, corner);
    }
    else if (t == "line")
    {
        // A line with an "on" key is left out whatever its value. One marked with_logo is drawn
        // only when the rhythm_composer mark was supplied, so it never stands there without its
        // logo.
        if (has(json, "on") || ((bool) prop(json, "with_logo") && marks.count("rhythm_composer") == 0))
            return;
        g.setColour(col);
        g.strokePath(polygon(prop(json, "points"), (bool) prop(json, "closed")),
                     juce::PathStrokeType(numOf(json, "stroke", 0.4f), juce::PathStrokeType::mitered,
                                          juce::PathStrokeType::butt));
    }
    else if (t == "outline_box")
    {
        const float s = numOf(json, "stroke", 0.4f);
        g.setColour(col);
        // The stroke is centred on its rectangle, so the rectangle is drawn in by half a stroke. A
        // box 10 wide with a 0.4 stroke is drawn 9.6 wide from 0.2, and its ink ends exactly at
        // the box's edges.
        g.drawRoundedRectangle(x + s / 2, y + s / 2, juce::jmax(0.0f, w - s), juce::jmax(0.0f, h - s),
                               numOf(json, "corner_r", 0), s);
        // The label is printed only when no text element sits in the box, or the words would
        // appear twice.
        if (!holdsText(e.bbox))
            drawLegend(g, e.label, {x + 0.08f * w, y, juce::jmax(0.0f, 0.84f * w), h},
                       legendFont(prop(json, "font").toString(), 0.45f * h), col, true);
    }
    else if (t == "label_box")
    {
        g.setColour(col);
        g.fillRoundedRectangle(e.bbox, numOf(json, "corner_r", 0));
        const auto text = colourAt(json, "text_colour", juce::Colours::black);
        const auto textBox = prop(json, "text_bbox").isArray()
                                 ? boxOf(prop(json, "text_bbox"))
                                 : juce::Rectangle<float>(x + 0.1f * w, y, juce::jmax(0.0f, 0.8f * w), juce::jmax(0.0f, h));
        if (prop(json, "spans").isArray())
            drawSpans(g, json, prop(json, "spans"), textBox, text);
        else
            drawLegend(g, e.label, textBox,
                       legendFont(prop(json, "font").toString(), numOf(json, "cap_h", 0.7f * textBox.getHeight())),
                       text, e.label.length() >= 3);
    }
    else if (t == "text")
    {
        if (has(json, "on"))
            return;
        drawLegend(g, e.label, e.bbox, legendFont(prop(json, "font").toString(), numOf(json, "cap_h", h)), col,
                   e.label.length() >= 2);
    }
    else if (t == "symbol")
        drawSymbol(g, e, col);
    else if (t == "logo")
    {
        const auto found = marks.find(prop(json, "logo").toString());
        if (found == marks.end())
            return;
        // A picture wins over an outline and is fitted to the element's box. The outline is filled
        // as it is, so it must already be in panel coordinates.
        if (found->second.picture != nullptr)
            found->second.picture->drawWithin(g, e.bbox);
        else
        {
            g.setColour(col);
            g.fillPath(found->second.outline);
        }
    }
    else if (t == "knob")
        drawScale(g, e);
    else if (t == "rotary_switch")
    {
        g.setColour(paletteColour("print_white", kMissing));
        if (const auto* positions = prop(json, "positions").getArray())
            for (const auto& p : *positions)
                if (prop(p, "dot").isArray() && !prop(p, "number").isArray())
                {
                    const auto d = pointOf(prop(p, "dot"));
                    g.fillEllipse(d.x - 0.5f, d.y - 0.5f, 1.0f, 1.0f);
                }
    }
    else if (t == "dial")
        drawDialPrint(g, e);
    else if (t == "slide_switch" || t == "lever_switch")
    {
        const float corner = numOf(json, "corner_r", 0);
        g.setColour(colourAt(json, "slot_colour", juce::Colours::black));
        g.fillRoundedRectangle(e.bbox, corner);
        g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0x14));
        g.drawRoundedRectangle(e.bbox, corner, 0.25f);
    }
    else if (t == "key")
    {
        const auto cutout = prop(json, "cutout_bbox");
        // The window goes down before the round bezel, which would otherwise be hidden where the
        // two overlap.
        if (cutout.isArray())
        {
            g.setColour(paletteColour("key_window", juce::Colours::black));
            g.fillRoundedRectangle(boxOf(cutout), 1.0f);
        }
        if (prop(json, "shape").toString() == "round")
        {
            const float d = numOf(json, "d", 0);
            const juce::Rectangle<float> bezel(e.centre.x - d / 2, e.centre.y - d / 2, d, d);
            g.setColour(colourAt(json, "bezel_colour", juce::Colours::grey));
            g.fillEllipse(bezel);
            g.setColour(paletteColour("bezel_edge", juce::Colours::grey));
            g.drawEllipse(bezel, 0.25f);
        }
    }
}

void HardwareView::renderStatic(juce::Graphics& g, const Marks& marks)
{
    g.fillAll(juce::Colour(0xff111110));
    // The list is the stacking order, back to front, with one pass over the elements for each
    // type. Elements of one type keep their order in the description. A new type must be added
    // here as well as in drawStaticElement, or it is not drawn.
    for (const char* type : {"case", "region", "fill", "line", "outline_box", "label_box", "text", "symbol", "logo",
                             "knob", "rotary_switch", "dial", "slide_switch", "lever_switch", "key"})
        for (const auto& e : panel::elements())
            if (e.type == type)
                drawStaticElement(g, e, marks);
    // A faint sheen over the finished panel, from about 4 percent white at y 0 to about 6 percent
    // black at y 190. It comes last so that it tints the print and the slots along with the case.
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha((juce::uint8) 0x0a), 0, 0,
                                           juce::Colours::black.withAlpha((juce::uint8) 0x0f), 0, 190, false));
    g.fillRect(juce::Rectangle<float>(20, 4, 468, 186));
}
}
