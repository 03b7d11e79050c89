/*
 * Emulates the board around the processor: the CPU calls back through read and write, which turn
 * port latches into key codes, memory accesses, trigger lines and an LED word. tick advances it by
 * one host sample: the interrupt clock first, then the CPU's cycles, then the LED charges. The
 * latches p2 to p8 are shared state, and the ports that carry triggers also form the memory
 * address. setRom must succeed before tick does anything, and powerOn restarts the CPU. Patterns
 * and saved states reach the memory directly, not through the ports.
 */
#include "tr808/machine/Machine.h"

#include "tr808/machine/FactoryRhythms.h"
#include "tr808/switches/SwitchReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tr808
{

Machine::Machine()
{
    // The CPU reaches its ports through this pointer, which stays valid because a Machine can be
    // neither copied nor moved.
    cpu.bus = this;
    // The diagnostics' switches are read here, never while the machine runs.
    readStatusBits();
    readDiagnostics();
}

Machine::~Machine() = default;

bool Machine::setRom(const unsigned char* data, size_t size)
{
    if (data == nullptr || size != static_cast<size_t>(kRomSize))
        return false;
    // The CPU reads straight from this vector's storage, so changing the vector means setting both
    // CPU fields again. The CPU is not reset here.
    rom.assign(data, data + size);
    cpu.rom = rom.data();
    cpu.romSize = kRomSize;
    return true;
}

void Machine::powerOn()
{
    // A 1 in the low two bits of p8 neither writes the memory (2) nor reads it (3), and all ones
    // on p7 select no key column.
    p8 = 1;
    p7 = 0xF;
    p2 = p3 = p4 = p5 = p6 = 0;
    triggerLines = 0;
    cycleCredit = 0.0;
    interrupt.phase = 0.0;
    cpu.reset();
}

void Machine::readStatusBits()
{
    // Entry i is the port 0 bit for line i, in the order running, tap, spareLine, clock. Lines
    // beyond the given count keep their default bit, and read leaves out a line whose bit is
    // outside 0 to 3.
    const switches::Wholes given = switches::Reader().wholes(switches::Id::status);
    for (int i = 0; i < given.count; ++i)
        statusBits[static_cast<size_t>(i)] = given.values[static_cast<size_t>(i)];
}

void Machine::readDiagnostics()
{
    const switches::Reader environment;
    ramTrace = environment.on(switches::Id::ramTrace);
    ramHistBank = environment.whole(switches::Id::ramHistory).value_or(ramHistBank);
}

unsigned char Machine::read(int port)
{
    if (port == 0 || port == 1)
    {
        // Columns are selected by a low bit: p7 = 0xD selects column 1 alone, and port 1 then
        // returns keys 4 to 7. Several selected columns are ORed together.
        const int columns = ~p7 & 0xF;
        if (columns == 0)
        {
            if (port == 1)
                return 0;
            const bool levels[4] = { status.running, status.tap, status.spareLine, status.clock };
            int value = 0;
            for (int i = 0; i < 4; ++i)
                if (levels[i] && statusBits[i] >= 0 && statusBits[i] < 4)
                    value |= 1 << statusBits[i];
            return static_cast<unsigned char>(value);
        }
        int value = 0;
        for (int k = 0; k < 4; ++k)
        {
            if ((columns & (1 << k)) == 0)
                continue;
            if (port == 1)
            {
                for (int bit = 0; bit < 4; ++bit)
                    if (keys[k * 4 + bit])
                        value |= 1 << bit;
                continue;
            }
            switch (k)
            {
                case 0: value |= (clearKey ? 8 : 0) | (panel.mode < kModeCode.size() ? kModeCode[panel.mode] : 0); break;
                case 1:
                    // The variation codes use bits 2 and 3 and the pre-scale codes bits 0 and 1,
                    // so they share the nibble: variation 1 with pre-scale 2 reads as 8 | 2 = 10.
                    value |= (panel.variation < kVariationCode.size() ? kVariationCode[panel.variation] : 0)
                             | (panel.prescale >= 0 && panel.prescale < 4 ? kPrescaleCode[panel.prescale] : 0);
                    break;
                case 2: value |= 11 - std::clamp(panel.instrument, 0, 11); break;
                default: value |= (panel.ifVariation ? 8 : 0) | (panel.autoFill < kAutoFillCode.size() ? kAutoFillCode[panel.autoFill] : 0); break;
            }
        }
        return static_cast<unsigned char>(value);
    }
    if (port == 2)
        return (p8 & 3) == 3 ? ram[memoryAddress()] : 0;
    return 0;
}

void Machine::traceWrite(int address, int nibble)
{
    const int bank = address >> 10;
    if (ramHistBank == bank && nibble != 0)
    {
        std::fprintf(stderr, "history before %d.%03x = %x:", bank, address & 0x3FF, nibble);
        for (int i = 0; i < ucom43::Cpu::kHistory; ++i)
        {
            // The history is a ring, and this mask wraps the index correctly only while kHistory
            // is a power of two.
            const int slot = (cpu.historyIndex + i) & (ucom43::Cpu::kHistory - 1);
            std::fprintf(stderr, " %03x/%x", cpu.pcHistory[slot], cpu.aHistory[slot]);
        }
        std::fprintf(stderr, "\n");
    }
    if (ramTrace)
        std::fprintf(stderr, "ram write %d.%03x = %x (pc %03x)\n", bank, address & 0x3FF, nibble, cpu.pc);
}

void Machine::write(int port, unsigned char value)
{
    switch (port)
    {
        case 2: p2 = value & 0xF; break;
        case 3: p3 = value & 0xF; break;
        case 4: p4 = value & 0xF; break;
        case 5: p5 = value & 0xF; break;
        case 6: p6 = value & 0xF; break;
        case 7: p7 = value & 0xF; break;
        case 8:
        {
            const uint8_t before = p8;
            p8 = value & 7;
            if ((p8 & 4) != 0 && (before & 4) == 0)
                ++strobeCount;
            break;
        }
        default: return;
    }

    // This runs after a write to any port from 2 to 8, so while the low bits of p8 are 2, a
    // changed address or data nibble is stored at once. The mode has to be tested here because
    // kModeCode gives the CPU the same code, 3, for Play and Compose.
    if ((p8 & 3) == 2 && panel.mode != ManualPlay && panel.mode != Play)
    {
        const int address = memoryAddress();
        if (ramTrace || ramHistBank >= 0)
            traceWrite(address, p2 & 0xF);
        ram[address] = p2 & 0xF;
    }

    if (port >= 3 && port <= 5)
    {
        // p3 bit 0 .. p5 bit 2 in reverse order, then the accent.
        const int eleven = (p3 & 0xF) | ((p4 & 0xF) << 4) | ((p5 & 7) << 8);
        // For example, p3 = 1 gives bit 10, p5 = 4 gives bit 0 and p5 = 8 gives the accent at bit
        // 11.
        int word = 0;
        for (int bit = 0; bit < 11; ++bit)
            if (eleven & (1 << bit))
                word |= 1 << (10 - bit);
        triggerLines = static_cast<uint16_t>(word | ((p5 & 8) << 8));
    }
    else if (port == 6 || port == 7)
    {
        // A low bit in p7 puts p6 on that group of four LEDs: p7 = 0xD with p6 = 3 gives 0x30.
        // Unselected groups drop out of the word, and the charges in updateLeds make their light
        // fade instead of cutting off.
        int word = 0;
        for (int k = 0; k < 4; ++k)
            if ((p7 & (1 << k)) == 0)
                word |= (p6 & 0xF) << (4 * k);
        leds = static_cast<uint16_t>(word);
    }
}

void Machine::tick(double sampleRate)
{
    if (rom.size() != static_cast<size_t>(kRomSize) || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return;
    const double dt = 1.0 / std::max(sampleRate, kSlowestRate);
    cycleCredit += kCyclesPerSecond * dt;
    interrupt.phase += dt;
    if (interrupt.phase >= interrupt.period)
    {
        // Keeping the remainder holds the average period when it is no whole number of samples.
        // The line is released before cpu.run, so the CPU can react only to the edge.
        interrupt.phase -= interrupt.period;
        cpu.setInt(true);
        cpu.setInt(false);
    }
    // At 48000 Hz a sample earns about 2.6 cycles; whole cycles are run and the fraction carries
    // over.
    if (cycleCredit >= 1.0)
        cycleCredit -= cpu.run(static_cast<int>(cycleCredit));
    updateLeds(dt);
}

void Machine::updateLeds(double dt)
{
    const uint8_t drive = p4 & 3;
    // Exact comparison works because under constant inputs the steps shrink until they round away
    // or the clamp holds them. dt is compared too, as another step size could move the charges
    // again.
    if (ledsSettled && leds == settledWord && drive == settledDrive && dt == settledDt)
        return;
    const std::array<float, 16> charges = ledCharge;
    const std::array<float, 2> drives = driveCharge;

    // Step LED: its charge follows the driver with a 30 ms time constant toward 4, and the light is the
    // charge up to 1: it lights fully within about 9 ms and stays lit up to about 40 ms after the driver lets go.
    constexpr double kStepLedTime = 0.03;
    constexpr float kStepLedDrive = 4.0f;
    const float k = static_cast<float>(dt / kStepLedTime);
    for (int i = 0; i < 16; ++i)
    {
        const float target = (leds & (1u << i)) != 0 ? kStepLedDrive : 0.0f;
        ledCharge[i] += (target - ledCharge[i]) * k;
        ledLevel[i] = std::min(ledCharge[i], 1.0f);
    }

    // Part and variation LEDs: a driver's base capacitor charges from the 5 V line (part 0.33 s, variation
    // 0.1 s) and is held at 0.65 V by the base junction; the LED starts to light at 0.45 V and is full 0.15 V
    // higher.
    static constexpr double kTimeConstant[2] = { 0.33, 0.1 };
    constexpr double kDriveVolts = 5.0;
    constexpr float kBaseClamp = 0.65f;
    constexpr float kLightOnset = 0.45f;
    constexpr float kLightSpan = 0.15f;
    float y[2] {};
    for (int j = 0; j < 2; ++j)
    {
        const double x = driveCharge[j];
        const bool on = (p4 & (1 << j)) != 0;
        // Starting empty, the part driver takes about 31 ms to reach 0.45 V and about 42 ms to
        // reach 0.6 V, where its light is full.
        const float d = static_cast<float>(dt * (on ? kDriveVolts - x : -x) / kTimeConstant[j]);
        driveCharge[j] = std::clamp(driveCharge[j] + d, 0.0f, kBaseClamp);
        y[j] = std::clamp((driveCharge[j] - kLightOnset) / kLightSpan, 0.0f, 1.0f);
    }
    sideLevel = { 1.0f - y[1], y[1], 1.0f - y[0], y[0] };

    ledsSettled = charges == ledCharge && drives == driveCharge;
    settledWord = leds;
    settledDrive = drive;
    settledDt = dt;
}

int Machine::prescaleClocks(int prescale)
{
    static constexpr int kClocks[4] = { 8, 4, 6, 3 };
    return kClocks[prescale & 3];
}

void Machine::writePattern(int pattern, int variation, const std::vector<uint16_t>& first,
                           const std::vector<uint16_t>& second, int prescale)
{
    const int slot = pattern & 15;
    const int len1 = std::clamp(static_cast<int>(first.size()), 1, 16);
    const int len2 = std::min(static_cast<int>(second.size()), 16);
    for (int i = 0; i < 32; ++i)
    {
        const int step = i & 15;
        const int part = i / 16;
        const auto& words = part == 0 ? first : second;
        const int length = part == 0 ? len1 : len2;
        // An empty 1st part counts as one step but has no word, so the size is tested as well as
        // the length.
        const unsigned w = step < length && step < static_cast<int>(words.size()) ? words[step] : 0u;
        const int base = ((variation & 1) * 2 + part) * 256 + slot * 16 + step;
        // The three nibbles follow the bit order of ports 3, 4 and 5, which write reverses again.
        // The word 0x801, voice bit 0 with the accent, is stored as 0, 0 and 12.
        ram[base] = static_cast<uint8_t>(((w >> 10) & 1) | ((w >> 9) & 1) << 1 | ((w >> 8) & 1) << 2 | ((w >> 7) & 1) << 3);
        ram[base + 0x400]
            = static_cast<uint8_t>(((w >> 6) & 1) | ((w >> 5) & 1) << 1 | ((w >> 4) & 1) << 2 | ((w >> 3) & 1) << 3);
        ram[base + 0x800]
            = static_cast<uint8_t>(((w >> 2) & 1) | ((w >> 1) & 1) << 1 | (w & 1) << 2 | ((w >> 11) & 1) << 3);
    }
    // Lengths and pre-scale belong to the pattern, not the variation, so the variation written
    // last sets them for both. A length of 16 does not fit a nibble and is stored as 0.
    ram[0xC00 + slot] = static_cast<uint8_t>(len1 & 15);
    ram[0xD00 + slot] = static_cast<uint8_t>(len2 & 15);
    ram[0xE00 + slot] = static_cast<uint8_t>((second.empty() ? 8 : 0) | prescaleClocks(prescale & 3));
}

void Machine::writeFactoryRhythms()
{
    ram.fill(0);
    const std::vector<uint16_t> empty;
    // Zeroed length nibbles would stand for 16 steps, so empty patterns of length 1 are written
    // before the charts.
    for (int pattern = 0; pattern < 16; ++pattern)
        for (int v = 0; v < 2; ++v)
            writePattern(pattern, v, empty, empty, 2);
    std::vector<uint16_t> first;
    std::vector<uint16_t> second;
    for (const FactoryChart& chart : kCharts)
    {
        parseChart(chart.text, first, second);
        writePattern(chart.pattern, chart.variation, first, second, chart.prescale);
    }
}

std::vector<unsigned char> Machine::saveState() const
{
    std::vector<unsigned char> bytes(kStateSize);
    saveState(bytes);
    return bytes;
}

void Machine::saveState(std::vector<unsigned char>& bytes) const
{
    bytes.resize(kStateSize);
    // one copy each: a byte loop through the vector reloads its pointer at every byte
    const auto at = std::copy(kStateMagic.begin(), kStateMagic.end(), bytes.begin());
    std::copy(ram.begin(), ram.end(), at);
}

bool Machine::isState(const std::vector<unsigned char>& bytes)
{
    // The size is tested first so that the comparison cannot read past a short input.
    return bytes.size() >= kStateSize && std::equal(kStateMagic.begin(), kStateMagic.end(), bytes.begin());
}

bool Machine::loadState(const std::vector<unsigned char>& bytes)
{
    if (!isState(bytes))
        return false;
    // The mask keeps cells within 0 to 15. Bytes after the memory are ignored, and the CPU is not
    // restarted.
    for (int i = 0; i < kMemorySize; ++i)
        ram[i] = bytes[kStateMagic.size() + i] & 0xF;
    return true;
}

} // namespace tr808
