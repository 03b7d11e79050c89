#pragma once

#include "tr808/ucom43/Bus.h"

#include <array>
#include <cstdint>

namespace tr808::ucom43
{

// Interpreter of the uCOM-43 instruction set (uPD650): 2K program, 96 nibbles of data
// memory, three-level stack, ports through a Bus, timer and one interrupt.
class Cpu
{
public:
    // Data memory addresses of the working registers.
    enum Register : uint8_t { F = 0x79, Z = 0x7A, W = 0x7B, S = 0x7C, R = 0x7D, Y = 0x7E, X = 0x7F };

    static constexpr uint16_t kInterruptVector = 0x03C;
    static constexpr int kHistory = 64;

    Bus* bus = nullptr;
    const unsigned char* rom = nullptr;
    int32_t romSize = 0;
    int32_t budget = 0;
    std::array<uint16_t, 3> stack {};
    std::array<uint8_t, 16> ports {};
    std::array<uint8_t, 128> ram {};
    uint8_t op = 0;
    uint8_t prevOp = 0;
    uint8_t arg = 0;
    uint8_t bitMask = 1;
    bool skip = false;
    uint16_t pc = 0;
    uint8_t a = 0;
    uint8_t dpl = 0;
    uint8_t dph = 0;
    uint8_t carry = 0;
    uint8_t carrySave = 0;
    bool timerFlag = false;
    bool intFlag = false;
    bool intEnable = false;
    bool intLine = false;
    int32_t timer = 0;
    std::array<uint16_t, kHistory> pcHistory {}; // address of each instruction fetched, oldest at historyIndex
    std::array<uint8_t, kHistory> aHistory {};
    int32_t historyIndex = 0;

    // Restarts the program at 0 and zeroes ports 2 to 8 in order; memory and registers stay.
    void reset();

    // Interrupt input: a rising level requests an interrupt.
    void setInt(bool level);

    // Reads an input port as the IP and TPB instructions see it.
    int input(int port);

    // Runs instructions until `cycles` are used; returns the cycles used (may overrun by one instruction).
    int run(int cycles);

    // Executes `op` (with `arg` for two-byte instructions).
    void execute();

    // True for addresses that hold memory (0x50 to 0x6F do not).
    static constexpr bool present(int address) { return address < 0x50 || address >= 0x70; }

    int dataPointer() const { return ((dph << 4) | dpl) & 0x7F; }

private:
    void cycle()
    {
        --budget;
        if (timer > 0 && --timer == 0)
            timerFlag = true;
    }

    uint8_t fetch()
    {
        const uint8_t byte = pc < romSize && rom != nullptr ? rom[pc] : 0;
        pc = static_cast<uint16_t>((pc & 0x700) | ((pc + 1) & 0xFF));
        return byte;
    }

    void push(uint16_t address)
    {
        stack[2] = stack[1];
        stack[1] = stack[0];
        stack[0] = address;
    }

    void pop()
    {
        pc = stack[0] & 0x7FF;
        stack[0] = stack[1];
        stack[1] = stack[2];
    }

    uint8_t readM() const
    {
        const int address = dataPointer();
        return present(address) ? ram[address] : 0;
    }

    void writeM(int value)
    {
        const int address = dataPointer();
        if (present(address))
            ram[address] = static_cast<uint8_t>(value & 0xF);
    }

    void output(int port, int value);
    void exchangeM(int x);
};

} // namespace tr808::ucom43
