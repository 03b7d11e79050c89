// The solver's diagnostic switches: what each prints, and only when it is on.

#include "SolverFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tr808::circuit
{
namespace
{

/** Runs `subject` under the switches and returns the lines it printed on standard error. */
std::vector<std::string> errorLines (const solver::Switches& switches, const std::function<void()>& subject)
{
    // Declared before the capture and alive until the function returns, so the switches cover the
    // whole run of the subject.
    const testing::ScopedSwitches scoped (switches);
    ::testing::internal::CaptureStderr();
    subject();
    std::istringstream text (::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    // std::getline drops the line end, so it is put back: the trace pattern and the expected
    // messages end in a newline and are compared with whole lines.
    for (std::string line; std::getline (text, line);)
        lines.push_back (line + "\n");
    return lines;
}

// The switch is picked by a pointer to member, so one helper serves each boolean switch; the
// others keep their defaults.
solver::Switches with (bool solver::Switches::*field)
{
    solver::Switches s;
    s.*field = true;
    return s;
}

/** Steps a one-diode circuit through a few samples. */
void stepADiode()
{
    CircuitCore c = testing::makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\n.model dm D(IS=1e-14)\n.output out a\n");
    // Three samples take the diode from forward drive to harder drive and then into reverse. The
    // trace test's minimum of three lines rests on this count.
    for (double u : { 1.0, 5.0, -2.0 })
        EXPECT_TRUE (testing::stepWith (c, u));
}

/** A sample that cannot be stepped and a linearisation that is refused. */
void failASampleAndRefuseLinearMode()
{
    CircuitCore c = testing::makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\n.model dm D(IS=1e-14)\n.output out a\n");
    c.settings.name = "probe:7";
    EXPECT_EQ (c.stepSample(), StepResult::solved);
    // The first sample has to be solved before this: it counts as step 1, so the failure caused by
    // the zero tolerance and the jump to 5 V is reported as step 2.
    c.settings.tolerance = 0.0;
    c.history.sourceValues[0] = 5.0;
    EXPECT_EQ (c.stepSample(), StepResult::failed);
    CircuitCore comparator = testing::makeCircuit ("B1 p n o 0 comparator\nR1 p 0 1k\nR2 n 0 1k\nR3 o 0 1k\n");
    comparator.settings.name = "probe:8";
    // Equal inputs of 1 V leave the comparator a difference of 0, so it has no decided side. The
    // same numbers come back in the expected message as "vd 0, in 1 1".
    comparator.history.portVoltages = { 1.0, 1.0, 0.0 };
    EXPECT_FALSE (comparator.linearize());
}

int traceLines (const std::vector<std::string>& lines, std::string* first = nullptr)
{
    static const std::regex format (R"(  it \d+ worst \S+ at port \d+ \(v \S+, i \S+\) fresh [01] active \d+\n)");
    int count = 0;
    for (const std::string& line : lines)
        if (std::regex_match (line, format))
        {
            // The increment stands first in the condition because lines must be counted even when
            // the caller passes no string. The string is written for the first match alone and
            // stays untouched when nothing matches.
            if (count++ == 0 && first != nullptr)
                *first = line;
        }
    return count;
}

TEST (SolverDiagnostics, TraceFollowsThePortCountSwitch)
{
    struct Case
    {
        const char* value; // TR808_TRACE
        bool traced;
    };
    // The circuit has one diode port, so 1 matches it and 2 does not. An empty value and text that
    // is no number must trace just as 0 does, while -1 must not.
    const Case cases[] = { { "0", true }, { "1", true }, { "", true }, { "x", true }, { "2", false }, { "-1", false } };
    for (const Case& c : cases)
    {
        const solver::Switches switches = solver::readSwitches ([&c] (const char* name) -> const char* {
            return std::string (name) == "TR808_TRACE" ? c.value : nullptr;
        });
        std::string first;
        const int count = traceLines (errorLines (switches, stepADiode), &first);
        if (c.traced)
        {
            EXPECT_GE (count, 3) << "TR808_TRACE=" << c.value;
            // Searching backwards from position 0 can match only at the start of the line, so this
            // checks that the first traced iteration is numbered 0.
            EXPECT_EQ (first.rfind ("  it 0 worst ", 0), 0u) << first;
            EXPECT_NE (first.find (" fresh 0 "), std::string::npos) << first;
        }
        else
            EXPECT_EQ (count, 0) << "TR808_TRACE=" << c.value;
    }
    EXPECT_EQ (traceLines (errorLines (solver::Switches {}, stepADiode)), 0);
}

TEST (SolverDiagnostics, JacobianCheckIsQuietWhenTheJacobianIsRight)
{
    // Other output is allowed here; only a reported derivative mismatch fails the test, and a run
    // that prints nothing passes.
    for (const std::string& line : errorLines (with (&solver::Switches::checkJac), stepADiode))
        EXPECT_EQ (line.find ("jacobian d i"), std::string::npos) << line;
}

TEST (SolverDiagnostics, FailedSamplesAndRefusalsAreReportedOnRequest)
{
    struct Case
    {
        bool solver::Switches::*on;
        const char* line;
    };
    const Case cases[] = {
        { &solver::Switches::failDebug, "probe:7: step 2 failed\n" },
        { &solver::Switches::linDebug, "linear probe:8: comparator at port 0 undecided (vd 0, in 1 1)\n" },
    };
    for (const Case& c : cases)
    {
        // The subject runs twice for each case, first with default switches and then with one
        // turned on. Whole lines are counted, so a message printed twice fails as surely as a
        // missing one.
        const std::vector<std::string> quiet = errorLines (solver::Switches {}, failASampleAndRefuseLinearMode);
        const std::vector<std::string> told = errorLines (with (c.on), failASampleAndRefuseLinearMode);
        EXPECT_EQ (std::count (quiet.begin(), quiet.end(), c.line), 0) << c.line;
        EXPECT_EQ (std::count (told.begin(), told.end(), c.line), 1) << c.line;
    }
}

TEST (SolverDiagnostics, ReversalsAreCountedOnlyWhenAskedAndOncePerStep)
{
    // two diode ports driven back and forth every sample
    auto reversals = [] (const solver::Switches& switches) {
        const testing::ScopedSwitches scoped (switches);
        CircuitCore c = testing::makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\nR2 in b 2k\nD2 b 0 dm\n"
                                          ".model dm D(IS=1e-14)\n.output out a\n");
        for (int n = 0; n < 20; ++n)
            EXPECT_TRUE (testing::stepWith (c, n % 2 == 0 ? 1.0 : -1.0));
        return c.stats.reversalCount;
    };
    EXPECT_EQ (reversals (solver::Switches {}), 0);
    // both ports reverse at every step; the first has no earlier step to compare with
    EXPECT_EQ (reversals (with (&solver::Switches::nyquist)), 19);
}

} // namespace
} // namespace tr808::circuit
