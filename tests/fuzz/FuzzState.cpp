// Whole state files, as hosts, the State call-out and the render tool hand them over: the shell's
// state check and reader, the TR-808's, and a restore into a running processor.

#include "FuzzSupport.h"

#include "shell/ShellState.h"
#include "shell/TolvoProcessor.h"
#include "tr808/processor/TR808Processor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tolvo::fuzz::scratchFolder();
    // One processor for the run, never destroyed (like the framework itself).
    static auto* processor = new TolvoProcessor();
    const auto tree = tolvo::state::readShellState(data, size);
    if (const auto* inner = tree.getProperty(tolvo::state::kMachineState).getBinaryData())
        TR808Processor::isStateBlob(inner->getData(), inner->getSize());
    TR808Processor::isStateBlob(data, size);
    processor->setStateInformation(data, int(size));
    return 0;
}
