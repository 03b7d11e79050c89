// The test assembler: encodings, labels, and the programs it refuses.

#include "Assembler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tr808::ucom43
{
namespace
{

TEST(Assembler, EncodesOperandsLabelsOrgAndDb)
{
    // `sub`, `far` and `far+1` are used before their labels are defined, so the assembler has to
    // resolve forward references and label arithmetic.
    const auto image = assemble(R"(
        start:  LI 0xA        ; comment
                LDI 0x3C
                TAB 2
                XMI 1
                CZP sub
                JMP far
                CAL far+1
        here:   JCP here
                db 0x1C, 7
                org 0x10
        sub:    RT
                org 0x523
        far:    NOP
    )");
    // Operands are packed into the opcode where they fit. CZP to 0x10 stores the target divided by
    // four, giving 0xB4; JMP to 0x523 puts the top bits in 0xA5 and 0x23 in the next byte; JCP at
    // 0x0A to itself gives 0xCA.
    const std::vector<unsigned char> expected = { 0x9A, 0x15, 0x3C, 0x26, 0x3D, 0xB4, 0xA5, 0x23, 0xAD, 0x24, 0xCA, 0x1C, 0x07 };
    // The image has the full ROM size however short the program is. A wrong size stops the test
    // here, before the indexing below could run past the end.
    ASSERT_EQ(image.size(), 2048u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(image[i], expected[i]) << "byte " << i;
    EXPECT_EQ(image[0x10], 0x48);
    EXPECT_EQ(image[0x523], 0x00);
}

struct Refusal
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* source;
    // Just a part of the expected message; the rest of the wording is free to change.
    const char* message;
};

class AssemblerRefuses : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(AssemblerRefuses, WithAMessage)
{
    try
    {
        assemble(GetParam().source);
        // FAIL returns from the test without throwing, so an accepted program cannot end up in the
        // handler below.
        FAIL() << "accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

std::string refusalName(const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; }

// JCP reaches only the 64-byte page of the instruction after it: from 0x3F that is the page at
// 0x40, so 0x3E is refused although it lies right beside the jump. In the row at 0x7FF, the opcode
// of LDI still fits but its second byte would land at 0x800.
INSTANTIATE_TEST_SUITE_P(Assembler, AssemblerRefuses,
    ::testing::Values(Refusal { "jump_outside_page", "JCP far\norg 0x40\nfar: NOP", "outside its page" },
                      Refusal { "jump_from_page_end", "org 0x3F\nJCP 0x3E", "outside its page" },
                      Refusal { "unaligned_call", "CZP 0x06", "unaligned call target" },
                      Refusal { "call_beyond_page_zero", "CZP 0x40", "unaligned call target" },
                      Refusal { "unknown_mnemonic", "NOP\nFOO 3", "line 2: unknown mnemonic" },
                      Refusal { "unknown_label", "JMP nowhere", "unknown label" },
                      Refusal { "twice_defined_label", "a: NOP\na: NOP", "defined twice" },
                      Refusal { "bit_out_of_range", "TAB 4", "out of range" },
                      Refusal { "nibble_out_of_range", "LI 16", "out of range" },
                      Refusal { "overlap", "NOP\nNOP\norg 1\nNOP", "overlaps" },
                      Refusal { "past_the_end", "org 0x7FF\nLDI 3", "past the end" },
                      Refusal { "missing_operand", "STM", "missing operand" },
                      Refusal { "stray_operand", "NOP 3", "takes no operand" },
                      Refusal { "bad_number", "LI 0x1G", "not a number" }),
    refusalName);

} // namespace
} // namespace tr808::ucom43
