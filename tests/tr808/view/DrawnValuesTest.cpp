// Component values drawn on the boards for a serial number, value texts as numbers, revision serials.

#include "tr808/view/DrawnValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using tr808::DrawnValues;

// Compares the drawn component values for a serial number with complete expected tables, so an
// extra or missing entry fails as well as a wrong text. The tables build on each other:
// printedTable is the base, before10600 copies and extends it, and before300 changes that copy
// further. The remaining tests cover reading a value text as a number and the list of serials at
// which values change.
const DrawnValues& printedTable()
{
    static const DrawnValues table = {
        {{"main", "R49"}, "100k"},      {{"main", "R48"}, "10k"},       {{"main", "C11"}, "0.047u"},
        {{"main", "C203"}, "0.039u"},   {{"main", "R38"}, "100k"},      {{"main", "R39"}, "100k"},
        {{"main", "R32"}, "560k"},      {{"main", "R40"}, "47k"},       {{"main", "R41"}, "560"},
        {{"main", "R42"}, "10k"},       {{"main", "R43"}, "220k"},      {{"main", "R44"}, "33k"},
        {{"main", "D13"}, "1S2473"},    {{"voicing", "R40"}, "560k"},   {{"voicing", "R41"}, "560k"},
        {{"voicing", "R42"}, "680k"},   {{"voicing", "R43"}, "220k"},   {{"voicing", "R44"}, "150k"},
        {{"voicing", "R45"}, "100k"},   {{"voicing", "C1"}, "0.018u"},  {{"voicing", "C2"}, "0.01u"},
        {{"voicing", "C3"}, "0.01u"},   {{"voicing", "C4"}, "0.018u"},  {{"voicing", "C5"}, "0.018u"},
        {{"voicing", "C6"}, "0.022u"},
    };
    return table;
}

// The table with the values of before the revision at serial 10600.
DrawnValues before10600()
{
    // A copy, so the shared static table stays as printed. The twelve keys set below are not in
    // it, which makes 37 entries.
    auto values = printedTable();
    values[{"main", "R346"}] = "1k";
    values[{"main", "R332"}] = "22k";
    values[{"main", "R131"}] = "300k";
    // An empty text is still an entry; leaving the key out would make the comparison fail.
    values[{"main", "C202"}] = "";
    values[{"main", "C200"}] = "";
    for (const char* ref : {"R106", "R154", "R182", "R213", "R242", "R268", "R298"})
        values[{"main", ref}] = "22k";
    return values;
}

DrawnValues before300()
{
    // Starts from the later revision's table because the oldest units differ by both revisions.
    // The six keys set here already exist, so they are overwritten and the count stays at 37.
    auto values = before10600();
    values[{"main", "R49"}] = "150k";
    values[{"main", "C11"}] = "0.068u";
    values[{"main", "C203"}] = "";
    values[{"voicing", "C6"}] = "0.01u";
    values[{"voicing", "R44"}] = "390k";
    values[{"voicing", "R45"}] = "330k";
    return values;
}

TEST(DrawnValues, CurrentUnitsDrawThePrintedTableAlone)
{
    // A key typed twice above would collapse into one entry without notice; the count exposes
    // that.
    EXPECT_EQ(printedTable().size(), 25u);
    // Serial 10600 itself already counts as current.
    for (const int serial : {10600, 103852, 999999})
        EXPECT_EQ(tr808::drawnValues(serial), printedTable()) << serial;
}

TEST(DrawnValues, OlderUnitsDrawTheValuesOfBeforeEachRevision)
{
    // Serials on both sides of each threshold: 10599 is the last before one revision, 300 the
    // first after the other and 299 the last before it.
    const struct
    {
        int serial;
        DrawnValues expected;
    } cases[] = {
        {10599, before10600()},
        {300, before10600()},
        {299, before300()},
        {1, before300()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr808::drawnValues(c.serial), c.expected) << c.serial;
}

TEST(DrawnValues, ReadsValueTexts)
{
    // A bracketed suffix after the number is ignored, so 10k(B) reads as 10000. A unit letter
    // without digits or an expression has no value, and -1 stands for that.
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        {"1M", 1e6},     {"100k", 1e5},   {"0.047u", 4.7e-8}, {"10k(B)", 1e4}, {"560", 560.0},
        {"4.7k", 4700.0}, {"2.2M", 2.2e6}, {"47p", 47e-12},
        // No readable value.
        {"M", -1.0},     {"", -1.0},      {"{r1*2}", -1.0},   {"(B)", -1.0},   {"op-amp", -1.0},
    };
    for (const auto& c : cases)
    {
        const double v = tr808::valueOf(c.text);
        if (c.value < 0)
            EXPECT_EQ(v, -1.0) << c.text;
        else
            EXPECT_NEAR(v, c.value, c.value * 1e-9) << c.text;
    }
}

TEST(DrawnValues, BoardSerialsListEachRevisionRowOnce)
{
    // Many parts change at the same serial, yet it appears once. The list begins with 1, the start
    // of the oldest range.
    EXPECT_EQ(tr808::boardSerials(), (std::vector<int>{1, 300, 10600}));
}

} // namespace
