// The machine's state bytes, its program image and power-on.

#include "tr808/machine/Machine.h"
#include "MachineAccess.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tr808
{
using Access = testing::MachineAccess;
namespace
{

using Bytes = std::vector<unsigned char>;

// Multiplying by 7, an odd number, puts all 16 nibble values into each row of sixteen cells, and
// adding i / 16 shifts each row by one against the row before. Without that term every row would
// be alike, and a copy misplaced by 16 cells would go unnoticed. Cell 0x123 (291) gets 2037 + 18 =
// 2055, whose low nibble is 7.
void fillPattern(Machine& m)
{
    for (int i = 0; i < Machine::kMemorySize; ++i)
        Access::memory(m)[i] = static_cast<uint8_t>((i * 7 + i / 16) & 0xF);
}

TEST(MachineState, SavesMagicAndEveryNibbleAndLoadsThemBack)
{
    auto source = std::make_unique<Machine>();
    fillPattern(*source);
    const Bytes bytes = source->saveState();
    // Four magic bytes and one whole byte for each of the 4096 nibbles; the nibbles are not packed
    // in pairs.
    ASSERT_EQ(bytes.size(), 4100u);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x38);
    EXPECT_EQ(bytes[2], 0x30);
    EXPECT_EQ(bytes[3], 0x38);
    EXPECT_EQ(bytes[4 + 0x123], source->memory()[0x123]);

    auto target = std::make_unique<Machine>();
    // The target starts from other contents, so the match at the end has to come from the load.
    target->writeFactoryRhythms();
    ASSERT_TRUE(target->loadState(bytes));
    EXPECT_EQ(target->memory(), source->memory());
}

// The processor saves under the audio callback's lock: into bytes of the state's size that is a copy only.
TEST(MachineState, SavingIntoBytesOfTheStatesSizeAllocatesNothing)
{
    auto source = std::make_unique<Machine>();
    fillPattern(*source);
    // 0xFF is neither a nibble nor one of the magic bytes, so a position that the save skipped
    // would show in the comparison below. The vector gets its full size here, outside the counted
    // call.
    Bytes bytes(Machine::kStateSize, 0xFF);
    EXPECT_EQ(test::allocation::during([&] { source->saveState(bytes); }), 0);
    EXPECT_EQ(bytes, source->saveState());
}

TEST(MachineState, FactoryRhythmsSurviveARoundTrip)
{
    auto source = std::make_unique<Machine>();
    source->writeFactoryRhythms();
    auto target = std::make_unique<Machine>();
    ASSERT_TRUE(target->loadState(source->saveState()));
    EXPECT_EQ(target->memory(), source->memory());
}

struct BlobCase
{
    const char* name;
    // Builds the bad state from a good one, so that a case differs from a loadable state just in
    // the damage it names. A plain function pointer is enough because the lambdas capture nothing.
    Bytes (*make)(const Bytes& good);
};

class MachineStateRefuses : public ::testing::TestWithParam<BlobCase>
{
};

TEST_P(MachineStateRefuses, KeepsTheMemory)
{
    auto source = std::make_unique<Machine>();
    fillPattern(*source);
    const Bytes blob = GetParam().make(source->saveState());

    auto target = std::make_unique<Machine>();
    target->writeFactoryRhythms();
    // A copy taken before the attempt. The blob comes from the pattern and the target holds the
    // factory rhythms, so a load that copied some cells before refusing would be caught too.
    const auto before = target->memory();
    EXPECT_FALSE(target->loadState(blob));
    EXPECT_EQ(target->memory(), before);
}

// Both conditions are tried apart: one_byte_short has the right magic but 4099 bytes, while zeros
// and the two changed magic bytes keep the full 4100. The last argument turns the case name into
// part of the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Machine, MachineStateRefuses,
    ::testing::Values(BlobCase { "empty", [](const Bytes&) { return Bytes {}; } },
                      BlobCase { "shorter_than_magic", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + 3); } },
                      BlobCase { "magic_only", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + 4); } },
                      BlobCase { "one_byte_short", [](const Bytes& g) { return Bytes(g.begin(), g.end() - 1); } },
                      BlobCase { "first_magic_byte", [](const Bytes& g) { Bytes b = g; b[0] = 0x02; return b; } },
                      BlobCase { "last_magic_byte", [](const Bytes& g) { Bytes b = g; b[3] = 0x39; return b; } },
                      BlobCase { "no_magic", [](const Bytes& g) { return Bytes(g.begin() + 4, g.end()); } },
                      BlobCase { "zeros", [](const Bytes& g) { return Bytes(g.size(), 0); } }),
    [](const ::testing::TestParamInfo<BlobCase>& info) { return std::string(info.param.name); });

TEST(MachineState, IgnoresBytesAfterTheMemoryAndKeepsNibbles)
{
    auto source = std::make_unique<Machine>();
    fillPattern(*source);
    Bytes blob = source->saveState();
    blob[4 + 10] = 0xF3; // not a nibble
    // Growing to 5000 keeps the first 4100 bytes and adds 900 of 0xEE behind them.
    blob.resize(5000, 0xEE);

    auto target = std::make_unique<Machine>();
    ASSERT_TRUE(target->loadState(blob));
    // 0xF3 keeps its low four bits, 3. The pattern had 6 in this cell, so the result can't be a
    // leftover.
    EXPECT_EQ(target->memory()[10], 0x3);
    // The last cell comes from blob byte 4099 and holds 8. Reading one byte too far would give 0xE
    // from the padding.
    EXPECT_EQ(target->memory()[4095], source->memory()[4095]);
    EXPECT_EQ(target->saveState().size(), 4100u);
}

// The program image: exactly 2048 bytes.
struct RomCase
{
    size_t size;
    bool null;
    bool accepted;
};

class MachineRom : public ::testing::TestWithParam<RomCase>
{
};

TEST_P(MachineRom, AcceptsOnly2048Bytes)
{
    const RomCase& c = GetParam();
    // The extra byte keeps data() pointing at real storage when the size is 0, so that case is
    // refused for its length and not for a null pointer.
    std::vector<unsigned char> image(c.size + 1, 0x00);
    auto m = std::make_unique<Machine>();
    EXPECT_EQ(m->setRom(c.null ? nullptr : image.data(), c.size), c.accepted);
    if (c.accepted)
    {
        EXPECT_EQ(Access::rom(*m).size(), 2048u);
        // The CPU reads from the machine's own stored image, not from the caller's buffer, which
        // may go away after setRom.
        EXPECT_EQ(Access::cpu(*m).rom, Access::rom(*m).data());
        EXPECT_EQ(Access::cpu(*m).romSize, 2048);
    }
    else
    {
        EXPECT_TRUE(Access::rom(*m).empty());
        EXPECT_EQ(Access::cpu(*m).rom, nullptr);
        EXPECT_EQ(Access::cpu(*m).romSize, 0);
    }
    // One tick is enough: with a program it leaves a fraction in both the cycle credit and the INT
    // phase, without one both stay at exactly 0.
    m->tick(44100.0);
    EXPECT_EQ(Access::cycleCredit(*m) != 0.0, c.accepted) << "ticks only with a program";
    EXPECT_EQ(Access::intPhase(*m) != 0.0, c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Machine, MachineRom,
    ::testing::Values(RomCase { 2048, false, true }, RomCase { 2048, true, false }, RomCase { 2047, false, false },
                      RomCase { 2049, false, false }, RomCase { 0, false, false }, RomCase { 4096, false, false }));

TEST(MachineRom, RefusalKeepsAnEarlierProgram)
{
    std::vector<unsigned char> image(2048, 0x9A);
    auto m = std::make_unique<Machine>();
    ASSERT_TRUE(m->setRom(image.data(), image.size()));
    std::vector<unsigned char> other(100, 0x00);
    EXPECT_FALSE(m->setRom(other.data(), other.size()));
    // The refused call must neither clear the stored image nor move it, since the CPU's pointer
    // still refers to it.
    EXPECT_EQ(Access::rom(*m), image);
    EXPECT_EQ(Access::cpu(*m).rom, Access::rom(*m).data());
}

TEST(MachinePower, PowerOnResetsPortsAndCpuButNeverWritesMemory)
{
    std::vector<unsigned char> image(2048, 0x00);
    auto m = std::make_unique<Machine>();
    ASSERT_TRUE(m->setRom(image.data(), image.size()));
    m->writeFactoryRhythms();
    const auto memory = Access::memory(*m);
    Access::selectors(*m).mode = Machine::Compose;
    Access::keys(*m)[3] = true;
    Access::port(*m, 2) = 5;
    Access::port(*m, 4) = 1;
    Access::port(*m, 6) = 9;
    Access::port(*m, 7) = 0;
    Access::port(*m, 8) = 2;
    Access::lines(*m) = 0x123;
    Access::cycleCredit(*m) = 2.5;
    Access::intPhase(*m) = 0.001;
    // The strobe count is not part of the reset: the 4 set here is still there after powerOn, as
    // are the held key, the selectors and the CPU's own RAM.
    Access::strobes(*m) = 4;
    Access::cpu(*m).pc = 0x321;
    Access::cpu(*m).intEnable = true;
    Access::cpu(*m).ram[3] = 7;

    m->powerOn();

    EXPECT_EQ(Access::memory(*m), memory);
    EXPECT_EQ(Access::port(*m, 2), 0);
    EXPECT_EQ(Access::port(*m, 3), 0);
    EXPECT_EQ(Access::port(*m, 4), 0);
    EXPECT_EQ(Access::port(*m, 5), 0);
    EXPECT_EQ(Access::port(*m, 6), 0);
    EXPECT_EQ(Access::port(*m, 7), 0);
    EXPECT_EQ(Access::port(*m, 8), 0);
    EXPECT_EQ(m->lines(), 0);
    EXPECT_EQ(Access::cycleCredit(*m), 0.0);
    EXPECT_EQ(Access::intPhase(*m), 0.0);
    EXPECT_EQ(m->strobes(), 4);
    EXPECT_EQ(Access::cpu(*m).pc, 0);
    EXPECT_FALSE(Access::cpu(*m).intEnable);
    EXPECT_EQ(Access::cpu(*m).ram[3], 7);
    EXPECT_TRUE(Access::keys(*m)[3]);
    EXPECT_EQ(Access::selectors(*m).mode, Machine::Compose);
}

TEST(MachinePower, ANewMachineIsAnIdleBoardInPlayAtPreScale3)
{
    auto m = std::make_unique<Machine>();
    // Cell 0, key 0 and the running line are set first, so the zeros read at inputs 1 and 2 are
    // not just those of an empty machine.
    Access::memory(*m)[0] = 7;
    Access::keys(*m)[0] = true;
    Access::statusLines(*m).running = true;
    // The CPU reads through the machine: no column selected, no memory cycle.
    EXPECT_EQ(Access::cpu(*m).input(0), 1);
    EXPECT_EQ(Access::cpu(*m).input(1), 0);
    EXPECT_EQ(Access::cpu(*m).input(2), 0);
    // 0xE has only bit 0 low and 0xD below only bit 1, so each write picks a different column for
    // input 0 to report.
    Access::port(*m, 7) = 0xE;
    EXPECT_EQ(Access::cpu(*m).input(0), 3) << "mode Play";
    EXPECT_EQ(Access::cpu(*m).input(1), 1);
    Access::port(*m, 7) = 0xD;
    EXPECT_EQ(Access::cpu(*m).input(0), 2) << "variation A, pre-scale 3";

    // The INT clock requests 526 interrupts a second (1.9 ms) once a program is in.
    std::vector<unsigned char> image(2048, 0x00);
    ASSERT_TRUE(m->setRom(image.data(), image.size()));
    int requests = 0;
    for (int i = 0; i < 44100; ++i)
    {
        m->tick(44100.0);
        requests += Access::cpu(*m).intFlag ? 1 : 0;
        // The flag stays up until someone takes it, so it is cleared after every tick; otherwise
        // one request would be counted again on the following ticks. One second holds 1 / 0.0019 =
        // 526.3 periods, hence 526 requests.
        Access::cpu(*m).intFlag = false;
    }
    EXPECT_EQ(requests, 526);
}

} // namespace
} // namespace tr808
