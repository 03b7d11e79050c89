// Pattern memory layout, chart reading and the factory rhythms.

#include "tr808/machine/FactoryRhythms.h"
#include "tr808/machine/Machine.h"
#include "MachineAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tr808
{
using Access = testing::MachineAccess;
namespace
{

using Words = std::vector<uint16_t>;

// Where each trigger bit lands: bank offset and nibble bit.
struct VoiceCell
{
    // The bit number in the trigger word, 0 for BD up to 11 for the accent.
    int voice;
    int bank;
    int bit;
};

class PatternLayout : public ::testing::TestWithParam<VoiceCell>
{
};

// Writes a single voice once in each part and then checks every step address, so a bit in the
// wrong bank, part or step shows up twice: as a missing hit and as a stray one.
TEST_P(PatternLayout, VoiceBitLandsInItsBank)
{
    const VoiceCell& c = GetParam();
    auto m = std::make_unique<Machine>();
    Words first(16, 0);
    Words second(16, 0);
    // The two parts use different steps, so swapping them could not go unnoticed.
    first[5] = static_cast<uint16_t>(1 << c.voice);
    second[2] = static_cast<uint16_t>(1 << c.voice);
    m->writePattern(3, 1, first, second, 2);

    // An address is (variation * 2 + part) * 256 + pattern * 16 + step, plus the bank. Pattern 3,
    // variation 1 gives 0x235 for step 5 of the first part and 0x332 for step 2 of the second.
    const int part1 = (1 * 2 + 0) * 256 + 3 * 16 + 5;
    const int part2 = (1 * 2 + 1) * 256 + 3 * 16 + 2;
    // The three banks of 0x400 nibbles end at 0xC00; the length and pre-scale nibbles lie above
    // and are left to the tests below.
    for (int address = 0; address < 0xC00; ++address)
    {
        const bool hit = address == part1 + c.bank || address == part2 + c.bank;
        EXPECT_EQ(Access::memory(*m)[address], hit ? 1 << c.bit : 0) << "address " << address;
    }
}

// The order is reversed within a bank: voice 10 is bit 0 and voice 7 is bit 3 of the first one.
// The last bank has only three voices left, so its bit 3 takes the accent.
INSTANTIATE_TEST_SUITE_P(Machine, PatternLayout,
    ::testing::Values(VoiceCell { 10, 0x000, 0 }, VoiceCell { 9, 0x000, 1 }, VoiceCell { 8, 0x000, 2 },
                      VoiceCell { 7, 0x000, 3 }, VoiceCell { 6, 0x400, 0 }, VoiceCell { 5, 0x400, 1 },
                      VoiceCell { 4, 0x400, 2 }, VoiceCell { 3, 0x400, 3 }, VoiceCell { 2, 0x800, 0 },
                      VoiceCell { 1, 0x800, 1 }, VoiceCell { 0, 0x800, 2 }, VoiceCell { 11, 0x800, 3 }));

// Step counts and the pre-scale nibble.
struct LengthCase
{
    int first;
    int second;
    int prescale;
    // The nibbles expected at 0xC00, 0xD00 and 0xE00 plus the pattern number: first count, second
    // count, and the pre-scale clocks with an 8 added when there is no second part.
    int c, d, e;
    int stored1, stored2; // steps holding hits
};

class PatternLengths : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P(PatternLengths, CountsAndStepsBeyondThemCleared)
{
    const LengthCase& c = GetParam();
    auto m = std::make_unique<Machine>();
    // Filling with ones makes clearing visible: a step that is merely skipped would still read
    // 0xF.
    Access::memory(*m).fill(0xF);
    // 0xFFF sets all twelve trigger bits, so a stored step reads 0xF in each of the three banks.
    m->writePattern(7, 0, Words(c.first, 0xFFF), Words(c.second, 0xFFF), c.prescale);
    EXPECT_EQ(Access::memory(*m)[0xC07], c.c);
    EXPECT_EQ(Access::memory(*m)[0xD07], c.d);
    EXPECT_EQ(Access::memory(*m)[0xE07], c.e);
    for (int part = 0; part < 2; ++part)
        for (int step = 0; step < 16; ++step)
            for (int bank : { 0x000, 0x400, 0x800 })
            {
                const int stored = part == 0 ? c.stored1 : c.stored2;
                EXPECT_EQ(Access::memory(*m)[bank + part * 256 + 0x70 + step], step < stored ? 0xF : 0)
                    << "part " << part << " step " << step << " bank " << bank;
            }
    // The count of the neighbouring pattern must keep its fill value, as only slot 7 was written.
    EXPECT_EQ(Access::memory(*m)[0xC06], 0xF);
    EXPECT_EQ(Access::memory(*m)[0x200 + 0x70], 0xF) << "variation B untouched";
}

// A nibble cannot hold 16, so a full part is stored as 0, and 20 steps are cut to 16 first. An
// empty first part is stored as one silent step, since 0 would mean 16. Pre-scale index 1 stands
// for 4 clocks, 2 for 6 and 3 for 3; the out-of-range index 6 gives 6, the same as 2.
INSTANTIATE_TEST_SUITE_P(Machine, PatternLengths,
    ::testing::Values(LengthCase { 16, 0, 2, 0, 0, 8 | 6, 16, 0 },
                      LengthCase { 20, 0, 0, 0, 0, 8 | 8, 16, 0 },
                      LengthCase { 0, 0, 1, 1, 0, 8 | 4, 0, 0 },
                      LengthCase { 12, 12, 1, 12, 12, 4, 12, 12 },
                      LengthCase { 5, 16, 3, 5, 0, 3, 5, 16 },
                      LengthCase { 16, 20, 6, 0, 0, 6, 16, 16 }));

TEST(PatternLayout, PatternNumberBeyond15WritesOnlyItsOwnSlot)
{
    auto a = std::make_unique<Machine>();
    auto b = std::make_unique<Machine>();
    // 17 is taken modulo 16 and lands in slot 1, so the two whole memories have to match, counts
    // included.
    a->writePattern(17, 0, Words(9, 0x0F1), {}, 2);
    b->writePattern(1, 0, Words(9, 0x0F1), {}, 2);
    EXPECT_EQ(a->memory(), b->memory());
    // The remainder operator of C++ would turn -1 into -1 and give an address outside the slot;
    // the number has to wrap to 15.
    a->writePattern(-1, 1, Words(3, 1), {}, 2); // slot 15, must stay inside the memory
    EXPECT_EQ(a->memory()[0xC0F], 3);
}

// Charts: rows of cells, "|" between the parts, the longest row sets a part's length.
struct ChartCase
{
    const char* text;
    Words first;
    Words second;
};

class ChartReading : public ::testing::TestWithParam<ChartCase>
{
};

TEST_P(ChartReading, Words)
{
    // Both vectors start with an old value, so a parser that appends instead of replacing fails,
    // even on the empty text.
    Words first { 99 };
    Words second { 99 };
    parseChart(GetParam().text, first, second);
    EXPECT_EQ(first, GetParam().first);
    EXPECT_EQ(second, GetParam().second);
}

// In the first chart BD hits step 0 and SD step 2, giving 1, 0, 2; BD's shorter row is silent
// after its end. The letters x, a and o all count as hits. XX is no voice and sets no bit, but its
// seven cells still set the length. In the last filled chart each part takes its own longest row:
// two steps, then three.
INSTANTIATE_TEST_SUITE_P(Machine, ChartReading,
    ::testing::Values(ChartCase { "BD x. SD ..x", { 1, 0, 2 }, {} },
                      ChartCase { "AC a.  CH .o", { 1 << 11, 1 << 10 }, {} },
                      ChartCase { "XX ....... BD x", { 1, 0, 0, 0, 0, 0, 0 }, {} },
                      ChartCase { "MT .x|x.. CB ..|.x", { 0, 1 << 3 }, { 1 << 3, 1 << 7, 0 } },
                      ChartCase { "", {}, {} }));

// The factory charts: voices used per record, from the record table.
struct Record
{
    // Counted from 0, like the variation, so both go into the address formula unchanged.
    int pattern;
    int variation;
    int prescale;
    const char* voices;
    int length1;
    int length2;
};

// Row i is checked against kCharts[i], so the two tables must keep the same order. Patterns 2 to
// 12 have both variations, 13 and 14 only the first. The last row alone has a second part and
// another pre-scale.
const Record kRecords[24] = {
    { 2, 0, 2, "BD SD CH AC", 16, 0 },          { 2, 1, 2, "BD SD OH CH AC", 16, 0 },
    { 3, 0, 2, "BD RS CP CH AC", 16, 0 },       { 3, 1, 2, "BD RS CP CH AC", 16, 0 },
    { 4, 0, 2, "BD LT MT CP CB CH AC", 16, 0 }, { 4, 1, 2, "BD LT MT CP CB CH AC", 16, 0 },
    { 5, 0, 2, "BD MT HT CP CB CH AC", 16, 0 }, { 5, 1, 2, "BD SD MT HT CP CB CH AC", 16, 0 },
    { 6, 0, 2, "BD SD OH AC", 16, 0 },          { 6, 1, 2, "CP AC", 16, 0 },
    { 7, 0, 2, "BD SD OH CH AC", 16, 0 },       { 7, 1, 2, "BD CP OH CH", 16, 0 },
    { 8, 0, 2, "BD SD OH CH AC", 16, 0 },       { 8, 1, 2, "BD LT MT CP OH CH AC", 16, 0 },
    { 9, 0, 2, "BD SD CY CH AC", 16, 0 },       { 9, 1, 2, "BD LT MT RS CP CB OH CH", 16, 0 },
    { 10, 0, 2, "BD CY AC", 16, 0 },            { 10, 1, 2, "BD MT RS CP CB OH CH AC", 16, 0 },
    { 11, 0, 2, "BD SD LT MT HT RS CP CB CY OH CH", 16, 0 },
    { 11, 1, 2, "BD SD LT MT HT RS CP CB CY OH CH", 16, 0 },
    { 12, 0, 2, "BD SD LT MT HT OH AC", 16, 0 }, { 12, 1, 2, "BD LT MT HT CP CB OH CH AC", 16, 0 },
    { 13, 0, 2, "BD SD OH AC", 16, 0 },
    { 14, 0, 1, "SD LT MT HT AC", 12, 12 },
};

int voiceMask(const std::string& voices)
{
    // The position in this list is the bit number, so its order is fixed by the trigger word. "BD
    // SD CH AC" gives 0xC03.
    static const char* kCodes[] = { "BD", "SD", "LT", "MT", "HT", "RS", "CP", "CB", "CY", "OH", "CH", "AC" };
    int mask = 0;
    // A plain substring search is enough: the codes are two letters with a space between them, so
    // no match can straddle two of them.
    for (int bit = 0; bit < 12; ++bit)
        if (voices.find(kCodes[bit]) != std::string::npos)
            mask |= 1 << bit;
    return mask;
}

// The trigger word of one stored step, read back from the three banks.
int storedWord(const Machine& m, int pattern, int variation, int part, int step)
{
    // Uses the same address formula as the layout test, worked out apart from writePattern so that
    // the two check each other.
    const int base = (variation * 2 + part) * 256 + pattern * 16 + step;
    const int n3 = m.memory()[base];
    const int n4 = m.memory()[base + 0x400];
    const int n5 = m.memory()[base + 0x800];
    int word = 0;
    for (int i = 0; i < 4; ++i)
    {
        // Undoes the reversed order: bit 0 of the first bank is voice 10 and bit 0 of the second
        // is voice 6.
        if (n3 & (1 << i)) word |= 1 << (10 - i);
        if (n4 & (1 << i)) word |= 1 << (6 - i);
    }
    // Only three bits are reversed here. A fourth turn would shift by -1, which is undefined, and
    // bit 3 is the accent anyway, so it is handled on its own below.
    for (int i = 0; i < 3; ++i)
        if (n5 & (1 << i))
            word |= 1 << (2 - i);
    if (n5 & 8)
        word |= 1 << 11;
    return word;
}

class FactoryRhythms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        machine = std::make_unique<Machine>();
        // The memory is filled with ones before the rhythms are written, so every zero the tests
        // find was really stored by writeFactoryRhythms.
        Access::memory(*machine).fill(0xF);
        machine->writeFactoryRhythms();
    }

    std::unique_ptr<Machine> machine;
};

// Goes from chart text to memory and back: the chart is parsed again here, each stored step is
// compared with its word, and the voices found are compared with the table. An error in both the
// chart and its stored copy still fails against the table.
TEST_F(FactoryRhythms, EachRecordSetsExactlyItsVoicesAndLengths)
{
    for (int i = 0; i < 24; ++i)
    {
        const Record& r = kRecords[i];
        Words first;
        Words second;
        parseChart(kCharts[i].text, first, second);
        EXPECT_EQ(static_cast<int>(first.size()), r.length1) << "record " << i;
        EXPECT_EQ(static_cast<int>(second.size()), r.length2) << "record " << i;

        // The chart lands at the record's pattern and variation, step for step.
        int used = 0;
        for (int part = 0; part < 2; ++part)
            for (int step = 0; step < 16; ++step)
            {
                const Words& words = part == 0 ? first : second;
                const int word = storedWord(*machine, r.pattern, r.variation, part, step);
                // Steps past the end of a part must be 0, which for a 16-step record covers the
                // whole second part.
                EXPECT_EQ(word, step < static_cast<int>(words.size()) ? words[step] : 0)
                    << "record " << i << " part " << part << " step " << step;
                // Gathers every voice heard in the record, so a voice that is missing or one too
                // many changes the mask.
                used |= word;
            }
        EXPECT_EQ(used, voiceMask(r.voices)) << "record " << i << ": " << kCharts[i].text;
        // The mask turns a length of 16 into the stored 0, while 12 stays 12.
        EXPECT_EQ(Access::memory(*machine)[0xC00 + r.pattern], r.length1 & 15) << "record " << i;
        EXPECT_EQ(Access::memory(*machine)[0xD00 + r.pattern], r.length2 & 15) << "record " << i;
        // With pre-scale index 2 and no second part this is 8 | 6 = 14; the last record has two
        // parts and index 1, which gives plain 4.
        EXPECT_EQ(Access::memory(*machine)[0xE00 + r.pattern], (r.length2 == 0 ? 8 : 0) | Machine::prescaleClocks(r.prescale))
            << "record " << i;
    }
}

TEST_F(FactoryRhythms, HandClapVariationNibbles)
{
    // Pattern 6, variation B: CP on steps 1, 4, 7, 11, 13; the accent on step 1.
    const std::array<int, 16> p4 = { 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0 };
    // CP is bit 0 of the second bank, hence the ones above, and the accent is bit 3 of the third
    // bank, hence the 8.
    const std::array<int, 16> p5 = { 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    for (int step = 0; step < 16; ++step)
    {
        // Variation B starts at 0x200 and pattern 6 at 0x60 within it; its second part would begin
        // at 0x300.
        const int base = 0x200 + 0x60 + step;
        EXPECT_EQ(Access::memory(*machine)[base], 0) << step;
        EXPECT_EQ(Access::memory(*machine)[base + 0x400], p4[step]) << step;
        EXPECT_EQ(Access::memory(*machine)[base + 0x800], p5[step]) << step;
        for (int bank : { 0x000, 0x400, 0x800 })
            EXPECT_EQ(Access::memory(*machine)[bank + 0x300 + 0x60 + step], 0) << "no 2nd part, step " << step;
    }
    EXPECT_EQ(Access::memory(*machine)[0xC06], 0);
    EXPECT_EQ(Access::memory(*machine)[0xD06], 0);
    // 0xE is 8 for the missing second part plus 6 clocks.
    EXPECT_EQ(Access::memory(*machine)[0xE06], 0xE);
}

// Spells the roll out in numbers, so the layout is checked without the parser or storedWord. Each
// drum plays six steps with an accent on the first: SD then HT in the first part, MT then LT in
// the second.
TEST_F(FactoryRhythms, TomRollNibbles)
{
    // Pattern 14, variation A, two parts of 12 steps at pre-scale index 1.
    const std::array<int, 16> part1P4 = { 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0 };
    // 0xA is the accent 8 plus SD 2. The 8 at step 6 is an accent alone, because HT sits in the
    // other bank.
    const std::array<int, 16> part1P5 = { 0xA, 2, 2, 2, 2, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    const std::array<int, 16> part2P4 = { 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    // 9 is the accent 8 plus LT 1, where LT takes over from MT.
    const std::array<int, 16> part2P5 = { 8, 0, 0, 0, 0, 0, 9, 1, 1, 1, 1, 1, 0, 0, 0, 0 };
    for (int step = 0; step < 16; ++step)
    {
        // Pattern 14 begins at 0xE0. Adding 0x100 reaches the second part, and 0x400 or 0x800 the
        // other banks. The first bank stays empty, as none of its voices play here.
        EXPECT_EQ(Access::memory(*machine)[0x0E0 + step], 0) << step;
        EXPECT_EQ(Access::memory(*machine)[0x4E0 + step], part1P4[step]) << step;
        EXPECT_EQ(Access::memory(*machine)[0x8E0 + step], part1P5[step]) << step;
        EXPECT_EQ(Access::memory(*machine)[0x1E0 + step], 0) << step;
        EXPECT_EQ(Access::memory(*machine)[0x5E0 + step], part2P4[step]) << step;
        EXPECT_EQ(Access::memory(*machine)[0x9E0 + step], part2P5[step]) << step;
        // The two nibbles are joined with OR, so the result is 0 only if both parts of variation B
        // are empty.
        for (int bank : { 0x000, 0x400, 0x800 })
            EXPECT_EQ(Access::memory(*machine)[bank + 0x2E0 + step] | Access::memory(*machine)[bank + 0x3E0 + step], 0) << "variation B";
    }
    EXPECT_EQ(Access::memory(*machine)[0xC0E], 12);
    EXPECT_EQ(Access::memory(*machine)[0xD0E], 12);
    EXPECT_EQ(Access::memory(*machine)[0xE0E], 4);
}

TEST_F(FactoryRhythms, OtherPatternsAreEmptyAndTheRestCleared)
{
    // These slots have no record in the table, yet they must be written as empty patterns and not
    // keep the fill value.
    for (int pattern : { 0, 1, 15 })
    {
        for (int v = 0; v < 2; ++v)
            for (int part = 0; part < 2; ++part)
                for (int step = 0; step < 16; ++step)
                    EXPECT_EQ(storedWord(*machine, pattern, v, part, step), 0) << pattern;
        // The same nibbles an empty pattern gets from writePattern: one silent step, no second
        // part, and 8 | 6 for the pre-scale.
        EXPECT_EQ(Access::memory(*machine)[0xC00 + pattern], 1);
        EXPECT_EQ(Access::memory(*machine)[0xD00 + pattern], 0);
        EXPECT_EQ(Access::memory(*machine)[0xE00 + pattern], 8 | 6);
    }
    // Sixteen patterns use only the first sixteen nibbles of the page, so the rest has to be
    // zeroed.
    for (int address = 0xC10; address < 0xD00; ++address)
        EXPECT_EQ(Access::memory(*machine)[address], 0) << address;
    for (int address = 0xE10; address < 0x1000; ++address)
        EXPECT_EQ(Access::memory(*machine)[address], 0) << address;
}

TEST_F(FactoryRhythms, EveryVoicePatternHitsEveryStep)
{
    // 0x7FF is voices 0 to 10 without the accent in bit 11. It needs every voice row of both
    // charts to be hit on all 16 steps, so a single gap in one row fails.
    for (int v = 0; v < 2; ++v)
        for (int step = 0; step < 16; ++step)
            EXPECT_EQ(storedWord(*machine, 11, v, 0, step), 0x7FF) << "variation " << v << " step " << step;
}

} // namespace
} // namespace tr808
