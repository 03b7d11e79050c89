// The LED drivers: step LEDs charge towards 4 with 30 ms; the part and variation drivers
// charge towards 5 with 0.33 s and 0.1 s, stop at 0.65 and light between 0.45 and 0.6.

#include "tr808/machine/Machine.h"
#include "MachineAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace tr808
{
using Access = testing::MachineAccess;
namespace
{

// The step size handed to each update, one sample at 44.1 kHz or about 23 microseconds, is also
// the finest time these tests can measure.
constexpr double kRate = 44100.0;
constexpr double kDt = 1.0 / kRate;

// Seconds of updates until `done` holds (or 2 s).
double timeUntil(Machine& m, const std::function<bool()>& done)
{
    int samples = 0;
    // The condition is checked before any update, so one that already holds gives 0. The cap makes
    // a level that never arrives return 2 s and fail the comparison instead of hanging the test.
    while (!done() && samples < 2 * static_cast<int>(kRate))
    {
        m.updateLeds(kDt);
        ++samples;
    }
    return samples * kDt;
}

// The sample count is truncated: 0.02137 s gives 942 updates, not 942.4.
void run(Machine& m, double seconds)
{
    for (int i = 0; i < static_cast<int>(seconds * kRate); ++i)
        m.updateLeds(kDt);
}

TEST(MachineLeds, StepLedFullAfterAbout9MsAndHeldAbout42MsAfterOff)
{
    Machine m;
    Access::ledWord(m) = 1 << 6;
    // A level is full once its charge reaches 1: 4 * (1 - exp(-t / 0.03)) = 1 gives t = 0.03 *
    // ln(4/3) = 0.00863 s.
    EXPECT_NEAR(timeUntil(m, [&] { return m.ledLevels()[6] >= 1.0f; }), 0.00863, 0.0002);
    run(m, 0.03 - 0.00863);
    // Both calls together make 30 ms, one time constant, so the charge is 4 * (1 - 1/e) = 2.53.
    EXPECT_NEAR(Access::ledCharge(m)[6], 2.53, 0.02);
    for (int i = 0; i < 16; ++i)
    {
        if (i != 6)
        {
            EXPECT_EQ(m.ledLevels()[i], 0.0f) << i;
        }
    }

    run(m, 1.0);
    EXPECT_NEAR(Access::ledCharge(m)[6], 4.0, 0.001);
    Access::ledWord(m) = 0;
    // Discharge from 4 down to 1 takes 0.03 * ln(4) = 0.0416 s. The long run before it is needed,
    // as a partly charged LED would go dim sooner.
    EXPECT_NEAR(timeUntil(m, [&] { return m.ledLevels()[6] < 1.0f; }), 0.0416, 0.0003);
    run(m, 0.5);
    EXPECT_LT(m.ledLevels()[6], 0.001f);
}

struct DriverCase
{
    const char* name;
    int bit;       // p4 bit
    int onLevel;   // sideLevel lit by the bit
    int offLevel;  // sideLevel dimmed by the bit
    double tau;
};

class MachineSideLeds : public ::testing::TestWithParam<DriverCase>
{
};

TEST_P(MachineSideLeds, LightDimAndHold)
{
    const DriverCase& c = GetParam();
    Machine m;
    // One update with the port bit low puts the side levels in their off state before they are
    // read.
    m.updateLeds(kDt);
    EXPECT_EQ(m.sideLevels()[c.onLevel], 0.0f);
    EXPECT_EQ(m.sideLevels()[c.offLevel], 1.0f);

    Access::port(m, 4) = static_cast<uint8_t>(1 << c.bit);
    // These invert 5 * (1 - exp(-t / tau)) for the charges 0.45 and 0.6. With tau 0.33 that is 31
    // ms to the first light and 42 ms to full.
    const double start = -c.tau * std::log(1.0 - 0.45 / 5.0);
    const double full = -c.tau * std::log(1.0 - 0.6 / 5.0);
    EXPECT_NEAR(timeUntil(m, [&] { return m.sideLevels()[c.onLevel] > 0.0f; }), start, 0.0003);
    EXPECT_NEAR(m.sideLevels()[c.onLevel] + m.sideLevels()[c.offLevel], 1.0f, 1e-6f);
    // The second measurement carries on from where the first stopped, so the time already spent is
    // added before comparing.
    EXPECT_NEAR(timeUntil(m, [&] { return m.sideLevels()[c.onLevel] >= 1.0f; }) + start, full, 0.0003);
    EXPECT_EQ(m.sideLevels()[c.offLevel], 0.0f);
    run(m, 1.0);
    EXPECT_FLOAT_EQ(Access::driveCharge(m)[c.bit], 0.65f);

    Access::port(m, 4) = 0;
    // The decay starts from the 0.65 limit, not from 5, which makes these times short: with tau
    // 0.1 the lamp stays full for 8 ms and is dark after 37 ms.
    const double held = c.tau * std::log(0.65 / 0.6);
    const double dark = c.tau * std::log(0.65 / 0.45);
    EXPECT_NEAR(timeUntil(m, [&] { return m.sideLevels()[c.onLevel] < 1.0f; }), held, 0.0003);
    EXPECT_NEAR(timeUntil(m, [&] { return m.sideLevels()[c.onLevel] <= 0.0f; }) + held, dark, 0.0006);
    EXPECT_EQ(m.sideLevels()[c.offLevel], 1.0f);
    run(m, 3.0);
    EXPECT_GE(Access::driveCharge(m)[c.bit], 0.0f);
}

// Starts from rest so that an update which treats settled LEDs as finished is caught if it
// overlooks a new input.
TEST(MachineLeds, SettledLedsFollowEachChangeOfTheirInputs)
{
    Machine m;
    run(m, 3.0); // every charge at rest
    const auto levels = m.ledLevels();
    const auto sides = m.sideLevels();
    m.updateLeds(kDt);
    // The comparison is exact: at rest, one more update may not move a level even by rounding.
    EXPECT_EQ(m.ledLevels(), levels);
    EXPECT_EQ(m.sideLevels(), sides);

    Access::ledWord(m) = 1 << 3;
    m.updateLeds(kDt);
    EXPECT_GT(Access::ledCharge(m)[3], 0.0f);
    run(m, 3.0);
    Access::port(m, 4) = 1;
    m.updateLeds(kDt);
    EXPECT_GT(Access::driveCharge(m)[0], 0.0f);
    run(m, 3.0);
    // Bit 0 stays set while bit 1 rises, so the second driver is the only one whose input changes.
    Access::port(m, 4) = 3;
    m.updateLeds(kDt);
    EXPECT_GT(Access::driveCharge(m)[1], 0.0f);
    run(m, 3.0);
    const float held = Access::ledCharge(m)[3];
    Access::ledWord(m) = 0;
    m.updateLeds(kDt);
    EXPECT_LT(Access::ledCharge(m)[3], held);
}

// The name becomes part of the test's name, so it may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Machine, MachineSideLeds,
    ::testing::Values(DriverCase { "parts", 0, 3, 2, 0.33 }, DriverCase { "variations", 1, 1, 0, 0.1 }),
    [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tr808
