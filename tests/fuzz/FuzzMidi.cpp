// A MIDI file as tolvo-render reads it: the strict check, the framework's reader, the merged
// times, and each block's events added in order.

#include "tools/render/MidiInput.h"
#include "tools/render/Render.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    tolvo::render::MidiInput in;
    try
    {
        in = tolvo::render::MidiInput::read (data, size, "fuzz");
    }
    catch (const tolvo::render::Failure&)
    {
        return 0;
    }
    if (! std::isfinite (in.length) || in.length < 0.0)
        std::abort();
    // The render's blocks: 512 samples at 48 kHz, within the render's hour.
    juce::MidiBuffer block;
    double last = 0.0;
    long long blockStart = 0;
    for (const auto& e : in.events)
    {
        if (! (e.seconds >= last) || e.seconds > in.length)
            std::abort();
        last = e.seconds;
        if (e.seconds > 3600.0)
            break;
        const auto at = std::llround (e.seconds * 48000.0);
        if (at >= blockStart + 512)
        {
            block.clear();
            blockStart = at - at % 512;
        }
        tolvo::render::appendInOrder (block, e.message, int (at - blockStart));
    }
    for (const auto meta : block)
        (void) meta.getMessage();
    return 0;
}
