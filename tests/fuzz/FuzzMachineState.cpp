// A machine state from a saved file: loaded, run for a moment and saved again.

#include "tr808/machine/Machine.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tr808::Machine machine;
    // A program of no-ops, so that the CPU runs over the loaded state.
    const std::vector<unsigned char> rom(tr808::Machine::kRomSize, 0);
    machine.setRom(rom.data(), rom.size());
    machine.powerOn();
    // Inputs with the low bit set get the magic in front, so that most of them reach the memory load.
    std::vector<unsigned char> state;
    if (size > 0 && (data[0] & 1) != 0)
    {
        state.assign(tr808::Machine::kStateMagic.begin(), tr808::Machine::kStateMagic.end());
        ++data;
        --size;
    }
    state.insert(state.end(), data, data + size);
    // Some short inputs are padded to a whole state, the others test the refusal of short ones.
    if ((size & 2) != 0 && state.size() < tr808::Machine::kStateSize)
        state.resize(tr808::Machine::kStateSize, 0);
    if (machine.loadState(state))
    {
        for (int i = 0; i < 64; ++i)
            machine.tick(48000.0);
        machine.saveState();
    }
    return 0;
}
