#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace tolvo
{
// The entries of a zip archive from outside, opened without waiting (a FIFO or a device in the
// archive's place has no entries). Only stored and deflated entries whose names are
// valid UTF-8 are listed; an archive that cannot be read has no entries. Entry streams read no
// further than the entry's stored bytes; the sizes an archive declares are not trusted for memory.
class ZipArchive
{
public:
    struct Entry
    {
        juce::String filename;
        juce::int64 uncompressedSize = 0;
        juce::int64 compressedSize = 0;
        juce::int64 headerOffset = 0;
        bool deflated = false;
    };

    explicit ZipArchive(const juce::File& file);

    int getNumEntries() const { return (int) entries.size(); }
    const Entry* getEntry(int index) const;

    // A stream of the entry's uncompressed bytes; null when the entry cannot be opened.
    std::unique_ptr<juce::InputStream> createStreamForEntry(int index) const;

    // Largest central directory read.
    static constexpr juce::int64 kMaxDirectoryBytes = 16 << 20;

private:
    juce::File file;
    juce::int64 fileSize = 0;
    std::vector<Entry> entries;
};
}
