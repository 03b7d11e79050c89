// The CPU's sequencing rules: LI chains, skips, the timer, interrupts, page wrap, reset, stack.

#include "CpuRig.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tr808::ucom43
{
namespace
{

// In a run of LIs only the first loads; anything between, or a skip, ends the run.
struct LiCase
{
    const char* program;
    int carry;
    int a;
};

class LiChain : public ::testing::TestWithParam<LiCase>
{
};

TEST_P(LiChain, OnlyTheFirstOfARunLoads)
{
    Rig rig(GetParam().program);
    rig.cpu.carry = static_cast<uint8_t>(GetParam().carry);
    rig.runTo(0x20);
    EXPECT_EQ(rig.cpu.a, GetParam().a);
}

INSTANTIATE_TEST_SUITE_P(Cpu, LiChain,
    ::testing::Values(LiCase { "LI 3\nLI 5\nJMP 0x20", 0, 3 },
                      LiCase { "LI 3\nNOP\nLI 5\nJMP 0x20", 0, 5 },
                      LiCase { "LI 3\nLI 5\nLI 7\nLI 9\nJMP 0x20", 0, 3 },
                      LiCase { "INC\nLI 5\nJMP 0x20", 0, 5 },
                      // TC skips LI 5 when carry is set: the skipped LI does not start a run.
                      LiCase { "TC\nLI 5\nLI 7\nJMP 0x20", 1, 7 },
                      LiCase { "TC\nLI 5\nLI 7\nJMP 0x20", 0, 5 }));

// A skipped instruction costs its fetch and does nothing.
struct SkipCase
{
    const char* name;
    const char* skipped;
    int cycles;
    int size; // bytes
};

class SkippedInstruction : public ::testing::TestWithParam<SkipCase>
{
};

TEST_P(SkippedInstruction, CostsItsFetchOnly)
{
    Rig rig(std::string("STC\nTC\n") + GetParam().skipped + "\nNOP");
    rig.cpu.a = 6;
    rig.cpu.stack = { 0x111, 0x222, 0x333 };
    rig.step();
    ASSERT_EQ(rig.step(), 1);
    ASSERT_TRUE(rig.cpu.skip);
    const auto before = rig.cpu;

    EXPECT_EQ(rig.step(), GetParam().cycles);
    EXPECT_FALSE(rig.cpu.skip);
    EXPECT_EQ(rig.cpu.op, 0);
    EXPECT_EQ(rig.cpu.a, before.a);
    EXPECT_EQ(rig.cpu.stack, before.stack);
    EXPECT_EQ(rig.cpu.ram, before.ram);
    EXPECT_EQ(rig.cpu.timer, 0);
    EXPECT_TRUE(rig.bus.writes.empty());
    EXPECT_EQ(rig.cpu.pc, 2 + GetParam().size);
}

std::string skipName(const ::testing::TestParamInfo<SkipCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cpu, SkippedInstruction,
    ::testing::Values(SkipCase { "CAL_two_cycles_no_push", "CAL 0x400", 2, 2 },
                      SkipCase { "STM_two_cycles_no_timer", "STM 5", 2, 2 },
                      SkipCase { "OE_one_cycle_no_write", "OE", 1, 1 },
                      SkipCase { "RT_one_cycle_no_pop", "RT", 1, 1 },
                      SkipCase { "INC_one_cycle", "INC", 1, 1 },
                      SkipCase { "CZP_one_cycle_no_push", "CZP 8", 1, 1 }),
    skipName);

// STM k sets the timer flag after (k mod 64 + 1) x 63 cycles, whatever the instructions.
struct TimerCase
{
    int k;
    int filler; // opcode run while waiting
    int cycles;
};

class TimerPeriod : public ::testing::TestWithParam<TimerCase>
{
};

TEST_P(TimerPeriod, FlagAfterExactCycles)
{
    std::vector<unsigned char> image(2048, static_cast<unsigned char>(GetParam().filler));
    image[0] = 0x14;
    image[1] = static_cast<unsigned char>(GetParam().k);
    // JCP loops in each page so the filler runs forever.
    for (int page = 0; page < 2048; page += 64)
        image[page + 63] = 0xC0 | 2;
    Cpu cpu;
    RecordingBus bus;
    cpu.bus = &bus;
    cpu.rom = image.data();
    cpu.romSize = 2048;
    cpu.timerFlag = true;
    ASSERT_EQ(cpu.run(1), 2);
    ASSERT_FALSE(cpu.timerFlag);

    int cycles = 0;
    while (!cpu.timerFlag && cycles < 10000)
        cycles += cpu.run(1);
    // The flag rises on the period's last cycle; the instruction holding it may end a cycle later.
    EXPECT_GE(cycles, GetParam().cycles);
    EXPECT_LE(cycles, GetParam().cycles + 1);
    EXPECT_EQ(cpu.timer, 0);
}

INSTANTIATE_TEST_SUITE_P(Cpu, TimerPeriod,
    ::testing::Values(TimerCase { 0x00, 0x00, 63 }, TimerCase { 0x3F, 0x00, 4032 }, TimerCase { 0x01, 0x00, 126 },
                      TimerCase { 0xFF, 0x00, 4032 }, TimerCase { 0x00, 0x44, 63 }, TimerCase { 0x02, 0x15, 189 }));

TEST(TimerPeriod, TestFlagSkipsOnlyOnceExpired)
{
    // STM 0; then loop: TTM / JCP back: counts the loops until the flag is seen.
    Rig rig("STM 0\nwait: TTM\nJCP wait\nJMP 0x100");
    rig.step();
    const int cycles = rig.runTo(0x100);
    EXPECT_TRUE(rig.cpu.timerFlag);
    EXPECT_GE(cycles, 63);
    EXPECT_LE(cycles, 63 + 4);
}

// Interrupts: taken before the next instruction when requested and enabled, except right after
// EI or an LI, or while a skip is pending.
struct InterruptCase
{
    const char* name;
    const char* program; // the request arrives after `before` instructions
    int before;
    bool taken;          // taken before the following instruction
};

class InterruptEntry : public ::testing::TestWithParam<InterruptCase>
{
};

TEST_P(InterruptEntry, TakenOrWaits)
{
    const InterruptCase& c = GetParam();
    Rig rig(c.program);
    rig.cpu.intEnable = true;
    for (int i = 0; i < c.before; ++i)
        rig.step();
    rig.cpu.intEnable = true;
    rig.cpu.setInt(true);
    rig.cpu.setInt(false);
    const uint16_t next = rig.cpu.pc;
    const auto stackBefore = rig.cpu.stack;

    const int cycles = rig.step();
    if (c.taken)
    {
        EXPECT_EQ(cycles, 1 + 1); // entry + the NOP at the vector
        EXPECT_EQ(rig.lastPc(), Cpu::kInterruptVector);
        EXPECT_EQ(rig.cpu.stack[0], next);
        EXPECT_EQ(rig.cpu.stack[1], stackBefore[0]);
        EXPECT_FALSE(rig.cpu.intFlag);
        EXPECT_FALSE(rig.cpu.intEnable);
    }
    else
    {
        EXPECT_EQ(rig.lastPc(), next);
        EXPECT_TRUE(rig.cpu.intFlag);
        EXPECT_EQ(cycles, 1);
        EXPECT_EQ(rig.cpu.stack, stackBefore);
    }
}

std::string interruptName(const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cpu, InterruptEntry,
    ::testing::Values(InterruptCase { "after_NOP", "NOP\nNOP", 1, true },
                      InterruptCase { "at_start", "NOP", 0, true },
                      InterruptCase { "after_EI_waits", "EI\nNOP", 1, false },
                      InterruptCase { "after_LI_waits", "LI 4\nNOP", 1, false },
                      InterruptCase { "pending_skip_waits", "STC\nTC\nNOP\nNOP", 2, false },
                      InterruptCase { "after_skipped_LI", "STC\nTC\nLI 3\nNOP", 3, true },
                      InterruptCase { "after_two_byte", "LDI 0x12\nNOP", 1, true }),
    interruptName);

TEST(InterruptEntry, WaitsWhileDisabledThenEntersAfterTheInstructionFollowingEI)
{
    Rig rig("DI\nNOP\nEI\nNOP\nNOP\norg 0x3C\nNOP");
    rig.step();
    rig.cpu.setInt(true);
    rig.cpu.setInt(false);
    rig.step(); // NOP, disabled
    EXPECT_EQ(rig.lastPc(), 1);
    rig.step(); // EI
    rig.step(); // NOP right after EI: still not taken
    EXPECT_EQ(rig.lastPc(), 3);
    EXPECT_EQ(rig.step(), 2);
    EXPECT_EQ(rig.lastPc(), Cpu::kInterruptVector);
    EXPECT_EQ(rig.cpu.stack[0], 4);
}

TEST(InterruptEntry, EntryCostsOneCycleOfTheBudgetAndTheTimer)
{
    Rig rig("NOP");
    rig.cpu.intEnable = true;
    rig.cpu.timer = 2;
    rig.cpu.setInt(true);
    EXPECT_EQ(rig.cpu.run(1), 2);
    EXPECT_TRUE(rig.cpu.timerFlag);
}

TEST(InterruptEntry, OnlyARisingLevelRequests)
{
    Cpu cpu;
    cpu.setInt(true);
    EXPECT_TRUE(cpu.intFlag);
    cpu.intFlag = false;
    cpu.setInt(true);
    EXPECT_FALSE(cpu.intFlag);
    cpu.setInt(false);
    EXPECT_FALSE(cpu.intFlag);
    cpu.setInt(true);
    EXPECT_TRUE(cpu.intFlag);
}

// The program counter counts within its 256-byte page.
struct WrapCase
{
    int start;
    int after; // pc after one instruction
    int arg;   // second byte read, or -1
};

class PageWrap : public ::testing::TestWithParam<WrapCase>
{
};

TEST_P(PageWrap, FetchStaysInPage)
{
    std::vector<unsigned char> image(2048, 0);
    const int start = GetParam().start;
    if (GetParam().arg >= 0)
    {
        image[start] = 0x15; // LDI
        image[start & 0x700] = 0x5A;
    }
    Cpu cpu;
    cpu.rom = image.data();
    cpu.romSize = 2048;
    cpu.pc = static_cast<uint16_t>(start);
    cpu.run(1);
    EXPECT_EQ(cpu.pc, GetParam().after);
    if (GetParam().arg >= 0)
    {
        EXPECT_EQ(cpu.arg, GetParam().arg);
        EXPECT_EQ(cpu.dph, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Cpu, PageWrap,
    ::testing::Values(WrapCase { 0x0FF, 0x000, -1 }, WrapCase { 0x7FF, 0x700, -1 }, WrapCase { 0x3FE, 0x3FF, -1 },
                      WrapCase { 0x1FF, 0x101, 0x5A }));

TEST(PageWrap, BeyondTheRomFetchesNop)
{
    const unsigned char program[] = { 0x9A }; // LI 10
    Cpu cpu;
    cpu.rom = program;
    cpu.romSize = 1;
    cpu.a = 3;
    cpu.pc = 1;
    EXPECT_EQ(cpu.run(5), 5);
    EXPECT_EQ(cpu.a, 3);

    Cpu bare;
    EXPECT_EQ(bare.run(3), 3);
    EXPECT_EQ(bare.pc, 3);
}

TEST(Reset, WithoutABusPortsStillWork)
{
    const unsigned char program[] = { 0x85, 0x0E, 0x82, 0x32, 0x40, 0x52 }; // LDZ 5, OP, LDZ 2, IP, IA, TPB 2
    Cpu cpu;
    cpu.rom = program;
    cpu.romSize = sizeof program;
    cpu.a = 9;
    cpu.reset();
    cpu.a = 9;
    cpu.run(2);
    EXPECT_EQ(cpu.ports[5], 9);
    cpu.run(2);
    EXPECT_EQ(cpu.a, 0);
    cpu.a = 3;
    cpu.run(3);
    EXPECT_EQ(cpu.a, 0);
    EXPECT_FALSE(cpu.skip);
}

TEST(Reset, WritesZeroToPorts2To8InOrderAndKeepsMemory)
{
    Rig rig("NOP");
    auto& cpu = rig.cpu;
    cpu.pc = 0x123;
    cpu.a = 7;
    cpu.dpl = 3;
    cpu.dph = 2;
    cpu.carry = 1;
    cpu.timerFlag = true;
    cpu.timer = 40;
    cpu.skip = true;
    cpu.intFlag = cpu.intEnable = cpu.intLine = true;
    cpu.stack = { 1, 2, 3 };
    cpu.ram[0x20] = 9;
    cpu.ports.fill(5);
    cpu.op = 0x93;

    cpu.reset();

    const std::vector<std::pair<int, int>> expected = { { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 0 }, { 8, 0 } };
    EXPECT_EQ(rig.bus.writes, expected);
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.op, 0);
    EXPECT_FALSE(cpu.skip);
    EXPECT_EQ(cpu.timer, 0);
    EXPECT_FALSE(cpu.intFlag);
    EXPECT_FALSE(cpu.intEnable);
    EXPECT_FALSE(cpu.intLine);
    for (int port = 2; port <= 8; ++port)
        EXPECT_EQ(cpu.ports[port], 0) << port;
    EXPECT_EQ(cpu.ports[1], 5);
    EXPECT_EQ(cpu.ports[9], 5);
    EXPECT_EQ(cpu.a, 7);
    EXPECT_EQ(cpu.dpl, 3);
    EXPECT_EQ(cpu.dph, 2);
    EXPECT_EQ(cpu.carry, 1);
    EXPECT_TRUE(cpu.timerFlag);
    EXPECT_EQ(cpu.stack, (std::array<uint16_t, 3> { 1, 2, 3 }));
    EXPECT_EQ(cpu.ram[0x20], 9);
}

TEST(Stack, AFourthCallLosesTheOldestReturn)
{
    // main -> a -> b -> c -> d, each by CZP; d returns four times.
    Rig rig(R"(
        org 0x00
        CZP 0x10
        JMP 0x200          ; return address 0x001
        org 0x10
        CZP 0x14           ; a
        NOP
        org 0x14
        CZP 0x18           ; b
        org 0x18
        CZP 0x1C           ; c
        org 0x1C
        RT                 ; d
        RT
    )");
    for (int i = 0; i < 4; ++i)
        rig.step();
    EXPECT_EQ(rig.cpu.pc, 0x1C);
    EXPECT_EQ(rig.cpu.stack, (std::array<uint16_t, 3> { 0x19, 0x15, 0x11 }));

    rig.step(); // RT to c's return at 0x19 (the RT at 0x1D follows)
    EXPECT_EQ(rig.cpu.pc, 0x19);
    EXPECT_EQ(rig.cpu.stack, (std::array<uint16_t, 3> { 0x15, 0x11, 0x11 }));
    rig.cpu.pc = 0x1C;
    rig.step();
    EXPECT_EQ(rig.cpu.pc, 0x15);
    rig.cpu.pc = 0x1C;
    rig.step();
    EXPECT_EQ(rig.cpu.pc, 0x11);
    rig.cpu.pc = 0x1C;
    rig.step(); // the oldest return (0x001) is gone: the bottom entry repeats
    EXPECT_EQ(rig.cpu.pc, 0x11);
}

TEST(History, RecordsTheLast64InstructionsAndTheirAccumulator)
{
    Rig rig("loop: DAA\nJCP loop"); // A grows by 6 every other instruction
    for (int i = 0; i < 101; ++i)
        rig.step();
    EXPECT_EQ(rig.cpu.historyIndex, 101 % 64);
    // The newest entry is the 101st instruction: a DAA at 0 after 50 DAAs.
    const int newest = (rig.cpu.historyIndex + 63) % 64;
    EXPECT_EQ(rig.cpu.pcHistory[newest], 0);
    EXPECT_EQ(rig.cpu.aHistory[newest], (6 * 50) % 16);
    // The oldest is the 38th: a JCP at 1 after 19 DAAs.
    const int oldest = rig.cpu.historyIndex;
    EXPECT_EQ(rig.cpu.pcHistory[oldest], 1);
    EXPECT_EQ(rig.cpu.aHistory[oldest], (6 * 19) % 16);
}

TEST(Run, ReturnsCyclesUsedIncludingOverrun)
{
    Rig rig("NOP\nLDI 0x12\nNOP");
    EXPECT_EQ(rig.cpu.run(2), 3);     // NOP, then LDI overruns by one
    EXPECT_EQ(rig.cpu.budget, -1);
    EXPECT_EQ(rig.cpu.run(0), 0);
    EXPECT_EQ(rig.cpu.pc, 3);
}

} // namespace
} // namespace tr808::ucom43
