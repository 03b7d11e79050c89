/*
 * Finds ROM images in a folder by size and SHA-1, whatever the files are called. load walks the
 * folder, matches loose files at once and sets zip archives aside, then opens those only while
 * something is still wanted. One Scan carries the results and the count of open specs through both
 * stages.
 */
#include "shell/files/RomFolder.h"

#include "shell/files/BoundedRead.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/OutsideFile.h"
#include "shell/files/Sha1.h"
#include "shell/files/ZipArchive.h"

namespace tolvo::romfolder
{
namespace
{
struct Scan
{
    const std::vector<RomSpec>& specs;
    RomSet set;
    size_t unfound;

    bool found(const RomSpec& spec) const { return set.files.count(spec.name) != 0; }

    // A cheap filter before any reading: only a file or entry with the size of a spec still open
    // is read and hashed.
    bool wantsSize(juce::int64 size) const
    {
        for (const auto& spec : specs)
            if (spec.size == size && !found(spec))
                return true;
        return false;
    }

    void match(const juce::MemoryBlock& bytes, const juce::File& source)
    {
        // The digest is made once, at the first spec of this size, and used for the rest. The loop
        // goes on after a match, so the same bytes can serve several specs. The comparison is
        // exact, so a spec's sha1 must be written just as sha1Hex writes it.
        juce::String digest;
        for (const auto& spec : specs)
        {
            if (spec.size != (juce::int64) bytes.getSize() || found(spec))
                continue;
            if (digest.isEmpty())
                digest = sha1Hex(bytes.getData(), bytes.getSize());
            if (digest == spec.sha1)
            {
                set.files[spec.name] = bytes;
                set.sources[spec.name] = source;
                --unfound;
            }
        }
    }

    void searchArchive(const juce::File& archive)
    {
        ZipArchive zip(archive);
        for (int i = 0; i < zip.getNumEntries() && unfound > 0; ++i)
        {
            const auto* entry = zip.getEntry(i);
            if (entry == nullptr || !wantsSize(entry->uncompressedSize))
                continue;
            std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
            if (in == nullptr)
                continue;
            // An entry's source is recorded as a path below the archive, as if the archive were a
            // folder; it tells where the ROM came from and cannot be opened as a file.
            juce::MemoryBlock bytes;
            // The entry's declared size only picks candidates; the read is bounded by it.
            if (bounded::readExactly(*in, entry->uncompressedSize, bytes))
                match(bytes, archive.getChildFile(safeEntryPath(entry->filename)));
        }
    }
};
}

juce::String safeEntryPath(const juce::String& name)
{
    // For example, ..\roms//./a.bin becomes roms/a.bin.
    juce::StringArray parts;
    parts.addTokens(name.replaceCharacter('\\', '/'), "/", "");
    juce::StringArray kept;
    for (const auto& p : parts)
        if (p.isNotEmpty() && p != "." && p != "..")
            kept.add(p);
    return kept.joinIntoString("/");
}

bool mightHold(const juce::File& file, const std::vector<RomSpec>& specs)
{
    const auto size = file.getSize();
    for (const auto& spec : specs)
        if (spec.size == size)
            return true;
    return file.getFileExtension().equalsIgnoreCase(".zip") && size < kMaxArchiveSize;
}

RomSet load(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing,
            bool* cutShort)
{
    Scan scan{specs, {}, specs.size()};
    if (cutShort != nullptr)
        *cutShort = false;

    if (!specs.empty() && folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        std::vector<juce::File> archives;
        const FolderWalk walk;
        walk.run(folder, [&](const juce::File& file) {
            const auto size = file.getSize();
            if (scan.wantsSize(size))
            {
                files::OutsideFile in(file);
                juce::MemoryBlock bytes;
                if (in.openedOk() && bounded::readExactly(in, size, bytes) && !in.failed())
                    scan.match(bytes, file);
            }
            else if (file.getFileExtension().equalsIgnoreCase(".zip") && size < kMaxArchiveSize)
            {
                // Archives wait until the walk is over, so a loose file wins over an archive
                // entry, and no archive is opened when loose files suffice.
                archives.push_back(file);
            }
            return scan.unfound > 0;
        }, cutShort);

        // Opening the archives is bounded in time too: twice the walk's bound.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2 * walk.maxMillis;
        for (const auto& archive : archives)
        {
            if (scan.unfound == 0)
                break;
            // Looked at between archives only, so a search already begun in one archive runs to
            // its end.
            if (juce::Time::getMillisecondCounterHiRes() > deadline || FolderWalk::pastBound())
            {
                if (cutShort != nullptr)
                    *cutShort = true;
                break;
            }
            scan.searchArchive(archive);
        }
    }

    if (missing != nullptr)
        for (const auto& spec : specs)
            if (!scan.found(spec))
                missing->push_back(spec);
    // set is a member of a local, which a plain return would copy.
    return std::move(scan.set);
}
}
