// Small programs run to their expected memory and port state.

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

// Both numbers are kept low digit first. INM skips the next instruction when a digit wraps to 0
// and DEM when it wraps to 0xF, so the JCP after each low digit is passed over just when the high
// digit must change too. CI 0 skips JCP loop on a zero digit, so halt is reached only with both
// digits at zero, after 42 rounds.
TEST(Program, CounterLoopCountsToItsLimit)
{
    // Counts 0x10/0x11 up while 0x20/0x21 counts down from 0x2A, then halts.
    Rig rig(R"(
        start:  LDI 0x20
                LI 0xA
                S
                IND
                LI 2
                S
        loop:   LDI 0x10
                INM
                JCP next
                IND
                INM
        next:   LDI 0x20
                DEM
                JCP check
                IND
                DEM
                NOP
        check:  LDI 0x20
                LM 0
                CI 0
                JCP loop
                LDI 0x21
                LM 0
                CI 0
                JCP loop
        halt:   JCP halt
    )");
    // The code before halt fills 0x00 to 0x1F, with LDI and CI taking two bytes each; adding or
    // removing an instruction above moves this address.
    const int halt = 0x20;
    rig.runTo(halt, 10000);
    ASSERT_EQ(rig.cpu.pc, halt);
    EXPECT_EQ(rig.cpu.ram[0x10], 0xA);
    EXPECT_EQ(rig.cpu.ram[0x11], 2);
    EXPECT_EQ(rig.cpu.ram[0x20], 0);
    EXPECT_EQ(rig.cpu.ram[0x21], 0);
    EXPECT_TRUE(rig.bus.writes.empty());
}

TEST(Program, InterruptHandlerCountsPulsesWhileTheMainLoopTimesItself)
{
    // main counts timer periods (STM 9: 630 cycles) in 0x20/0x21 and in A; the handler counts
    // interrupts in 0x10/0x11 and keeps A and DP.
    Rig rig(R"(
                org 0
                JMP main
                org 0x3C
                JMP handler
                org 0x40
        main:   EI
                LI 0
        loop:   STM 9
        wait:   TTM
                JCP wait
                LDI 0x20
                INM
                JCP count
                IND
                INM
        count:  INC
                NOP
                JCP loop
                org 0x80
        handler: XAZ
                XLS
                XHR
                LDI 0x10
                INM
                JCP done
                IND
                INM
        done:   XHR
                XLS
                XAZ
                EI
                RT
    )");
    int cycles = 0;
    const int pulses = 40;
    for (int i = 0; i < pulses; ++i)
    {
        // The first pulse arrives before main has run EI, so it is counted only if the request
        // stays pending after the line falls.
        rig.cpu.setInt(true);
        rig.cpu.setInt(false);
        cycles += rig.cpu.run(500);
    }
    // Low digit first again: 40 pulses are 0x28, so 8 in 0x10 and 2 in 0x11.
    const int interrupts = rig.cpu.ram[0x10] + 16 * rig.cpu.ram[0x11];
    EXPECT_EQ(interrupts, pulses);

    const int periods = rig.cpu.ram[0x20] + 16 * rig.cpu.ram[0x21];
    // Each period is 630 cycles plus the loop's own few and, at worst, one handler.
    EXPECT_LE(periods, cycles / 630);
    EXPECT_GE(periods, cycles / (630 + 12 + 30));
    // INC skips when A wraps to 0 and the NOP absorbs that skip, so A keeps counting modulo 16. It
    // matches the low digit only if the handler's two XAZ give A back.
    EXPECT_EQ(rig.cpu.a, periods & 0xF);
}

TEST(Program, KeyScanStoresEachColumnAndEchoesItOnTheLeds)
{
    std::string source = "scan:\n";
    const int masks[4] = { 0xE, 0xD, 0xB, 0x7 };
    for (int k = 0; k < 4; ++k)
    {
        source += "LDZ 7\nLI " + std::to_string(masks[k]) + "\nOP\n";
        source += "LDZ 1\nIP\nLDI " + std::to_string(0x30 + k) + "\nS\n";
        source += "LDZ 6\nOP\n";
    }
    source += "LDZ 7\nLI 0xF\nOP\nJMP scan\n";
    Rig rig(source);

    const std::array<unsigned char, 4> keys = { 0x1, 0x0, 0xA, 0x8 };
    // Models the key matrix: a column answers on port 1 while its bit on port 7 is low, and
    // columns selected together are ORed.
    rig.bus.reader = [&](int port) -> unsigned char {
        if (port != 1)
            return 0;
        unsigned char value = 0;
        for (int k = 0; k < 4; ++k)
            if ((rig.bus.last[7] & (1 << k)) == 0)
                value |= keys[k];
        return value;
    };
    // One pass is 40 instructions and nine port writes, the last of them 0xF to deselect the
    // columns.
    for (int i = 0; i < 200; ++i)
        rig.step();

    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(rig.cpu.ram[0x30 + k], keys[k]) << "column " << k;

    const std::vector<std::pair<int, int>> pass = {
        { 7, 0xE }, { 6, keys[0] }, { 7, 0xD }, { 6, keys[1] }, { 7, 0xB }, { 6, keys[2] }, { 7, 0x7 }, { 6, keys[3] }, { 7, 0xF },
    };
    ASSERT_GE(rig.bus.writes.size(), pass.size() * 2);
    for (size_t i = 0; i < pass.size() * 2; ++i)
        EXPECT_EQ(rig.bus.writes[i], pass[i % pass.size()]) << "write " << i;
}

} // namespace
} // namespace tr808::ucom43
