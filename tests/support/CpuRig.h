#pragma once

#include "Assembler.h"
#include "MockBus.h"
#include "tr808/ucom43/Cpu.h"

#include <string>
#include <vector>

namespace tr808::ucom43
{

// A CPU on a recording bus, running an assembled test program.
struct Rig
{
    explicit Rig(const std::string& source) : image(assemble(source))
    {
        cpu.bus = &bus;
        cpu.rom = image.data();
        cpu.romSize = static_cast<int32_t>(image.size());
    }

    // Runs one instruction (with an interrupt entry before it, if one is due); returns its cycles.
    int step() { return cpu.run(1); }

    // Runs until the program counter reaches `address` or `limit` instructions have run.
    int runTo(int address, int limit = 100000)
    {
        int cycles = 0;
        for (int i = 0; i < limit && cpu.pc != address; ++i)
            cycles += step();
        return cycles;
    }

    // Address of the last instruction run, from the CPU's history.
    int lastPc() const { return cpu.pcHistory[(cpu.historyIndex + Cpu::kHistory - 1) & (Cpu::kHistory - 1)]; }

    std::vector<unsigned char> image;
    RecordingBus bus;
    Cpu cpu;
};

} // namespace tr808::ucom43
