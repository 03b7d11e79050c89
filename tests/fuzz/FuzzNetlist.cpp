// Netlist text, as a replacement netlist from the user: read, assembled, built and stepped.

#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/Netlist.h"

#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        tr808::circuit::Netlist::partitions(text);
        const auto netlist = tr808::circuit::Netlist::parse(text, {});
        tr808::circuit::Circuit c;
        c.load(netlist);
        c.build();
        c.setRate(48000.0);
        c.solveDc();
        for (int i = 0; i < 16; ++i)
            (void) c.stepSample();
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
