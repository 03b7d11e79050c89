// Resistor colour codes and the types printed on integrated circuits.

#include "tr808/board/VoiceBoard.h"
#include "tr808/view/PartDrawings.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
// The order carries the meaning: black is 0 and white is 9, so each enumerator equals the digit
// its band stands for and compares directly with the ints from bandsFor. Reordering them would
// silently change every expected triple below.
enum Colour
{
    black,
    brown,
    red,
    orange,
    yellow,
    green,
    blue,
    violet,
    grey,
    white
};

// An empty circuit leaves marking() only the designator and board to go by; the indices, when
// given, refer to VoiceBoard::parts().
tr808::Part part(const char* ref, std::vector<int> circuit = {})
{
    tr808::Part p;
    p.ref = ref;
    p.circuit = std::move(circuit);
    p.pads = {{0.0f, 0.0f}, {10.0f, 0.0f}};
    return p;
}

TEST(ResistorBands, ValuesGiveTwoDigitsAndAMultiplier)
{
    const struct
    {
        const char* ref;
        const char* text;
        // Two digits, then a power of ten: "4.7k" is 4700 = 47 x 10^2, giving 4, 7, 2, or yellow,
        // violet, red.
        std::array<int, 3> bands;
    } cases[] = {
        {"R5", "4.7k", {yellow, violet, red}},
        {"R5", "1M", {brown, black, green}},
        {"R5", "560", {green, blue, brown}},
        {"R5", "100k", {brown, black, yellow}},
        {"R5", "10k(B)", {brown, black, orange}},
        {"R5", "99.6", {brown, black, brown}}, // rounding carries to 100
        {"R5", "8.2", {grey, red, black}},     // no gold multiplier below 10 ohms
        {"R5", "1", {brown, black, black}},
        // Without a value the designator's hash picks an E12 value.
        {"R1", "", {red, red, yellow}},
        {"R49", "", {blue, grey, yellow}},
        {"R1", "op-amp", {red, red, yellow}},
        {"R1", "0.5", {red, red, yellow}}, // below one ohm counts as no value
    };
    for (const auto& c : cases)
    {
        // No colour is -1, so a band that bandsFor leaves unwritten fails the comparison instead
        // of passing as black.
        std::array<int, 3> bands{-1, -1, -1};
        tr808::bandsFor(part(c.ref), c.text, bands.data());
        EXPECT_EQ(bands, c.bands) << c.ref << " " << c.text;
    }
}

TEST(ResistorBands, EveryDesignatorGetsAValueFrom100OhmsTo8Point2Megohms)
{
    for (int i = 1; i < 400; ++i)
    {
        std::array<int, 3> bands{};
        tr808::Part p = part("");
        p.ref = "R" + juce::String(i);
        tr808::bandsFor(p, "", bands.data());
        // The bounds follow from the value range: 100 ohms is 10 x 10^1 and 8.2 megohms is 82 x
        // 10^5, so the first digit is never 0 and the multiplier stays within 1 to 5.
        EXPECT_GE(bands[0], 1) << i;
        EXPECT_GE(bands[2], 1) << i;
        EXPECT_LE(bands[2], 5) << i;
    }
}

// Gives the index of the first exact match, or -1 when no listed part has that value.
int firstListedWithValue(const std::string& value)
{
    const auto& list = tr808::VoiceBoard::parts();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].value == value)
            return static_cast<int>(i);
    return -1;
}

TEST(IcMarking, ByLinkedCircuitPartThenByBoardAndNumber)
{
    const int ota = firstListedWithValue("OTA");
    const int opAmp = firstListedWithValue("op-amp");
    const int comparator = firstListedWithValue("comparator");
    // Stops here if a lookup failed, since a link of -1 would make the linked cases below test the
    // fallback by number instead.
    ASSERT_GE(ota, 0);
    ASSERT_GE(opAmp, 0);
    ASSERT_GE(comparator, 0);

    // The same number can mean different types: IC4 is uPD650C-085 on the main board but uPC4558C
    // on the voicing board. A recognised link overrides both, so IC4 linked to a comparator reads
    // AN6912. Designators that are not ICs give an empty marking.
    const struct
    {
        tr808::Part part;
        const char* board;
        const char* marking;
    } cases[] = {
        {part("IC4"), "main", "uPD650C-085"},
        {part("IC1"), "main", "HD14584BP"},
        {part("IC2"), "main", "TC4013BP"},
        {part("IC3"), "main", "TC4001BP"},
        {part("IC5"), "main", "MC14051BCP"},
        {part("IC6"), "main", "TC4011BP"},
        {part("IC7"), "main", "uPD444C"},
        {part("IC10"), "main", "uPD444C"},
        {part("IC11"), "main", "AN6912"},
        {part("IC22"), "main", "BA662A"},
        {part("IC23"), "main", "AN6912"},
        {part("IC30"), "main", "uPC4558C"},
        {part("IC1"), "voicing", "HD14584BP"},
        {part("IC4"), "voicing", "uPC4558C"},
        {part("IC30", {ota}), "main", "BA662A"},
        {part("IC1", {opAmp}), "voicing", "uPC4558C"},
        {part("IC4", {comparator}), "main", "AN6912"},
        {part("R7"), "main", ""},
        {part("Q3"), "main", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr808::marking(c.part, c.board), juce::String(c.marking)) << c.part.ref << " on " << c.board;
}

TEST(IcMarking, AnUnrecognisedLinkFallsBackToTheNumber)
{
    // A resistor is a valid list entry but says nothing about an IC type, so the number must still
    // decide.
    const int resistor = firstListedWithValue("100k");
    ASSERT_GE(resistor, 0);
    EXPECT_EQ(tr808::marking(part("IC4", {resistor}), "main"), "uPD650C-085");
    // An index outside the list must be tolerated and treated like no link.
    EXPECT_EQ(tr808::marking(part("IC4", {-1}), "main"), "uPD650C-085");
}

} // namespace

namespace
{
TEST(CylinderShading, RunsAcrossTheAxisFromLightToDark)
{
    const juce::Colour body(0xFFE9D5AE);
    const struct
    {
        // The gradient runs through the midpoint of a and b, one radius to each side, from mid +
        // r(dy, -dx) to mid - r(dy, -dx) for the unit direction (dx, dy). For (2, 2) to (2, 8) the
        // middle is (2, 5), so x goes from 3.3 to 0.7.
        juce::Point<float> a, b, from, to;
    } cases[] = {
        {{0, 0}, {10, 0}, {5, -1.3f}, {5, 1.3f}},   // along x: across runs along y
        {{2, 2}, {2, 8}, {3.3f, 5}, {0.7f, 5}},     // along y: across runs along -x
        {{4, 4}, {4, 4}, {4, 4}, {4, 4}},           // coincident ends: no direction, no crash
    };
    for (const auto& c : cases)
    {
        const auto g = tr808::across(body, c.a, c.b, 1.3f);
        EXPECT_NEAR(g.point1.x, c.from.x, 1e-4f);
        EXPECT_NEAR(g.point1.y, c.from.y, 1e-4f);
        EXPECT_NEAR(g.point2.x, c.to.x, 1e-4f);
        EXPECT_NEAR(g.point2.y, c.to.y, 1e-4f);
        // The checks below index stops 0 to 3, so a different count ends the test first.
        ASSERT_EQ(g.getNumColours(), 4);
        // Positions are doubles compared exactly; a stop set from the float 0.35f would not equal
        // 0.35.
        EXPECT_EQ(g.getColourPosition(1), 0.35);
        EXPECT_EQ(g.getColourPosition(2), 0.7);
        EXPECT_EQ(g.getColour(0), body.brighter(0.45f));
        EXPECT_EQ(g.getColour(1), body.brighter(0.12f));
        EXPECT_EQ(g.getColour(2), body);
        EXPECT_EQ(g.getColour(3), body.darker(0.45f));
    }
}

TEST(CylinderShading, BrighteningAndDarkeningFollowTheColourArithmetic)
{
    // 255 - (255 - x) / 1.45 and x / 1.45, truncated.
    const auto g = tr808::across(juce::Colour(0xFF204060), {0, 0}, {1, 0}, 1.0f);
    // Red 0x20 is 32: 255 - 223 / 1.45 = 101.2, cut to 101 = 0x65, and 32 / 1.45 = 22.07, cut to
    // 22 = 0x16. Alpha stays at 0xFF in both.
    EXPECT_EQ(g.getColour(0).getARGB(), 0xFF657B91u);
    EXPECT_EQ(g.getColour(3).getARGB(), 0xFF162C42u);
}
} // namespace
