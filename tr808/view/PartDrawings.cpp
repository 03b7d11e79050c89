/*
 * Paints the parts of a circuit board from their pad positions, which give a part its place and,
 * for most kinds, its direction and size. Bodies are mostly built about the origin with their
 * length along x, moved onto the board by a transform, and then laid down as shadows, fill and
 * details. Later strokes cover earlier ones, so the order of the calls matters. A value text picks
 * a resistor's bands and a capacitor's form, while marking() finds the type name of a chip.
 * Drawing functions return without painting when a part has too few pads.
 */
#include "tr808/view/PartDrawings.h"

#include "tr808/board/VoiceBoard.h"
#include "tr808/view/DrawnValues.h"
#include "tr808/view/Fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tr808
{

// Indexed by the digits from bandsFor, from black for 0 to white for 9; the power of ten uses the
// same table.
const juce::uint32 kBand[10] = {0xFF1B1B1B, 0xFF7A4A22, 0xFFD8352A, 0xFFEE8A22, 0xFFF0D23A,
                                0xFF3E9A42, 0xFF3159C4, 0xFF8A4FC0, 0xFF8F8F8F, 0xFFF4F4F4};

namespace
{
const double kE12[12] = {10, 12, 15, 18, 22, 27, 33, 39, 47, 56, 68, 82};

// 32-bit FNV-1a over the text's code points.
std::uint32_t fnv1a(const juce::String& text)
{
    // The unsigned product wraps modulo 2^32 by design. The same text gives the same hash on each
    // run, which keeps colours derived from it steady.
    std::uint32_t h = 2166136261u;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        h = (h ^ static_cast<std::uint32_t>(p.getAndAdvance())) * 16777619u;
    return h;
}
constexpr juce::uint32 kLeadShade = 0xFF8D9298;
constexpr juce::uint32 kLeadColour = 0xFFC9CDD2;

using Offset = juce::Point<float>;

// Two hard shadows, down and to the right, then nothing else: the caller fills the body.
void shadows(juce::Graphics& g, const juce::Path& body, Offset o1, Offset o2)
{
    g.setColour(juce::Colour(0x47000000));
    g.fillPath(body, juce::AffineTransform::translation(o1));
    g.setColour(juce::Colour(0x29000000));
    g.fillPath(body, juce::AffineTransform::translation(o2));
}

// The wide dark stroke goes first and the narrow light one over it, leaving a rim of half the
// difference: 0.72 and 0.5 leave 0.11 on either side.
void lead(juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float outer, float inner)
{
    g.setColour(juce::Colour(kLeadShade));
    g.drawLine({a, b}, outer);
    g.setColour(juce::Colour(kLeadColour));
    g.drawLine({a, b}, inner);
}
} // namespace

// Shades a round body lying along a to b: the gradient runs at right angles to that line through
// its midpoint. For a line running right the normal points down, so the bright edge is the upper
// one.
juce::ColourGradient across(juce::Colour c, juce::Point<float> a, juce::Point<float> b, float halfWidth)
{
    const auto d = b - a;
    // The floor avoids a division by zero when a and b coincide.
    const float length = std::max(d.getDistanceFromOrigin(), 0.001f);
    const juce::Point<float> normal(-d.y / length, d.x / length);
    const auto mid = (a + b) * 0.5f;
    juce::ColourGradient gradient(c.brighter(0.45f), mid - normal * halfWidth, c.darker(0.45f),
                                  mid + normal * halfWidth, false);
    gradient.addColour(0.35, c.brighter(0.12f));
    gradient.addColour(0.7, c);
    return gradient;
}

// Writes two digits and a power of ten to bands, which must hold three ints. For 4700, f is 3, n
// is 4700 / 100 = 47 and the multiplier is 2, so the bands are 4, 7, 2.
void bandsFor(const Part& part, const juce::String& text, int* bands)
{
    double v = valueOf(text);
    if (!(v >= 1.0))
    {
        const auto h = fnv1a(part.ref);
        v = kE12[h % 12] * std::pow(10.0, static_cast<double>((h / 12) % 5 + 1));
    }
    const int f = static_cast<int>(std::floor(std::log10(v)));
    auto n = static_cast<long long>(std::round(v / std::pow(10.0, f - 1)));
    int multiplier = f - 1;
    // Rounding can carry into a third digit: 9960 gives 99.6, rounded to 100, which becomes 10
    // with multiplier 3.
    if (n >= 100)
    {
        n /= 10;
        multiplier = f;
    }
    bands[0] = static_cast<int>((n / 10) % 10);
    bands[1] = static_cast<int>(n % 10);
    // Values under 10 have a multiplier of -1, which would index before the start of kBand.
    bands[2] = std::clamp(multiplier, 0, 9);
}

void drawResistor(juce::Graphics& g, const Part& part, const juce::String& text)
{
    if (part.pads.size() < 2)
        return;
    const auto p0 = part.pads[0];
    const auto p1 = part.pads[1];
    const float length = p0.getDistanceFrom(p1);
    int bands[3] = {};
    bandsFor(part, text, bands);

    // Pads this close leave no room for a lying body, so the resistor stands on pad 0 and is seen
    // from its end, with its upper lead bowing over to pad 1. The control point is a quarter of
    // the wire's span off the line, and a quadratic curve reaches half of that, so the bow is an
    // eighth of the span.
    if (length < 6.2f)
    {
        const auto q = p0 + (p1 - p0) * 0.15f;
        const auto d = p1 - q;
        const auto control = (q + p1) * 0.5f + juce::Point<float>(-d.y / 4.0f, d.x / 4.0f);
        juce::Path wire;
        wire.startNewSubPath(q);
        wire.quadraticTo(control, p1);
        g.setColour(juce::Colour(kLeadShade));
        g.strokePath(wire, juce::PathStrokeType(0.72f));
        g.setColour(juce::Colour(kLeadColour));
        g.strokePath(wire, juce::PathStrokeType(0.5f));

        juce::Path bead;
        bead.addEllipse(p0.x - 1.25f, p0.y - 1.25f, 2.5f, 2.5f);
        shadows(g, bead, {0.48f, 0.92f}, {0.95f, 1.75f});
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFEEDEC0), p0 + juce::Point<float>(-0.625f, -0.75f),
                                               juce::Colour(0xFFAC9D80), p0 + juce::Point<float>(1.25f, 1.25f), true));
        g.fillPath(bead);
        // Only the first digit's colour shows on the end of a standing body.
        g.setColour(juce::Colour(kBand[bands[0]]).withAlpha(static_cast<juce::uint8>(0xE6)));
        g.drawEllipse(p0.x - 0.9f, p0.y - 0.9f, 1.8f, 1.8f, 0.28f);
        return;
    }

    const auto u = (p1 - p0) / length;
    const auto m = (p0 + p1) * 0.5f;
    // Leaves at least 0.7 of lead at either end: a span of 6.2 gives a body of 4.8, and from 7.7
    // on it stays at 6.3.
    const float body = std::min(length - 1.4f, 6.3f);
    const auto e0 = m - u * (body / 2.0f);
    const auto e1 = m + u * (body / 2.0f);
    lead(g, p0, e0, 0.72f, 0.5f);
    lead(g, e1, p1, 0.72f, 0.5f);

    // Rotation comes first and the move second, so shapes drawn about the origin turn in place and
    // land on the midpoint, with negative x towards pad 0.
    const auto frame = juce::AffineTransform::rotation(std::atan2(u.y, u.x)).translated(m);
    juce::Path shape;
    shape.addRoundedRectangle(-body / 2.0f, -1.2f, body, 2.4f, 1.2f);
    shape.addEllipse(-body / 2.0f, -1.32f, 1.9f, 2.64f);
    shape.addEllipse(body / 2.0f - 1.9f, -1.32f, 1.9f, 2.64f);
    shape.applyTransform(frame);
    shadows(g, shape, {0.272f, 0.504f}, {0.534f, 0.944f});
    g.setGradientFill(across(juce::Colour(0xFFE9D5AE), e0, e1, 1.3f));
    g.fillPath(shape);

    const struct
    {
        // Left edge of the stripe, measured from the middle as a fraction of the body. On a body
        // of 6.3 the first stripe starts at -2.14 and the gold one at 1.64; the wider gap before
        // gold shows which end to read from.
        float k;
        juce::uint32 colour;
    } stripes[] = {{-0.34f, kBand[bands[0]]}, {-0.21f, kBand[bands[1]]}, {-0.08f, kBand[bands[2]]}, {0.26f, kBandGold}};
    for (const auto& stripe : stripes)
    {
        juce::Path band;
        band.addRectangle(stripe.k * body, -1.15f, 0.5f, 2.3f);
        band.applyTransform(frame);
        // The gradient is set out in board coordinates, so the stripe has to be moved there before
        // it is filled.
        g.setGradientFill(across(juce::Colour(stripe.colour), e0, e1, 1.2f));
        g.fillPath(band);
    }
}

void drawDiode(juce::Graphics& g, const Part& part)
{
    if (part.pads.size() < 2)
        return;
    const auto p0 = part.pads[0];
    const auto p1 = part.pads[1];
    const float length = p0.getDistanceFrom(p1);

    // A short span stands the diode on pad 1, the opposite pad to a standing resistor, with the
    // lead running to pad 0. The dark ring is the band seen from the end.
    if (length < 5.2f)
    {
        lead(g, p1 + (p0 - p1) * 0.2f, p0, 0.64f, 0.42f);
        juce::Path bead;
        bead.addEllipse(p1.x - 0.95f, p1.y - 0.95f, 1.9f, 1.9f);
        shadows(g, bead, {0.4f, 0.76f}, {0.79f, 1.44f});
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFE18E79), p1 - juce::Point<float>(0.475f, 0.475f),
                                               juce::Colour(0xFF93351E), p1 + juce::Point<float>(0.95f, 0.95f), true));
        g.fillPath(bead);
        g.setColour(juce::Colour(0xFF151515));
        g.drawEllipse(p1.x - 0.7125f, p1.y - 0.7125f, 1.425f, 1.425f, 0.25f);
        return;
    }

    const auto u = (p1 - p0) / length;
    const auto m = (p0 + p1) * 0.5f;
    // The glass has a fixed length of 3.6, so the leads stop 1.8 from the middle; the shortest
    // span that gets here, 5.2, still shows 0.8 of lead at either end.
    lead(g, p0, m - u * 1.8f, 0.64f, 0.42f);
    lead(g, m + u * 1.8f, p1, 0.64f, 0.42f);

    const auto frame = juce::AffineTransform::rotation(std::atan2(u.y, u.x)).translated(m);
    juce::Path glass;
    glass.addRoundedRectangle(-1.8f, -0.85f, 3.6f, 1.7f, 0.68f);
    glass.applyTransform(frame);
    shadows(g, glass, {0.224f, 0.408f}, {0.438f, 0.758f});
    g.setGradientFill(across(juce::Colour(0xFFCF4B2A), m - u, m + u, 0.85f));
    g.fillPath(glass);

    juce::Path band;
    // Negative x is pad 0's side, so the band marks the end that faces pad 0.
    band.addRectangle(-1.45f, -0.85f, 0.55f, 1.7f);
    g.setColour(juce::Colour(0xFF18181A));
    g.fillPath(band, frame);

    juce::Path shine;
    shine.addRoundedRectangle(-0.9f, -0.5525f, 1.9f, 0.35f, 0.15f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x73)));
    g.fillPath(shine, frame);
}

// The circuit's own part value decides first, and the reference number is used only when that
// names none of the three known kinds. Parts that match neither way get an empty text.
juce::String marking(const Part& part, const juce::String& boardId)
{
    if (!part.circuit.empty())
    {
        const auto& list = VoiceBoard::parts();
        // Only the first circuit entry is looked at. An index outside the list is passed over and
        // the reference decides instead.
        const int index = part.circuit.front();
        if (index >= 0 && static_cast<std::size_t>(index) < list.size())
        {
            const auto& value = list[static_cast<std::size_t>(index)].value;
            if (value == "OTA")
                return "BA662A";
            if (value == "op-amp")
                return "uPC4558C";
            if (value == "comparator")
                return "AN6912";
        }
    }
    if (!part.ref.startsWith("IC"))
        return {};

    // Gathers all digits of the reference, so "IC12" gives 12; without digits it is 0, which takes
    // the default name.
    const int n = part.ref.retainCharacters("0123456789").getIntValue();
    // The voicing board counts its chips separately: IC5 is a uPC4558C there but an MC14051BCP on
    // other boards.
    if (boardId == "voicing")
        return n == 1 ? "HD14584BP" : "uPC4558C";
    switch (n)
    {
        case 1: return "HD14584BP";
        case 2: return "TC4013BP";
        case 3: return "TC4001BP";
        case 4: return "uPD650C-085";
        case 5: return "MC14051BCP";
        case 6: return "TC4011BP";
        case 7:
        case 8:
        case 9:
        case 10: return "uPD444C";
        case 11: return "AN6912";
        case 22: return "BA662A";
        case 23: return "AN6912";
        default: return "uPC4558C";
    }
}

} // namespace tr808

namespace tr808
{
namespace
{
// The mean of the pads, or the origin for a part without pads, where the division would fail.
juce::Point<float> centroid(const Part& part)
{
    juce::Point<float> c;
    for (const auto& p : part.pads)
        c += p;
    return part.pads.empty() ? c : c / static_cast<float>(part.pads.size());
}

// The pads' principal axes: the angle of their long axis, the centre of their box in that frame and its size.
struct Frame
{
    float angle = 0;
    juce::Point<float> centre;
    float lengthU = 0, lengthV = 0;
    // Maps the local frame to the board: x runs along the long axis and the local origin lands on
    // the centre of the pads' box.
    juce::AffineTransform place() const { return juce::AffineTransform::rotation(angle).translated(centre); }
};

// Finds the direction in which the pads spread most from the sums of their squared and mixed
// distances to the mean, then measures their extent along that axis and across it. Pad order has
// no part in the angle, so callers that need to know which end is which must test a pad.
Frame principal(const Part& part)
{
    const auto c = centroid(part);
    float sxy = 0, sxx = 0, syy = 0;
    for (const auto& p : part.pads)
    {
        const auto d = p - c;
        sxy += d.x * d.y;
        sxx += d.x * d.x;
        syy += d.y * d.y;
    }
    Frame f;
    // Half of atan2 stays within a quarter turn either way. A level row has no mixed or vertical
    // sum and gives 0; an upright row makes the second argument negative and gives a quarter turn.
    f.angle = 0.5f * std::atan2(2.0f * sxy, sxx - syy);
    const float cs = std::cos(f.angle), sn = std::sin(f.angle);
    float s0 = 0, s1 = 0, t0 = 0, t1 = 0;
    bool first = true;
    for (const auto& p : part.pads)
    {
        const auto d = p - c;
        const float s = d.x * cs + d.y * sn;
        const float t = -d.x * sn + d.y * cs;
        s0 = first ? s : std::min(s0, s);
        s1 = first ? s : std::max(s1, s);
        t0 = first ? t : std::min(t0, t);
        t1 = first ? t : std::max(t1, t);
        first = false;
    }
    f.lengthU = s1 - s0;
    f.lengthV = t1 - t0;
    // The middle of the box can differ from the mean: pads at 0, 1 and 5 average 2, reach from -2
    // to 3 about it, and so have their middle 0.5 further on. The next line turns that shift back
    // into board directions.
    const float ms = (s0 + s1) / 2, mt = (t0 + t1) / 2;
    f.centre = c + juce::Point<float>(ms * cs - mt * sn, ms * sn + mt * cs);
    return f;
}

// Uses the upright bounds of the finished path, so the first colour stays at the top left however
// the body is turned.
juce::ColourGradient overBounds(const juce::Path& path, juce::uint32 from, juce::uint32 to)
{
    const auto b = path.getBounds();
    return juce::ColourGradient(juce::Colour(from), b.getTopLeft(), juce::Colour(to), b.getBottomRight(), false);
}

void outline(juce::Graphics& g, const juce::Path& path, float width, juce::uint32 colour)
{
    g.setColour(juce::Colour(colour));
    g.strokePath(path, juce::PathStrokeType(width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace

// The value picks the form: a round can from 1e-6 up, a small bead below 1e-9, and a film body for
// the rest, including values that could not be placed.
void drawCapacitor(juce::Graphics& g, const Part& part, const juce::String& text)
{
    if (part.pads.empty())
        return;
    const auto a = part.pads[0];
    // A part with a single pad is drawn as if its second lay 2.5 to the right.
    const auto b = part.pads.size() > 1 ? part.pads[1] : a + juce::Point<float>(2.5f, 0.0f);
    // The floor keeps the division defined when both pads coincide; u is then zero and the frame
    // is not turned.
    const float length = std::max(a.getDistanceFrom(b), 2.0f);
    const auto u = (b - a) / length;
    const auto m = (a + b) * 0.5f;
    const auto frame = juce::AffineTransform::rotation(std::atan2(u.y, u.x)).translated(m);
    const double v = valueOf(text);

    // Without a text, a negative value falls back on the pad spacing: under 3.6 it is taken for a
    // can, otherwise for film.
    if (v >= 1e-6 || (v < 0 && text.isEmpty() && length < 3.6f))
    {
        // The radius grows in steps: 10e-6 gives 2.5, 47e-6 gives 3.15 and 220e-6 gives 4.
        const float r = v >= 1e-3 ? 6.25f : v >= 470e-6 ? 5.0f : v >= 100e-6 ? 4.0f : v >= 33e-6 ? 3.15f : 2.5f;
        juce::Path can;
        can.addEllipse(m.x - r, m.y - r, 2 * r, 2 * r);
        shadows(g, can, {0.56f, 1.08f}, {1.11f, 2.06f});
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF67686C), m - juce::Point<float>(r, r),
                                               juce::Colour(0xFF15171A), m + juce::Point<float>(r, r), false));
        g.fillPath(can);

        // Arc angles run clockwise from twelve o'clock, hence the swapped arguments: u = (1, 0)
        // gives a quarter turn, three o'clock. The stripe is thus centred on the side facing pad
        // 1.
        const float towards = std::atan2(u.x, -u.y);
        juce::Path stripe;
        stripe.addCentredArc(m.x, m.y, 0.93f * r, 0.93f * r, 0.0f, towards - 0.55f, towards + 0.55f, true);
        outline(g, stripe, 0.12f * r, 0xD9B9C0C9);

        const float t = 0.8f * r;
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFE3E6EA), m - juce::Point<float>(0.6f * t, 0.6f * t),
                                               juce::Colour(0xFF8F959D), m + juce::Point<float>(t, t), true));
        g.fillEllipse(m.x - t, m.y - t, 2 * t, 2 * t);

        const float h = 0.5f * t;
        const float vent = std::max(0.08f * t, 0.12f);
        g.setColour(juce::Colour(0xFF6F757D));
        g.drawLine(m.x, m.y - h, m.x, m.y + h, vent);
        g.drawLine(m.x, m.y, m.x + 0.85f * h, m.y - 0.6f * h, vent);
        g.drawLine(m.x, m.y, m.x + 0.85f * h, m.y + 0.6f * h, vent);
        return;
    }

    // The test for more than 0 keeps zero and negative values from passing as very small ones.
    if (v > 0 && v < 1e-9)
    {
        juce::Path bead;
        bead.addRoundedRectangle(-2.0f, -1.0f, 4.0f, 2.0f, 0.9f);
        bead.applyTransform(frame);
        shadows(g, bead, {0.272f, 0.504f}, {0.534f, 0.944f});
        const juce::Point<float> n(-u.y, u.x);
        juce::ColourGradient glaze(juce::Colour(0xFFD9AE79), m - n, juce::Colour(0xFF8A5F2A), m + n, false);
        glaze.addColour(0.35, juce::Colour(0xFFCE9652));
        glaze.addColour(0.7, juce::Colour(0xFFC98A3E));
        g.setGradientFill(glaze);
        g.fillPath(bead);
        return;
    }

    // Reaches 0.8 past either pad within limits: a span of 2.5 gives 4.1, raised to 4.5; 5 gives
    // 6.6; from 5.8 on it stays at 7.4.
    const float w = length + 1.6f < 4.5f ? 4.5f : std::min(length + 1.6f, 7.4f);
    juce::Path film;
    film.addRoundedRectangle(-w / 2, -1.6f, w, 3.2f, 1.52f);
    film.applyTransform(frame);
    shadows(g, film, {0.336f, 0.632f}, {0.662f, 1.192f});
    g.setGradientFill(across(juce::Colour(0xFF2B8152), m - u, m + u, 1.6f));
    g.fillPath(film);
    juce::Path shine;
    shine.addRoundedRectangle(1.1f - w / 2, -1.12f, w - 2.8f, 0.5f, 0.25f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x52)));
    g.fillPath(shine, frame);
}

void drawTransistor(juce::Graphics& g, const Part& part)
{
    if (part.pads.empty())
        return;
    const auto c = centroid(part);
    // The flat side runs parallel to the line from the first pad to the last; a single pad leaves
    // the body unturned.
    const auto d = part.pads.size() >= 2 ? part.pads.back() - part.pads.front() : juce::Point<float>(1.0f, 0.0f);
    const auto frame = juce::AffineTransform::rotation(std::atan2(d.y, d.x)).translated(c);

    juce::Path body;
    body.startNewSubPath(-2.35f, 0.55f);
    body.lineTo(2.35f, 0.55f);
    // Traces the round back from (2.35, 0.55) through (0, 3.65) towards (-2.35, 0.55). The steps
    // of 0.05 stop just short of the end, which the next lineTo closes.
    for (float a = juce::MathConstants<float>::halfPi; a < 1.5f * juce::MathConstants<float>::pi; a += 0.05f)
        body.lineTo(2.35f * std::sin(a), 0.55f - 3.1f * std::cos(a));
    body.lineTo(-2.35f, 0.55f);
    body.closeSubPath();
    body.applyTransform(frame);
    shadows(g, body, {0.432f, 0.824f}, {0.854f, 1.564f});
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF4A4C52), c - juce::Point<float>(2.35f, 2.35f),
                                           juce::Colour(0xFF141518), c + juce::Point<float>(2.35f, 2.35f), false));
    g.fillPath(body);

    juce::Path face;
    // Lies just outside the flat edge, on the side away from the round back, and reads as the
    // front face seen at a slant.
    face.addRectangle(-2.162f, 0.1f, 4.324f, 0.45f);
    g.setColour(juce::Colour(0xFF5D6067));
    g.fillPath(face, frame);
}

// The text is printed on the body; empty text leaves it bare. Pads in one narrow row give an
// upright package without visible legs or notch, which also throws longer shadows through its
// greater depth.
void drawIc(juce::Graphics& g, const Part& part, const juce::String& text)
{
    if (part.pads.size() < 3)
        return;
    const auto f = principal(part);
    const float cs = std::cos(f.angle), sn = std::sin(f.angle);
    const float h = f.lengthU + 2.4f;
    const bool singleRow = f.lengthV < 3.0f;
    // Wide bodies stay inside their pad rows so that the legs show: rows 7.6 apart give a body of
    // 6.2, rows 15.2 apart one of 13.4.
    const float w = singleRow ? 3.0f : (f.lengthV > 14.0f ? f.lengthV - 1.8f : std::max(f.lengthV - 1.4f, 5.0f));
    const float corner = singleRow ? 0.25f : 0.35f;
    const float depth = singleRow ? 3.0f : 1.8f;

    const auto localS = [&](juce::Point<float> p) { return (p.x - f.centre.x) * cs + (p.y - f.centre.y) * sn; };
    if (!singleRow)
        for (const auto& p : part.pads)
        {
            const float s = localS(p);
            const float t = -(p.x - f.centre.x) * sn + (p.y - f.centre.y) * cs;
            // The sign of t tells which row the pad is in, and its leg runs straight out from that
            // edge. The legs go down before the body, whose shadow then falls on them.
            const float sigma = t > 0 ? 0.5f : -0.5f;
            const auto edge = f.centre + juce::Point<float>(s * cs, s * sn) + juce::Point<float>(-sn, cs) * (sigma * w);
            lead(g, edge, p, 0.67f, 0.45f);
        }

    juce::Path body;
    body.addRoundedRectangle(-h / 2, -w / 2, h, w, corner);
    body.applyTransform(f.place());
    shadows(g, body, {0.16f * depth + 0.08f, 0.32f * depth + 0.12f}, {0.32f * depth + 0.15f, 0.62f * depth + 0.2f});
    g.setGradientFill(overBounds(body, 0xFF35373C, 0xFF17181B));
    g.fillPath(body);
    outline(g, body, 0.18f, 0x22FFFFFF);

    if (!singleRow)
    {
        float e = -h / 2;
        // The axis may point either way along the chip, so the notch moves to the far end when the
        // first pad lies in that half.
        if (part.pin1 && localS(part.pads[0]) >= 0)
            e = h / 2;
        const auto notch = f.centre + juce::Point<float>(e * cs, e * sn);
        g.setColour(juce::Colour(0xFF0D0E10));
        g.fillEllipse(notch.x - 0.8f, notch.y - 0.8f, 1.6f, 1.6f);
    }

    if (text.isEmpty())
        return;
    auto printed = text;
    // Swaps the leading u for a micro sign, so "uPC4558C" prints with the proper letter.
    if (printed.startsWith("uP"))
        printed = juce::String::charToString(static_cast<juce::juce_wchar>(0x00B5)) + printed.substring(1);
    auto font = fonts::sans(std::min(0.42f * w, 1.9f), false);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, printed, 0.0f, 0.0f);
    const float width = glyphs.getBoundingBox(0, -1, true).getWidth();
    // Squeezes print that would leave less than 1 free at either end: with h at 10, a width of 10
    // is scaled to 0.8.
    if (width > h - 2.0f && width > 0)
        font.setHorizontalScale((h - 2.0f) / width);
    // Restores the transform when the function ends; without it, later parts would be drawn in
    // this chip's frame. The angle stays within a quarter turn, so the print is not upside down on
    // the board.
    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(f.place());
    g.setFont(font);
    g.setColour(juce::Colour(0xFFB9BCC1));
    g.drawText(printed, juce::Rectangle<float>(-h / 2, -1.3f, h, 2.6f), juce::Justification::centred, false);
}

// The housing covers the pads, reaching 1.25 past them at the ends, so the pins are dotted on
// after it. A single row has almost no width and gets the minimum of 5.
void drawConnector(juce::Graphics& g, const Part& part)
{
    if (part.pads.size() < 2)
        return;
    const auto f = principal(part);
    const float h = f.lengthU + 2.5f;
    const float w = std::max(f.lengthV + 4.0f, 5.0f);
    juce::Path body;
    body.addRoundedRectangle(-h / 2, -w / 2, h, w, 0.4f);
    body.applyTransform(f.place());
    shadows(g, body, {0.48f, 0.92f}, {0.95f, 1.75f});
    g.setGradientFill(overBounds(body, 0xFFF2EDE0, 0xFFB7AD97));
    g.fillPath(body);
    g.setColour(juce::Colour(0xFF8D8473));
    for (const auto& p : part.pads)
        g.fillEllipse(p.x - 0.45f, p.y - 0.45f, 0.9f, 0.9f);
}

// The body does not turn with the pads: it is a fixed 9.8 by 15 and lies from 2.9 to 17.9 above
// their centre, with the leads rising towards it.
void drawPot(juce::Graphics& g, const Part& part)
{
    if (part.pads.empty())
        return;
    const auto c = centroid(part);
    for (const auto& p : part.pads)
        lead(g, {p.x, p.y - 2.2f}, p, 0.77f, 0.55f);
    juce::Path body;
    body.addRoundedRectangle(c.x - 4.9f, c.y - 17.9f, 9.8f, 15.0f, 0.8f);
    shadows(g, body, {0.56f, 1.08f}, {1.11f, 2.06f});
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF3C3E43), {c.x - 4.9f, c.y - 17.9f},
                                           juce::Colour(0xFF1D1E21), {c.x + 4.9f, c.y - 2.9f}, false));
    g.fillPath(body);
}

// The number and spread of the pads pick the form: round, a small upright key, or a housing turned
// along the pads.
void drawSwitch(juce::Graphics& g, const Part& part)
{
    if (part.pads.empty())
        return;
    const auto f = principal(part);
    const auto n = part.pads.size();
    juce::Path body;
    // Twelve or more pads in a nearly square field make a round body: 30 by 24 differs by 6, under
    // the limit of 9. This test must come before the general housing, which would take such parts
    // too.
    if (n >= 12 && std::abs(f.lengthU - f.lengthV) < 0.3f * f.lengthU)
    {
        const float r = std::max(f.lengthU, f.lengthV) / 2 + 1.6f;
        body.addEllipse(f.centre.x - r, f.centre.y - r, 2 * r, 2 * r);
    }
    else if (n <= 4)
    {
        const float w = std::max(f.lengthU + 3.0f, 7.0f), h = std::max(f.lengthV + 3.0f, 7.0f);
        body.addRoundedRectangle(f.centre.x - w / 2, f.centre.y - h / 2, w, h, 0.8f);
    }
    else
    {
        const float w = f.lengthU + 2.4f, h = f.lengthV + 2.4f;
        body.addRoundedRectangle(-w / 2, -h / 2, w, h, 0.6f);
        body.applyTransform(f.place());
    }
    shadows(g, body, {0.4f, 0.76f}, {0.79f, 1.44f});
    g.setGradientFill(overBounds(body, 0xFF34363B, 0xFF1A1B1E));
    g.fillPath(body);
    outline(g, body, 0.2f, 0x18FFFFFF);
}

// One pad gives a dot; otherwise a wire joins the first two pads and further ones are ignored.
void drawJumper(juce::Graphics& g, const Part& part)
{
    if (part.pads.empty())
        return;
    const juce::Colour wire(0xFFB8BCC0);
    if (part.pads.size() == 1)
    {
        const auto p = part.pads[0];
        g.setColour(wire);
        g.fillEllipse(p.x - 0.7f, p.y - 0.7f, 1.4f, 1.4f);
        return;
    }
    const auto p0 = part.pads[0], p1 = part.pads[1];
    const float length = p0.getDistanceFrom(p1);
    // Starts the dark underlay 0.1 beyond the first pad; the test avoids dividing by zero when
    // both pads coincide.
    const auto start = length > 0 ? p0 - (p1 - p0) * (0.1f / length) : p0;
    g.setColour(juce::Colour(0x40000000));
    g.drawLine({start, p1}, 0.95f);
    g.setColour(wire);
    g.drawLine({p0, p1}, 0.6f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x59)));
    const juce::Point<float> lift(-0.1f, -0.1f);
    g.drawLine({p0 + lift, p1 + lift}, 0.2f);
}

void drawTestPoint(juce::Graphics& g, const Part& part)
{
    if (part.pads.empty())
        return;
    const auto p = part.pads[0];
    juce::Path ring;
    ring.addEllipse(p.x - 0.9f, p.y - 0.9f, 1.8f, 1.8f);
    // The shadows fill the whole disc, but only the ring is stroked over them, so the middle stays
    // open and shaded.
    shadows(g, ring, {0.4f, 0.76f}, {0.79f, 1.44f});
    outline(g, ring, 0.45f, 0xFFD9DDE2);
}

void drawIft(juce::Graphics& g, const Part& part)
{
    if (part.pads.empty())
        return;
    const auto c = centroid(part);
    juce::Path can;
    can.addRoundedRectangle(c.x - 5.0f, c.y - 5.0f, 10.0f, 10.0f, 0.8f);
    shadows(g, can, {0.72f, 1.4f}, {1.43f, 2.68f});
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFD5D9DE), c - juce::Point<float>(5.0f, 5.0f),
                                           juce::Colour(0xFF8C9198), c + juce::Point<float>(5.0f, 5.0f), false));
    g.fillPath(can);
    // The yellow disc is smaller than the dark one beneath it, which leaves a rim of 0.5; the slot
    // goes on last and stays level.
    g.setColour(juce::Colour(0xFF2A2B2E));
    g.fillEllipse(c.x - 2.4f, c.y - 2.4f, 4.8f, 4.8f);
    g.setColour(juce::Colour(0xFFE8C42A));
    g.fillEllipse(c.x - 1.9f, c.y - 1.9f, 3.8f, 3.8f);
    g.setColour(juce::Colour(0xFF6D5A10));
    g.drawLine(c.x - 1.3f, c.y, c.x + 1.3f, c.y, 0.35f);
}

} // namespace tr808
