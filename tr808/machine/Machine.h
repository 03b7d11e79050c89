#pragma once

#include "tr808/ucom43/Cpu.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tr808
{

// The TR-808's CPU board: the uCOM-43 with its ROM, the 4096-nibble pattern memory, the key
// matrix and selectors, the status lines, the trigger lines, the LED drivers and the INT clock.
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

    ucom43::Cpu cpu;
    std::vector<unsigned char> rom;
    std::array<uint8_t, kMemorySize> memory {};
    std::array<bool, 16> keys {};
    bool clearKey = false;
    uint8_t mode = Play;
    int32_t instrument = 0;
    int32_t prescale = 2;
    uint8_t autoFill = 0;
    uint8_t variation = 0;
    bool ifVariation = false;
    bool running = false;
    bool tap = false;
    bool spareLine = false;
    bool clock = false;
    uint8_t p2 = 0;
    uint8_t p3 = 0;
    uint8_t p4 = 0;
    uint8_t p5 = 0;
    uint8_t p6 = 0;
    uint8_t p7 = 0xF;
    uint8_t p8 = 1;
    double cycleCredit = 0.0;
    double intPhase = 0.0;
    double intPeriod = 0.0019;
    double intLow = 0.00016; // INT low time: the machine never reads it; the processor's TP2 does
    int32_t strobes = 0;
    uint16_t lines = 0;
    uint16_t ledWord = 0;
    std::array<float, 16> ledCharge {};
    std::array<float, 16> ledLevel {};
    std::array<float, 2> driveCharge {};
    std::array<float, 4> sideLevel {};
    // The inputs of the last updateLeds, and whether it changed no charge: the same inputs then change none.
    bool ledsSettled = false;
    uint16_t settledWord = 0;
    uint8_t settledDrive = 0;
    double settledDt = 0.0;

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
    bool loadState(const std::vector<unsigned char>& bytes);

    // Clocks per step for a pre-scale index (modulo 4).
    static int prescaleClocks(int prescale);

    int memoryAddress() const { return (p4 & 0xF) * 256 + ((p3 * 16) & 0xF0) + (p5 & 0xF); }

private:
    void readStatusBits();
    void readDiagnostics();
    void traceWrite(int address, int nibble);

    std::array<int, 4> statusBits { 0, 1, 2, 3 };
    bool ramTrace = false;
    int ramHistBank = -1;
};

} // namespace tr808
