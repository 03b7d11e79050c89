// The solver reads its switches once at start-up, so these tests run this test program again
// with a switch set and read what it prints.

#include "SolverFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <regex>
#include <string>
#include <vector>

namespace tr808::circuit
{
namespace
{

/** Steps a one-diode circuit through a few samples; the subject of the runs below. */
TEST (SolverDiagnosticsSubject, StepsADiode)
{
    Circuit c = testing::makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\n.model dm D(IS=1e-14)\n.output out a\n");
    for (double u : { 1.0, 5.0, -2.0 })
        ASSERT_TRUE (testing::stepWith (c, u));
}

/** A sample that cannot be stepped and a linearisation that is refused. */
TEST (SolverDiagnosticsSubject, FailsASampleAndRefusesLinearMode)
{
    Circuit c = testing::makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\n.model dm D(IS=1e-14)\n.output out a\n");
    c.name = "probe:7";
    EXPECT_EQ (c.stepSample(), StepResult::solved);
    c.tolerance = 0.0;
    c.sourceValues[0] = 5.0;
    EXPECT_EQ (c.stepSample(), StepResult::failed);
    Circuit comparator = testing::makeCircuit ("B1 p n o 0 comparator\nR1 p 0 1k\nR2 n 0 1k\nR3 o 0 1k\n");
    comparator.name = "probe:8";
    comparator.portVoltages = { 1.0, 1.0, 0.0 };
    EXPECT_FALSE (comparator.linearize());
}

/** Drives two diode ports back and forth every sample and prints the reversal count. */
TEST (SolverDiagnosticsSubject, ShakesTwoPorts)
{
    Circuit c = testing::makeCircuit ("VS in 0 input s\nR1 in a 1k\nD1 a 0 dm\nR2 in b 2k\nD2 b 0 dm\n"
                                      ".model dm D(IS=1e-14)\n.output out a\n");
    for (int n = 0; n < 20; ++n)
        ASSERT_TRUE (testing::stepWith (c, n % 2 == 0 ? 1.0 : -1.0));
    std::printf ("reversals %ld\n", (long) c.reversalCount);
}

std::vector<std::string> runSubject (const std::string& environment, const char* subject = "StepsADiode")
{
    char self[4096] = {};
    if (readlink ("/proc/self/exe", self, sizeof self - 1) <= 0)
        return {};
    const std::string command = environment + " '" + self + "' --gtest_filter=SolverDiagnosticsSubject." + subject + " 2>&1";
    std::vector<std::string> lines;
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets (buffer, sizeof buffer, pipe))
            lines.emplace_back (buffer);
        pclose (pipe);
    }
    return lines;
}

int traceLines (const std::vector<std::string>& lines, std::string* first = nullptr)
{
    static const std::regex format (R"(  it \d+ worst \S+ at port \d+ \(v \S+, i \S+\) fresh [01] active \d+\n)");
    int count = 0;
    for (const std::string& line : lines)
        if (std::regex_match (line, format))
        {
            if (count++ == 0 && first != nullptr)
                *first = line;
        }
    return count;
}

TEST (SolverDiagnostics, TraceFollowsThePortCountSwitch)
{
    struct Case
    {
        const char* value;
        bool traced;
    };
    const Case cases[] = { { "0", true }, { "1", true }, { "", true }, { "x", true }, { "2", false }, { "-1", false } };
    for (const Case& c : cases)
    {
        std::string first;
        const int count = traceLines (runSubject (std::string ("TR808_TRACE='") + c.value + "'"), &first);
        if (c.traced)
        {
            EXPECT_GE (count, 3) << "TR808_TRACE=" << c.value;
            EXPECT_EQ (first.rfind ("  it 0 worst ", 0), 0u) << first;
            EXPECT_NE (first.find (" fresh 0 "), std::string::npos) << first;
        }
        else
            EXPECT_EQ (count, 0) << "TR808_TRACE=" << c.value;
    }
    EXPECT_EQ (traceLines (runSubject ("env -u TR808_TRACE")), 0);
}

TEST (SolverDiagnostics, JacobianCheckIsQuietWhenTheJacobianIsRight)
{
    const std::vector<std::string> lines = runSubject ("TR808_CHECKJAC=1");
    bool passed = false;
    for (const std::string& line : lines)
    {
        EXPECT_EQ (line.find ("jacobian d i"), std::string::npos) << line;
        passed = passed || line.find ("[  PASSED  ] 1 test") != std::string::npos;
    }
    EXPECT_TRUE (passed);
}

TEST (SolverDiagnostics, FailedSamplesAndRefusalsAreReportedOnRequest)
{
    struct Case
    {
        const char* environment;
        const char* line;
    };
    const Case cases[] = {
        { "TR808_FAILDEBUG=", "probe:7: step 2 failed\n" },
        { "TR808_LINDEBUG=1", "linear probe:8: comparator at port 0 undecided (vd 0, in 1 1)\n" },
    };
    for (const Case& c : cases)
    {
        const std::vector<std::string> quiet = runSubject ("env -u TR808_FAILDEBUG -u TR808_LINDEBUG", "Fails*");
        const std::vector<std::string> told = runSubject (c.environment, "Fails*");
        EXPECT_EQ (std::count (quiet.begin(), quiet.end(), c.line), 0) << c.line;
        EXPECT_EQ (std::count (told.begin(), told.end(), c.line), 1) << c.line;
    }
}

TEST (SolverDiagnostics, ReversalsAreCountedOnlyWhenAskedAndOncePerStep)
{
    auto reversals = [] (const std::string& environment) {
        long count = -1;
        for (const std::string& line : runSubject (environment, "ShakesTwoPorts"))
            std::sscanf (line.c_str(), "reversals %ld", &count);
        return count;
    };
    EXPECT_EQ (reversals ("env -u TR808_NYQ"), 0);
    // both ports reverse at every step; the first has no earlier step to compare with
    EXPECT_EQ (reversals ("TR808_NYQ="), 19);
}

} // namespace
} // namespace tr808::circuit
