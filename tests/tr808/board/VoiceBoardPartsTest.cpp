/*
 * Checks the parts list derived from the netlists: its order and counts by owner, each sampled
 * part's value, board and pins, and which elements stay out of it. Tests either look a part up by
 * owner and designator or walk the whole list. The printed form of values is tested apart from the
 * list through partValue, and a last test has two threads ask for the list at once.
 */
#include "tr808/board/VoiceBoard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using tr808::VoiceBoard;
using Pins = std::vector<std::pair<std::string, std::string>>;

// Gives the first match, or null when there is none. The pointer goes into the one list that
// parts() returns by reference, so it stays good between calls.
const VoiceBoard::Part* find(const std::string& owner, const std::string& designator)
{
    for (const VoiceBoard::Part& p : VoiceBoard::parts())
        if (p.owner == owner && p.designator == designator)
            return &p;
    return nullptr;
}

// Counts runs of equal owners, not totals. An owner whose parts were split in two places would
// give two runs and fail, so this also shows that each netlist's parts stand together.
TEST(VoiceBoardParts, EveryNetlistGivesItsPartsInTableOrder)
{
    const std::vector<std::pair<std::string, int>> expected = {
        { "accent", 15 }, { "noise", 12 }, { "bd", 50 }, { "sd", 59 }, { "lt", 49 }, { "mt", 50 },
        { "ht", 49 },     { "rs", 67 },    { "cp", 81 }, { "ma", 39 }, { "mtrig", 8 }, { "metal", 21 },
        { "cb", 43 },     { "cy", 97 },    { "oh", 86 }, { "mix", 31 },
    };
    std::vector<std::pair<std::string, int>> runs;
    for (const VoiceBoard::Part& p : VoiceBoard::parts())
    {
        // A new owner starts a run at 0 and the line below counts the part at once, so a run's
        // first part gives 1.
        if (runs.empty() || runs.back().first != p.owner)
            runs.push_back({ p.owner, 0 });
        ++runs.back().second;
    }
    EXPECT_EQ(runs, expected);
}

struct PartRow
{
    const char* owner;
    const char* designator;
    const char* board;
    // Null leaves the value unchecked, for parts where just the board matters.
    const char* value;
    Pins pins; // empty: not checked
};

TEST(VoiceBoardParts, DesignatorsValuesBoardsAndPins)
{
    // Pins are written as a terminal and a net, the net prefixed with the owner, ground included:
    // bd.0. The mix's parts are spread over two boards, so many of its rows are there for the
    // board name.
    const PartRow rows[] = {
        { "bd", "R152", "main", "22k", { { "1", "bd.data" }, { "2", "bd.q39b" } } },
        { "bd", "Q40", "main", "2SA733", { { "C", "bd.t" }, { "B", "bd.q40b" }, { "E", "bd.trig" } } },
        { "bd", "IC12a", "main", "op-amp", { { "+", "bd.n" }, { "-", "bd.v" }, { "out", "bd.w" } } },
        { "bd", "VR5", "main", "10k(C)", {} },
        { "cp", "TM3", "main", "10k(B)", {} },
        { "noise", "TM4", "main", "22k(B)", {} },
        { "noise", "C202", "main", "22p", {} },
        { "bd", "D52", "main", "1S2473", { { "A", "bd.q" }, { "K", "bd.0" } } },
        { "mix", "Q13", "voicing", "2SK30AY", { { "D", "mix.b4o" }, { "G", "mix.g13" }, { "S", "mix.j13s" } } },
        { "mix", "R1", "jackb", "33k", { { "1", "mix.mt" }, { "2", "mix.sum" } } },
        { "mix", "R11", "jackb", "47k", {} },
        { "mix", "R13", "jackb", "27k", { { "1", "mix.b4o" }, { "2", "mix.lo" } } },
        { "mix", "R77", "voicing", "22k", {} },
        { "mix", "C23", "voicing", "1u", {} },
        { "mix", "VR1", "voicing", "50k(A)", { { "1", "mix.vr1" }, { "wiper", "mix.vw" }, { "3", "mix.0" } } },
        { "mix", "IC4b", "voicing", "op-amp", { { "+", "mix.0" }, { "-", "mix.b4n" }, { "out", "mix.b4o" } } },
        { "mix", "R5", "jackb", "22k", {} },
        { "mix", "R10", "jackb", "56k", {} },
        { "mix", "C1", "jackb", nullptr, {} },
        { "mix", "R12", "jackb", nullptr, {} },
        { "mix", "R14", "jackb", nullptr, {} },
        { "mix", "R73", "voicing", nullptr, {} },
        { "mix", "C17", "voicing", nullptr, {} },
        { "mix", "VR1", "voicing", nullptr, {} },
        { "mix", "IC4a", "voicing", "op-amp", {} },
        { "lt", "VR11", "main", "500(B)", {} },
        { "mt", "VR13", "main", "500(B)", {} },
        { "ht", "VR15", "main", "500(B)", {} },
    };
    for (const PartRow& row : rows)
    {
        SCOPED_TRACE(std::string(row.owner) + " " + row.designator);
        const VoiceBoard::Part* p = find(row.owner, row.designator);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->board, row.board);
        if (row.value != nullptr)
        {
            EXPECT_EQ(p->value, row.value);
        }
        if (!row.pins.empty())
        {
            // Compares the lists in order, so swapped terminals fail even if both nets are right.
            EXPECT_EQ(p->pins, row.pins);
        }
    }
}

TEST(VoiceBoardParts, DeviceKindsByTheirElements)
{
    const VoiceBoard::Part* comparator = find("cp", "IC23c");
    ASSERT_NE(comparator, nullptr);
    EXPECT_EQ(comparator->value, "comparator");
    const VoiceBoard::Part* ota = find("cp", "IC22");
    ASSERT_NE(ota, nullptr);
    EXPECT_EQ(ota->value, "OTA");
    ASSERT_FALSE(ota->pins.empty());
    // The control current terminal comes first in an OTA's pins, under a name of its own.
    EXPECT_EQ(ota->pins[0], (std::pair<std::string, std::string>("I abc", "cp.pin1")));
}

TEST(VoiceBoardParts, ElementsThatAreNoPartsAreLeftOut)
{
    EXPECT_EQ(find("noise", "R127"), nullptr); // both ends on ground at the defaults
    for (const VoiceBoard::Part& p : VoiceBoard::parts())
    {
        SCOPED_TRACE(p.owner + " " + p.designator);
        // Designators with these characters belong to elements that have no place in a parts list.
        EXPECT_EQ(p.designator.find_first_of("_#"), std::string::npos);
        // substr gives what there is when the name is shorter, so "R1" is compared as it stands
        // and does not throw.
        EXPECT_NE(p.designator.substr(0, 3), "RTK");
        EXPECT_NE(p.designator.substr(0, 3), "CTK");
        for (const auto& pin : p.pins)
            EXPECT_EQ(pin.second.rfind(p.owner + ".", 0), 0u);
    }
}

TEST(VoiceBoardParts, HatsAndMaracasKeepTheirOwners)
{
    bool hatsPin = false;
    for (const VoiceBoard::Part& p : VoiceBoard::parts())
        for (const auto& pin : p.pins)
            hatsPin = hatsPin || (p.owner == "oh" && pin.second == "oh.eoh");
    // One pin on the net is enough; it shows that the hats' parts use "oh" both as owner and as
    // net prefix.
    EXPECT_TRUE(hatsPin);
    // The clap's and the maracas' shared trigger gate appears under both owners.
    EXPECT_NE(find("cp", "Q28"), nullptr);
    EXPECT_NE(find("ma", "Q28"), nullptr);
}

struct ValueRow
{
    // C takes farads, R and P ohms. The taper shows in the text of P alone, as the letter in
    // brackets.
    char kind;
    double value;
    double taper;
    const char* text;
};

TEST(VoiceBoardParts, ValuesAsPrinted)
{
    // The unit is chosen after rounding: 9.996e-10 is 999.6p, which rounds to 1000p and so prints
    // as 0.001u, while 9.99e-10 stays 999p. Resistors change to k at 1000, so 999.5 keeps its
    // plain form. Tapers of 0.15, 0.5 and 0.9 give A, B and C.
    const ValueRow rows[] = {
        { 'C', 220e-12, 0.5, "220p" },      { 'C', 0.047e-6, 0.5, "0.047u" },  { 'C', 33e-6, 0.5, "33u" },
        { 'C', 1e-9, 0.5, "0.001u" },       { 'C', 9.99e-10, 0.5, "999p" },    { 'C', 4.705e-12, 0.5, "4.71p" },
        { 'C', 9.996e-10, 0.5, "0.001u" },  { 'R', 1e6, 0.5, "1M" },           { 'R', 2.2e6, 0.5, "2.2M" },
        { 'R', 4700, 0.5, "4.7k" },         { 'R', 680, 0.5, "680" },          { 'R', 0.1, 0.5, "0.1" },
        { 'R', 1000, 0.5, "1k" },           { 'R', 999.5, 0.5, "999.5" },      { 'R', 12345.5, 0.5, "12.346k" },
        { 'P', 100e3, 0.15, "100k(A)" },    { 'P', 10e3, 0.9, "10k(C)" },      { 'P', 500e3, 0.5, "500k(B)" },
        { 'P', 500, 0.5, "500(B)" },
    };
    for (const ValueRow& row : rows)
    {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(VoiceBoard::partValue(row.kind, row.value, row.taper), row.text);
    }
}

// Compares addresses, not contents: two equal lists built by a race would still fail, and would
// leave pointers into different copies.
TEST(VoiceBoardParts, TwoThreadsAskingAtOnceGetOneList)
{
    const std::vector<VoiceBoard::Part>* seen[2] = {};
    std::thread a([&] { seen[0] = &VoiceBoard::parts(); });
    std::thread b([&] { seen[1] = &VoiceBoard::parts(); });
    // Both joins come before the reads, so the threads' writes to their own slots are complete and
    // visible here.
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &VoiceBoard::parts());
}
} // namespace
