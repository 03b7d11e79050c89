#include "tr808/board/Calibration.h"
#include "tr808/board/Netlists.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <string_view>

namespace
{
using tr808::Calibration;

TEST(CalibrationKnob, WithoutACurveThePositionPassesClamped)
{
    const Calibration c;
    for (double x : {0.0, 0.1, 0.25, 0.3, 0.5, 0.61, 0.75, 0.9, 1.0})
        EXPECT_DOUBLE_EQ(c.knob("bd_level", x), x) << x;
    EXPECT_EQ(c.knob("bd_level", -0.5), 0.0);
    EXPECT_EQ(c.knob("bd_level", 7.0), 1.0);
    // A curve for another knob, or another spelling, does not apply.
    const Calibration unit = tr808::unitCalibration();
    EXPECT_DOUBLE_EQ(unit.knob("bd_level", 0.3), 0.3);
    EXPECT_DOUBLE_EQ(unit.knob("SDSNAPPY", 0.25), 0.25);
}

TEST(CalibrationKnob, CurveAtItsPointsAndBetween)
{
    const Calibration unit = tr808::unitCalibration();
    struct Case
    {
        const char* knob;
        double x, y;
    };
    const Case cases[] = {
        {"sd_snappy", 0.0, 0.0},       {"sd_snappy", 0.125, 0.09},    {"sd_snappy", 0.25, 0.18},
        {"sd_snappy", 0.375, 0.365},   {"sd_snappy", 0.5, 0.55},      {"sd_snappy", 0.625, 0.725},
        {"sd_snappy", 0.75, 0.9},      {"sd_snappy", 0.875, 0.95},    {"sd_snappy", 1.0, 1.0},
        {"sd_snappy", -1.0, 0.0},      {"sd_snappy", 2.0, 1.0},       {"lt_tuning", 0.25, 0.163},
        {"lt_tuning", 0.5, 0.458},     {"lt_tuning", 0.75, 0.735},    {"mt_tuning", 0.25, 0.142},
        {"mt_tuning", 0.5, 0.442},     {"mt_tuning", 0.75, 0.74},     {"ht_tuning", 0.25, 0.167},
        {"ht_tuning", 0.5, 0.483},     {"ht_tuning", 0.75, 0.797},    {"cy_tone", 0.25, 0.154},
        {"cy_tone", 0.5, 0.471},       {"cy_tone", 0.75, 0.833},      {"bd_decay", 0.25, 0.153},
        {"bd_decay", 0.5, 0.4705},     {"bd_decay", 0.75, 0.8},       {"bd_decay", 0.625, (0.4705 + 0.8) / 2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(unit.knob(c.knob, c.x), c.y, 1e-15) << c.knob << " at " << c.x;
}

TEST(CalibrationKnob, CurvesNeedNotBeMonotonicAndAreNotClamped)
{
    Calibration c;
    c.knobCurves["cy_decay"] = {0.6, 0.2, 1.4};
    EXPECT_NEAR(c.knob("cy_decay", 0.125), 0.3, 1e-15);
    EXPECT_NEAR(c.knob("cy_decay", 0.375), 0.4, 1e-15);
    EXPECT_NEAR(c.knob("cy_decay", 0.75), 1.4, 1e-15);
    EXPECT_NEAR(c.knob("cy_decay", 0.875), 1.2, 1e-15);
    c.defaultCurve = {0.5, 0.5, 0.5};
    EXPECT_NEAR(c.knob("oh_decay", 0.125), 0.25, 1e-15);
    EXPECT_NEAR(c.knob("oh_decay", 0.6), 0.5, 1e-15);
}

// The four free-running oscillators run at f = 0.207 / (R C) with their parts (R43 220k, C4 1800p;
// R42 680k, C3 1000p; R41 560k, C2 1000p; R40 560k, C1 1800p); the cowbell's two sit at their
// trimmers' factory periods, 1.85 ms and 1.25 ms.
TEST(CalibrationValues, NominalOscillatorsAreWhatTheirPartsGive)
{
    const Calibration nominal;
    const double parts[6] = {1.0 / 1.85e-3, 1.0 / 1.25e-3, 0.207 / (220e3 * 1.8e-9), 0.207 / (680e3 * 1e-9),
                             0.207 / (560e3 * 1e-9), 0.207 / (560e3 * 1.8e-9)};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(nominal.oscillatorHz[static_cast<size_t>(i)], parts[i], 0.005 * parts[i]) << "o" << i + 1;
}

// The fitted unit is a unit that could have left the factory: its oscillators within 10 % of the
// parts' values and the cowbell's inside its trimmers' ranges (254 to 627 Hz, 359 to 1150 Hz), its
// trimmed and fitted settings inside their travel, and its knob curves rising through 0..1.
TEST(CalibrationValues, FittedUnitIsWithinThePartsTolerances)
{
    const Calibration nominal;
    const Calibration unit = tr808::unitCalibration();
    for (size_t i = 2; i < 6; ++i)
        EXPECT_NEAR(unit.oscillatorHz[i], nominal.oscillatorHz[i], 0.1 * nominal.oscillatorHz[i]) << "o" << i + 1;
    struct Range
    {
        const char* what;
        double value, low, high;
    };
    const Range ranges[] = {
        {"o1", unit.oscillatorHz[0], 254.3, 627.2},   {"o2", unit.oscillatorHz[1], 359.4, 1149.9},
        {"duty", unit.oscillatorDuty, 0.3, 0.7},      {"noise", unit.noiseRms, 0.0657, 6.43},
        {"C.P. offset", unit.cpOffset, 0.0, 1.0},
    };
    for (const Range& r : ranges)
    {
        EXPECT_GE(r.value, r.low) << r.what;
        EXPECT_LE(r.value, r.high) << r.what;
    }
    for (const auto& [name, curve] : unit.knobCurves)
    {
        double last = 0.0;
        for (double x : {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0})
        {
            const double y = unit.knob(name.c_str(), x);
            EXPECT_GT(y, last) << name << " at " << x;
            EXPECT_LE(y, 1.0) << name << " at " << x;
            last = y;
        }
    }
    for (const auto& [key, value] : unit.partValues)
        EXPECT_GT(value, 0.0) << key;
}

// Every value a calibration hands to a netlist names a parameter that some element line of that
// netlist reads: a misspelt key would otherwise change nothing without a word.
TEST(CalibrationValues, EveryOverrideIsReadByANetlist)
{
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const auto reads = [&lower](const std::string& key, const std::string& parameter) {
        std::istringstream lines(lower(tr808::Netlists::embedded(key)));
        for (std::string line; std::getline(lines, line);)
        {
            const auto first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line.compare(first, 6, ".param") == 0 || line[first] == '*')
                continue;
            if (line.find("{" + lower(parameter) + "}") != std::string::npos)
                return true;
        }
        return false;
    };

    // The clap and the maracas share the "cp" values: each value must be read by one of them.
    const Calibration unit = tr808::unitCalibration();
    std::map<std::string, bool> read;
    for (std::string_view view : tr808::Netlists::keys())
    {
        const std::string key(view);
        for (const auto& [parameter, value] : unit.overrides(key))
            read[Calibration::overridePrefix(key) + "." + parameter] |= reads(key, parameter);
    }
    for (const auto& [key, value] : unit.partValues)
        EXPECT_EQ(read.count(key), 1u) << key << " reaches no netlist";
    for (const auto& [key, isRead] : read)
        EXPECT_TRUE(isRead) << key << " is read by no netlist";
}

using Map = std::map<std::string, double>;

TEST(CalibrationOverrides, PortionFlagsAndR313GoToTheirNetlistsOnly)
{
    const Calibration c;
    EXPECT_EQ(c.overrides("sd"), (Map{{"c58", 5.6e-8}, {"c61", 1.5e-8}, {"r191", 10000.0}, {"r200", 0.1}}));
    EXPECT_EQ(c.overrides("cp"), (Map{{"r200cp", 10000.0}}));
    EXPECT_EQ(c.overrides("ma"), Map{});
    EXPECT_EQ(c.overrides("rs"), (Map{{"r313", 390000.0}}));
    for (const char* other : {"accent", "mtrig", "noise", "metal", "mix", "bd", "lt", "mt", "ht", "cb", "cy", "hats"})
        EXPECT_EQ(c.overrides(other), Map{}) << other;

    Calibration off;
    off.sdPortionChanged = false;
    off.cpPortionChanged = false;
    off.r313 = 250000.0;
    EXPECT_EQ(off.overrides("sd"), Map{});
    EXPECT_EQ(off.overrides("cp"), Map{});
    EXPECT_EQ(off.overrides("rs"), (Map{{"r313", 250000.0}}));
}

TEST(CalibrationOverrides, PartValuesReachNetlistsByReadAsName)
{
    Calibration c;
    c.partValues = {
        {"rs.r313", 500000.0}, // wins over the r313 field
        {"sd.c58", 4.7e-8},    // wins over the portion flag
        {"cp.r106", 22000.0},  // clap and maracas
        {"oh.p3", 1948000.0},  // the hats
        {"ma.r106", 1.0},      // no netlist is read as "ma"
        {"hats.p3", 2.0},      // nor as "hats"
        {"accent.r1", 3.0},    // the accent takes no overrides
        {"metal.r1", 4.0},     // nor the metallic source
        {"mtrig.ntsat", 11.4},
        {"mix.rtk3", 1.07e8},
        {"noise.r131", 300000.0},
        {"cpx.r1", 5.0},       // a longer name is another prefix
        {"c.r1", 6.0},
        {"bd", 7.0},           // no dot
    };

    struct Case
    {
        const char* netlist;
        Map expected;
    };
    const Case cases[] = {
        {"rs", {{"r313", 500000.0}}},
        {"sd", {{"c58", 4.7e-8}, {"c61", 1.5e-8}, {"r191", 10000.0}, {"r200", 0.1}}},
        {"cp", {{"r200cp", 10000.0}, {"r106", 22000.0}}},
        {"ma", {{"r106", 22000.0}}},
        {"hats", {{"p3", 1948000.0}}},
        {"oh", {{"p3", 1948000.0}}},
        {"mtrig", {{"ntsat", 11.4}}},
        {"mix", {{"rtk3", 1.07e8}}},
        {"noise", {{"r131", 300000.0}}},
        {"accent", {}},
        {"metal", {}},
        {"bd", {}},
        {"ch", {}},
        {"", {}},
    };
    for (const auto& c2 : cases)
        EXPECT_EQ(c.overrides(c2.netlist), c2.expected) << c2.netlist;
}

TEST(CalibrationOverrides, FittedUnitSpreadsAllItsPartValues)
{
    const Calibration unit = tr808::unitCalibration();
    EXPECT_EQ(unit.overrides("rs").at("r313"), 500000.0);
    EXPECT_EQ(unit.overrides("mtrig").at("ntsat"), 11.4);
    EXPECT_EQ(unit.overrides("mix").size(), 2u);

    // Every part value reaches at least one netlist.
    size_t reached = 0;
    for (const char* prefix : {"mtrig", "noise", "mix", "bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "hats"})
        for (const auto& [key, value] : unit.partValues)
            if (key.rfind(std::string(Calibration::overridePrefix(prefix)) + ".", 0) == 0)
            {
                EXPECT_EQ(unit.overrides(prefix).at(key.substr(key.find('.') + 1)), value) << key;
                ++reached;
            }
    EXPECT_EQ(reached, unit.partValues.size());
}

} // namespace
