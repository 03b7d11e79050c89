// The rear panel: its face, the MULTI OUT cables with their tags, and the info box.
#include "tr808/view/HardwareView.h"

#include "shell/PanelToolkit.h"
#include "tr808/panel/PanelTable.h"
#include "tr808/view/Fonts.h"
#include "tr808/view/PanelDescription.h"
#include "tr808/view/PanelDrawing.h"

#include <algorithm>

namespace tr808
{
namespace
{
using namespace panel;

// The MULTI OUT jacks' titles, in voice order.
constexpr auto kJackTitle = std::to_array<const char*>({
    "BASS DRUM", "SNARE DRUM", "LOW TOM / CONGA", "MID TOM / CONGA", "HI TOM / CONGA", "RIM SHOT / CLAVES",
    "HAND CLAP / MARACAS", "COW BELL", "CYMBAL", "OPEN HIHAT", "CLOSED HIHAT",
});
// The titles are picked by voice number in rearInfo, so a new voice without a title must stop the
// build.
static_assert(kJackTitle.size() == std::size_t(kVoiceCount), "a title for every voice's jack");

// Looked up once and kept. If the document has no rear panel, the value is empty and the lookups
// made on it fall back to their defaults.
const juce::var& rearPanel()
{
    static const juce::var rear = panel::document().getProperty("rear_panel", {});
    return rear;
}

const juce::var& layout()
{
    static const juce::var value = rearPanel().getProperty("layout", {});
    return value;
}

// A layout length in millimetres by its key; a missing key reads as 0, so the drawing goes on with
// that part collapsed.
float L(const char* key) { return num(layout().getProperty(key, {}), 0); }

juce::Colour named(const char* name) { return paletteColour(name, kMissing); }

void disc(juce::Graphics& g, juce::Point<float> c, float r) { g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r); }

// Paints a jack from back to front around its centre: a dark rim, the nut, then three discs of
// falling size, each covering the middle of the one before.
void drawJack(juce::Graphics& g, const juce::var& item, juce::Point<float> m, float w)
{
    const float r = w / 2;
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x8c));
    disc(g, m, r + 0.8f);
    juce::Path nut;
    // The corners are unit vectors 60 degrees apart, scaled to slightly more than the radius. The
    // nut points left and right and is flat at the top and bottom.
    const float c = 1.03f * r;
    const juce::Point<float> corners[] = {{0.5f, -0.866025f}, {1, 0}, {0.5f, 0.866025f},
                                          {-0.5f, 0.866025f}, {-1, 0}, {-0.5f, -0.866025f}};
    nut.startNewSubPath(m + corners[0] * c);
    for (int i = 1; i < 6; ++i)
        nut.lineTo(m + corners[i] * c);
    nut.closeSubPath();
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffdcdcd8), m.x - r, m.y - r, juce::Colour(0xff85857f),
                                           m.x + r, m.y + r, false));
    g.fillPath(nut.createPathWithRoundedCorners(3.0f));
    g.setColour(juce::Colour(0xff55554f));
    disc(g, m, 0.72f * r);
    g.setColour(juce::Colour(0xffcdcdc8));
    disc(g, m, 0.62f * r);
    g.setColour(juce::Colour(0xff090909));
    disc(g, m, 0.4f * r);
    // Layout heights count from the top of the face, which lies at y = 56 in the drawing; hence
    // the 56 added to them throughout.
    HardwareView::rearLegend(g, item.getProperty("below", {}).toString(), {m.x, L("below_y") + 56}, 2.7f,
                             num(item.getProperty("below_w", {}), 0));
    // The legend above is optional, so the property itself is tested and not just its text.
    if (const auto* object = item.getDynamicObject(); object != nullptr && object->hasProperty("above"))
        HardwareView::rearLegend(g, item.getProperty("above", {}).toString(), {m.x, L("above_y") + 56}, 2.7f, 0);
}

// Draws the two screws first, then the round shell over them, so the shell must come after. The
// width places the screws; the height gives the diameter of the shell.
void drawDin(juce::Graphics& g, juce::Point<float> m, float w, float h)
{
    HardwareView::rearScrew(g, m.x - 0.42f * w, m.y, 3.0f, true);
    HardwareView::rearScrew(g, m.x + 0.42f * w, m.y, 3.0f, true);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffb9b9b4), m.x - h / 2, m.y - h / 2,
                                           juce::Colour(0xff6c6c67), m.x + h / 2, m.y + h / 2, false));
    disc(g, m, h / 2);
    g.setColour(juce::Colour(0xff363634));
    disc(g, m, 0.42f * h);
    g.setColour(juce::Colour(0xff050505));
    // Unit directions from the centre with y pointing down, so (0, -1) is the top pin. They are
    // scaled to 0.27 of the height.
    const juce::Point<float> pins[] = {{-0.987688f, 0.156434f}, {-0.760406f, -0.649448f}, {0, -1},
                                       {0.760406f, -0.649448f}, {0.987688f, 0.156435f}};
    for (const auto& u : pins)
        disc(g, m + u * (0.27f * h), 0.8f);
}

void drawSyncSwitch(juce::Graphics& g, juce::Point<float> m, float w, float h)
{
    const juce::Rectangle<float> body(m.x - w / 2, m.y - h / 2, w, h);
    g.setColour(juce::Colour(0xff0a0a0a));
    g.fillRoundedRectangle(body, 0.6f);
    // The slider is the lower part of the body. With a height of 10 the inset leaves 8.4, the trim
    // takes 4.6 off the top and 3.8 remain.
    auto slider = body.reduced(0.8f);
    // A body narrower than 1.6 mm would give a negative width after the inset.
    slider.setWidth(juce::jmax(0.0f, slider.getWidth()));
    slider = slider.withTrimmedTop(juce::jmin(slider.getHeight(), 0.46f * h));
    g.setColour(juce::Colour(0xff1d1d1c));
    g.fillRect(slider);
    g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0x33));
    for (float y = slider.getY() + 0.6f; y < slider.getBottom(); y += 1.0f)
        g.fillRect(slider.getX(), y, slider.getWidth(), 0.25f);
    HardwareView::rearLegend(g, "INPUT", m + juce::Point<float>(9.2f, -3.9f), 2.4f, 0);
    HardwareView::rearLegend(g, "OUT-", m + juce::Point<float>(8.9f, 1.7f), 2.4f, 0);
    HardwareView::rearLegend(g, "PUT", m + juce::Point<float>(8.5f, 4.8f), 2.4f, 0);
}
}

// Searches in list order and returns the first item with this id, or an empty value if there is
// none. rearAt accepts the empty value and reads its coordinates as 0.
juce::var HardwareView::rearItem(const juce::String& id)
{
    if (const auto* items = rearPanel().getProperty("items", {}).getArray())
        for (const auto& item : *items)
            if (item.getProperty("id", {}).toString() == id)
                return item;
    return {};
}

// The data measures x from the opposite side, so it is mirrored across the 508 mm width. An item
// at x = 100, y = 20 lands on (408, 76).
juce::Point<float> HardwareView::rearAt(const juce::var& item)
{
    return {508 - num(item.getProperty("x", {}), 0), num(item.getProperty("y", {}), 0) + 56};
}

// Voice jacks are found by the voice's short name, so the ids in the panel data must match the
// voice table. A number outside the voices gives a master output, and one that is not HI gives LO.
juce::Point<float> HardwareView::rearJack(int jack)
{
    if (jack >= 0 && jack < kVoiceCount)
        return rearAt(rearItem(juce::String("rear_out_") + tr808::kVoiceTable[static_cast<size_t> (jack)].shortName));
    return rearAt(rearItem(jack == kMasterOutHi ? "rear_master_out_hi" : "rear_master_out_lo"));
}

void HardwareView::rearLegend(juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float capHeight,
                              float width)
{
    // A width of 0 means the text need not fit a given width: it gets a 60 mm box around the
    // centre, and the last argument below is then false.
    const float w = width > 0 ? width : 60;
    drawLegend(g, text, {centre.x - w / 2, centre.y - capHeight / 2, w, capHeight}, legendFont("bold", capHeight),
               named("print_grey"), width > 0);
}

// Draws a shaded disc with a cross slot. Its arms and line width scale with the radius, so one
// routine serves both the case screws and the smaller ones of the DIN socket.
void HardwareView::rearScrew(juce::Graphics& g, float x, float y, float radius, bool chrome)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(chrome ? 0xffc9c9c4 : 0xff3a3a38), x - radius, y - radius,
                                           juce::Colour(chrome ? 0xff5e5e59 : 0xff0d0d0c), x + radius, y + radius,
                                           false));
    g.fillEllipse(x - radius, y - radius, 2 * radius, 2 * radius);
    g.setColour(juce::Colour(chrome ? 0xff23231f : 0xff040404));
    const float half = 0.6f * radius, t = 0.24f * radius;
    g.drawLine(x - half, y, x + half, y, t);
    g.drawLine(x, y - half, x, y + half, t);
}

// Paints the part of the rear that does not depend on any state, in millimetres and from back to
// front. drawRear keeps the result in a layer, so anything that changes with the cables or the
// pointer has to be drawn there instead.
void HardwareView::renderRear(juce::Graphics& g)
{
    const float fh = L("face_h"), lh = L("lip_h"), fx = L("face_x");
    g.fillAll(juce::Colour(0xff111110));
    g.setColour(juce::Colour(0xff0a0a09));
    g.fillRoundedRectangle(52, 56 + fh + lh, 24, 12, 2);
    // The mirror image of the block above: 508 - 52 - 24 = 432.
    g.fillRoundedRectangle(432, 56 + fh + lh, 24, 12, 2);
    g.setColour(named("case_black"));
    // The lip sticks out 2 mm beyond the face at both ends.
    g.fillRect(fx - 2, 56 + fh, 508 - 2 * (fx - 2), lh);
    juce::ColourGradient face(juce::Colour(0xff3a3a38), 0, 56, juce::Colour(0xff1d1d1b), 0, 56 + fh, false);
    face.addColour(0.32, juce::Colour(0xff2b2b29));
    g.setGradientFill(face);
    g.fillRect(fx, 56.0f, 508 - 2 * fx, fh);

    g.setColour(named("cheek"));
    // One outline serves both cheeks, mirrored by X for the right one. The outer edge slants from
    // 10 mm in at the top to the very edge at the bottom.
    for (const bool right : {false, true})
    {
        const auto X = [&](float x) { return right ? 508 - x : x; };
        juce::Path cheek;
        cheek.startNewSubPath(X(10), 54.8f);
        cheek.lineTo(X(fx), 54.8f);
        cheek.lineTo(X(fx), 57 + fh);
        cheek.lineTo(X(0), 57 + fh);
        cheek.closeSubPath();
        g.fillPath(cheek);
    }
    g.setColour(named("cheek_edge"));
    g.drawLine(fx, 54.8f, fx, 57 + fh, 0.3f);
    g.drawLine(508 - fx, 54.8f, 508 - fx, 57 + fh, 0.3f);

    // These are the edges of the boxes, so n values enclose n - 1 boxes.
    std::vector<float> boxes;
    if (const auto* xs = layout().getProperty("box_x", {}).getArray())
        for (const auto& x : *xs)
            boxes.push_back(num(x, 0));
    const float top = L("box_top") + 56, rule = L("box_rule") + 56, bottom = L("box_bottom") + 56;
    // Without edges there is no front or back to read, so the whole frame is skipped.
    if (!boxes.empty())
    {
        g.setColour(named("print_grey"));
        for (const float b : boxes)
            g.fillRect(b - 0.2f, top, 0.4f, bottom - top);
        g.fillRect(boxes.front(), bottom - 0.2f, boxes.back() - boxes.front(), 0.4f);
        // Written as i + 1 < size so that the unsigned count cannot wrap below zero. The rule
        // stops 1 mm short of both edges: between 20 and 60 it runs from 21 to 59.
        for (size_t i = 0; i + 1 < boxes.size(); ++i)
            g.fillRect(boxes[i] + 1, rule - 0.2f, boxes[i + 1] - boxes[i] - 2, 0.4f);
    }
    // Each title is centred between two neighbouring edges. The loop ends when either the groups
    // or the boxes run out.
    if (const auto* groups = rearPanel().getProperty("groups", {}).getArray())
        for (size_t i = 0; i < static_cast<size_t> (groups->size()) && i + 1 < boxes.size(); ++i)
            rearLegend(g, groups->getReference((int) i).getProperty("label", {}).toString(),
                       {(boxes[i] + boxes[i + 1]) / 2, L("title_y") + 56}, 3.3f, 0);

    // A screw is a short array of x, y, radius and finish, with x mirrored as in rearAt. A missing
    // radius becomes 3.2 mm.
    if (const auto* screws = layout().getProperty("screws", {}).getArray())
        for (const auto& s : *screws)
            rearScrew(g, 508 - num(at(s, 0), 0), num(at(s, 1), 0) + 56, num(at(s, 2), 3.2f),
                      at(s, 3).toString() == "chrome");

    if (const auto* items = rearPanel().getProperty("items", {}).getArray())
        for (const auto& item : *items)
        {
            const auto m = rearAt(item);
            const float w = num(item.getProperty("w", {}), 0), h = num(item.getProperty("h", {}), 0);
            const auto id = item.getProperty("id", {}).toString();
            // The sync socket and the sync switch have their own shapes; an item with another id
            // is drawn as a jack.
            if (id == "rear_sync_din")
                drawDin(g, m, w, h);
            else if (id == "rear_sync_switch")
                drawSyncSwitch(g, m, w, h);
            else
                drawJack(g, item, m, w);
        }

    const float above = L("above_y") + 56;
    const auto hi = rearJack(kMasterOutHi), lo = rearJack(kMasterOutLo);
    // The word sits midway between the inner ends of the two bracket halves, at hi.x + 5.9 and
    // lo.x - 2. This relies on HI lying to the left of LO.
    rearLegend(g, "LEVEL", {((hi.x + 5.9f) + (lo.x - 2)) / 2, above}, 2.7f, 0);
    g.setColour(named("print_grey"));
    g.fillRect(hi.x + 2.1f, above - 1.2f, 3.8f, 0.4f);
    g.fillRect(lo.x - 2, above - 1.2f, 4.1f, 0.4f);
    // The short drops close the bracket at its outer ends: 2.1 mm right of HI, and 2.1 mm right of
    // LO counting the line's own width.
    g.fillRect(hi.x + 2.1f, above - 1.2f, 0.4f, 2.0f);
    g.fillRect(lo.x + 1.7f, above - 1.2f, 0.4f, 2.0f);
    const auto a = rearAt(rearItem("rear_pedal_start_stop")), b = rearAt(rearItem("rear_pedal_fill_in"));
    // The literal is split before the 2 because that is a hex digit and would otherwise be read as
    // part of the escape. The bytes are the UTF-8 dash.
    rearLegend(g, juce::String::fromUTF8("( DP\xe2\x80\x93" "2 )"), {(a.x + b.x) / 2, above}, 2.7f, 12.4f);
}

// Works out where each cable starts and where its tag hangs, measured from the lower edge of the
// lip. The cables come from left to right and the main output last, so it is drawn over the
// others.
std::vector<HardwareView::Cable> HardwareView::cablesOf(const std::array<bool, kVoiceCount>& plugged)
{
    const float y0 = 56 + L("face_h") + L("lip_h");
    const auto voices = cableOrder(plugged);
    std::vector<Cable> cables;
    // Far to the left, so the first cable can hang straight below its plug.
    float prev = -1.0e9f;
    for (size_t k = 0; k < voices.size(); ++k)
    {
        const auto plug = rearJack(voices[k]);
        // A tag goes below its plug or 24 mm past the one before, whichever is further right.
        // Plugs at 100, 110 and 120 give 100, 124 and 148. The limit of 482 keeps the right edge
        // of a 46 mm tag at 505, inside the 508.
        const float x = juce::jmin(juce::jmax(prev + 24, plug.x), 482.0f);
        prev = x;
        // Tags 46 mm wide would overlap at a distance of 24, so odd ones hang 13 mm lower. Tags
        // are 11 mm high, which leaves 2 mm between the rows.
        cables.push_back({voices[k], plug, {x, y0 + 46 + (k % 2 == 1 ? 13.0f : 0.0f)}});
    }
    const auto main = rearAt(rearItem("rear_master_out_hi"));
    // The main tag ends at y0 + 43, above the first row of voice tags at y0 + 46, so it cannot
    // collide with them.
    cables.push_back({kMasterOutHi, main, {main.x - 24, y0 + 32}});
    return cables;
}

// Chooses the text of the info box from the general case to the particular: no jack under the
// pointer, a master output, then a voice by its cable and its bus.
std::pair<juce::String, juce::String> HardwareView::rearInfo(const RearState& s)
{
    if (s.hover.kind != 10 || s.hover.index < 0 || s.hover.index >= kJackCount)
        return {"MULTI OUT", "Click a jack to plug a cable in: that voice leaves the main mix and plays on its own "
                             "plugin output. Click again to pull it out."};
    const int jack = s.hover.index;
    if (jack == kMasterOutHi)
        return {"MASTER OUT HI",
                "The main output: always connected. Every voice without a cable in its MULTI OUT jack plays here."};
    if (jack == kMasterOutLo)
        return {"MASTER OUT LO", "The same mix at a tenth of the level. The plugin's main output is HI."};
    // With both masters answered above, the number is a voice and may index the titles, the voice
    // table and the state arrays.
    const juce::String title = kJackTitle[static_cast<size_t> (jack)], out = tr808::kVoiceTable[static_cast<size_t> (jack)].busName;
    if (!s.plugged[static_cast<size_t> (jack)])
        return {title + ": no cable",
                "In the main mix. Click to plug a cable in: it then plays on the plugin's " + out + " output instead."};
    // A cable alone is not enough to be heard: the host must also have the output on. The last
    // text covers a cable whose output is off.
    if (s.busOn[static_cast<size_t> (jack)])
        return {title + ": cable in",
                "Plays only on the plugin's " + out + " output, out of the main mix. Click to pull the cable out."};
    return {title + ": cable in", "The host has the " + out +
                                      " output off, so this voice is silent. Turn the output on in the DAW, or pull "
                                      "the cable out."};
}

// The still panel comes from the layer, while the ring, the cables and the info box are drawn on
// each call, so plugging a cable does not invalidate the cached image.
void HardwareView::drawRear(juce::Graphics& g, Layer& layer, const RearState& s)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    layer.update(scale, renderRear);
    layer.show(g);
    {
        // The millimetre scale ends with this block; the info box after it is placed in view
        // pixels.
        juce::Graphics::ScopedSaveState state(g);
        g.addTransform(juce::AffineTransform::scale(kPixelsPerMm));
        if (s.hover.kind == 10 && s.hover.index >= 0 && s.hover.index < kJackCount)
        {
            const auto j = rearJack(s.hover.index);
            g.setColour(juce::Colour(0xffff8c1a));
            g.drawEllipse(j.x - 9.4f, j.y - 9.4f, 18.8f, 18.8f, 1.1f);
        }
        for (const auto& c : cablesOf(s.plugged))
        {
            juce::Path path;
            // The path starts slightly below the centre, and the plug discs drawn later hide that
            // end.
            path.startNewSubPath(c.plug + juce::Point<float>(0, 2));
            // The control points lie straight below the plug and straight above the tag, so the
            // cable leaves and arrives vertically and bends in between.
            path.cubicTo(c.plug.x, c.plug.y + 48, c.end.x, c.end.y - 30, c.end.x, c.end.y);
            const juce::PathStrokeType thin(3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
            g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x38));
            // Three strokes of one path give the round look: a soft shadow moved right and down,
            // the dark body, and a thin light line moved to the left.
            g.strokePath(path, thin, juce::AffineTransform::translation(1, 1.4f));
            g.setColour(juce::Colour(0xff151517));
            g.strokePath(path, juce::PathStrokeType(2.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour(juce::Colour(0xff4a4c52));
            g.strokePath(path, juce::PathStrokeType(0.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                         juce::AffineTransform::translation(-0.6f, 0));
            // From the largest to the smallest, so that they show as rings.
            for (const auto& [r, colour] : {std::pair{7.2f, 0xff8e9095u}, {5.6f, 0xffb9bbbfu}, {3.9f, 0xff161618u}})
            {
                g.setColour(juce::Colour(colour));
                disc(g, c.plug, r);
            }
            const bool main = c.jack == kMasterOutHi;
            // The master is tested first because its number is not a voice and must not reach
            // busOn or the voice table.
            const bool on = main || s.busOn[static_cast<size_t> (c.jack)];
            const auto colour = main ? juce::Colour(0xff7aa2f7) : on ? tolvo::panel::col::accent : tolvo::panel::col::status;
            const juce::String text = main ? juce::String("Main out")
                                           : juce::String(tr808::kVoiceTable[static_cast<size_t> (c.jack)].busName) + (on ? " output" : ": off in DAW");
            const juce::Rectangle<float> box(c.end.x - 23, c.end.y, 46, 11);
            g.setColour(tolvo::panel::col::bar);
            g.fillRoundedRectangle(box, 2.4f);
            g.setColour(colour);
            juce::Path outline;
            // The inset of 0.3 is half the line width, so the outer edge of the line meets the
            // edge of the filled tag.
            outline.addRoundedRectangle(c.end.x - 22.7f, c.end.y + 0.3f, 45.4f, 10.4f, 2.4f);
            if (on)
                g.strokePath(outline, juce::PathStrokeType(0.6f));
            else
            {
                juce::Path dashed;
                const float dashes[] = {1.6f, 1.0f};
                // The dashes come back as an outline to be filled, hence fillPath below and not
                // strokePath. A dashed frame marks a cable whose output is off in the host.
                juce::PathStrokeType(0.6f).createDashedStroke(dashed, outline, dashes, 2);
                g.fillPath(dashed);
            }
            g.setFont(fonts::mono(4, fonts::Weight::Regular));
            g.drawText(text, box, juce::Justification::centred, true);
        }
    }
    const auto [title, tip] = rearInfo(s);
    g.setColour(tolvo::panel::col::bar);
    g.fillRoundedRectangle(812, 490, 372, 104, 10);
    g.setColour(tolvo::panel::col::border);
    // Half a pixel in, so that the 1 px line falls on whole pixels at a scale of 1.
    g.drawRoundedRectangle(812.5f, 490.5f, 371, 103, 10, 1);
    g.setFont(fonts::mono(13, fonts::Weight::Medium));
    g.setColour(tolvo::panel::col::inkOn);
    g.drawText(title, juce::Rectangle<float>(828, 502, 340, 18), juce::Justification::centredLeft, true);
    g.setFont(fonts::mono(12, fonts::Weight::Regular));
    g.setColour(tolvo::panel::col::overlayText);
    // The text may take up to four lines, and the scale of 1 stops it from being squeezed
    // horizontally.
    g.drawFittedText(tip, 828, 528, 340, 54, juce::Justification::topLeft, 4, 1.0f);
}
}
