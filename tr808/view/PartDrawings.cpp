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
