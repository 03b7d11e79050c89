#include "tr808/view/PartDrawings.h"

#include "tr808/board/VoiceBoard.h"
#include "tr808/view/DrawnValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tr808
{

const juce::uint32 kBand[10] = {0xFF1B1B1B, 0xFF7A4A22, 0xFFD8352A, 0xFFEE8A22, 0xFFF0D23A,
                                0xFF3E9A42, 0xFF3159C4, 0xFF8A4FC0, 0xFF8F8F8F, 0xFFF4F4F4};

namespace
{
const double kE12[12] = {10, 12, 15, 18, 22, 27, 33, 39, 47, 56, 68, 82};

// 32-bit FNV-1a over the text's code points.
std::uint32_t fnv1a(const juce::String& text)
{
    std::uint32_t h = 2166136261u;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        h = (h ^ static_cast<std::uint32_t>(p.getAndAdvance())) * 16777619u;
    return h;
}
constexpr juce::uint32 kLeadShade = 0xFF8D9298;
constexpr juce::uint32 kLeadColour = 0xFFC9CDD2;

// Two hard shadows, down and to the right, then nothing else: the caller fills the body.
void shadows(juce::Graphics& g, const juce::Path& body, float o1, float o2)
{
    g.setColour(juce::Colour(0x47000000));
    g.fillPath(body, juce::AffineTransform::translation(o1, o1));
    g.setColour(juce::Colour(0x29000000));
    g.fillPath(body, juce::AffineTransform::translation(o2, o2));
}

void lead(juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float outer, float inner)
{
    g.setColour(juce::Colour(kLeadShade));
    g.drawLine({a, b}, outer);
    g.setColour(juce::Colour(kLeadColour));
    g.drawLine({a, b}, inner);
}
} // namespace

juce::ColourGradient across(juce::Colour c, juce::Point<float> a, juce::Point<float> b, float halfWidth)
{
    const auto d = b - a;
    const float length = std::max(d.getDistanceFromOrigin(), 0.001f);
    const juce::Point<float> normal(-d.y / length, d.x / length);
    const auto mid = (a + b) * 0.5f;
    juce::ColourGradient gradient(c.brighter(0.45f), mid - normal * halfWidth, c.darker(0.45f),
                                  mid + normal * halfWidth, false);
    gradient.addColour(0.35, c.brighter(0.12f));
    gradient.addColour(0.7, c);
    return gradient;
}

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
    if (n >= 100)
    {
        n /= 10;
        multiplier = f;
    }
    bands[0] = static_cast<int>((n / 10) % 10);
    bands[1] = static_cast<int>(n % 10);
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
        shadows(g, bead, 0.48f, 0.92f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFEEDEC0), p0 + juce::Point<float>(-0.625f, -0.75f),
                                               juce::Colour(0xFFAC9D80), p0 + juce::Point<float>(1.25f, 1.25f), true));
        g.fillPath(bead);
        g.setColour(juce::Colour(kBand[bands[0]]).withAlpha(static_cast<juce::uint8>(0xE6)));
        g.drawEllipse(p0.x - 0.9f, p0.y - 0.9f, 1.8f, 1.8f, 0.28f);
        return;
    }

    const auto u = (p1 - p0) / length;
    const auto m = (p0 + p1) * 0.5f;
    const float body = std::min(length - 1.4f, 6.3f);
    const auto e0 = m - u * (body / 2.0f);
    const auto e1 = m + u * (body / 2.0f);
    lead(g, p0, e0, 0.72f, 0.5f);
    lead(g, e1, p1, 0.72f, 0.5f);

    const auto frame = juce::AffineTransform::rotation(std::atan2(u.y, u.x)).translated(m);
    juce::Path shape;
    shape.addRoundedRectangle(-body / 2.0f, -1.2f, body, 2.4f, 1.2f);
    shape.addEllipse(-body / 2.0f, -1.32f, 1.9f, 2.64f);
    shape.addEllipse(body / 2.0f - 1.9f, -1.32f, 1.9f, 2.64f);
    shape.applyTransform(frame);
    shadows(g, shape, 0.272f, 0.504f);
    g.setGradientFill(across(juce::Colour(0xFFE9D5AE), e0, e1, 1.3f));
    g.fillPath(shape);

    const struct
    {
        float k;
        juce::uint32 colour;
    } stripes[] = {{-0.34f, kBand[bands[0]]}, {-0.21f, kBand[bands[1]]}, {-0.08f, kBand[bands[2]]}, {0.26f, kBandGold}};
    for (const auto& stripe : stripes)
    {
        juce::Path band;
        band.addRectangle(stripe.k * body, -1.15f, 0.5f, 2.3f);
        band.applyTransform(frame);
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

    if (length < 5.2f)
    {
        lead(g, p1 + (p0 - p1) * 0.2f, p0, 0.64f, 0.42f);
        juce::Path bead;
        bead.addEllipse(p1.x - 0.95f, p1.y - 0.95f, 1.9f, 1.9f);
        shadows(g, bead, 0.4f, 0.76f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFE18E79), p1 - juce::Point<float>(0.475f, 0.475f),
                                               juce::Colour(0xFF93351E), p1 + juce::Point<float>(0.95f, 0.95f), true));
        g.fillPath(bead);
        g.setColour(juce::Colour(0xFF151515));
        g.drawEllipse(p1.x - 0.7125f, p1.y - 0.7125f, 1.425f, 1.425f, 0.25f);
        return;
    }

    const auto u = (p1 - p0) / length;
    const auto m = (p0 + p1) * 0.5f;
    lead(g, p0, m - u * 1.8f, 0.64f, 0.42f);
    lead(g, m + u * 1.8f, p1, 0.64f, 0.42f);

    const auto frame = juce::AffineTransform::rotation(std::atan2(u.y, u.x)).translated(m);
    juce::Path glass;
    glass.addRoundedRectangle(-1.8f, -0.85f, 3.6f, 1.7f, 0.68f);
    glass.applyTransform(frame);
    shadows(g, glass, 0.224f, 0.408f);
    g.setGradientFill(across(juce::Colour(0xFFCF4B2A), m - u, m + u, 0.85f));
    g.fillPath(glass);

    juce::Path band;
    band.addRectangle(-1.45f, -0.85f, 0.55f, 1.7f);
    g.setColour(juce::Colour(0xFF18181A));
    g.fillPath(band, frame);

    juce::Path shine;
    shine.addRoundedRectangle(-0.9f, -0.5525f, 1.9f, 0.35f, 0.15f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x73)));
    g.fillPath(shine, frame);
}

juce::String marking(const Part& part, const juce::String& boardId)
{
    if (!part.circuit.empty())
    {
        const auto& list = VoiceBoard::parts();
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

    const int n = part.ref.retainCharacters("0123456789").getIntValue();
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
