#pragma once

#include "tr808/ucom43/Cpu.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tr808
{

namespace testing
{
struct MachineAccess;
}

// The TR-808's CPU board: the uCOM-43 with its ROM, the 4096-nibble pattern memory, the key
// matrix and selectors, the status lines, the trigger lines, the LED drivers and the INT clock.
// Threading: one thread at a time (the engine's audio thread while blocks run); tick, read, write and the
// key, selector and line setters neither allocate nor throw.
class Machine : public ucom43::Bus
{
public:
    static constexpr int kRomSize = 2048;
    static constexpr int kMemorySize = 4096;
    static constexpr double kCyclesPerSecond = 125000.0;
    static constexpr std::array<uint8_t, 4> kStateMagic { 0x01, 0x38, 0x30, 0x38 };
    static constexpr size_t kStateSize = kStateMagic.size() + kMemorySize;

    // Selector codes on port 0, by selector index.
    static constexpr std::array<uint8_t, 6> kModeCode { 5, 6, 7, 1, 3, 3 };
    static constexpr std::array<uint8_t, 3> kVariationCode { 0, 8, 4 };
    static constexpr std::array<uint8_t, 4> kPrescaleCode { 3, 1, 2, 0 };
    static constexpr std::array<uint8_t, 6> kAutoFillCode { 0, 5, 4, 3, 2, 1 };

    enum Mode : uint8_t { PatternClear = 0, FirstPart = 1, SecondPart = 2, ManualPlay = 3, Play = 4, Compose = 5 };

    /** The panel's selectors and switches, as the CPU reads them through the key matrix. */
    struct Selectors
    {
        uint8_t mode = Play;
        int32_t instrument = 0;
        int32_t prescale = 2;
        uint8_t autoFill = 0;
        uint8_t variation = 0;
        bool ifVariation = false;
    };

    /** The levels on port 0 while no key column is selected. */
    struct StatusLines
    {
        bool running = false;
        bool tap = false;
        bool spareLine = false;
        bool clock = false;
    };

    /** The INT clock: where it is in its period, and its period; its low time is the processor's TP2 alone. */
    struct IntClock
    {
        double phase = 0.0;
        double period = 0.0019;
        double low = 0.00016;
    };

    Machine();
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Takes a 2048-byte program; anything else is refused and changes nothing.
    bool setRom(const unsigned char* data, size_t size);

    // Restarts the CPU with idle ports; memory, keys and selectors stay.
    void powerOn();

    unsigned char read(int port) override;
    void write(int port, unsigned char value) override;

    // Advances one host sample: INT clock, CPU cycles, LEDs. Does nothing without a program or
    // with a rate that is not a positive number; below kSlowestRate one call advances
    // 1 / kSlowestRate seconds, so the machine runs slow instead of owing the CPU unbounded cycles.
    void tick(double sampleRate);
    static constexpr double kSlowestRate = 1000.0;

    void updateLeds(double dt);

    // Stores one pattern's variation: trigger words of the 1st and 2nd part, and its pre-scale.
    void writePattern(int pattern, int variation, const std::vector<uint16_t>& first,
                      const std::vector<uint16_t>& second, int prescale);

    // Clears the memory and writes the factory rhythms.
    void writeFactoryRhythms();

    std::vector<unsigned char> saveState() const;
    // The same into bytes, which allocates nothing when bytes already holds kStateSize.
    void saveState(std::vector<unsigned char>& bytes) const;
    // False, changing nothing, for bytes that are no whole state (isState).
    bool loadState(const std::vector<unsigned char>& bytes);
    // Whether bytes are a state saveState wrote: the magic, then at least the whole memory.
    static bool isState(const std::vector<unsigned char>& bytes);

    // Clocks per step for a pre-scale index (modulo 4).
    static int prescaleClocks(int prescale);

    int memoryAddress() const { return (p4 & 0xF) * 256 + ((p3 * 16) & 0xF0) + (p5 & 0xF); }

    // The panel's keys (0-15 in the key matrix) and the CLEAR key.
    void setKey(int key, bool down) { keys[static_cast<size_t>(key & 15)] = down; }
    bool key(int key) const { return keys[static_cast<size_t>(key & 15)]; }
    void setClearKey(bool down) { clearKey = down; }
    void setSelectors(const Selectors& s) { panel = s; }
    const Selectors& selectors() const { return panel; }
    void setStatusLines(const StatusLines& s) { status = s; }
    const StatusLines& statusLines() const { return status; }
    void setIntClock(double period, double low)
    {
        interrupt.period = period;
        interrupt.low = low;
    }
    const IntClock& intClock() const { return interrupt; }

    // Strobes of the trigger latch since construction, the trigger lines (11 voices and the accent at bit 11),
    // the LED word and the lights.
    int32_t strobes() const { return strobeCount; }
    uint16_t lines() const { return triggerLines; }
    uint16_t ledWord() const { return leds; }
    const std::array<float, 16>& ledLevels() const { return ledLevel; }
    const std::array<float, 4>& sideLevels() const { return sideLevel; }
    const std::array<uint8_t, kMemorySize>& memory() const { return ram; }

private:
    friend struct testing::MachineAccess;

    void readStatusBits();
    void readDiagnostics();
    void traceWrite(int address, int nibble);

    ucom43::Cpu cpu;
    std::vector<unsigned char> rom;
    std::array<uint8_t, kMemorySize> ram {};
    std::array<bool, 16> keys {};
    bool clearKey = false;
    Selectors panel;
    StatusLines status;
    uint8_t p2 = 0;
    uint8_t p3 = 0;
    uint8_t p4 = 0;
    uint8_t p5 = 0;
    uint8_t p6 = 0;
    uint8_t p7 = 0xF;
    uint8_t p8 = 1;
    double cycleCredit = 0.0;
    IntClock interrupt;
    int32_t strobeCount = 0;
    uint16_t triggerLines = 0;
    uint16_t leds = 0;
    std::array<float, 16> ledCharge {};
    std::array<float, 16> ledLevel {};
    std::array<float, 2> driveCharge {};
    std::array<float, 4> sideLevel {};
    // The inputs of the last updateLeds, and whether it changed no charge: the same inputs then change none.
    bool ledsSettled = false;
    uint16_t settledWord = 0;
    uint8_t settledDrive = 0;
    double settledDt = 0.0;

    std::array<int, 4> statusBits { 0, 1, 2, 3 };
    bool ramTrace = false;
    int ramHistBank = -1;
};

} // namespace tr808
