/*
 * Feeds readSwitches a fake environment and checks the Switches it returns, so no test touches the
 * real process environment. Each test builds a map of variable names to text, passes it through
 * readFrom and compares the resulting fields. Together the tests tell apart three inputs: a name
 * that is absent, one that is present but empty, and one with text that may or may not parse.
 */
#include "tr808/circuit/detail/SolverSwitches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tr808::circuit::solver
{
namespace
{

Switches readFrom (const std::map<std::string, std::string>& env)
{
    // A missing name must give nullptr, not "", because an empty value still turns a presence
    // switch on. The returned pointers point into env's strings, so they hold only while the
    // caller's map lives.
    return readSwitches ([&env] (const char* name) -> const char* {
        auto it = env.find (name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST (SolverSwitches, DefaultsWhenNothingIsSet)
{
    const Switches s = readFrom ({});
    EXPECT_EQ (s.linWindow, 0.002);
    EXPECT_EQ (s.linTolerance, 1e-5);
    // Unset stays distinct from set: an empty TR808_TRACE reads as 0, not -1.
    EXPECT_EQ (s.trace, -1);
    EXPECT_EQ (s.plainPorts, 6);
    EXPECT_EQ (s.chordRatio, 0.1);
    EXPECT_EQ (s.tolerance, 1e-5);
    EXPECT_FALSE (s.linOff || s.checkJac || s.nyquist || s.failDebug || s.linDebug || s.noJump || s.cellOff
                  || s.reference);
}

TEST (SolverSwitches, PresenceSwitchesAreOnWhateverTheirValue)
{
    for (const char* value : { "", "0", "yes" })
    {
        const Switches s = readFrom ({ { "TR808_NOLINEAR", value }, { "TR808_CHECKJAC", value },
                                       { "TR808_NYQ", value }, { "TR808_FAILDEBUG", value },
                                       { "TR808_LINDEBUG", value }, { "TR808_NOJUMP", value },
                                       { "TR808_NOCELL", value }, { "TR808_REFERENCE", value } });
        EXPECT_TRUE (s.linOff && s.checkJac && s.nyquist && s.failDebug && s.linDebug && s.noJump && s.cellOff
                     && s.reference)
            << value;
    }
}

TEST (SolverSwitches, NumbersTakeTheirLeadingNumericPart)
{
    struct Case
    {
        const char* trace;
        const char* plain;
        const char* window;
        int wantTrace;
        int wantPlain;
        double wantWindow;
    };
    const Case cases[] = {
        { "12", "3", "0.01", 12, 3, 0.01 },
        { "", "abc", "", 0, 0, 0.0 },   // no leading number gives 0
        { "7x", "-2", "1e-3V", 7, -2, 1e-3 },
    };
    for (const Case& c : cases)
    {
        // Parsing stops at the first character that cannot continue the number, so "1e-3V" gives
        // 0.001 and "7x" gives 7.
        const Switches s = readFrom ({ { "TR808_TRACE", c.trace }, { "TR808_PLAIN", c.plain },
                                       { "TR808_LINWINDOW", c.window } });
        EXPECT_EQ (s.trace, c.wantTrace) << c.trace;
        EXPECT_EQ (s.plainPorts, c.wantPlain) << c.plain;
        EXPECT_EQ (s.linWindow, c.wantWindow) << c.window;
    }
}

TEST (SolverSwitches, TolerancesThatAreNotPositiveFiniteKeepTheirDefaults)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    const Case cases[] = { { "2e-6", true }, { "0.5", true }, { "0", false }, { "-1e-5", false },
                           { "abc", false }, { "", false }, { "inf", false }, { "nan", false } };
    for (const Case& c : cases)
    {
        // One text goes to both variables; their defaults differ (1e-5 and 0.1), so a rejected
        // text must fall back to each field's own.
        const Switches s = readFrom ({ { "TR808_LINTOL", c.text }, { "TR808_CHORD", c.text } });
        const double parsed = std::atof (c.text);
        EXPECT_EQ (s.linTolerance, c.valid ? parsed : 1e-5) << c.text;
        EXPECT_EQ (s.chordRatio, c.valid ? parsed : 0.1) << c.text;
    }
}

} // namespace
} // namespace tr808::circuit::solver
