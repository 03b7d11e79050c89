// Test programs running on the machine: pacing, the INT clock, keys and LEDs, memory writes
// and trigger strobes.

#include "Assembler.h"
#include "tr808/machine/Machine.h"
#include "MachineAccess.h"
#include "tr808/machine/Trimmers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tr808
{
using Access = testing::MachineAccess;
namespace
{

// Holds a powered machine with a program loaded. Source text is assembled first and then takes the
// same path as a raw image, so every test starts from the same state: ROM set, then power on.
struct Board
{
    explicit Board(const std::string& source) : Board(ucom43::assemble(source)) {}

    explicit Board(const std::vector<unsigned char>& image) : machine(std::make_unique<Machine>())
    {
        // A constructor cannot use the ASSERT macros, because they return from the function. A
        // refused image therefore marks the test as failed but still runs on.
        EXPECT_TRUE(machine->setRom(image.data(), image.size()));
        machine->powerOn();
    }

    void run(double seconds, double rate = 44100.0)
    {
        // Rounding keeps a product such as 0.05 * 44100, which may fall just under 2205, from
        // losing a tick.
        const int ticks = static_cast<int>(std::lround(seconds * rate));
        for (int i = 0; i < ticks; ++i)
            machine->tick(rate);
    }

    std::unique_ptr<Machine> machine;
};

// 125,000 instruction cycles per second of host time, whatever the rate and instruction lengths.
struct RateCase
{
    double rate;
    int filler; // one-byte one-cycle NOPs or two-byte two-cycle LDIs: the PC moves a byte per cycle
    // The fewest and most PC bytes one tick may move. At 44.1 kHz a tick is worth 2.83 cycles, so
    // NOPs give 2 or 3, while two-cycle instructions can only give even steps, 2 or 4.
    int minPerTick;
    int maxPerTick;
};

class MachinePacing : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(MachinePacing, CyclesPerSecond)
{
    const RateCase& c = GetParam();
    std::vector<unsigned char> image(2048, 0);
    // Only the even bytes become the opcode. The odd bytes stay 0 and serve as its data, so the PC
    // walks in steps of two.
    if (c.filler == 0x15)
        for (size_t i = 0; i < image.size(); i += 2)
            image[i] = 0x15;
    Board board(image);
    Machine& m = *board.machine;

    const int ticks = static_cast<int>(c.rate);
    int lastPc = Access::cpu(m).pc;
    // Starts above 255, the largest step the mask below can yield, so the first tick replaces it.
    int minStep = 1000;
    int maxStep = 0;
    for (int i = 0; i < ticks; ++i)
    {
        m.tick(c.rate);
        // The PC wraps after 256 bytes in these programs. Adding 256 before masking keeps a
        // wrapped step positive: from 254 to 1 gives 3.
        const int step = (Access::cpu(m).pc - lastPc + 256) & 0xFF;
        lastPc = Access::cpu(m).pc;
        minStep = std::min(minStep, step);
        maxStep = std::max(maxStep, step);
        // An instruction may overrun what the tick paid for, which leaves a debt for the next tick
        // to settle. That debt stays under two cycles, and a whole cycle is never left unspent.
        ASSERT_GT(Access::cycleCredit(m), -2.0);
        ASSERT_LT(Access::cycleCredit(m), 1.0);
    }
    // One second pays 125,000 cycles. Taking off the credit that is left, or adding the debt,
    // gives the cycles really run.
    const long executed = std::lround(125000.0 - Access::cycleCredit(m));
    EXPECT_GE(executed, 124999);
    EXPECT_LE(executed, 125001);
    // With nothing left over, 125000 % 256 puts the PC at 72. This ties the credit arithmetic to
    // what the CPU did.
    EXPECT_EQ(Access::cpu(m).pc, executed % 256) << "the CPU ran the cycles it was paid";
    EXPECT_EQ(minStep, c.minPerTick);
    EXPECT_EQ(maxStep, c.maxPerTick);
}

// The cycles per tick are 2.83 at 44.1 kHz, 2.60 at 48 kHz, 1.30 at 96 kHz and 5.67 at 22.05 kHz,
// and each pair of limits is the whole numbers on either side, except with two-cycle instructions.
INSTANTIATE_TEST_SUITE_P(Machine, MachinePacing,
    ::testing::Values(RateCase { 44100.0, 0x00, 2, 3 }, RateCase { 44100.0, 0x15, 2, 4 },
                      RateCase { 48000.0, 0x00, 2, 3 }, RateCase { 96000.0, 0x00, 1, 2 }, RateCase { 22050.0, 0x00, 5, 6 }));

class MachineBadRate : public ::testing::TestWithParam<double>
{
};

// A rate that is zero, negative or not finite must leave the credit, the INT phase and the PC
// exactly where power-on put them. One bad call that let a NaN into the credit or the phase would
// spoil all later ticks, since NaN survives addition.
TEST_P(MachineBadRate, AdvancesNothing)
{
    Board board(std::vector<unsigned char>(2048, 0));
    Machine& m = *board.machine;
    for (int i = 0; i < 10; ++i)
        m.tick(GetParam());
    EXPECT_EQ(Access::cycleCredit(m), 0.0);
    EXPECT_EQ(Access::intPhase(m), 0.0);
    EXPECT_EQ(Access::cpu(m).pc, 0);
}

// NaN needs its own case because it fails every ordered comparison, so a check for a rate of zero
// or less would let it through.
INSTANTIATE_TEST_SUITE_P(Machine, MachineBadRate,
    ::testing::Values(0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity()));

// Absurdly low rates: one call never pays the CPU more than about a millisecond of cycles, the
// INT clock and the LEDs stay in range, and the program keeps running.
class MachineLowRate : public ::testing::TestWithParam<double>
{
};

TEST_P(MachineLowRate, OneCallRunsAtMostAMillisecond)
{
    Board board(std::vector<unsigned char>(2048, 0));
    Machine& m = *board.machine;
    // All step LEDs and both side drivers are switched on, so the huge time steps act on charges
    // that are really moving when the ranges are checked at the end.
    Access::ledWord(m) = 0xFFFF;
    Access::port(m, 4) = 3;
    int maxStep = 0;
    int requests = 0;
    for (int i = 0; i < 100; ++i)
    {
        const int before = Access::cpu(m).pc;
        m.tick(GetParam());
        maxStep = std::max(maxStep, (Access::cpu(m).pc - before + 256) & 0xFF);
        // The flag is read and cleared after each call, so a request is counted once and cannot
        // hide the next one.
        requests += Access::cpu(m).intFlag ? 1 : 0;
        Access::cpu(m).intFlag = false;
        ASSERT_GT(Access::cycleCredit(m), -2.0);
        ASSERT_LT(Access::cycleCredit(m), 1.0);
        // The phase must end below one period. Otherwise the surplus of a long step would pile up
        // and requests would come in a burst later.
        ASSERT_LT(Access::intPhase(m), Access::intPeriod(m));
    }
    // NOPs move the PC a byte per cycle: 125 cycles are one millisecond.
    EXPECT_GE(maxStep, 124);
    // One cycle either way is allowed for the fraction carried between calls.
    EXPECT_LE(maxStep, 126);
    // The INT clock is held to the same millisecond: 100 calls advance it by 0.1 s in all, which
    // at a period of 1.9 ms would be 52 or 53 requests.
    EXPECT_NEAR(requests, 100 * 0.001 / Access::intPeriod(m), 1.0);
    for (float level : m.ledLevels())
        EXPECT_TRUE(level >= 0.0f && level <= 1.0f) << level;
    for (float level : m.sideLevels())
        EXPECT_TRUE(level >= 0.0f && level <= 1.0f) << level;
}

// Every rate is under 1000, so a full sample would last longer than a millisecond and the limit
// applies in each case. 999 lies just inside it, and the smallest denormal makes 1 / rate overflow
// to infinity.
INSTANTIATE_TEST_SUITE_P(Machine, MachineLowRate,
    ::testing::Values(std::numeric_limits<double>::denorm_min(), 1e-300, 1e-5, 1.0, 100.0, 999.0));

// The INT clock: one request per period at the factory trimmer setting.
struct IntCase
{
    double rate;
    int shortest;
    int longest;
};

class MachineIntClock : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(MachineIntClock, RequestEveryPeriod)
{
    const IntCase& c = GetParam();
    Board board(std::vector<unsigned char>(2048, 0));
    Machine& m = *board.machine;
    // The period is set by hand to the trimmer's middle position with nominal parts, and the
    // assertion below stops the test if that is not 1.9 ms, as the expected counts rest on it.
    Access::intPeriod(m) = trimmerValue(Trimmer::Int, 0.5, TrimParts {});
    ASSERT_NEAR(Access::intPeriod(m), 0.0019, 1e-12);

    int requests = 0;
    // -1 means no request has been seen yet. The first one has no predecessor, so it is counted
    // but gives no gap.
    int last = -1;
    int shortest = 1 << 30;
    int longest = 0;
    for (int i = 0; i < static_cast<int>(c.rate); ++i)
    {
        m.tick(c.rate);
        // The NOP program never enables interrupts, so the request stays up until the test clears
        // it.
        if (!Access::cpu(m).intFlag)
            continue;
        Access::cpu(m).intFlag = false;
        ++requests;
        if (last >= 0)
        {
            shortest = std::min(shortest, i - last);
            longest = std::max(longest, i - last);
        }
        last = i;
    }
    // 1 / 0.0019 = 526.3, so 526 whole periods fit into the second at every rate.
    EXPECT_EQ(requests, 526);
    EXPECT_EQ(shortest, c.shortest);
    EXPECT_EQ(longest, c.longest);
}

// A period of 1.9 ms is 83.79 samples at 44.1 kHz, 91.2 at 48 kHz and 182.4 at 96 kHz. Gaps must
// alternate between the two nearest whole numbers; a phase reset to zero at each request would
// give only the longer one.
INSTANTIATE_TEST_SUITE_P(Machine, MachineIntClock,
    ::testing::Values(IntCase { 44100.0, 83, 84 }, IntCase { 48000.0, 91, 92 }, IntCase { 96000.0, 182, 183 }));

// Lets the program itself take the interrupts. The handler keeps a three-digit hexadecimal counter
// at 0x10 to 0x12: INM skips the jump when a digit wraps to 0, so the carry moves on to the next
// digit. The EI before RT is needed for the following pulse to be accepted.
TEST(MachineIntClock, HandlerCountsEveryPulse)
{
    Board board(R"(
                org 0
                EI
        loop:   JCP loop
                org 0x3C
                JMP handler
                org 0x80
        handler: LDI 0x10
                INM
                JCP done
                IND
                INM
                JCP done
                IND
                INM
        done:   EI
                RT
    )");
    Machine& m = *board.machine;
    Access::intPeriod(m) = trimmerValue(Trimmer::Int, 0.5, TrimParts {});
    board.run(1.0);
    // The lowest digit comes first: 526 is 0x20E, stored as 14, 0 and 2.
    const int count = Access::cpu(m).ram[0x10] + 16 * Access::cpu(m).ram[0x11] + 256 * Access::cpu(m).ram[0x12];
    EXPECT_EQ(count, 526);
}

// A key scan: each column is selected, its keys read and shown on its LEDs for a while.
std::string keyScanProgram()
{
    // The dwell routine sits at 0x04 because CZP is a short call that reaches only a few addresses
    // at the start of the ROM. It sets the timer and loops until TTM skips the jump. The first
    // instruction jumps over it to the scan.
    std::string source = R"(
                JMP scan
                org 0x04
        dwell:  STM 1
        wait:   TTM
                JCP wait
                RT
                org 0x10
        scan:
    )";
    // Columns are selected by a low bit: 0xE, binary 1110, picks column 0 and 0x7 picks column 3.
    const int masks[4] = { 0xE, 0xD, 0xB, 0x7 };
    for (int k = 0; k < 4; ++k)
    {
        // Blanking comes before the column changes. Otherwise the keys of the last column would
        // light LEDs of the next one for a moment.
        source += "LDZ 6\nLI 0\nOP\n";                                  // blank the LEDs
        source += "LDZ 7\nLI " + std::to_string(masks[k]) + "\nOP\n";   // select the column
        source += "LDZ 1\nIP\nLDI " + std::to_string(0x30 + k) + "\nS\n"; // keep the keys
        // S leaves the accumulator as it was, so the keys just stored can go straight out to the
        // LED port.
        source += "LDZ 6\nOP\nCZP dwell\n";                              // light them
    }
    source += "JMP scan\n";
    return source;
}

class MachineKeys : public ::testing::TestWithParam<std::vector<int>>
{
};

TEST_P(MachineKeys, PressReadAndAnsweredOnTheLeds)
{
    Board board(keyScanProgram());
    Machine& m = *board.machine;
    for (int key : GetParam())
        Access::keys(m)[key] = true;
    // Long enough for the LEDs to charge over repeated scans, as each column is driven for only
    // about a quarter of the time.
    board.run(0.05);

    for (int k = 0; k < 4; ++k)
    {
        int expected = 0;
        // Four keys make one nibble, lowest key in bit 0. Key 5 is column 1, bit 1, so 0x31 holds
        // 2; keys 3 and 12 give 8 in column 0 and 1 in column 3.
        for (int bit = 0; bit < 4; ++bit)
            expected |= Access::keys(m)[k * 4 + bit] ? 1 << bit : 0;
        EXPECT_EQ(Access::cpu(m).ram[0x30 + k], expected) << "column " << k;
    }
    for (int i = 0; i < 16; ++i)
    {
        // A held key's LED must stay above half while the other three columns are scanned, which
        // relies on its charge lasting between its turns. The LEDs of other keys must be exactly
        // dark, so light leaking from a neighbouring column fails here.
        if (Access::keys(m)[i])
            EXPECT_GT(m.ledLevels()[i], 0.5f) << "LED " << i + 1;
        else
            EXPECT_EQ(m.ledLevels()[i], 0.0f) << "LED " << i + 1;
    }

    Access::keys(m).fill(false);
    // 0.2 s is more than six of the 30 ms time constants, enough to drain the LEDs that were lit.
    board.run(0.2);
    for (int i = 0; i < 16; ++i)
        EXPECT_LT(m.ledLevels()[i], 0.01f) << "LED " << i + 1 << " after release";
}

INSTANTIATE_TEST_SUITE_P(Machine, MachineKeys,
    ::testing::Values(std::vector<int> { 0 }, std::vector<int> { 5 }, std::vector<int> { 10 }, std::vector<int> { 15 },
                      std::vector<int> { 3, 12 }, std::vector<int> { 1, 6, 11 }));

TEST(MachineKeys, ProgramReadsTheSelectorsAndStatusLines)
{
    // Column 0 (mode and CLEAR), column 2 (instrument), then no column (status lines).
    Board board(R"(
        loop:   LDZ 7
                LI 0xE
                OP
                IA
                LDI 0x40
                S
                LDZ 7
                LI 0xB
                OP
                IA
                LDI 0x41
                S
                LDZ 7
                LI 0xF
                OP
                IA
                LDI 0x42
                S
                JMP loop
    )");
    Machine& m = *board.machine;
    // The mode and the CLEAR key are set together because they share column 0 and must merge into
    // one nibble.
    Access::selectors(m).mode = Machine::PatternClear;
    Access::clearKey(m) = true;
    Access::selectors(m).instrument = 4;
    Access::statusLines(m).running = true;
    Access::statusLines(m).clock = true;
    // 10 ms pays for 1,250 cycles, many passes of the loop, so each cell holds a settled reading.
    board.run(0.01);
    EXPECT_EQ(Access::cpu(m).ram[0x40], 0xD);
    EXPECT_EQ(Access::cpu(m).ram[0x41], 7);
    // With no column selected the same input port carries the status lines: two are on, so two
    // bits are set.
    EXPECT_EQ(Access::cpu(m).ram[0x42], 0x9);
}

// A program writes a nibble to the pattern memory and reads it back.
struct WriteCase
{
    uint8_t mode;
    // Whether the written nibble survives, which depends on the mode alone, as the program is the
    // same in each case.
    bool kept;
};

class MachineProgramWrite : public ::testing::TestWithParam<WriteCase>
{
};

// The address and data are put on the ports first and the write is switched on last, so the nibble
// goes to 0xA5C and nowhere else. The test then looks at the memory directly and at what the
// program read back, which must agree.
TEST_P(MachineProgramWrite, KeptInComposeModesDroppedInPlay)
{
    Board board(R"(
                LDZ 4
                LI 0xA
                OP          ; address bits 11-8
                OCD 0x57    ; address bits 7-4, data 7
                LDZ 5
                LI 0xC
                OP          ; address bits 3-0
                LDZ 8
                LI 2
                OP          ; write
                LI 3
                OP          ; read
                LDZ 2
                LI 0
                OP          ; clear the data latch, which the input ORs in
                IP
                LDI 0x20
                S
                LDZ 8
                LI 1
                OP          ; idle
        halt:   JCP halt
    )");
    Machine& m = *board.machine;
    Access::selectors(m).mode = GetParam().mode;
    board.run(0.01);
    // A dropped write leaves the cell at its initial 0, and as the data latch is cleared before
    // the input, the program reads 0 too instead of its own 7.
    const int expected = GetParam().kept ? 7 : 0;
    EXPECT_EQ(Access::memory(m)[0xA5C], expected);
    EXPECT_EQ(Access::cpu(m).ram[0x20], expected);
    // Counting the non-zero nibbles over the whole memory shows that no other address was written
    // while the address ports were changing.
    int written = 0;
    for (uint8_t nibble : Access::memory(m))
        written += nibble != 0;
    EXPECT_EQ(written, GetParam().kept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Machine, MachineProgramWrite,
    ::testing::Values(WriteCase { Machine::Compose, true }, WriteCase { Machine::PatternClear, true },
                      WriteCase { Machine::FirstPart, true }, WriteCase { Machine::SecondPart, true },
                      WriteCase { Machine::Play, false }, WriteCase { Machine::ManualPlay, false }));

// A program drives the trigger lines and strobes; at the strobe's sample the word is set.
struct ProgramStrobeCase
{
    // The nibbles sent to ports 3, 4 and 5, which together form the twelve-bit trigger word.
    int p3, p4, p5;
    uint16_t lines;
};

class MachineProgramStrobe : public ::testing::TestWithParam<ProgramStrobeCase>
{
};

TEST_P(MachineProgramStrobe, StrobeCarriesTheLineWord)
{
    const ProgramStrobeCase& c = GetParam();
    std::string source;
    source += "LDZ 3\nLI " + std::to_string(c.p3) + "\nOP\n";
    source += "LDZ 4\nLI " + std::to_string(c.p4) + "\nOP\n";
    source += "LDZ 5\nLI " + std::to_string(c.p5) + "\nOP\n";
    // The lines are set before the strobe rises and dropped after it falls, so the word is
    // complete for as long as the strobe is on.
    source += "LDZ 8\nLI 4\nOP\n";
    // The eight NOPs last nearly three ticks at 44.1 kHz, so a tick ends while the lines still
    // stand and the test can read them.
    source += "NOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\nNOP\n";
    // The accumulator holds 0 from here on and LDZ does not change it, so each OP clears another
    // port, the strobe first.
    source += "LI 0\nOP\nLDZ 3\nOP\nLDZ 4\nOP\nLDZ 5\nOP\n";
    source += "halt: JCP halt\n";
    Board board(source);
    Machine& m = *board.machine;
    Access::selectors(m).mode = Machine::Play;

    int strobes = m.strobes();
    int seen = 0;
    for (int i = 0; i < 200; ++i)
    {
        m.tick(44100.0);
        // strobes() is a running count, so a change since the last tick marks the sample at which
        // the word has to be valid.
        if (m.strobes() != strobes)
        {
            strobes = m.strobes();
            ++seen;
            EXPECT_EQ(m.lines(), c.lines) << "at sample " << i;
        }
    }
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(m.lines(), 0);
    // Ports 4 and 5 also carry memory address bits, so driving them as trigger lines must not
    // leave anything in the pattern memory.
    for (uint8_t nibble : Access::memory(m))
        ASSERT_EQ(nibble, 0);
}

INSTANTIATE_TEST_SUITE_P(Machine, MachineProgramStrobe,
    ::testing::Values(ProgramStrobeCase { 0, 0, 4, 0x001 },                               // BD
                      ProgramStrobeCase { 1, 0, 0xC, 0x001 | 0x400 | 0x800 },             // BD, CH, accent
                      ProgramStrobeCase { 2, 1, 2, 0x002 | 0x040 | 0x200 },               // SD, CP, OH
                      ProgramStrobeCase { 0xC, 0xE, 1, 0x004 | 0x008 | 0x010 | 0x020 | 0x080 | 0x100 }));

} // namespace
} // namespace tr808
