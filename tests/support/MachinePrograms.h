#pragma once

// Test programs for the TR-808's CPU, shared by the processor tests and benchmarks (no test framework).

#include "Assembler.h"

#include <string>
#include <vector>

namespace tr808::test
{

/** A test program: counts rising edges of the 24 ppqn clock while the machine runs, and on every
    sixth (a sixteenth note) strobes the bass drum line, with the accent line too when `accent`. */
inline std::vector<unsigned char> sixteenthsProgram(bool accent = false)
{
    std::string text = R"(
                LDZ 7
                LI 0xF
                OP          ; no key column: port 0 reads the status lines
                LDI 0x10
                LI 0
                S           ; clock counter
        high:   TPA 3
                JCP low
                JCP high    ; wait for the clock to go low
        low:    TPA 3
                JCP low     ; wait for it to rise
                TPA 0
                JCP high    ; not running
                LDI 0x10
                LM 0
                INC
                CI 6
                JCP keep
                LI 0
                S
                LDZ 5
                LI @voices
                OP          ; bass drum line (4), accent (8)
                LDZ 8
                LI 4
                OP          ; strobe
                NOP
                NOP
                LI 0
                OP
                LDZ 5
                OP
                JCP high
        keep:   S
                JCP high
    )";
    text.replace(text.find("@voices"), 7, accent ? "0xC" : "4");
    return ucom43::assemble(text);
}

// A program that does nothing.
inline std::vector<unsigned char> idleProgram()
{
    return ucom43::assemble("halt: JCP halt\n");
}

} // namespace tr808::test
