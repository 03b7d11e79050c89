/*
 * Lists the entries of a zip file and opens them for reading. The constructor works from the back:
 * it finds the end record, takes from it the place of the central directory and fills entries from
 * that. createStreamForEntry() opens the file afresh and checks the entry's local header before
 * handing out its bytes. When the constructor stops early, entries holds what was read by then,
 * which may be nothing.
 */
#include "shell/files/ZipArchive.h"

#include "shell/files/OutsideFile.h"
#include "shell/files/XmlCheck.h"

namespace tolvo
{
namespace
{
juce::uint32 u16(const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8);
}

juce::uint32 u32(const juce::uint8* p)
{
    return u16(p) | (u16(p + 2) << 16);
}

// All or nothing: out changes only on a full read. The size cap holds for every caller, so
// kMaxDirectoryBytes must be at least 65557 for the tail of a long file to be read.
bool readAt(juce::InputStream& in, juce::int64 position, juce::int64 size, juce::MemoryBlock& out)
{
    if (position < 0 || size < 0 || size > ZipArchive::kMaxDirectoryBytes || !in.setPosition(position))
        return false;
    juce::MemoryBlock block(static_cast<size_t> (size));
    if (in.read(block.getData(), (int) size) != (int) size)
        return false;
    out = std::move(block);
    return true;
}

constexpr juce::uint32 kEndSignature = 0x06054b50;
constexpr juce::uint32 kDirectorySignature = 0x02014b50;
constexpr juce::uint32 kLocalSignature = 0x04034b50;
}

ZipArchive::ZipArchive(const juce::File& f) : file(f)
{
    files::OutsideFile in(file);
    if (!in.openedOk())
        return;
    fileSize = in.getTotalLength();
    if (fileSize < 22)
        return;

    // The end record lies in the last 22 bytes plus at most a 65535-byte comment.
    const juce::int64 tailSize = std::min<juce::int64>(fileSize, 22 + 65535);
    juce::MemoryBlock tail;
    if (!readAt(in, fileSize - tailSize, tailSize, tail))
        return;
    const auto* t = static_cast<const juce::uint8*>(tail.getData());
    juce::int64 end = -1;
    // Starts 22 bytes before the end so that a whole record fits from each i, and runs backwards
    // so that the last signature in the file is taken.
    for (juce::int64 i = tailSize - 22; i >= 0; --i)
        if (u32(t + i) == kEndSignature)
        {
            end = i;
            break;
        }
    if (end < 0)
        return;
    const int count = (int) u16(t + end + 10);
    const juce::int64 directorySize = u32(t + end + 12);
    const juce::int64 directoryOffset = u32(t + end + 16);
    // The right-hand sum is the end record's place in the file, and the directory must finish by
    // there: 100000 - 65557 + 65535 = 99978 for a record with no comment.
    if (directorySize > kMaxDirectoryBytes || directoryOffset + directorySize > fileSize - tailSize + end)
        return;

    juce::MemoryBlock directory;
    if (!readAt(in, directoryOffset, directorySize, directory))
        return;
    const auto* d = static_cast<const juce::uint8*>(directory.getData());
    juce::int64 at = 0;
    for (int i = 0; i < count && at + 46 <= directorySize; ++i)
    {
        const auto* h = d + at;
        if (u32(h) != kDirectorySignature)
            break;
        const juce::int64 nameLength = u16(h + 28);
        const juce::int64 next = at + 46 + nameLength + u16(h + 30) + u16(h + 32);
        if (at + 46 + nameLength > directorySize)
            break;
        const auto method = u16(h + 10);
        const bool encrypted = (u16(h + 8) & 1) != 0;
        const char* name = reinterpret_cast<const char*>(h + 46);
        // A record left out here gets no index, so an index counts the entries kept, not the
        // records in the directory.
        if (!encrypted && (method == 0 || method == 8) && nameLength > 0
            && XmlCheck::isUtf8(name, static_cast<size_t> (nameLength)))
        {
            Entry e;
            e.filename = juce::String::fromUTF8(name, (int) nameLength);
            e.compressedSize = u32(h + 20);
            e.uncompressedSize = u32(h + 24);
            e.headerOffset = u32(h + 42);
            e.deflated = method == 8;
            entries.push_back(std::move(e));
        }
        at = next;
    }
}

const ZipArchive::Entry* ZipArchive::getEntry(int index) const
{
    return index >= 0 && index < getNumEntries() ? &entries[static_cast<size_t> (index)] : nullptr;
}

std::unique_ptr<juce::InputStream> ZipArchive::createStreamForEntry(int index) const
{
    const auto* e = getEntry(index);
    if (e == nullptr)
        return nullptr;
    auto in = std::make_unique<files::OutsideFile>(file);
    juce::MemoryBlock header;
    if (!in->openedOk() || !readAt(*in, e->headerOffset, 30, header))
        return nullptr;
    const auto* h = static_cast<const juce::uint8*>(header.getData());
    if (u32(h) != kLocalSignature)
        return nullptr;
    // The lengths are read from the local header because its extra field may differ from the
    // directory's. With the header at 100, a 9-byte name and 28 extra bytes, the data starts at
    // 167.
    const juce::int64 start = e->headerOffset + 30 + u16(h + 26) + u16(h + 28);
    if (start + e->compressedSize > fileSize)
        return nullptr;
    // Each stream owns the one it wraps, so deleting the returned stream also closes its file.
    auto stored = std::make_unique<juce::SubregionStream>(in.release(), start, e->compressedSize, true);
    if (!e->deflated)
        return stored;
    return std::make_unique<juce::GZIPDecompressorInputStream>(
        stored.release(), true, juce::GZIPDecompressorInputStream::deflateFormat, e->uncompressedSize);
}
}
