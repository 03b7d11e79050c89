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
    const std::vector<unsigned char> state(data, data + size);
    if (machine.loadState(state))
    {
        for (int i = 0; i < 64; ++i)
            machine.tick(48000.0);
        machine.saveState();
    }
    return 0;
}
