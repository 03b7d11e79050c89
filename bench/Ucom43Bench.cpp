// Instruction rate of the uCOM-43 interpreter, and the machine around it per second of audio.
// The machine needs 125,000 cycles per second of audio, handed out a few cycles per host sample.

#include "tr808/machine/Machine.h"
#include "tr808/ucom43/Cpu.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace
{

class NullBus : public tr808::ucom43::Bus
{
public:
    unsigned char read(int port) override { return static_cast<unsigned char>(port); }
    void write(int, unsigned char value) override { sink = value; }
    unsigned char sink = 0;
};

// A loop of 14 instructions, 16 cycles: memory, arithmetic, skips, ports, a jump.
constexpr unsigned char kLoop[] = {
    0x15, 0x12, // LDI 0x12
    0x38,       // LM 0
    0x0D,       // INC
    0x02,       // S
    0x33,       // IND
    0x08,       // AD
    0x26,       // TAB 2
    0x3C,       // XMI 0
    0x85,       // LDZ 5
    0x0E,       // OP
    0x32,       // IP
    0x44,       // OE
    0x5A,       // TMB 2
    0xC0,       // JCP 0
};
constexpr double kInstructionsPerCycle = 14.0 / 16.0;

void runInSlices(benchmark::State& state)
{
    std::array<unsigned char, 2048> rom {};
    for (size_t i = 0; i < sizeof(kLoop); ++i)
        rom[i] = kLoop[i];
    NullBus bus;
    tr808::ucom43::Cpu cpu;
    cpu.bus = &bus;
    cpu.rom = rom.data();
    cpu.romSize = 2048;
    const int slice = static_cast<int>(state.range(0));
    int64_t cycles = 0;
    for (auto _ : state)
    {
        int credit = 0;
        for (int i = 0; i < 1000; ++i)
        {
            credit += slice;
            const int used = cpu.run(credit);
            credit -= used;
            cycles += used;
        }
        benchmark::DoNotOptimize(cpu.a);
    }
    state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["instructions/s"]
        = benchmark::Counter(static_cast<double>(cycles) * kInstructionsPerCycle, benchmark::Counter::kIsRate);
    state.counters["audio_s/s"] = benchmark::Counter(static_cast<double>(cycles) / 125000.0, benchmark::Counter::kIsRate);
}

} // namespace

// 3 cycles per call: the machine's slice at 44.1 kHz; 1000: a long run.
BENCHMARK(runInSlices)->Arg(3)->Arg(1000);


namespace
{

// One second of host samples through the machine: INT clock, CPU slices and the LED model.
void machineSecond(benchmark::State& state)
{
    std::array<unsigned char, 2048> rom {};
    for (size_t i = 0; i < sizeof(kLoop); ++i)
        rom[i] = kLoop[i];
    auto machine = std::make_unique<tr808::Machine>();
    machine->setRom(rom.data(), rom.size());
    machine->powerOn();
    const double rate = static_cast<double>(state.range(0));
    for (auto _ : state)
    {
        for (int i = 0; i < state.range(0); ++i)
            machine->tick(rate);
        benchmark::DoNotOptimize(machine->ledLevels()[0]);
    }
    state.counters["audio_s/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(machineSecond)->Arg(44100)->Unit(benchmark::kMillisecond);
