#pragma once

#include <juce_core/juce_core.h>

namespace tolvo::bounded
{
// Reads exactly size bytes into out, asking for one more to catch a stream longer than it
// claims; false when the stream gives fewer or more. Sizes the stream declares are not used.
bool readExactly(juce::InputStream& in, juce::int64 size, juce::MemoryBlock& out);

// Reads the whole stream into out when it holds at most limit bytes; false when it holds more.
// Memory grows with what is read, never with a declared length.
bool readAtMost(juce::InputStream& in, juce::int64 limit, juce::MemoryBlock& out);

// readAtMost of a regular file; false when it cannot be opened or read, or is no regular file (a
// FIFO, a device or a folder: opened without waiting for a writer, and never read).
bool readFile(const juce::File& file, juce::int64 limit, juce::MemoryBlock& out);
}
