#pragma once

// The machine's private parts for the machine's own tests: its CPU, memory, ports and the LED drivers'
// charges, which they set up and read directly. Test code only.

#include "tr808/machine/Machine.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tr808::testing
{

struct MachineAccess
{
    static ucom43::Cpu& cpu (Machine& m) noexcept { return m.cpu; }
    static std::array<uint8_t, Machine::kMemorySize>& memory (Machine& m) noexcept { return m.ram; }
    static Machine::Selectors& selectors (Machine& m) noexcept { return m.panel; }
    static Machine::StatusLines& statusLines (Machine& m) noexcept { return m.status; }
    static double& cycleCredit (Machine& m) noexcept { return m.cycleCredit; }
    static double& intPhase (Machine& m) noexcept { return m.interrupt.phase; }
    static double& intPeriod (Machine& m) noexcept { return m.interrupt.period; }
    static uint16_t& lines (Machine& m) noexcept { return m.triggerLines; }
    static int32_t& strobes (Machine& m) noexcept { return m.strobeCount; }
    static uint16_t& ledWord (Machine& m) noexcept { return m.leds; }
    static const std::vector<unsigned char>& rom (const Machine& m) noexcept { return m.rom; }
    static std::array<float, 16>& ledCharge (Machine& m) noexcept { return m.ledCharge; }
    static std::array<float, 2>& driveCharge (Machine& m) noexcept { return m.driveCharge; }
    static std::array<bool, 16>& keys (Machine& m) noexcept { return m.keys; }
    static bool& clearKey (Machine& m) noexcept { return m.clearKey; }
    /** Port 2 to 8's latch. */
    static uint8_t& port (Machine& m, int p) noexcept
    {
        uint8_t* ports[] = { &m.p2, &m.p3, &m.p4, &m.p5, &m.p6, &m.p7, &m.p8 };
        return *ports[p - 2];
    }
};

} // namespace tr808::testing
