#pragma once

#include <string>
#include <vector>

namespace tr808::ucom43
{

// A small two-pass assembler for test programs. One statement per line:
//   label:  MNEMONIC operand   ; comment
// Operands are numbers (decimal or 0x hex), labels, or sums of them (a+1, b-2).
// Directives: "org address" moves the output, "db v, v, ..." places bytes.
// Throws std::runtime_error naming the line for unknown mnemonics, bad operands,
// unknown or repeated labels, overlapping output, a JCP outside the 64-byte page of
// the following instruction and a CZP target that is not one of 0x00, 0x04 .. 0x3C.
// Returns a 2048-byte image, unused bytes 0 (NOP).
std::vector<unsigned char> assemble(const std::string& source);

} // namespace tr808::ucom43
