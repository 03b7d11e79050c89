// Diagnostics and line placement read from the environment: TR808_STATUS, TR808_RAMTRACE,
// TR808_RAMHIST.

#include "ScopedEnv.h"
#include "tr808/machine/Machine.h"
#include "MachineAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tr808
{
using Access = testing::MachineAccess;
namespace
{

using test::ScopedEnv;

struct StatusCase
{
    // Bit positions separated by commas, in the order running, tap, spare, clock.
    const char* setting; // null: unset
    // What port 0 must read while that line alone is up; 0 means the line does not show.
    int running, tap, spare, clock;
};

class StatusLines : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusLines, PlacedAtTheirBits)
{
    const StatusCase& c = GetParam();
    // Must be set before the first status read, as the machine keeps the placement it finds then.
    ScopedEnv env("TR808_STATUS", c.setting);
    auto m = std::make_unique<Machine>();
    Access::statusLines(*m).running = true;
    EXPECT_EQ(m->read(0), c.running);
    Access::statusLines(*m).running = false;
    Access::statusLines(*m).tap = true;
    EXPECT_EQ(m->read(0), c.tap);
    Access::statusLines(*m).tap = false;
    Access::statusLines(*m).spareLine = true;
    EXPECT_EQ(m->read(0), c.spare);
    Access::statusLines(*m).spareLine = false;
    Access::statusLines(*m).clock = true;
    EXPECT_EQ(m->read(0), c.clock);
}

// "3,2,1,0" moves running to bit 3, so it reads 8. Places not given keep their defaults: with "2",
// running moves to bit 2 and reads 4, the same as the spare line. A position of -1 or 7 makes the
// line read 0, and text that is no number leaves all four defaults.
INSTANTIATE_TEST_SUITE_P(Machine, StatusLines,
    ::testing::Values(StatusCase { nullptr, 1, 2, 4, 8 }, StatusCase { "3,2,1,0", 8, 4, 2, 1 },
                      StatusCase { "2", 4, 2, 4, 8 },      // only the first given
                      StatusCase { "7,0", 0, 1, 4, 8 },    // bit 7 does not reach the CPU
                      StatusCase { "-1,1,2,3", 0, 2, 4, 8 },
                      StatusCase { "junk", 1, 2, 4, 8 }));

TEST(StatusLines, ReadOnceAtTheFirstStatusRead)
{
    ScopedEnv env("TR808_STATUS", "3,2,1,0");
    auto m = std::make_unique<Machine>();
    Access::statusLines(*m).running = true;
    EXPECT_EQ(m->read(0), 8);
    // Under the new setting running would read 1; the machine has already fixed its placement, so
    // it still reads 8.
    setenv("TR808_STATUS", "0,1,2,3", 1);
    EXPECT_EQ(m->read(0), 8);
}

// Stores one nibble through the ports: 0x9AB goes out as 9 on port 4, 0xA on port 3 and 0xB on
// port 5. Port 8 must not be in write mode on entry, and goes to 2 only once address and data
// stand, then to 1, so a single store happens. The mode selector must allow writes.
void writeNibble(Machine& m, int address, int nibble)
{
    m.write(4, static_cast<unsigned char>(address >> 8));
    m.write(3, static_cast<unsigned char>((address >> 4) & 0xF));
    m.write(5, static_cast<unsigned char>(address & 0xF));
    m.write(2, static_cast<unsigned char>(nibble));
    m.write(8, 2);
    m.write(8, 1);
}

TEST(RamDiagnostics, SilentUnlessAsked)
{
    ScopedEnv trace("TR808_RAMTRACE", nullptr);
    ScopedEnv hist("TR808_RAMHIST", nullptr);
    auto m = std::make_unique<Machine>();
    Access::selectors(*m).mode = Machine::Compose;
    ::testing::internal::CaptureStderr();
    writeNibble(*m, 0x9AB, 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The write itself must still land with both diagnostics off.
    EXPECT_EQ(Access::memory(*m)[0x9AB], 5);
}

TEST(RamDiagnostics, TraceLinePerWrite)
{
    ScopedEnv trace("TR808_RAMTRACE", "1");
    ScopedEnv hist("TR808_RAMHIST", nullptr);
    auto m = std::make_unique<Machine>();
    Access::selectors(*m).mode = Machine::Compose;
    // No instruction runs here, so the trace's program counter is the value set by hand.
    Access::cpu(*m).pc = 0x1A2;
    ::testing::internal::CaptureStderr();
    writeNibble(*m, 0x9AB, 5);
    Access::selectors(*m).mode = Machine::Play;
    writeNibble(*m, 0x123, 6); // dropped: nothing printed
    // The address prints as bank and offset: 0x9AB has 2 above its low ten bits and 0x1AB within
    // them, hence 2.1ab.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ram write 2.1ab = 5 (pc 1a2)\n");
}

TEST(RamDiagnostics, HistoryBeforeNonZeroWritesIntoTheBank)
{
    ScopedEnv trace("TR808_RAMTRACE", nullptr);
    // The value names the bank to watch, here 0x400 to 0x7FF.
    ScopedEnv hist("TR808_RAMHIST", "1");
    auto m = std::make_unique<Machine>();
    Access::selectors(*m).mode = Machine::Compose;
    // Each slot gets its own program counter, so a history printed from the wrong start or in the
    // wrong order cannot match.
    for (int i = 0; i < 64; ++i)
    {
        Access::cpu(*m).pcHistory[i] = static_cast<uint16_t>(0x100 + i);
        Access::cpu(*m).aHistory[i] = static_cast<uint8_t>(i & 0xF);
    }
    Access::cpu(*m).historyIndex = 62; // the oldest entry
    ::testing::internal::CaptureStderr();
    writeNibble(*m, 0x800, 3); // bank 2: not asked
    writeNibble(*m, 0x456, 0); // zero: not shown
    writeNibble(*m, 0x457, 0xC);
    std::string expected = "history before 1.057 = c:";
    for (int i = 0; i < 64; ++i)
    {
        // The print starts at the oldest slot and wraps: 62, 63, 0, and on to 61. Slot 62 appears
        // as 13e/e.
        const int slot = (62 + i) % 64;
        char entry[16];
        std::snprintf(entry, sizeof entry, " %03x/%x", 0x100 + slot, slot & 0xF);
        expected += entry;
    }
    expected += "\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
}

} // namespace
} // namespace tr808
