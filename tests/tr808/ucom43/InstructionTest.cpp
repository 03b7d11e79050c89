// One instruction at a time: registers, memory, carry, skip, cycles and bus writes.

#include "Assembler.h"
#include "MockBus.h"
#include "tr808/ucom43/Cpu.h"

#include <gtest/gtest.h>

// Table rows name only the fields they check.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tr808::ucom43
{
namespace
{

using Pairs = std::vector<std::pair<int, int>>;

// Cycles, skip, memory and bus writes are checked for every row, so their defaults are claims too:
// one cycle, no skip, no nibble changed and nothing written. The optional fields and the latches
// are compared only when a row names them, so an unexpected change there goes unnoticed unless the
// row lists it.
struct Expect
{
    int cycles = 1;
    bool skip = false;
    // An empty optional means "not checked", which keeps an expected 0 apart from a field the row
    // leaves out.
    std::optional<int> a;
    std::optional<int> dpl;
    std::optional<int> dph;
    std::optional<int> carry;
    std::optional<int> carrySave;
    std::optional<int> pc;
    // Lists the changes against memory as the setup left it, not against cleared memory.
    Pairs ram;     // address, nibble
    // Each pair is the port, then the value as the bus received it.
    Pairs writes;  // every bus write, in order
    // Kept apart from the writes because the two can differ: port 8 latches four bits but sends
    // three, and some ports latch without any bus write.
    Pairs latches; // port, output latch
    // Index 0 is the newest return address and index 2 the oldest.
    std::optional<std::array<int, 3>> stack;
    std::optional<bool> intEnable;
    std::optional<bool> intFlag;
    std::optional<bool> timerFlag;
    // Counted in cycles, not in the operand's units of 63.
    std::optional<int> timer;
};

// One table row. The tables name the fields of `expect` with designated initializers, which must
// follow the order of declaration in Expect, so reordering its fields breaks the rows.
struct Case
{
    const char* name;
    // Assembled afresh for each test. The CPU starts at address 0, so a program that begins with
    // `org` needs a setup that moves the pc to the same address.
    const char* program;
    // A plain function pointer, so the lambdas in the tables cannot capture anything.
    void (*setup)(Cpu&, RecordingBus&);
    Expect expect;
};

// For rows that start from the fresh CPU as it is. The pointer is called without a null check, so
// each row must supply a function.
void none(Cpu&, RecordingBus&) {}

// All the tables below share this suite and its single test body. Each instantiation adds its own
// prefix, so a row shows up as, for example, Memory/Instruction.OneStep/S_stores.
class Instruction : public ::testing::TestWithParam<Case>
{
};

TEST_P(Instruction, OneStep)
{
    const Case& c = GetParam();
    // The CPU is given a pointer into this image, so the image has to stay alive and unchanged
    // until the step has run.
    const auto image = assemble(c.program);
    RecordingBus bus;
    Cpu cpu;
    cpu.bus = &bus;
    cpu.rom = image.data();
    cpu.romSize = static_cast<int32_t>(image.size());
    // Runs after the bus and ROM are attached and before the copy of memory is taken. Nibbles that
    // a setup seeds therefore count as the starting state and not as changes made by the
    // instruction.
    c.setup(cpu, bus);
    const auto ramBefore = cpu.ram;

    // A budget of one cycle still runs one whole instruction. The return value is what was really
    // used, so a two-cycle instruction gives 2.
    const int used = cpu.run(1);
    const Expect& e = c.expect;

    EXPECT_EQ(used, e.cycles);
    EXPECT_EQ(cpu.skip, e.skip);
    // This asks whether the row names a value, not whether the value is nonzero: `.a = 0` is
    // checked like any other.
    if (e.a)
    {
        EXPECT_EQ(cpu.a, *e.a);
    }
    if (e.dpl)
    {
        EXPECT_EQ(cpu.dpl, *e.dpl);
    }
    if (e.dph)
    {
        EXPECT_EQ(cpu.dph, *e.dph);
    }
    if (e.carry)
    {
        EXPECT_EQ(cpu.carry, *e.carry);
    }
    if (e.carrySave)
    {
        EXPECT_EQ(cpu.carrySave, *e.carrySave);
    }
    if (e.pc)
    {
        EXPECT_EQ(cpu.pc, *e.pc);
    }
    if (e.stack)
    {
        // Compared entry by entry because the row holds ints, unlike the CPU's own stack type, and
        // so that a failure names the entry.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(cpu.stack[i], (*e.stack)[i]) << "stack " << i;
    }
    if (e.intEnable)
    {
        EXPECT_EQ(cpu.intEnable, *e.intEnable);
    }
    if (e.intFlag)
    {
        EXPECT_EQ(cpu.intFlag, *e.intFlag);
    }
    if (e.timerFlag)
    {
        EXPECT_EQ(cpu.timerFlag, *e.timerFlag);
    }
    if (e.timer)
    {
        EXPECT_EQ(cpu.timer, *e.timer);
    }

    // Memory: the listed nibbles change, nothing else does.
    auto ramAfter = ramBefore;
    // Builds the expected memory by laying the row's changes over the copy taken before the step.
    for (const auto& [address, value] : e.ram)
        ramAfter[address] = static_cast<uint8_t>(value);
    // Covers all 128 addresses, including 0x50 to 0x6F where no memory is fitted, so a store that
    // should have been dropped shows up here as a changed nibble.
    for (int address = 0; address < 128; ++address)
        EXPECT_EQ(cpu.ram[address], ramAfter[address]) << "ram " << address;

    // Compares the whole list, so an extra, missing or reordered write fails. For a row without
    // `.writes` the bus must have stayed silent.
    EXPECT_EQ(bus.writes, e.writes);
    // Looks only at the ports the row lists; a change to another latch is not reported here.
    for (const auto& [port, value] : e.latches)
        EXPECT_EQ(cpu.ports[port], value) << "latch " << port;
}

// The names must be unique within a table and use only letters, digits and underscores, or
// GoogleTest rejects them.
std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// Accumulator and carry.
const Case kAccumulator[] = {
    { "NOP_changes_nothing", "NOP", [](Cpu& c, RecordingBus&) { c.a = 5; }, { .a = 5, .pc = 1 } },
    { "LI_loads", "LI 9", none, { .a = 9 } },
    { "DAA_adds_six", "DAA", [](Cpu& c, RecordingBus&) { c.a = 7; }, { .a = 13 } },
    { "DAA_wraps", "DAA", [](Cpu& c, RecordingBus&) { c.a = 0xC; c.carry = 0; }, { .a = 2, .carry = 0 } },
    { "DAS_adds_ten", "DAS", [](Cpu& c, RecordingBus&) { c.a = 9; }, { .a = 3 } },
    { "CMA_complements", "CMA", [](Cpu& c, RecordingBus&) { c.a = 5; }, { .a = 0xA } },
    { "CIA_negates", "CIA", [](Cpu& c, RecordingBus&) { c.a = 3; }, { .a = 0xD } },
    { "CIA_of_zero", "CIA", [](Cpu& c, RecordingBus&) { c.a = 0; }, { .a = 0 } },
    { "INC_counts", "INC", [](Cpu& c, RecordingBus&) { c.a = 4; }, { .a = 5 } },
    { "INC_wraps_and_skips", "INC", [](Cpu& c, RecordingBus&) { c.a = 0xF; }, { .skip = true, .a = 0 } },
    { "DEC_to_zero_no_skip", "DEC", [](Cpu& c, RecordingBus&) { c.a = 1; }, { .a = 0 } },
    { "DEC_wraps_and_skips", "DEC", [](Cpu& c, RecordingBus&) { c.a = 0; }, { .skip = true, .a = 0xF } },
    { "RAR_carry_in_and_out", "RAR", [](Cpu& c, RecordingBus&) { c.a = 3; c.carry = 1; }, { .a = 9, .carry = 1 } },
    { "RAR_clears_carry", "RAR", [](Cpu& c, RecordingBus&) { c.a = 2; c.carry = 0; }, { .a = 1, .carry = 0 } },
    { "TAB_bit_set_skips", "TAB 2", [](Cpu& c, RecordingBus&) { c.a = 4; }, { .skip = true } },
    { "TAB_bit_clear", "TAB 1", [](Cpu& c, RecordingBus&) { c.a = 4; }, { .skip = false } },
    { "CI_equal_low_nibble_skips", "CI 0x37", [](Cpu& c, RecordingBus&) { c.a = 7; }, { .cycles = 2, .skip = true } },
    { "CI_unequal", "CI 6", [](Cpu& c, RecordingBus&) { c.a = 7; }, { .cycles = 2 } },
    { "IA_reads_port_0", "IA", [](Cpu&, RecordingBus& b) { b.inputs[0] = 0x3A; }, { .cycles = 2, .a = 0xA } },
    { "XC_exchanges", "XC", [](Cpu& c, RecordingBus&) { c.carry = 1; c.carrySave = 0; }, { .carry = 0, .carrySave = 1 } },
    { "STC_sets", "STC", none, { .carry = 1 } },
    { "CLC_clears", "CLC", [](Cpu& c, RecordingBus&) { c.carry = 1; }, { .carry = 0 } },
    { "TC_carry_skips", "TC", [](Cpu& c, RecordingBus&) { c.carry = 1; }, { .skip = true, .carry = 1 } },
    { "TC_no_carry", "TC", none, { .skip = false } },
    { "TAL_copies_to_DPL", "TAL", [](Cpu& c, RecordingBus&) { c.a = 0xB; }, { .dpl = 0xB } },
    { "TLA_copies_DPL", "TLA", [](Cpu& c, RecordingBus&) { c.dpl = 6; }, { .a = 6 } },
    { "unassigned_1C", "db 0x1C", [](Cpu& c, RecordingBus&) { c.a = 2; }, { .a = 2, .pc = 1 } },
    { "unassigned_45_one_cycle", "db 0x45", [](Cpu& c, RecordingBus&) { c.a = 2; }, { .a = 2, .pc = 1 } },
};
// DAA and DAS are plain additions modulo 16: 12 + 6 = 18 leaves 2 with carry still 0, and 9 + 10 =
// 19 leaves 3. RAR rotates through carry: A = 0011 with carry 1 becomes 1001, and the bit shifted
// out is the new carry. CI compares just the low nibble of its operand, so 0x37 matches A = 7. TC
// tests carry without clearing it.
INSTANTIATE_TEST_SUITE_P(Accumulator, Instruction, ::testing::ValuesIn(kAccumulator), caseName);

// Memory at DP, including the missing addresses 0x50 to 0x6F.
void dp12(Cpu& c) { c.dph = 1; c.dpl = 2; }
// Points at 0x55, inside the gap. Several rows also put a nonzero nibble in the array there, to
// show that the instruction reads zero and does not see the array's content.
void dp55(Cpu& c) { c.dph = 5; c.dpl = 5; }

// The address is DPH times 16 plus DPL, cut to seven bits: 0xF2 reaches 0x72. The operand of LM
// and the exchanges is XORed into DPH, so LM 3 turns 1 into 2. The exchange uses the old pointer
// and the pointer moves afterwards: XMI 2 at 0x1F stores at 0x1F, then leaves DPH 3 and DPL 0.
const Case kMemory[] = {
    { "S_stores", "S", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 9; }, { .ram = { { 0x12, 9 } } } },
    { "S_missing_address_dropped", "S", [](Cpu& c, RecordingBus&) { dp55(c); c.a = 9; }, {} },
    { "S_DP_wraps_modulo_128", "S", [](Cpu& c, RecordingBus&) { c.dph = 0xF; c.dpl = 2; c.a = 4; },
      { .ram = { { 0x72, 4 } } } },
    { "LM_loads_and_flips_DPH", "LM 3", [](Cpu& c, RecordingBus&) { dp12(c); c.ram[0x12] = 7; }, { .a = 7, .dph = 2 } },
    { "LM_missing_reads_zero", "LM 0", [](Cpu& c, RecordingBus&) { dp55(c); c.ram[0x55] = 9; c.a = 3; }, { .a = 0 } },
    { "XM_exchanges", "XM 1", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 3; c.ram[0x12] = 0xC; },
      { .a = 0xC, .dph = 0, .ram = { { 0x12, 3 } } } },
    { "XM_missing_gives_zero", "XM 0", [](Cpu& c, RecordingBus&) { dp55(c); c.a = 5; c.ram[0x55] = 6; }, { .a = 0 } },
    { "XMI_steps_up", "XMI 0", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 1; c.ram[0x12] = 8; },
      { .a = 8, .dpl = 3, .dph = 1, .ram = { { 0x12, 1 } } } },
    { "XMI_wraps_and_skips", "XMI 2", [](Cpu& c, RecordingBus&) { c.dph = 1; c.dpl = 0xF; c.a = 4; },
      { .skip = true, .a = 0, .dpl = 0, .dph = 3, .ram = { { 0x1F, 4 } } } },
    { "XMD_wraps_and_skips", "XMD 0", [](Cpu& c, RecordingBus&) { c.dph = 1; c.dpl = 0; c.a = 4; c.ram[0x10] = 2; },
      { .skip = true, .a = 2, .dpl = 0xF, .ram = { { 0x10, 4 } } } },
    { "XMD_steps_down", "XMD 0", [](Cpu& c, RecordingBus&) { dp12(c); }, { .dpl = 1 } },
    { "AD_overflow_skips_keeps_carry", "AD", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 9; c.ram[0x12] = 8; },
      { .skip = true, .a = 1, .carry = 0 } },
    { "AD_plain", "AD", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 2; c.ram[0x12] = 3; c.carry = 1; },
      { .a = 5, .carry = 1 } },
    { "ADS_carry_out_skips", "ADS", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 9; c.ram[0x12] = 6; c.carry = 1; },
      { .skip = true, .a = 0, .carry = 1 } },
    { "ADS_no_carry_out", "ADS", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 2; c.ram[0x12] = 3; c.carry = 1; },
      { .a = 6, .carry = 0 } },
    { "ADC_carry_out_never_skips", "ADC", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 9; c.ram[0x12] = 6; c.carry = 1; },
      { .a = 0, .carry = 1 } },
    { "EXL_exclusive_or", "EXL", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 0xC; c.ram[0x12] = 0xA; }, { .a = 6 } },
    { "CM_equal_skips", "CM", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 4; c.ram[0x12] = 4; }, { .skip = true } },
    { "CM_unequal", "CM", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 4; c.ram[0x12] = 5; }, {} },
    { "CMB_bit_equal_skips", "CMB 1", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 2; c.ram[0x12] = 3; }, { .skip = true } },
    { "CMB_bit_differs", "CMB 0", [](Cpu& c, RecordingBus&) { dp12(c); c.a = 2; c.ram[0x12] = 3; }, {} },
    { "TMB_bit_set_skips", "TMB 3", [](Cpu& c, RecordingBus&) { dp12(c); c.ram[0x12] = 8; }, { .skip = true } },
    { "TMB_bit_clear", "TMB 2", [](Cpu& c, RecordingBus&) { dp12(c); c.ram[0x12] = 8; }, {} },
    { "INM_counts", "INM", [](Cpu& c, RecordingBus&) { dp12(c); c.ram[0x12] = 3; }, { .ram = { { 0x12, 4 } } } },
    { "INM_wraps_and_skips", "INM", [](Cpu& c, RecordingBus&) { dp12(c); c.ram[0x12] = 0xF; },
      { .skip = true, .ram = { { 0x12, 0 } } } },
    { "INM_missing_never_skips", "INM", [](Cpu& c, RecordingBus&) { dp55(c); c.ram[0x55] = 0xF; }, {} },
    { "DEM_counts", "DEM", [](Cpu& c, RecordingBus&) { dp12(c); c.ram[0x12] = 5; }, { .ram = { { 0x12, 4 } } } },
    { "DEM_wraps_and_skips", "DEM", [](Cpu& c, RecordingBus&) { dp12(c); }, { .skip = true, .ram = { { 0x12, 0xF } } } },
    { "DEM_missing_always_skips", "DEM", [](Cpu& c, RecordingBus&) { dp55(c); c.ram[0x55] = 5; }, { .skip = true } },
    { "SMB_sets_bit", "SMB 2", [](Cpu& c, RecordingBus&) { dp12(c); c.ram[0x12] = 1; }, { .ram = { { 0x12, 5 } } } },
    { "RMB_clears_bit", "RMB 0", [](Cpu& c, RecordingBus&) { dp12(c); c.ram[0x12] = 0xF; }, { .ram = { { 0x12, 0xE } } } },
    { "SMB_missing_dropped", "SMB 1", [](Cpu& c, RecordingBus&) { dp55(c); }, {} },
};
// The three additions differ in carry and skip. AD ignores carry and leaves it alone, yet skips on
// overflow: 9 + 8 = 17 leaves 1. ADS and ADC add carry and replace it: 9 + 6 + 1 = 16 leaves 0
// with carry 1, but only ADS skips. In the gap a nibble counts as 0, so INM reaches 1 and does not
// skip, while DEM wraps and skips each time.
INSTANTIATE_TEST_SUITE_P(Memory, Instruction, ::testing::ValuesIn(kMemory), caseName);

// The data pointer.
const Case kDataPointer[] = {
    { "LDZ_loads_page_zero", "LDZ 5", [](Cpu& c, RecordingBus&) { c.dph = 3; }, { .dpl = 5, .dph = 0 } },
    { "LDI_loads_both", "LDI 0x7A", none, { .cycles = 2, .dpl = 0xA, .dph = 7, .pc = 2 } },
    { "IND_steps", "IND", [](Cpu& c, RecordingBus&) { c.dpl = 4; }, { .dpl = 5 } },
    { "IND_wraps_and_skips", "IND", [](Cpu& c, RecordingBus&) { c.dpl = 0xF; c.dph = 2; }, { .skip = true, .dpl = 0, .dph = 2 } },
    { "DED_steps", "DED", [](Cpu& c, RecordingBus&) { c.dpl = 5; }, { .dpl = 4 } },
    { "DED_wraps_and_skips", "DED", [](Cpu& c, RecordingBus&) { c.dpl = 0; }, { .skip = true, .dpl = 0xF } },
    { "CLI_equal_skips", "CLI 0x24", [](Cpu& c, RecordingBus&) { c.dpl = 4; }, { .cycles = 2, .skip = true } },
    { "CLI_unequal", "CLI 3", [](Cpu& c, RecordingBus&) { c.dpl = 4; }, { .cycles = 2 } },
};
// LDI splits its byte, so 0x7A gives DPH 7 and DPL 0xA. IND wraps DPL from 15 to 0 and reports it
// through the skip alone; DPH stays 2, with no carry into it. CLI compares the low nibble only, so
// 0x24 matches DPL 4.
INSTANTIATE_TEST_SUITE_P(DataPointer, Instruction, ::testing::ValuesIn(kDataPointer), caseName);

// Working registers F, Z, W, S, R, Y, X in the top of memory.
const Case kRegisters[] = {
    { "TAZ", "TAZ", [](Cpu& c, RecordingBus&) { c.a = 6; }, { .cycles = 2, .ram = { { 0x7A, 6 } } } },
    { "TAW", "TAW", [](Cpu& c, RecordingBus&) { c.a = 7; }, { .cycles = 2, .ram = { { 0x7B, 7 } } } },
    { "XAZ", "XAZ", [](Cpu& c, RecordingBus&) { c.a = 1; c.ram[0x7A] = 9; }, { .cycles = 2, .a = 9, .ram = { { 0x7A, 1 } } } },
    { "XAW", "XAW", [](Cpu& c, RecordingBus&) { c.a = 2; c.ram[0x7B] = 8; }, { .cycles = 2, .a = 8, .ram = { { 0x7B, 2 } } } },
    { "TLY", "TLY", [](Cpu& c, RecordingBus&) { c.dpl = 5; }, { .cycles = 2, .ram = { { 0x7E, 5 } } } },
    { "THX", "THX", [](Cpu& c, RecordingBus&) { c.dph = 3; }, { .cycles = 2, .ram = { { 0x7F, 3 } } } },
    { "XLS", "XLS", [](Cpu& c, RecordingBus&) { c.dpl = 2; c.ram[0x7C] = 0xB; }, { .cycles = 2, .dpl = 0xB, .ram = { { 0x7C, 2 } } } },
    { "XHR", "XHR", [](Cpu& c, RecordingBus&) { c.dph = 4; c.ram[0x7D] = 6; }, { .cycles = 2, .dph = 6, .ram = { { 0x7D, 4 } } } },
    { "XLY", "XLY", [](Cpu& c, RecordingBus&) { c.dpl = 1; c.ram[0x7E] = 0xE; }, { .cycles = 2, .dpl = 0xE, .ram = { { 0x7E, 1 } } } },
    { "XHX", "XHX", [](Cpu& c, RecordingBus&) { c.dph = 7; c.ram[0x7F] = 2; }, { .cycles = 2, .dph = 2, .ram = { { 0x7F, 7 } } } },
    { "SFB_sets_F_bit", "SFB 1", [](Cpu& c, RecordingBus&) { c.ram[0x79] = 8; }, { .cycles = 2, .ram = { { 0x79, 0xA } } } },
    { "RFB_clears_F_bit", "RFB 3", [](Cpu& c, RecordingBus&) { c.ram[0x79] = 0xF; }, { .cycles = 2, .ram = { { 0x79, 7 } } } },
    { "FBT_set_skips", "FBT 2", [](Cpu& c, RecordingBus&) { c.ram[0x79] = 4; }, { .cycles = 2, .skip = true } },
    { "FBT_clear", "FBT 0", [](Cpu& c, RecordingBus&) { c.ram[0x79] = 4; }, { .cycles = 2 } },
    { "FBF_clear_skips", "FBF 0", [](Cpu& c, RecordingBus&) { c.ram[0x79] = 4; }, { .cycles = 2, .skip = true } },
    { "FBF_set", "FBF 2", [](Cpu& c, RecordingBus&) { c.ram[0x79] = 4; }, { .cycles = 2 } },
};
// The rows pin each register to a fixed address from 0x79 to 0x7F, whatever DP holds. The bit
// operand is a bit number: SFB 1 turns 8 into 0xA, and RFB 3 turns 0xF into 7. FBT skips on a set
// bit and FBF on a clear one, and both cost two cycles whether they skip or not. The exchanges
// must change both sides, so each of those rows checks the register and the nibble.
INSTANTIATE_TEST_SUITE_P(Registers, Instruction, ::testing::ValuesIn(kRegisters), caseName);

// Ports: latches, bus writes (3 bits on port 8) and inputs.
const Case kPorts[] = {
    { "OP_writes_port_DPL", "OP", [](Cpu& c, RecordingBus&) { c.dpl = 5; c.a = 0xC; },
      { .writes = { { 5, 0xC } }, .latches = { { 5, 0xC } } } },
    { "OP_port_8_three_bits", "OP", [](Cpu& c, RecordingBus&) { c.dpl = 8; c.a = 0xF; },
      { .writes = { { 8, 7 } }, .latches = { { 8, 0xF } } } },
    { "OP_port_1_latch_only", "OP", [](Cpu& c, RecordingBus&) { c.dpl = 1; c.a = 3; }, { .latches = { { 1, 3 } } } },
    { "OP_port_9_latch_only", "OP", [](Cpu& c, RecordingBus&) { c.dpl = 9; c.a = 6; }, { .latches = { { 9, 6 } } } },
    { "OE_writes_port_4", "OE", [](Cpu& c, RecordingBus&) { c.a = 3; }, { .cycles = 2, .writes = { { 4, 3 } }, .latches = { { 4, 3 } } } },
    { "OCD_port_3_then_2", "OCD 0x5A", none,
      { .cycles = 2, .writes = { { 3, 5 }, { 2, 0xA } }, .latches = { { 3, 5 }, { 2, 0xA } } } },
    { "SPB_sets_latch_bit", "SPB 2", [](Cpu& c, RecordingBus&) { c.dpl = 6; c.ports[6] = 1; },
      { .writes = { { 6, 5 } }, .latches = { { 6, 5 } } } },
    { "RPB_clears_latch_bit", "RPB 0", [](Cpu& c, RecordingBus&) { c.dpl = 6; c.ports[6] = 7; },
      { .writes = { { 6, 6 } }, .latches = { { 6, 6 } } } },
    { "SPB_port_8_masked", "SPB 3", [](Cpu& c, RecordingBus&) { c.dpl = 8; c.ports[8] = 1; },
      { .writes = { { 8, 1 } }, .latches = { { 8, 9 } } } },
    { "SEB_sets_port_4_bit", "SEB 3", [](Cpu& c, RecordingBus&) { c.ports[4] = 1; c.dpl = 2; },
      { .cycles = 2, .writes = { { 4, 9 } }, .latches = { { 4, 9 } } } },
    { "REB_clears_port_4_bit", "REB 0", [](Cpu& c, RecordingBus&) { c.ports[4] = 1; },
      { .cycles = 2, .writes = { { 4, 0 } }, .latches = { { 4, 0 } } } },
    { "IP_port_2_ors_latch", "IP", [](Cpu& c, RecordingBus& b) { c.dpl = 2; c.ports[2] = 4; b.inputs[2] = 1; }, { .a = 5 } },
    { "IP_port_0_ignores_latch", "IP", [](Cpu& c, RecordingBus& b) { c.dpl = 0; c.ports[0] = 4; b.inputs[0] = 0x11; }, { .a = 1 } },
    { "IP_output_port_reads_zero", "IP", [](Cpu& c, RecordingBus& b) { c.dpl = 5; c.a = 9; b.inputs[5] = 0xF; }, { .a = 0 } },
    { "TPB_bit_set_skips", "TPB 1", [](Cpu& c, RecordingBus& b) { c.dpl = 3; b.inputs[3] = 2; }, { .skip = true } },
    { "TPB_sees_latch", "TPB 0", [](Cpu& c, RecordingBus&) { c.dpl = 3; c.ports[3] = 1; }, { .skip = true } },
    { "TPA_bit_set_skips", "TPA 2", [](Cpu&, RecordingBus& b) { b.inputs[0] = 4; }, { .skip = true } },
    { "TPA_bit_clear", "TPA 3", [](Cpu&, RecordingBus& b) { b.inputs[0] = 4; }, {} },
};
// SPB and RPB work on the latch and then send the whole port: setting bit 3 of port 8 over a latch
// of 1 leaves 9 in the latch, while the bus gets 1. OCD 0x5A sends 5 to port 3 before 0xA to port
// 2, and the order is checked. SEB and REB use port 4 whatever DPL says. On input, port 2 ORs its
// latch with the pins, 4 | 1 = 5, port 0 ignores its latch, and port 5 reads as zero even with its
// input driven.
INSTANTIATE_TEST_SUITE_P(Ports, Instruction, ::testing::ValuesIn(kPorts), caseName);

// Interrupt and timer flip-flops.
const Case kFlags[] = {
    { "DI_disables", "DI", [](Cpu& c, RecordingBus&) { c.intEnable = true; }, { .intEnable = false } },
    { "EI_enables", "EI", none, { .intEnable = true } },
    { "TIT_request_skips_and_clears", "TIT", [](Cpu& c, RecordingBus&) { c.intFlag = true; }, { .skip = true, .intFlag = false } },
    { "TIT_no_request", "TIT", none, { .skip = false, .intFlag = false } },
    { "TTM_flag_skips_and_stays", "TTM", [](Cpu& c, RecordingBus&) { c.timerFlag = true; }, { .skip = true, .timerFlag = true } },
    { "TTM_no_flag", "TTM", none, { .skip = false } },
    { "STM_clears_flag_and_loads", "STM 5", [](Cpu& c, RecordingBus&) { c.timerFlag = true; },
      { .cycles = 2, .timerFlag = false, .timer = 6 * 63 } },
    { "STM_uses_six_bits", "STM 0xC1", none, { .cycles = 2, .timer = 2 * 63 } },
};
// STM loads one more than its operand, in units of 63 cycles: STM 5 gives 6 * 63 = 378. Only six
// bits count, so 0xC1 acts as 1 and gives 126. The full value is expected after the step, so the
// two cycles of STM itself are not taken off. TIT consumes the request it finds, while TTM leaves
// the timer flag set.
INSTANTIATE_TEST_SUITE_P(Flags, Instruction, ::testing::ValuesIn(kFlags), caseName);

// Jumps, calls and returns.
void fullStack(Cpu& c, RecordingBus&) { c.stack = { 0x123, 0x456, 0x7FF }; }

// The three stack entries differ, so a push or pop in the wrong direction cannot pass. A push
// stores the address after the instruction, 2 for the two-byte CAL and 1 for CZP, and drops the
// oldest entry, 0x7FF.
const Case kControl[] = {
    { "JMP_anywhere", "JMP 0x345", none, { .cycles = 2, .pc = 0x345 } },
    { "CAL_pushes_return", "CAL 0x623", fullStack, { .cycles = 2, .pc = 0x623, .stack = std::array { 2, 0x123, 0x456 } } },
    { "CZP_calls_page_zero", "CZP 0x14", fullStack, { .pc = 0x14, .stack = std::array { 1, 0x123, 0x456 } } },
    { "JCP_in_page", "org 0x80\nJCP 0x95", [](Cpu& c, RecordingBus&) { c.pc = 0x80; }, { .pc = 0x95 } },
    { "JCP_page_of_next_instruction", "org 0x7F\nJCP 0x85", [](Cpu& c, RecordingBus&) { c.pc = 0x7F; }, { .pc = 0x85 } },
    { "JPA_jumps_by_A", "org 0x40\nJPA", [](Cpu& c, RecordingBus&) { c.pc = 0x40; c.a = 3; }, { .cycles = 2, .pc = 0x4C } },
    { "RT_pops", "RT", fullStack, { .cycles = 2, .pc = 0x123, .stack = std::array { 0x456, 0x7FF, 0x7FF } } },
    { "RTS_pops_and_skips", "RTS", fullStack, { .cycles = 2, .skip = true, .pc = 0x123 } },
    { "RT_masks_eleven_bits", "RT", [](Cpu& c, RecordingBus&) { c.stack[0] = 0xF812; }, { .cycles = 2, .pc = 0x012 } },
};
// A JCP at 0x7F is followed by 0x80, so its page is the one from 0x80 and 0x85 is within reach.
// JPA lands on multiples of four within the page: A = 3 at 0x40 gives 0x40 + 12 = 0x4C. RT leaves
// the bottom entry in place, so 0x7FF appears twice afterwards, and only eleven bits reach the pc:
// 0xF812 becomes 0x012.
INSTANTIATE_TEST_SUITE_P(Control, Instruction, ::testing::ValuesIn(kControl), caseName);

// Every opcode's cost, from the instruction set's table by mnemonic: each row is assembled with
// every operand it takes and run as one step of a fresh CPU; together the rows reach all 256 opcodes.
struct Cost
{
    // Source text rather than strictly a mnemonic: the two unassigned opcodes are written as `db`
    // with their byte.
    const char* mnemonic;
    int cycles;
    // A count of 1 means the operand 0 alone, which is enough where the operand sits wholly in the
    // second byte and does not alter the opcode.
    int operands; // operand values 0 .. operands - 1 (times `stride`); 0: none
    // Spaces the operands so that each one selects another opcode. JMP and CAL step by 0x100
    // because the opcode holds the target's top three bits; CZP steps by 4 because its targets are
    // multiples of four.
    int stride = 1;
};

// The operand counts matter as much as the cycles: the products have to cover every opcode that a
// mnemonic owns. JCP, for example, needs all 64 targets of the first page.
const Cost kCosts[] = {
    { "NOP", 1, 0 }, { "DI", 1, 0 }, { "S", 1, 0 }, { "TIT", 1, 0 }, { "TC", 1, 0 }, { "TTM", 1, 0 },
    { "DAA", 1, 0 }, { "TAL", 1, 0 }, { "AD", 1, 0 }, { "ADS", 1, 0 }, { "DAS", 1, 0 }, { "CLC", 1, 0 },
    { "CM", 1, 0 }, { "INC", 1, 0 }, { "OP", 1, 0 }, { "DEC", 1, 0 }, { "CMA", 1, 0 }, { "CIA", 1, 0 },
    { "TLA", 1, 0 }, { "DED", 1, 0 }, { "STM", 2, 1 }, { "LDI", 2, 1 }, { "CLI", 2, 1 }, { "CI", 2, 1 },
    { "EXL", 1, 0 }, { "ADC", 1, 0 }, { "XC", 1, 0 }, { "STC", 1, 0 }, { "db 0x1C", 1, 0 }, { "INM", 1, 0 },
    { "OCD", 2, 1 }, { "DEM", 1, 0 }, { "FBF", 2, 4 }, { "TAB", 1, 4 }, { "XM", 1, 4 }, { "XMD", 1, 4 },
    { "RAR", 1, 0 }, { "EI", 1, 0 }, { "IP", 1, 0 }, { "IND", 1, 0 }, { "CMB", 1, 4 }, { "LM", 1, 4 },
    { "XMI", 1, 4 }, { "IA", 2, 0 }, { "JPA", 2, 0 }, { "TAZ", 2, 0 }, { "TAW", 2, 0 }, { "OE", 2, 0 },
    { "db 0x45", 1, 0 }, { "TLY", 2, 0 }, { "THX", 2, 0 }, { "RT", 2, 0 }, { "RTS", 2, 0 }, { "XAZ", 2, 0 },
    { "XAW", 2, 0 }, { "XLS", 2, 0 }, { "XHR", 2, 0 }, { "XLY", 2, 0 }, { "XHX", 2, 0 }, { "TPB", 1, 4 },
    { "TPA", 1, 4 }, { "TMB", 1, 4 }, { "FBT", 2, 4 }, { "RPB", 1, 4 }, { "REB", 2, 4 }, { "RMB", 1, 4 },
    { "RFB", 2, 4 }, { "SPB", 1, 4 }, { "SEB", 2, 4 }, { "SMB", 1, 4 }, { "SFB", 2, 4 }, { "LDZ", 1, 16 },
    { "LI", 1, 16 }, { "JMP", 2, 8, 0x100 }, { "CAL", 2, 8, 0x100 }, { "CZP", 1, 16, 4 }, { "JCP", 1, 64 },
};

TEST(InstructionCycles, EveryOpcodeCostsWhatItsMnemonicCosts)
{
    // Shared by all the CPUs of this test. The writes pile up in it unread, since only the cost is
    // checked here.
    RecordingBus bus;
    std::array<bool, 256> reached {};
    // The lower limit of 1 lets rows without an operand run once; with a plain count of 0 they
    // would be left out.
    for (const Cost& row : kCosts)
        for (int i = 0; i < std::max(row.operands, 1); ++i)
        {
            // Operandless rows must go in bare, because the assembler refuses a stray operand. For
            // the others the index is scaled: the sixth CZP has i = 5 and becomes "CZP 20".
            const std::string source = row.operands == 0 ? row.mnemonic
                                                         : std::string(row.mnemonic) + " " + std::to_string(i * row.stride);
            const auto image = assemble(source);
            // A new CPU for each opcode, so that no skip, interrupt state or run of LIs left by
            // the previous instruction can change the cost or the effect.
            Cpu cpu;
            cpu.bus = &bus;
            cpu.rom = image.data();
            cpu.romSize = static_cast<int32_t>(image.size());
            EXPECT_EQ(cpu.run(1), row.cycles) << source;
            // The source has no `org`, so the opcode under test is the byte at address 0. It is
            // marked even if its cost was wrong, which keeps a wrong cost and a missing row as
            // separate failures.
            reached[image[0]] = true;
        }
    // Catches a gap in the table itself: a forgotten mnemonic, or an operand count or stride that
    // is too small, leaves opcodes unmarked, and each one is reported by number.
    for (int op = 0; op < 256; ++op)
        EXPECT_TRUE(reached[op]) << "opcode " << op << " has no row";
}

} // namespace
} // namespace tr808::ucom43
