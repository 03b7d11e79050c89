/*
 * Checks the conversion from a trimmer's rotation, 0 to 1, to the value it sets, the way back, and
 * the serial numbers that decide which part values enter the calculation. A default TrimParts
 * stands for current parts and TrimParts::forSerial gives those of an older unit; either is passed
 * to trimmerValue, trimmerRotation and intClockLow. The revision tests look at the same old values
 * as a map from part key to number, and compare that map with the table of changes it has to agree
 * with.
 */
#include "tr808/machine/TempoClock.h"
#include "tr808/machine/Trimmers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
using tr808::Trimmer;
using tr808::TrimParts;

// The unit of value depends on the trimmer: Int and Tempo give a period in seconds, Cp gives the
// rotation itself.
struct ValueCase
{
    Trimmer trimmer;
    double rotation;
    double value;
    double tolerance;
};

TEST(TrimmerValue, FactoryRotationAndRangeEndsWithCurrentParts)
{
    // Tempo values are periods of 24 pulses to the beat: 300 bpm gives 60 / (300 * 24) = 8.33 ms.
    // Int and Tempo fall as the rotation rises, Noise, Cp, Cb1 and Cb2 rise. Where an expected
    // value is rounded, the tolerance allows for its last digit, such as 5e-7 for 0.002485.
    const ValueCase cases[] = {
        {Trimmer::Int, 0.5, 0.0019, 1e-15},
        {Trimmer::Int, 0.0, 0.002485, 5e-7},
        {Trimmer::Int, 1.0, 0.001312, 5e-7},
        {Trimmer::Tempo, 0.5, 60.0 / (300.0 * 24.0), 1e-12},
        {Trimmer::Tempo, 0.0, 60.0 / (144.35 * 24.0), 1e-6},
        {Trimmer::Tempo, 1.0, 60.0 / (613.60 * 24.0), 1e-6},
        {Trimmer::Cp, 0.5, 0.5, 0.0},
        {Trimmer::Cp, 0.0, 0.0, 0.0},
        {Trimmer::Cp, 1.0, 1.0, 0.0},
        {Trimmer::Noise, 0.5, 0.13, 1e-15},
        {Trimmer::Noise, 0.0, 0.0657, 5e-5},
        {Trimmer::Noise, 1.0, 6.43, 5e-3},
        {Trimmer::Cb1, 0.5, 361.87, 5e-3},
        {Trimmer::Cb1, 1.0, 627.24, 5e-3},
        {Trimmer::Cb2, 0.5, 547.59, 5e-3},
        {Trimmer::Cb2, 1.0, 1149.94, 5e-3},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(tr808::trimmerValue(c.trimmer, c.rotation, TrimParts{}), c.value, c.tolerance)
            << "trimmer " << int(c.trimmer) << " at " << c.rotation;
}

TEST(TrimmerValue, OldPartsMoveTheIntClockAndKeepNoiseAtMidTravel)
{
    const TrimParts old = TrimParts::forSerial(100);
    // 65 microseconds longer than the 1.9 ms of current parts at the same rotation.
    EXPECT_NEAR(tr808::trimmerValue(Trimmer::Int, 0.5, old), 0.001965, 5e-7);
    EXPECT_NEAR(tr808::trimmerValue(Trimmer::Noise, 0.5, old), 0.13, 1e-15);
    // Old noise stage: a smaller range either side of the factory level.
    EXPECT_GT(tr808::trimmerValue(Trimmer::Noise, 0.0, old), tr808::trimmerValue(Trimmer::Noise, 0.0, TrimParts{}));
    // The low end lies higher and the high end lower than with current parts, so the old range
    // sits inside the current one.
    EXPECT_LT(tr808::trimmerValue(Trimmer::Noise, 1.0, old), tr808::trimmerValue(Trimmer::Noise, 1.0, TrimParts{}));
}

TEST(TrimmerValue, IntClockLowTime)
{
    EXPECT_NEAR(tr808::intClockLow(0.5, TrimParts{}), 0.1546e-3, 5e-8);
    // The low time is part of the period and shorter than its high time.
    for (double r : {0.0, 0.25, 0.5, 0.75, 1.0})
    {
        const double low = tr808::intClockLow(r, TrimParts{});
        const double period = tr808::trimmerValue(Trimmer::Int, r, TrimParts{});
        EXPECT_GT(low, 0.0);
        // The high time is the period less the low time, so staying under half the period is the
        // same as being shorter than the high time. At mid travel it is 0.1546 ms of 1.9 ms, about
        // 8 percent.
        EXPECT_LT(low, period / 2.0) << r;
    }
}

TEST(TrimmerValue, RotationIsClampedAndUnknownTrimmersGiveZero)
{
    // The trimmers are numbered 0 to 5. Exact equality is right here, because a clamped rotation
    // goes through the same calculation as the end itself.
    for (int t = 0; t < 6; ++t)
    {
        const auto trimmer = Trimmer(t);
        EXPECT_EQ(tr808::trimmerValue(trimmer, -0.5, TrimParts{}), tr808::trimmerValue(trimmer, 0.0, TrimParts{})) << t;
        EXPECT_EQ(tr808::trimmerValue(trimmer, 1.5, TrimParts{}), tr808::trimmerValue(trimmer, 1.0, TrimParts{})) << t;
    }
    EXPECT_EQ(tr808::intClockLow(-1.0, TrimParts{}), tr808::intClockLow(0.0, TrimParts{}));
    // 6 is the first number past the last trimmer; it gives 0 rather than another trimmer's value.
    EXPECT_EQ(tr808::trimmerValue(Trimmer(6), 0.5, TrimParts{}), 0.0);
}

TEST(TrimmerValue, TempoTrimmerIsTheTempoClockPeriodAtFullScale)
{
    // The third argument of bpm is the trimmer's rotation, with both dials at maximum. This ties
    // the two calculations together: a change to the oscillator's formula or parts in one place
    // alone breaks the equality.
    for (double r : {0.0, 0.3, 0.5, 0.9, 1.0})
        EXPECT_DOUBLE_EQ(tr808::trimmerValue(Trimmer::Tempo, r, TrimParts{}),
                         60.0 / (tr808::TempoClock::bpm(1.0, 1.0, r) * 24.0));
}

TEST(TrimmerRotation, InvertsValueInsideTheRange)
{
    // One set for each interval of serial numbers: current parts, all old parts (100), and current
    // clock parts with the old noise stage (5000).
    const TrimParts partsSets[] = {TrimParts{}, TrimParts::forSerial(100), TrimParts::forSerial(5000)};
    for (const auto& parts : partsSets)
        for (int t = 0; t < 6; ++t)
            for (double x : {0.001, 0.1, 0.3, 0.5, 0.77, 0.95, 0.999})
            {
                const auto trimmer = Trimmer(t);
                // On the flat stretch several rotations give the same value, so no inverse could
                // tell which one was meant. Of the rotations tried, this leaves out 0.999.
                if (trimmer == Trimmer::Noise && x > 0.99)
                    continue; // flat where the track sits at its floor
                const double value = tr808::trimmerValue(trimmer, x, parts);
                EXPECT_NEAR(tr808::trimmerRotation(trimmer, value, parts), x, 1e-12)
                    << "trimmer " << t << " at " << x;
            }
}

TEST(TrimmerRotation, ValuesBeyondTheRangeGiveExactlyTheEnd)
{
    const TrimParts parts;
    for (int t = 0; t < 6; ++t)
    {
        const auto trimmer = Trimmer(t);
        const double a = tr808::trimmerValue(trimmer, 0.0, parts);
        const double b = tr808::trimmerValue(trimmer, 1.0, parts);
        // Each point lies half a range outside its end, whichever way the trimmer runs. Int falls
        // from 2.485 to 1.312 ms, so the points are about 3.07 and 0.73 ms; Cp rises from 0 to 1,
        // so they are -0.5 and 1.5.
        const double beyondA = a + (a - b) * 0.5;
        const double beyondB = b + (b - a) * 0.5;
        EXPECT_EQ(tr808::trimmerRotation(trimmer, beyondA, parts), 0.0) << t;
        EXPECT_EQ(tr808::trimmerRotation(trimmer, beyondB, parts), 1.0) << t;
        if (trimmer != Trimmer::Cp)
        {
            // A value taken from the end itself must come back as exactly 0 or 1, with no rounding
            // error left over.
            EXPECT_EQ(tr808::trimmerRotation(trimmer, a, parts), 0.0) << t;
            EXPECT_EQ(tr808::trimmerRotation(trimmer, b, parts), 1.0) << t;
        }
    }
}

TEST(TrimmerRotation, FactoryValuesSitAtMidTravelWithCurrentParts)
{
    // These start from the nominal values, not from a result of trimmerValue, so an error shared
    // by both directions would still show.
    EXPECT_NEAR(tr808::trimmerRotation(Trimmer::Int, 0.0019, TrimParts{}), 0.5, 1e-12);
    EXPECT_NEAR(tr808::trimmerRotation(Trimmer::Noise, 0.13, TrimParts{}), 0.5, 1e-12);
    EXPECT_NEAR(tr808::trimmerRotation(Trimmer::Tempo, 60.0 / (300.0 * 24.0), TrimParts{}), 0.5, 1e-12);
}

struct SerialCase
{
    int serial;
    size_t keys;
};

TEST(Revisions, RevisionPartsByIntervalOfSerialNumbers)
{
    // Both sides of each boundary are tried. Serial 300 already counts as changed and drops six
    // int and cbosc keys, 20 to 14; 10600 drops the other 14.
    const SerialCase cases[] = {{1, 20}, {299, 20}, {300, 14}, {5000, 14}, {10599, 14}, {10600, 0}, {40000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(tr808::revisionParts(c.serial).size(), c.keys) << c.serial;
}

TEST(Revisions, RevisionPartsHoldTheListedOldValues)
{
    const auto early = tr808::revisionParts(299);
    // All 20 keys of the earliest interval. An entry of 0.0 is a real old value and differs from a
    // missing key, which means the current part applies; hence the count is checked before the
    // value.
    const std::pair<const char*, double> expected[] = {
        {"int.c11", 6.8e-8}, {"int.c203", 0.0}, {"int.r49", 150000.0}, {"cbosc.c6", 1e-8},
        {"cbosc.r44", 390000.0}, {"cbosc.r45", 330000.0}, {"cp.r346", 1000.0}, {"cp.r332", 22000.0},
        {"noise.r131", 300000.0}, {"noise.c202a", 0.0}, {"noise.c202b", 0.0}, {"noise.n200", 127.0},
        {"noise.n127", 127.0}, {"bd.r154", 22000.0}, {"sd.r182", 22000.0}, {"lt.r213", 22000.0},
        {"mt.r242", 22000.0}, {"ht.r268", 22000.0}, {"rs.r298", 22000.0}, {"cp.r106", 22000.0},
    };
    for (const auto& [key, value] : expected)
    {
        ASSERT_EQ(early.count(key), 1u) << key;
        EXPECT_EQ(early.at(key), value) << key;
    }

    // From 300 on: only the 10600 changes (CP, noise generator, voice gates) remain.
    const auto middle = tr808::revisionParts(300);
    for (const char* gone : {"int.c11", "int.c203", "int.r49", "cbosc.c6", "cbosc.r44", "cbosc.r45"})
        EXPECT_EQ(middle.count(gone), 0u) << gone;
    for (const char* kept : {"cp.r346", "cp.r332", "noise.r131", "noise.n127", "bd.r154", "cp.r106"})
        EXPECT_EQ(middle.at(kept), early.at(kept)) << kept;
}

TEST(Revisions, TrimPartsForSerial)
{
    const TrimParts old = TrimParts::forSerial(299);
    EXPECT_EQ(old.r49, 150000.0);
    EXPECT_EQ(old.c11, 6.8e-8);
    EXPECT_EQ(old.c203, 0.0);
    EXPECT_EQ(old.r44, 390000.0);
    EXPECT_EQ(old.c6, 1e-8);
    EXPECT_EQ(old.r45, 330000.0);
    // The capacitor of the second oscillator has no key in the list above, so it is checked on the
    // struct.
    EXPECT_EQ(old.cb2Capacitor, 1.8e-8);
    EXPECT_TRUE(old.oldNoise);

    const TrimParts middle = TrimParts::forSerial(300);
    const TrimParts current;
    EXPECT_EQ(middle.r49, current.r49);
    EXPECT_EQ(middle.c11, current.c11);
    EXPECT_EQ(middle.c203, current.c203);
    EXPECT_EQ(middle.r44, current.r44);
    EXPECT_EQ(middle.c6, current.c6);
    EXPECT_EQ(middle.r45, current.r45);
    // The noise stage changes at 10600, not at 300, so a unit in between mixes current clock parts
    // with old noise parts.
    EXPECT_TRUE(middle.oldNoise);

    const TrimParts late = TrimParts::forSerial(10600);
    EXPECT_EQ(late.r49, current.r49);
    EXPECT_EQ(late.c6, current.c6);
    EXPECT_FALSE(late.oldNoise);
}

TEST(Revisions, EveryChangeNamesItsPartsAndItsOldValuesApplyBeforeIt)
{
    const auto& table = tr808::changes();
    ASSERT_EQ(table.size(), 8u);
    // The same object is returned on every call, so callers may keep a reference to the table.
    EXPECT_EQ(&table, &tr808::changes());
    for (size_t i = 0; i < table.size(); ++i)
    {
        const tr808::Change& c = table[i];
        // Equal serials are allowed, since several changes can start at the same unit.
        if (i > 0)
            EXPECT_GE(c.firstSerial, table[i - 1].firstSerial) << "rows in serial order, " << i;
        EXPECT_TRUE(std::string(c.board) == "main" || std::string(c.board) == "voicing") << i;
        EXPECT_FALSE(std::string(c.change).empty()) << i;
        EXPECT_FALSE(std::string(c.reason).empty()) << i;
        ASSERT_FALSE(c.designators.empty()) << i;
        const std::string title = c.title;
        for (const char* designator : c.designators)
            EXPECT_NE(title.find(designator), std::string::npos) << designator << " in " << title;

        // A unit from before the change still has every old value; a unit from its serial on has none.
        const auto before = tr808::revisionParts(c.firstSerial - 1);
        const auto after = tr808::revisionParts(c.firstSerial);
        for (const auto& [key, value] : c.oldValues)
        {
            EXPECT_NE(std::strchr(key, '.'), nullptr) << key;
            ASSERT_EQ(before.count(key), 1u) << key;
            EXPECT_EQ(before.at(key), value) << key;
            // This also keeps a key from appearing in changes at two different serials: if a row
            // at 300 and one at 10600 both held it, revisionParts(300) would still contain it.
            EXPECT_EQ(after.count(key), 0u) << key;
        }
    }
}
} // namespace
