// The front panel's moving parts: knobs, dial, switches, keys, POWER and LEDs.
#include "tr808/view/HardwareView.h"

#include "tr808/view/PanelDescription.h"
#include "tr808/view/PanelDrawing.h"

namespace tr808
{
namespace
{
using namespace panel;

// The argument is an opacity from 0 to 255, so 0x80 is about half. The cast to juce::uint8 picks
// withAlpha's byte overload; the float overload would read it on a 0 to 1 scale.
juce::Colour white(int alpha) { return juce::Colours::white.withAlpha((juce::uint8) alpha); }
juce::Colour black(int alpha) { return juce::Colours::black.withAlpha((juce::uint8) alpha); }

// Clamps the index to the list, so with three positions an index of 7 gives the last and -1 the
// first. The static void var gives the returned reference something to point at when the list is
// absent or empty; drawSlide and drawLever test for it with isVoid. Otherwise the reference points
// into the description's own array, so don't keep it longer than that.
const juce::var& position(const juce::var& json, int index)
{
    const auto* positions = prop(json, "positions").getArray();
    static const juce::var none;
    if (positions == nullptr || positions->isEmpty())
        return none;
    return positions->getReference(juce::jlimit(0, positions->size() - 1, index));
}

// The corners must come in order round the outline, either way round. Swapping two neighbours
// would cross the edges and fill a bow tie instead of a face.
void fillQuad(juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, juce::Point<float> d)
{
    juce::Path p;
    p.startNewSubPath(a);
    p.lineTo(b);
    p.lineTo(c);
    p.lineTo(d);
    p.closeSubPath();
    g.fillPath(p);
}

// Draws a key whose sides lean in towards the front: a flat top face, a narrow band below it, then
// the front face. k is the cap where it now stands, already shifted by drawKey when the key is
// down, so the faces follow the press without offsets of their own.
void drawWedge(juce::Graphics& g, const HardwareView::Element& e, juce::Rectangle<float> k, juce::Colour col, bool down)
{
    const auto w = prop(e.json, "wedge");
    const float fi = numOf(w, "front_inset", 0.4f), sw = numOf(w, "side_w", 0.9f);
    const float tf = numOf(w, "top_face_h", 6.4f), bh = numOf(w, "band_h", 2.8f);
    const float L = k.getX(), T = k.getY(), R = k.getRight(), B = k.getBottom();
    // How far the sloping side has moved in at height y, growing evenly from 0 at the top to fi at
    // the bottom. With T = 0, B = 20 and fi = 0.4, y = 10 gives 0.2. The quads below use it so
    // that their edges stay on the body's slope.
    const auto in = [&](float y) { return (y - T) * fi / (B - T); };

    juce::Path body;
    body.startNewSubPath(L, T);
    body.lineTo(R, T);
    body.lineTo(R - fi, B);
    body.lineTo(L + fi, B);
    body.closeSubPath();
    body = body.createPathWithRoundedCorners(0.6f);

    // The faces are square-cornered, so they are clipped to the rounded body. The saved state
    // lifts the clip on return, which the caller needs for the cap print and hover veil it draws
    // next.
    juce::Graphics::ScopedSaveState clip(g);
    g.reduceClipRegion(body);
    // The darker fill covers the whole body first. What the later faces leave bare stays visible
    // as the side strips, sw wide, and as the 0.3 lip under yf.
    g.setColour(col.darker(0.22f));
    g.fillPath(body);
    g.setColour(down ? col : col.brighter(0.05f));
    g.fillRect(L, T, R - L, tf);
    // With the default sizes the band runs from 6.4 to 9.2 below the top. It also narrows by sw on
    // each side on its way down, so its lower edge meets the top edge of the front face.
    const float y0 = T + tf, y1 = y0 + bh, yf = B - 0.3f;
    g.setColour(down ? col.brighter(0.03f) : col.brighter(0.09f));
    fillQuad(g, {L + in(y0), y0}, {R - in(y0), y0}, {R - in(y1) - sw, y1}, {L + in(y1) + sw, y1});
    g.setGradientFill(juce::ColourGradient(col, 0, y1, col.brighter(0.05f), 0, yf, false));
    fillQuad(g, {L + in(y1) + sw, y1}, {R - in(y1) - sw, y1}, {R - in(yf) - sw, yf}, {L + in(yf) + sw, yf});
    g.setColour(col.brighter(0.5f).withAlpha((juce::uint8) 0x80));
    g.drawLine(L + in(y0), y0, R - in(y0), y0, 0.22f);
    g.drawLine(L + in(y1) + sw, y1, R - in(y1) - sw, y1, 0.22f);
    const auto led = prop(e.json, "led");
    const float d = numOf(w, "led_recess_d", 3.6f);
    // The recess is placed from the element's centre and not from k, so it stays still while the
    // cap moves under a press.
    const auto c = e.centre + juce::Point<float>(numOf(led, "dx", 0), numOf(led, "dy", 0));
    g.setColour(col.darker(1.4f));
    g.fillEllipse(c.x - d / 2, c.y - d / 2, d, d);
}

// Builds the cap from four sloping bevels round a flat top face centred in k. Their shades imply
// light from above: the top bevel is darkened by 0.22, the left by 0.3, the right by 0.38 and the
// bottom by 0.55. Without a "top_face" size the face falls back to the whole cap and the bevels
// shrink to nothing.
void drawBevelled(juce::Graphics& g, const HardwareView::Element& e, juce::Rectangle<float> k, juce::Colour col, bool down)
{
    const auto face = prop(e.json, "top_face");
    const float tw = num(at(face, 0), k.getWidth()), th = num(at(face, 1), k.getHeight());
    const float fx = k.getCentreX() - tw / 2, fy = k.getCentreY() - th / 2;
    const float L = k.getX(), T = k.getY(), R = k.getRight(), B = k.getBottom();
    g.setColour(col.darker(0.22f));
    fillQuad(g, {L, T}, {R, T}, {fx + tw, fy}, {fx, fy});
    g.setColour(col.darker(0.38f));
    fillQuad(g, {R, T}, {R, B}, {fx + tw, fy + th}, {fx + tw, fy});
    g.setColour(col.darker(0.55f));
    fillQuad(g, {R, B}, {L, B}, {fx, fy + th}, {fx + tw, fy + th});
    g.setColour(col.darker(0.3f));
    fillQuad(g, {L, B}, {L, T}, {fx, fy}, {fx, fy + th});
    g.setColour(down ? col.darker(0.04f) : col);
    g.fillRoundedRectangle(fx, fy, tw, th, 0.4f);
    g.setColour(col.brighter(0.35f).withAlpha((juce::uint8) 0x8C));
    g.drawRoundedRectangle(fx, fy, tw, th, 0.4f, 0.18f);
}

// The legends and lines printed on a key's cap, moved with the cap.
void drawCapPrint(juce::Graphics& g, const HardwareView::Element& key, juce::Point<float> shift)
{
    for (const auto& other : panel::elements())
    {
        // An element with no "on" property yields an empty string, which would equal the id of a
        // key that has none. The second test stops such a key from collecting every unattached
        // legend and line on the panel.
        if (prop(other.json, "on").toString() != key.id || key.id.isEmpty())
            continue;
        if (other.type == "text")
            drawLegend(g, other.label, other.bbox + shift,
                       legendFont(prop(other.json, "font").toString(), numOf(other.json, "cap_h", 2.7f)),
                       colourAt(other.json, "colour", kMissing), other.label.length() >= 2);
        else if (other.type == "line")
        {
            g.setColour(colourAt(other.json, "colour", kMissing));
            auto path = polygon(prop(other.json, "points"), false);
            // The shift is applied to a local copy of the path, so the description keeps its
            // resting coordinates and repeated presses don't add up.
            path.applyTransform(juce::AffineTransform::translation(shift));
            g.strokePath(path, juce::PathStrokeType(numOf(other.json, "stroke", 0.3f)));
        }
    }
}
}

// Shared by drawKnob, drawDial and drawRotary, which differ in where they find sizes, colours and
// angle. The angle is in radians. It paints from the back forwards: shadow, body, grip lines, cap,
// pointer, hover veil; changing that order would hide the pointer under the cap or leave it out of
// the highlight.
void HardwareView::knobBody(juce::Graphics& g, juce::Point<float> c, float knobD, float capD, juce::Colour body,
                            juce::Colour cap, juce::Colour pointer, float angle, bool hover, const juce::var& style)
{
    const float r = knobD / 2;
    g.setColour(black(0x59));
    g.fillEllipse(c.x - r + 0.5f, c.y - r + 0.8f, knobD, knobD);
    g.setGradientFill(
        juce::ColourGradient(body.brighter(0.1f), c.x - r, c.y - r, body.darker(0.4f), c.x + r, c.y + r, false));
    g.fillEllipse(c.x - r, c.y - r, knobD, knobD);
    g.setColour(white(0x12));
    // The grip is 48 lines, one each 7.5 degrees, in the outer rim from 0.86 to 0.99 of the
    // radius. A knob 11 across has them from 4.73 to about 5.45 from its centre.
    for (int i = 0; i < 48; ++i)
    {
        const auto u = unitAt(juce::degreesToRadians(i * 360.0f / 48));
        g.drawLine({c + u * (0.86f * r), c + u * (0.99f * r)}, 0.18f);
    }
    // A cap diameter of 0 means no cap. A cap under 0.6 of the knob's width gets the stronger
    // highlight: 5 on an 11 knob is brightened by 0.25, while the dial's default 32 on 40 gets
    // 0.05.
    if (capD > 0)
    {
        const float h = capD / 2;
        g.setGradientFill(juce::ColourGradient(cap.brighter(capD < 0.6f * knobD ? 0.25f : 0.05f), c.x - h, c.y - h,
                                               cap.darker(0.25f), c.x + h, c.y + h, false));
        g.fillEllipse(c.x - h, c.y - h, capD, capD);
    }
    // The style picks an entry in the document's "pointers" table that sets the pointer's length
    // and width. An empty style is replaced by n128 before the Identifier is made, since JUCE
    // doesn't allow an empty one. The fallbacks for the two radii scale with the knob, so a
    // pointer still fits when its entry lacks them.
    const auto name = style.toString().isEmpty() ? juce::String("n128") : style.toString();
    const auto p = panel::document().getProperty("pointers", {}).getProperty(juce::Identifier(name), {});
    const auto u = unitAt(angle);
    g.setColour(pointer);
    g.drawLine({c + u * numOf(p, "r_inner", 0.4f * r), c + u * numOf(p, "r_outer", 0.97f * r)}, numOf(p, "w", 0.8f));
    if (hover)
    {
        g.setColour(white(0x1F));
        g.fillEllipse(c.x - r, c.y - r, knobD, knobD);
    }
}

void HardwareView::drawKnob(juce::Graphics& g, const Element& e, float value, bool hover)
{
    const auto body = colourAt(e.json, "colour", juce::Colours::black);
    const float capD = numOf(e.json, "cap_d", 0);
    const auto pointer = capD > 0 ? juce::Colour(0xff111111) : colourAt(e.json, "pointer_colour", juce::Colours::red);
    knobBody(g, e.centre, numOf(e.json, "knob_d", 11), capD, body, colourAt(e.json, "cap_colour", body), pointer,
             juce::degreesToRadians(value * 300 - 150), hover, prop(e.json, "knob_style"));
}

// Uses the same 300 degree sweep as drawKnob, but reads the knob's properties from the nested
// "knob" object, since here the element describes the whole dial.
void HardwareView::drawDial(juce::Graphics& g, const Element& e, float value, bool hover)
{
    const auto k = prop(e.json, "knob");
    const auto body = colourAt(k, "colour", juce::Colours::black);
    knobBody(g, e.centre, numOf(k, "knob_d", 40), numOf(k, "cap_d", 32), body, body.brighter(0.04f),
             colourAt(k, "pointer_colour", juce::Colours::red), juce::degreesToRadians(value * 300 - 150), hover,
             prop(k, "knob_style"));
}

// The angle comes from the chosen entry of "positions" and not from a sweep, so the stops may be
// unevenly spaced. With no positions listed the angle falls back to 0, and the knob is still
// drawn.
void HardwareView::drawRotary(juce::Graphics& g, const Element& e, int index, bool hover)
{
    const auto body = colourAt(e.json, "colour", juce::Colours::black);
    knobBody(g, e.centre, numOf(e.json, "knob_d", 21), numOf(e.json, "cap_d", 15), body, body.brighter(0.04f),
             colourAt(e.json, "pointer_colour", juce::Colours::red),
             juce::degreesToRadians(numOf(position(e.json, index), "angle_deg", 0)), hover, prop(e.json, "knob_style"));
}

// Pressed, the button loses its shadow, darkens to 80 percent and shrinks by 0.3 on each side, so
// it looks sunk into the panel. The hover tint goes into the base colour first and so shows in
// both states. The limits at 0 keep a tiny box from getting a negative size.
void HardwareView::drawPower(juce::Graphics& g, const Element& e, bool pressed, bool hover)
{
    auto base = colourAt(e.json, "colour", juce::Colours::darkgrey);
    if (hover)
        base = base.brighter(0.15f);
    const auto& b = e.bbox;
    if (pressed)
    {
        g.setColour(juce::Colour((juce::uint8) (base.getRed() * 0.8f), (juce::uint8) (base.getGreen() * 0.8f),
                                 (juce::uint8) (base.getBlue() * 0.8f), base.getAlpha()));
        g.fillRoundedRectangle(b.getX() + 0.3f, b.getY() + 0.3f, juce::jmax(0.0f, b.getWidth() - 0.6f),
                               juce::jmax(0.0f, b.getHeight() - 0.6f), 0.6f);
    }
    else
    {
        g.setColour(black(0xB2));
        g.fillRoundedRectangle(b + juce::Point<float>(0.7f, 0.9f), 0.6f);
        g.setColour(base);
        g.fillRoundedRectangle(b, 0.6f);
    }
}

// The slider sits at the chosen position's "offset" from the element's centre, along x when the
// orientation is "horizontal" and along y for any other value. An element without positions draws
// nothing.
void HardwareView::drawSlide(juce::Graphics& g, const Element& e, int index, bool hover)
{
    const auto& p = position(e.json, index);
    if (p.isVoid())
        return;
    const float off = numOf(p, "offset", 0);
    const auto s = prop(e.json, "slider");
    const bool horizontal = prop(e.json, "orientation").toString() == "horizontal";
    const float sw = numOf(s, "w", 3), sh = numOf(s, "h", 6);
    const auto c = e.centre + (horizontal ? juce::Point<float>(off, 0) : juce::Point<float>(0, off));
    const juce::Rectangle<float> r(c.x - sw / 2, c.y - sh / 2, sw, sh);
    const auto col = colourAt(s, "colour", juce::Colours::black);
    g.setGradientFill(juce::ColourGradient(col.brighter(0.14f), r.getTopLeft(), col.darker(0.3f), r.getBottomRight(), false));
    g.fillRoundedRectangle(r, 0.6f);
    const int n = (int) numOf(s, "ridges", 6);
    g.setColour(white(0x24));
    // Each ridge sits in the middle of an equal share of the slider, across its travel: six ridges
    // on a width of 3 fall at 0.25, 0.75 and so on to 2.75. With a count of 0 the loop doesn't
    // run, so nothing is divided by it.
    for (int i = 0; i < n; ++i)
    {
        if (horizontal)
        {
            const float x = r.getX() + (i + 0.5f) / n * sw;
            g.drawLine(x, r.getY() + 0.5f, x, r.getBottom() - 0.5f, 0.2f);
        }
        else
        {
            const float y = r.getY() + (i + 0.5f) / n * sh;
            g.drawLine(r.getX() + 0.5f, y, r.getRight() - 0.5f, y, 0.2f);
        }
    }
    if (hover)
    {
        g.setColour(white(0x26));
        g.fillRoundedRectangle(r, 0.6f);
    }
}

void HardwareView::drawLever(juce::Graphics& g, const Element& e, int index, bool hover)
{
    const auto& p = position(e.json, index);
    if (p.isVoid())
        return;
    const float dx = numOf(p, "dx", 0), d = numOf(prop(e.json, "lever"), "d", 5);
    const auto c = e.centre;
    const auto k = c + juce::Point<float>(dx, 0);
    g.setColour(juce::Colour(0xff8c8c88));
    // The stem starts 0.3 of the way towards the ball, which suggests a lever leaning out of its
    // slot: with dx = 4 it runs from 1.2 to 4. With dx = 0 it has no length and the ball covers
    // it.
    g.drawLine(c.x + 0.3f * dx, c.y, k.x, k.y, 1.2f);
    const juce::Rectangle<float> ball(k.x - d / 2, k.y - d / 2, d, d);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff2f2ee), ball.getTopLeft(), juce::Colour(0xff6a6a66),
                                           ball.getBottomRight(), false));
    g.fillEllipse(ball);
    g.setColour(black(0x66));
    g.drawEllipse(ball, 0.2f);
    if (hover)
    {
        g.setColour(white(0x2E));
        g.fillEllipse(ball);
    }
}

// A round key shrinks by 6 percent about its centre when down and returns early, without shadow or
// cap print. Other shapes go through the pressed rectangle below, and any shape but "wedge" is
// drawn bevelled.
void HardwareView::drawKey(juce::Graphics& g, const Element& e, bool down, bool hover)
{
    const auto col = colourAt(e.json, "colour", juce::Colours::grey);
    const auto shape = prop(e.json, "shape").toString();
    if (shape == "round")
    {
        float r = num(prop(e.json, "cap_d"), 6) / 2;
        if (down)
            r *= 0.94f;
        const auto c = e.centre;
        g.setGradientFill(juce::ColourGradient(down ? col : col.brighter(0.3f), c.x - r, c.y - r, col.darker(0.4f),
                                               c.x + r, c.y + r, false));
        g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
        if (hover)
        {
            g.setColour(white(0x26));
            g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
        }
        return;
    }
    const auto& b = e.bbox;
    // A pressed cap moves down by 0.6 and loses 0.5 in both directions. The 0.25 shift in x keeps
    // it centred sideways, and its lower edge ends 0.1 lower than at rest.
    const auto k = down ? juce::Rectangle<float>(b.getX() + 0.25f, b.getY() + 0.6f, juce::jmax(0.0f, b.getWidth() - 0.5f),
                                                 juce::jmax(0.0f, b.getHeight() - 0.5f))
                        : b;
    g.setColour(black(0x73));
    g.fillRoundedRectangle(k + juce::Point<float>(0.4f, 0.7f), 0.8f);
    if (shape == "wedge")
        drawWedge(g, e, k, col, down);
    else
        drawBevelled(g, e, k, col, down);
    // The shift is the cap's own movement, (0.25, 0.6) when down and zero at rest, so the printing
    // stays fixed to the cap.
    drawCapPrint(g, e, k.getTopLeft() - b.getTopLeft());
    if (hover)
    {
        g.setColour(white(0x1F));
        g.fillRoundedRectangle(k, 0.8f);
    }
}

// The level is clamped to 0..1 and drives three things together: the halo's opacity, the blend
// from the unlit to the lit colour, and the brightness of the small highlight.
void HardwareView::drawLed(juce::Graphics& g, const Element& e, float level)
{
    const float d = numOf(e.json, "d", 3);
    const auto off = colourAt(e.json, "colour", juce::Colour(0xff3a1010));
    const auto lit = colourAt(e.json, "colour_lit", juce::Colours::red);
    const float l = juce::jlimit(0.0f, 1.0f, level);
    const auto c = e.centre;
    const auto alpha = [](float a) { return (juce::uint8) juce::jlimit(0, 255, juce::roundToInt(a * 255)); };
    // Below this level the halo is skipped. Above it, the halo fades to clear at 1.6 diameters
    // from the centre, so an LED 3 across glows out to 4.8 and the ellipse is 9.6 wide.
    if (l > 0.02f)
    {
        g.setGradientFill(juce::ColourGradient(lit.withAlpha(alpha(0.5f * l)), c, lit.withAlpha((juce::uint8) 0),
                                               c + juce::Point<float>(1.6f * d, 0), true));
        g.fillEllipse(c.x - 1.6f * d, c.y - 1.6f * d, 3.2f * d, 3.2f * d);
    }
    g.setColour(off.interpolatedWith(lit, l));
    g.fillEllipse(c.x - d / 2, c.y - d / 2, d, d);
    // The highlight keeps a quarter opacity when the LED is dark, so the lens still looks glossy,
    // and rises to 0.6 at full level.
    g.setColour(juce::Colours::white.withAlpha(alpha(0.35f * l + 0.25f)));
    g.fillEllipse(c.x - 0.22f * d, c.y - 0.3f * d, 0.22f * d, 0.18f * d);
}

// Numbers the keys: "step1" to "step16" give 0 to 15, then clear, start and tap follow as 16 to
// 18. Anything else gives -1, which callers must test before using it as an index. Step numbers
// have to stay within 1 to 16, because the next number is taken by clear.
int HardwareView::keyOf(const Element& e)
{
    const auto& p = e.param;
    if (p.startsWith("step"))
        return p.substring(4).getIntValue() - 1;
    if (p == "clear")
        return 16;
    if (p == "start")
        return 17;
    if (p == "tap")
        return 18;
    return -1;
}

// Slots 0 to 15 hold the step LEDs, 16 and 17 the variations, 18 and 19 the parts; an id not
// listed here reads as dark. The step number is clamped to at least 1 before the subtraction,
// since the index is unsigned and 0 - 1 would wrap. "led_step_5" reads slot 4.
float HardwareView::ledLevel(const Element& e, const std::array<float, 20>& levels)
{
    const auto& id = e.id;
    if (id.startsWith("led_step_"))
        return levels[static_cast<size_t> (juce::jlimit(1, 16, id.substring(9).getIntValue())) - 1];
    if (id == "led_variation_a")
        return levels[16];
    if (id == "led_variation_b")
        return levels[17];
    if (id == "led_part_1st")
        return levels[18];
    if (id == "led_part_2nd")
        return levels[19];
    return 0;
}
}
