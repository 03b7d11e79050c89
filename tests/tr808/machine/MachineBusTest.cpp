// The machine's ports as the CPU sees them: key matrix, selectors, status lines, pattern memory,
// trigger lines, strobes and LED columns.

#include "tr808/machine/Machine.h"
#include "MachineAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tr808
{
using Access = testing::MachineAccess;
namespace
{

// One port read on a new machine. The setup pokes latches, keys and selectors directly instead of
// going through write, so a case depends only on the state it names.
struct ReadCase
{
    const char* name;
    std::function<void(Machine&)> setup;
    int port;
    int expected;
};

class MachineRead : public ::testing::TestWithParam<ReadCase>
{
};

// The setup has to run before the read, as it supplies all the state that differs from a new
// machine.
TEST_P(MachineRead, Port)
{
    Machine m;
    GetParam().setup(m);
    EXPECT_EQ(m.read(GetParam().port), GetParam().expected);
}

std::string readName(const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; }

// Port 0 carries the status lines only while no column is selected, which is how a new machine
// starts. In the last case running and clock would read 1 + 8 = 9, but 0xB selects column 2, whose
// instrument code for index 11 is 0, so the read gives 0. Port 1 likewise shows no keys without a
// column, even with all of them held.
INSTANTIATE_TEST_SUITE_P(Status, MachineRead,
    ::testing::Values(ReadCase { "idle_reads_zero", [](Machine&) {}, 0, 0 },
                      ReadCase { "running_bit_0", [](Machine& m) { Access::statusLines(m).running = true; }, 0, 1 },
                      ReadCase { "tap_bit_1", [](Machine& m) { Access::statusLines(m).tap = true; }, 0, 2 },
                      ReadCase { "spare_bit_2", [](Machine& m) { Access::statusLines(m).spareLine = true; }, 0, 4 },
                      ReadCase { "clock_bit_3", [](Machine& m) { Access::statusLines(m).clock = true; }, 0, 8 },
                      ReadCase { "keys_unseen_without_column", [](Machine& m) { Access::keys(m).fill(true); Access::statusLines(m).running = true; }, 1, 0 },
                      ReadCase { "status_hidden_by_column", [](Machine& m) { Access::statusLines(m).running = true; Access::statusLines(m).clock = true; Access::port(m, 7) = 0xB; Access::selectors(m).instrument = 11; }, 0, 0 }),
    readName);

// Columns are selected by a 0 bit in port 7, and column c holds keys 4c to 4c + 3, lowest key at
// bit 0. In column_0, 0xE clears bit 0, so keys 0 and 3 read 1 + 8 = 9 while key 4, in the next
// column, stays out. In the last case 0x6 clears bits 0 and 3, so key 0 (bit 0) and key 13 (bit 1)
// combine to 3.
INSTANTIATE_TEST_SUITE_P(Keys, MachineRead,
    ::testing::Values(ReadCase { "column_0", [](Machine& m) { Access::port(m, 7) = 0xE; Access::keys(m)[0] = Access::keys(m)[3] = Access::keys(m)[4] = true; }, 1, 0x9 },
                      ReadCase { "column_1", [](Machine& m) { Access::port(m, 7) = 0xD; Access::keys(m)[5] = Access::keys(m)[0] = true; }, 1, 0x2 },
                      ReadCase { "column_2", [](Machine& m) { Access::port(m, 7) = 0xB; Access::keys(m)[11] = true; }, 1, 0x8 },
                      ReadCase { "column_3", [](Machine& m) { Access::port(m, 7) = 0x7; Access::keys(m)[12] = Access::keys(m)[14] = true; }, 1, 0x5 },
                      ReadCase { "two_columns_or", [](Machine& m) { Access::port(m, 7) = 0x6; Access::keys(m)[0] = Access::keys(m)[13] = true; }, 1, 0x3 }),
    readName);

// With a column selected, port 0 reads selectors: mode on column 0, variation and prescale on
// column 1, instrument on column 2, and fill settings on column 3. Several selected columns are
// ORed: 0xC picks columns 0 and 1, First Part gives 6, variation 1 with prescale 3 gives 8, and
// the read is 0xE. The last case selects all four columns; its out-of-range values must add no
// bits, and instrument 11 is used because its code is 0.
INSTANTIATE_TEST_SUITE_P(Selectors, MachineRead,
    ::testing::Values(ReadCase { "clear_in_pattern_clear", [](Machine& m) { Access::port(m, 7) = 0xE; Access::selectors(m).mode = Machine::PatternClear; Access::clearKey(m) = true; }, 0, 0xD },
                      ReadCase { "first_part", [](Machine& m) { Access::port(m, 7) = 0xE; Access::selectors(m).mode = Machine::FirstPart; }, 0, 6 },
                      ReadCase { "second_part", [](Machine& m) { Access::port(m, 7) = 0xE; Access::selectors(m).mode = Machine::SecondPart; }, 0, 7 },
                      ReadCase { "manual_play", [](Machine& m) { Access::port(m, 7) = 0xE; Access::selectors(m).mode = Machine::ManualPlay; }, 0, 1 },
                      ReadCase { "play", [](Machine& m) { Access::port(m, 7) = 0xE; Access::selectors(m).mode = Machine::Play; }, 0, 3 },
                      ReadCase { "compose_same_code_as_play", [](Machine& m) { Access::port(m, 7) = 0xE; Access::selectors(m).mode = Machine::Compose; }, 0, 3 },
                      ReadCase { "variation_ab_prescale_1", [](Machine& m) { Access::port(m, 7) = 0xD; Access::selectors(m).variation = 1; Access::selectors(m).prescale = 0; }, 0, 0xB },
                      ReadCase { "variation_b_prescale_4", [](Machine& m) { Access::port(m, 7) = 0xD; Access::selectors(m).variation = 2; Access::selectors(m).prescale = 3; }, 0, 0x4 },
                      ReadCase { "variation_a_prescale_3", [](Machine& m) { Access::port(m, 7) = 0xD; Access::selectors(m).variation = 0; Access::selectors(m).prescale = 2; }, 0, 0x2 },
                      ReadCase { "instrument_ac", [](Machine& m) { Access::port(m, 7) = 0xB; Access::selectors(m).instrument = 0; }, 0, 11 },
                      ReadCase { "instrument_ch", [](Machine& m) { Access::port(m, 7) = 0xB; Access::selectors(m).instrument = 11; }, 0, 0 },
                      ReadCase { "if_variation_auto_fill_16", [](Machine& m) { Access::port(m, 7) = 0x7; Access::selectors(m).ifVariation = true; Access::selectors(m).autoFill = 1; }, 0, 0xD },
                      ReadCase { "auto_fill_2", [](Machine& m) { Access::port(m, 7) = 0x7; Access::selectors(m).autoFill = 5; }, 0, 1 },
                      ReadCase { "columns_0_and_1_or", [](Machine& m) { Access::port(m, 7) = 0xC; Access::selectors(m).mode = Machine::FirstPart; Access::selectors(m).variation = 1; Access::selectors(m).prescale = 3; }, 0, 0xE },
                      ReadCase { "selector_out_of_range_reads_nothing", [](Machine& m) { Access::port(m, 7) = 0x0; Access::selectors(m).mode = 200; Access::selectors(m).variation = 9; Access::selectors(m).prescale = -3; Access::selectors(m).autoFill = 77; Access::selectors(m).instrument = 11; }, 0, 0 }),
    readName);

// The address is port 4, then port 3, then port 5, from high nibble to low: 0xA, 5 and 0xC make
// 0xA5C. Port 8's low two bits choose the action: 3 reads, 2 writes and 1 idles, with port 2
// giving 0 unless reading. Bit 2 is the strobe, so 7 still reads. The last case shows that an
// output latch holding 5 cannot be read back.
INSTANTIATE_TEST_SUITE_P(Memory, MachineRead,
    ::testing::Values(ReadCase { "reads_at_address_while_read", [](Machine& m) { Access::memory(m)[0xA5C] = 7; Access::port(m, 4) = 0xA; Access::port(m, 3) = 5; Access::port(m, 5) = 0xC; Access::port(m, 8) = 3; }, 2, 7 },
                      ReadCase { "zero_while_writing", [](Machine& m) { Access::memory(m)[0xA5C] = 7; Access::port(m, 4) = 0xA; Access::port(m, 3) = 5; Access::port(m, 5) = 0xC; Access::port(m, 8) = 2; }, 2, 0 },
                      ReadCase { "zero_while_idle", [](Machine& m) { Access::memory(m)[0] = 7; Access::port(m, 8) = 1; }, 2, 0 },
                      ReadCase { "strobe_bit_ignored", [](Machine& m) { Access::memory(m)[0x123] = 9; Access::port(m, 4) = 1; Access::port(m, 3) = 2; Access::port(m, 5) = 3; Access::port(m, 8) = 7; }, 2, 9 },
                      ReadCase { "output_port_reads_zero", [](Machine& m) { Access::port(m, 3) = 5; }, 3, 0 }),
    readName);

// The instrument selector reads 11 - index, the index clamped to its range 0 (AC) to 11 (CH).
struct InstrumentCase
{
    const char* name;
    // The clamp has to come before the subtraction: 11 minus the lowest int does not fit in 32
    // bits. Clamped to 0 first, it gives 11.
    int32_t instrument;
    int code;
};

class MachineInstrument : public ::testing::TestWithParam<InstrumentCase>
{
};

// Only column 2 is selected, so no other selector's bits can mix into the code.
TEST_P(MachineInstrument, CodeOnColumn2)
{
    Machine m;
    Access::port(m, 7) = 0xB;
    Access::selectors(m).instrument = GetParam().instrument;
    EXPECT_EQ(m.read(0), GetParam().code);
}

// Both ends are tested one step outside the range and at the integer limits. Inside it, index 4
// gives 11 - 4 = 7.
INSTANTIATE_TEST_SUITE_P(Machine, MachineInstrument,
    ::testing::Values(InstrumentCase { "lowest_int", std::numeric_limits<int32_t>::min(), 11 },
                      InstrumentCase { "minus_one", -1, 11 },
                      InstrumentCase { "ac", 0, 11 },
                      InstrumentCase { "mt", 4, 7 },
                      InstrumentCase { "ch", 11, 0 },
                      InstrumentCase { "twelve", 12, 0 },
                      InstrumentCase { "highest_int", std::numeric_limits<int32_t>::max(), 0 }),
    [](const ::testing::TestParamInfo<InstrumentCase>& info) { return std::string(info.param.name); });

// The trigger-line word from ports 3, 4 and 5.
struct LineCase
{
    // Raw bytes for ports 3, 4 and 5; only the low nibble of each counts.
    int p3, p4, p5;
    uint16_t lines;
};

class MachineLines : public ::testing::TestWithParam<LineCase>
{
};

// The ports go through write rather than being poked, so this also covers how the word is kept up
// to date after port writes.
TEST_P(MachineLines, WordFollowsPorts)
{
    Machine m;
    Access::selectors(m).mode = Machine::Play;
    m.write(3, static_cast<unsigned char>(GetParam().p3));
    m.write(4, static_cast<unsigned char>(GetParam().p4));
    m.write(5, static_cast<unsigned char>(GetParam().p5));
    EXPECT_EQ(m.lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Machine, MachineLines,
    ::testing::Values(LineCase { 0, 0, 4, 1 << 0 },  // BD
                      LineCase { 0, 0, 2, 1 << 1 },  // SD
                      LineCase { 0, 0, 1, 1 << 2 },  // LT
                      LineCase { 0, 8, 0, 1 << 3 },  // MT
                      LineCase { 0, 4, 0, 1 << 4 },  // HT
                      LineCase { 0, 2, 0, 1 << 5 },  // RS
                      LineCase { 0, 1, 0, 1 << 6 },  // CP
                      LineCase { 8, 0, 0, 1 << 7 },  // CB
                      LineCase { 4, 0, 0, 1 << 8 },  // CY
                      LineCase { 2, 0, 0, 1 << 9 },  // OH
                      LineCase { 1, 0, 0, 1 << 10 }, // CH
                      LineCase { 0, 0, 8, 1 << 11 }, // accent
                      LineCase { 0xF, 0xF, 0xF, 0xFFF },
                      LineCase { 0x15, 0x30, 0x1C, (1 << 8) | (1 << 10) | 1 | (1 << 11) })); // high bits ignored

TEST(MachineLines, OnlyPorts3To5ChangeTheWord)
{
    Machine m;
    m.write(5, 4);
    m.write(6, 0xF);
    m.write(7, 0x0);
    m.write(2, 0xF);
    EXPECT_EQ(m.lines(), 1);
    // The word follows the port down as well as up: a line is not held once its bit is written as
    // 0.
    m.write(5, 0);
    EXPECT_EQ(m.lines(), 0);
}

// Port 8's bit 2 counts strobes on each rise.
struct StrobeCase
{
    // Values written to port 8 in order, starting from a new machine.
    std::vector<int> writes;
    int strobes;
};

class MachineStrobes : public ::testing::TestWithParam<StrobeCase>
{
};

TEST_P(MachineStrobes, CountsRises)
{
    Machine m;
    for (int value : GetParam().writes)
        m.write(8, static_cast<unsigned char>(value));
    EXPECT_EQ(m.strobes(), GetParam().strobes);
}

// A strobe needs bit 2 to go from 0 to 1, and a new machine starts with it at 0. So 7, 6, 5 counts
// once, at the first write, because the bit then stays up. In 0, 4, 0, 5 it falls between two
// rises and counts twice. 3, 1, 0, 2 never sets it, and 0xC then 0x8 rises once and falls.
INSTANTIATE_TEST_SUITE_P(Machine, MachineStrobes,
    ::testing::Values(StrobeCase { { 0, 4 }, 1 }, StrobeCase { { 0, 4, 4 }, 1 }, StrobeCase { { 0, 4, 0, 5 }, 2 },
                      StrobeCase { { 7, 6, 5 }, 1 }, StrobeCase { { 3, 1, 0, 2 }, 0 }, StrobeCase { { 0xC, 0x8 }, 1 }));

// Ports 2 and 7 keep four bits, so 0xFA becomes 0xA and 0x13 becomes 3. Port 8 keeps three, so
// 0xFF becomes 7.
TEST(MachineWrite, KeepsLatchWidthsAndIgnoresOtherPorts)
{
    Machine m;
    m.write(2, 0xFA);
    m.write(7, 0x13);
    m.write(8, 0xFF);
    EXPECT_EQ(Access::port(m, 2), 0xA);
    EXPECT_EQ(Access::port(m, 7), 0x3);
    EXPECT_EQ(Access::port(m, 8), 0x7);
    // Ports 0 and 1 are inputs and 9 is outside the latches tested here. Writing 5 to them must
    // neither disturb a stored latch nor raise a trigger line.
    m.write(0, 5);
    m.write(1, 5);
    m.write(9, 5);
    EXPECT_EQ(Access::port(m, 2), 0xA);
    EXPECT_EQ(m.lines(), 0);
}

// The step LEDs driven for the selected columns.
struct LedCase
{
    // The data nibble for port 6 and the column select for port 7, where a 0 bit selects.
    int p6, p7;
    uint16_t word;
};

class MachineLedColumns : public ::testing::TestWithParam<LedCase>
{
};

TEST_P(MachineLedColumns, DataGoesToSelectedColumns)
{
    // Either port may be written last.
    for (bool columnsFirst : { false, true })
    {
        Machine m;
        if (columnsFirst)
            m.write(7, static_cast<unsigned char>(GetParam().p7));
        m.write(6, static_cast<unsigned char>(GetParam().p6));
        // Runs in both orders. In the columns-first pass the data is then written once more, so
        // port 6 is the last port written there and port 7 in the other pass.
        m.write(7, static_cast<unsigned char>(GetParam().p7));
        if (columnsFirst)
            m.write(6, static_cast<unsigned char>(GetParam().p6));
        EXPECT_EQ(m.ledWord(), GetParam().word) << (columnsFirst ? "columns first" : "data first");
    }
}

// Column c shows the data nibble at bits 4c to 4c + 3 of the word. 0x9 is binary 1001, so columns
// 1 and 2 are selected and data 3 gives 0x0330. 0x0 selects all four columns and repeats the
// nibble; 0xF selects none, so the word is 0 whatever the data.
INSTANTIATE_TEST_SUITE_P(Machine, MachineLedColumns,
    ::testing::Values(LedCase { 5, 0xE, 0x0005 }, LedCase { 0xF, 0x7, 0xF000 }, LedCase { 3, 0x9, 0x0330 },
                      LedCase { 0xA, 0x0, 0xAAAA }, LedCase { 0xF, 0xF, 0x0000 }));

// Memory writes: while port 8 says write, after every port write, except in Play and Manual Play.
struct ModeCase
{
    uint8_t mode;
    // Whether a write in this mode reaches memory.
    bool kept;
};

class MachineMemoryWrite : public ::testing::TestWithParam<ModeCase>
{
};

// Address and data are set up while port 8 is idle, as each port write during write mode stores
// again and would leave nibbles at half-built addresses. The test then walks the low address
// nibble through 0xC, 0xD and 0xE to see which writes land.
TEST_P(MachineMemoryWrite, KeptOrDropped)
{
    Machine m;
    Access::selectors(m).mode = GetParam().mode;
    m.write(4, 0xA);
    m.write(3, 0x5);
    m.write(5, 0xC);
    m.write(2, 0x7);
    EXPECT_EQ(Access::memory(m)[0xA5C], 0) << "no write while idle";
    // Entering write mode is itself a port write, so it stores the waiting 7 at 0xA5C with no
    // further step.
    m.write(8, 2);
    const bool kept = GetParam().kept;
    EXPECT_EQ(Access::memory(m)[0xA5C], kept ? 7 : 0);
    m.write(5, 0xD); // a write to another port writes again at the new address
    EXPECT_EQ(Access::memory(m)[0xA5D], kept ? 7 : 0);
    // Leaves write mode before the address moves, so 0xA5E must stay 0 in every mode.
    m.write(8, 0);
    m.write(5, 0xE);
    EXPECT_EQ(Access::memory(m)[0xA5E], 0);
    // Counts over the whole memory to catch stray writes: the kept modes must leave exactly the
    // nibbles at 0xA5C and 0xA5D, the others nothing.
    int nonZero = 0;
    for (uint8_t nibble : Access::memory(m))
        nonZero += nibble != 0;
    EXPECT_EQ(nonZero, kept ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Machine, MachineMemoryWrite,
    ::testing::Values(ModeCase { Machine::PatternClear, true }, ModeCase { Machine::FirstPart, true },
                      ModeCase { Machine::SecondPart, true }, ModeCase { Machine::ManualPlay, false },
                      ModeCase { Machine::Play, false }, ModeCase { Machine::Compose, true }));

} // namespace
} // namespace tr808
