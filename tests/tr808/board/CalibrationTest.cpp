#include "tr808/board/Calibration.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using tr808::Calibration;

TEST(CalibrationKnob, WithoutACurveThePositionPassesClamped)
{
    const Calibration c;
    for (double x : {0.0, 0.1, 0.25, 0.3, 0.5, 0.61, 0.75, 0.9, 1.0})
        EXPECT_DOUBLE_EQ(c.knob("bdLevel", x), x) << x;
    EXPECT_EQ(c.knob("bdLevel", -0.5), 0.0);
    EXPECT_EQ(c.knob("bdLevel", 7.0), 1.0);
    // A curve for another knob, or another spelling, does not apply.
    const Calibration unit = tr808::unitCalibration();
    EXPECT_DOUBLE_EQ(unit.knob("bdLevel", 0.3), 0.3);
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
        {"sdSnappy", 0.0, 0.0},       {"sdSnappy", 0.125, 0.09},    {"sdSnappy", 0.25, 0.18},
        {"sdSnappy", 0.375, 0.365},   {"sdSnappy", 0.5, 0.55},      {"sdSnappy", 0.625, 0.725},
        {"sdSnappy", 0.75, 0.9},      {"sdSnappy", 0.875, 0.95},    {"sdSnappy", 1.0, 1.0},
        {"sdSnappy", -1.0, 0.0},      {"sdSnappy", 2.0, 1.0},       {"ltTuning", 0.25, 0.163},
        {"ltTuning", 0.5, 0.458},     {"ltTuning", 0.75, 0.735},    {"mtTuning", 0.25, 0.142},
        {"mtTuning", 0.5, 0.442},     {"mtTuning", 0.75, 0.74},     {"htTuning", 0.25, 0.167},
        {"htTuning", 0.5, 0.483},     {"htTuning", 0.75, 0.797},    {"cyTone", 0.25, 0.154},
        {"cyTone", 0.5, 0.471},       {"cyTone", 0.75, 0.833},      {"bdDecay", 0.25, 0.153},
        {"bdDecay", 0.5, 0.4705},     {"bdDecay", 0.75, 0.8},       {"bdDecay", 0.625, (0.4705 + 0.8) / 2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(unit.knob(c.knob, c.x), c.y, 1e-15) << c.knob << " at " << c.x;
}

TEST(CalibrationKnob, CurvesNeedNotBeMonotonicAndAreNotClamped)
{
    Calibration c;
    c.knobCurves["cyDecay"] = {0.6, 0.2, 1.4};
    EXPECT_NEAR(c.knob("cyDecay", 0.125), 0.3, 1e-15);
    EXPECT_NEAR(c.knob("cyDecay", 0.375), 0.4, 1e-15);
    EXPECT_NEAR(c.knob("cyDecay", 0.75), 1.4, 1e-15);
    EXPECT_NEAR(c.knob("cyDecay", 0.875), 1.2, 1e-15);
    c.defaultCurve = {0.5, 0.5, 0.5};
    EXPECT_NEAR(c.knob("ohDecay", 0.125), 0.25, 1e-15);
    EXPECT_NEAR(c.knob("ohDecay", 0.6), 0.5, 1e-15);
}

TEST(CalibrationValues, NominalDefaultsAndTheFittedUnit)
{
    const Calibration nominal;
    EXPECT_DOUBLE_EQ(nominal.oscillatorHz[0], 1000.0 / 1.85);
    EXPECT_EQ(nominal.oscillatorHz[5], 205.3);
    EXPECT_EQ(nominal.oscillatorDuty, 0.47);
    EXPECT_EQ(nominal.noiseRms, 0.13);
    EXPECT_EQ(nominal.r313, 390000.0);
    EXPECT_TRUE(nominal.partValues.empty());
    EXPECT_TRUE(nominal.knobCurves.empty());

    const Calibration unit = tr808::unitCalibration();
    const std::array<double, 6> hz = {558.3, 823.6, 486.39, 287.82, 378.58, 198.83};
    EXPECT_EQ(unit.oscillatorHz, hz);
    EXPECT_EQ(unit.oscillatorDuty, 0.545);
    EXPECT_EQ(unit.noiseRms, 0.19);
    EXPECT_EQ(unit.cpOffset, 0.37);
    EXPECT_EQ(unit.monostableMs, 1.0);
    EXPECT_EQ(unit.partValues.size(), 37u);
    EXPECT_EQ(unit.knobCurves.size(), 6u);
    EXPECT_EQ(unit.partValues.at("mix.ctk3"), 4.990654205607477e-12);
    EXPECT_EQ(unit.partValues.at("oh.c60"), 7.355e-6);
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

TEST(CalibrationValues, AssignmentCopiesBothMaps)
{
    Calibration full = tr808::unitCalibration();
    Calibration& alias = full;
    full = alias;
    EXPECT_EQ(full.partValues.size(), 37u);
    EXPECT_EQ(full.knobCurves.size(), 6u);

    Calibration target = tr808::unitCalibration();
    target = Calibration{};
    EXPECT_TRUE(target.partValues.empty());
    EXPECT_TRUE(target.knobCurves.empty());

    Calibration copy = full;
    copy.partValues["bd.p6"] = 1.0;
    EXPECT_EQ(full.partValues.at("bd.p6"), 585000.0);
}
} // namespace
