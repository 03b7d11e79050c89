// The machine's state bytes, its program image and power-on.

#include "tr808/machine/Machine.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tr808
{
namespace
{

using Bytes = std::vector<unsigned char>;

void fillPattern(Machine& m)
{
    for (int i = 0; i < Machine::kMemorySize; ++i)
        m.memory[i] = static_cast<uint8_t>((i * 7 + i / 16) & 0xF);
}

TEST(MachineState, SavesMagicAndEveryNibbleAndLoadsThemBack)
{
    auto source = std::make_unique<Machine>();
    fillPattern(*source);
    const Bytes bytes = source->saveState();
    ASSERT_EQ(bytes.size(), 4100u);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x38);
    EXPECT_EQ(bytes[2], 0x30);
    EXPECT_EQ(bytes[3], 0x38);
    EXPECT_EQ(bytes[4 + 0x123], source->memory[0x123]);

    auto target = std::make_unique<Machine>();
    target->writeFactoryRhythms();
    ASSERT_TRUE(target->loadState(bytes));
    EXPECT_EQ(target->memory, source->memory);
}

// The processor saves under the audio callback's lock: into bytes of the state's size that is a copy only.
TEST(MachineState, SavingIntoBytesOfTheStatesSizeAllocatesNothing)
{
    auto source = std::make_unique<Machine>();
    fillPattern(*source);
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
    EXPECT_EQ(target->memory, source->memory);
}

struct BlobCase
{
    const char* name;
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
    const auto before = target->memory;
    EXPECT_FALSE(target->loadState(blob));
    EXPECT_EQ(target->memory, before);
}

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
    blob.resize(5000, 0xEE);

    auto target = std::make_unique<Machine>();
    ASSERT_TRUE(target->loadState(blob));
    EXPECT_EQ(target->memory[10], 0x3);
    EXPECT_EQ(target->memory[4095], source->memory[4095]);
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
    std::vector<unsigned char> image(c.size + 1, 0x00);
    auto m = std::make_unique<Machine>();
    EXPECT_EQ(m->setRom(c.null ? nullptr : image.data(), c.size), c.accepted);
    if (c.accepted)
    {
        EXPECT_EQ(m->rom.size(), 2048u);
        EXPECT_EQ(m->cpu.rom, m->rom.data());
        EXPECT_EQ(m->cpu.romSize, 2048);
    }
    else
    {
        EXPECT_TRUE(m->rom.empty());
        EXPECT_EQ(m->cpu.rom, nullptr);
        EXPECT_EQ(m->cpu.romSize, 0);
    }
    m->tick(44100.0);
    EXPECT_EQ(m->cycleCredit != 0.0, c.accepted) << "ticks only with a program";
    EXPECT_EQ(m->intPhase != 0.0, c.accepted);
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
    EXPECT_EQ(m->rom, image);
    EXPECT_EQ(m->cpu.rom, m->rom.data());
}

TEST(MachinePower, PowerOnResetsPortsAndCpuButNeverWritesMemory)
{
    std::vector<unsigned char> image(2048, 0x00);
    auto m = std::make_unique<Machine>();
    ASSERT_TRUE(m->setRom(image.data(), image.size()));
    m->writeFactoryRhythms();
    const auto memory = m->memory;
    m->mode = Machine::Compose;
    m->keys[3] = true;
    m->p2 = 5;
    m->p4 = 1;
    m->p6 = 9;
    m->p7 = 0;
    m->p8 = 2;
    m->lines = 0x123;
    m->cycleCredit = 2.5;
    m->intPhase = 0.001;
    m->strobes = 4;
    m->cpu.pc = 0x321;
    m->cpu.intEnable = true;
    m->cpu.ram[3] = 7;

    m->powerOn();

    EXPECT_EQ(m->memory, memory);
    EXPECT_EQ(m->p2, 0);
    EXPECT_EQ(m->p3, 0);
    EXPECT_EQ(m->p4, 0);
    EXPECT_EQ(m->p5, 0);
    EXPECT_EQ(m->p6, 0);
    EXPECT_EQ(m->p7, 0);
    EXPECT_EQ(m->p8, 0);
    EXPECT_EQ(m->lines, 0);
    EXPECT_EQ(m->cycleCredit, 0.0);
    EXPECT_EQ(m->intPhase, 0.0);
    EXPECT_EQ(m->strobes, 4);
    EXPECT_EQ(m->cpu.pc, 0);
    EXPECT_FALSE(m->cpu.intEnable);
    EXPECT_EQ(m->cpu.ram[3], 7);
    EXPECT_TRUE(m->keys[3]);
    EXPECT_EQ(m->mode, Machine::Compose);
}

TEST(MachinePower, ANewMachineIsAnIdleBoardInPlayAtPreScale3)
{
    auto m = std::make_unique<Machine>();
    m->memory[0] = 7;
    m->keys[0] = true;
    m->running = true;
    // The CPU reads through the machine: no column selected, no memory cycle.
    EXPECT_EQ(m->cpu.input(0), 1);
    EXPECT_EQ(m->cpu.input(1), 0);
    EXPECT_EQ(m->cpu.input(2), 0);
    m->p7 = 0xE;
    EXPECT_EQ(m->cpu.input(0), 3) << "mode Play";
    EXPECT_EQ(m->cpu.input(1), 1);
    m->p7 = 0xD;
    EXPECT_EQ(m->cpu.input(0), 2) << "variation A, pre-scale 3";

    // The INT clock requests 526 interrupts a second (1.9 ms) once a program is in.
    std::vector<unsigned char> image(2048, 0x00);
    ASSERT_TRUE(m->setRom(image.data(), image.size()));
    int requests = 0;
    for (int i = 0; i < 44100; ++i)
    {
        m->tick(44100.0);
        requests += m->cpu.intFlag ? 1 : 0;
        m->cpu.intFlag = false;
    }
    EXPECT_EQ(requests, 526);
}

} // namespace
} // namespace tr808
