/*
 * Reads streams and files under a byte limit by asking for one byte more than allowed, so excess
 * shows without reading it all. The caller's block is replaced only on success.
 */
#include "shell/files/BoundedRead.h"

#include "shell/files/OutsideFile.h"

namespace tolvo::bounded
{
bool readExactly(juce::InputStream& in, juce::int64 size, juce::MemoryBlock& out)
{
    if (size < 0)
        return false;
    juce::MemoryBlock block(static_cast<size_t> (size) + 1);
    auto* p = static_cast<char*>(block.getData());
    juce::int64 got = 0;
    // For size 10 the loop asks for 11 bytes: a got of 11 means too long, 9 too short, and only 10
    // passes.
    while (got < size + 1)
    {
        const int want = (int) juce::jmin<juce::int64>(size + 1 - got, 1 << 20);
        const int n = in.read(p + got, want);
        if (n <= 0)
            break;
        got += n;
    }
    if (got != size)
        return false;
    block.setSize(static_cast<size_t> (size));
    out = std::move(block);
    return true;
}

bool readAtMost(juce::InputStream& in, juce::int64 limit, juce::MemoryBlock& out)
{
    juce::MemoryOutputStream mo;
    char chunk[16384];
    juce::int64 got = 0;
    for (;;)
    {
        // want reaches 0 once limit + 1 bytes are in, which ends an endless stream.
        const int want = (int) juce::jmin<juce::int64>((juce::int64) sizeof(chunk), limit + 1 - got);
        if (want <= 0)
            break;
        const int n = in.read(chunk, want);
        if (n <= 0)
            break;
        mo.write(chunk, static_cast<size_t> (n));
        got += n;
    }
    if (got > limit)
        return false;
    out = mo.getMemoryBlock();
    return true;
}

bool readFile(const juce::File& file, juce::int64 limit, juce::MemoryBlock& out)
{
    files::OutsideFile in(file);
    juce::MemoryBlock bytes;
    // readAtMost() takes a read error for the end of the stream, so failed() is asked afterwards
    // to reject a partial file.
    if (!in.openedOk() || !readAtMost(in, limit, bytes) || in.failed())
        return false;
    out = std::move(bytes);
    return true;
}
}
