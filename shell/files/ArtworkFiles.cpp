/*
 * Finds a panel's artwork in a ROM folder and hands the bytes to a ROM set. findAllArtwork() runs
 * two searches: one for a whole-panel SVG, loose or zipped, and one that tries several sources for
 * each named place. Both read through the size-bounded readers and record a source relative to the
 * folder, which artworkNote() turns into a sentence and fingerprint() into a text for comparing
 * finds. addArtwork() then copies the result into the set, while removeBlankArtwork() works on the
 * folder itself and is independent of the searches.
 */
#include "shell/files/ArtworkFiles.h"

#include "shell/files/BoundedRead.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/RomFolder.h"
#include "shell/files/SafeSvg.h"
#include "shell/files/Sha1.h"
#include "shell/files/ZipArchive.h"

#include <algorithm>

namespace tolvo::romfolder
{
namespace
{
// The name alone picks the cap: PNG data may be far larger than text, and every other name gets
// the SVG limit.
juce::int64 readLimit(const juce::String& name)
{
    return name.endsWithIgnoreCase(".png") ? kMaxPngBytes : (juce::int64) SafeSvg::kMaxBytes;
}

bool readLoose(const juce::File& file, juce::MemoryBlock& out)
{
    return FolderWalk::isRegularFile(file) && bounded::readFile(file, readLimit(file.getFileName()), out);
}

// The limit applies to the bytes that come out of the stream, so an entry that unpacks to more
// than its cap is refused whatever size it declares.
bool readEntry(const ZipArchive& zip, int index, juce::MemoryBlock& out)
{
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
    return in != nullptr && bounded::readAtMost(*in, readLimit(zip.getEntry(index)->filename), out);
}

bool openableArchive(const juce::File& file)
{
    return FolderWalk::isRegularFile(file) && file.getSize() < kMaxArchiveSize;
}

// "art/tr808.svg" gives "tr808.svg", a name without a slash comes back whole, and a folder entry
// such as "art/" gives an empty text that matches no file name.
juce::String lastComponent(const juce::String& entryName)
{
    return entryName.fromLastOccurrenceOf("/", false, false);
}

// Only the last extension goes: "tr808.v2.svg" becomes "tr808.v2".
juce::String stemOf(const juce::String& file)
{
    return file.containsChar('.') ? file.upToLastOccurrenceOf(".", false, false) : file;
}

juce::File placeArchive(const juce::File& folder, const ArtworkSpec& spec)
{
    return juce::File(placeFolder(folder, spec).getFullPathName() + ".zip");
}

// Collects every readable candidate that holds marks, then picks one by its source. An unreadable
// file or one without marks is passed over, so it does not hide a good one elsewhere in the
// folder.
ArtworkFile findArtwork(const juce::File& folder, const ArtworkSpec& spec, bool& cutShort)
{
    if (spec.file.isEmpty() || folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return {};
    const auto places = placeFolder(folder, spec);
    const auto archive = placeArchive(folder, spec);
    const auto stem = stemOf(spec.file);
    std::vector<ArtworkFile> candidates;

    FolderWalk{}.run(folder, [&](const juce::File& file) {
        // The place folder and its archive belong to findPlaceFiles(). Without this,
        // artwork/tr808.zip would match the stem of tr808.svg below and a lone place file in it
        // could pass for the whole panel.
        if (!spec.places.empty() && (file.isAChildOf(places) || file == archive))
            return true;
        const auto rel = file.getRelativePathFrom(folder);
        const auto name = file.getFileName();
        if (name.equalsIgnoreCase(spec.file))
        {
            juce::MemoryBlock data;
            if (readLoose(file, data) && hasMarks(data))
                candidates.push_back({std::move(data), rel});
        }
        else if (file.getFileExtension().equalsIgnoreCase(".zip")
                 && file.getFileNameWithoutExtension().equalsIgnoreCase(stem) && openableArchive(file))
        {
            ZipArchive zip(file);
            // An entry with the wanted name wins at once, in whatever folder of the archive it
            // lies; otherwise the SVGs are counted and the first one remembered.
            int exact = -1, firstSvg = -1, svgs = 0;
            for (int i = 0; i < zip.getNumEntries(); ++i)
            {
                const auto last = lastComponent(zip.getEntry(i)->filename);
                if (last.equalsIgnoreCase(spec.file))
                {
                    exact = i;
                    break;
                }
                if (last.endsWithIgnoreCase(".svg") && svgs++ == 0)
                    firstSvg = i;
            }
            // A differently named SVG is taken only when it is the sole one. With two, svgs is 2,
            // chosen stays -1 and the archive gives nothing, as there is no telling which is the
            // panel.
            const int chosen = exact >= 0 ? exact : (svgs == 1 ? firstSvg : -1);
            juce::MemoryBlock data;
            if (chosen >= 0 && readEntry(zip, chosen, data) && hasMarks(data))
                candidates.push_back({std::move(data), rel + "/" + zip.getEntry(chosen)->filename});
        }
        return true;
    }, &cutShort);

    if (candidates.empty())
        return {};
    // The walk follows directory order, which differs between disks; sorting makes the choice
    // repeatable. "old/tr808.svg" comes before "tr808.svg", so it would win.
    std::sort(candidates.begin(), candidates.end(),
              [](const ArtworkFile& a, const ArtworkFile& b) { return a.source.compare(b.source) < 0; });
    return std::move(candidates.front());
}

// The first of files named name + ".svg", else name + ".png" (ignoring case), that can be read.
bool pickLoose(const std::vector<juce::File>& files, const juce::String& name, const juce::File& folder,
               PlaceFile& out)
{
    // The extension is the outer loop, so an SVG anywhere in the list beats a PNG that stands
    // earlier. A file that fails to read is skipped and the search goes on.
    for (const char* ext : {".svg", ".png"})
        for (const auto& f : files)
            if (f.getFileName().equalsIgnoreCase(name + ext) && readLoose(f, out.data))
            {
                out.source = f.getRelativePathFrom(folder);
                out.path = f;
                return true;
            }
    return false;
}

// Each place is looked for in the place folder, then in the archive beside it, then among prefixed
// files in the whole ROM folder. The first source with data wins, so a loose logo.png beats a
// logo.svg in the archive. A place found nowhere is left out, and the rest keep the order of
// spec.places.
std::vector<PlaceFile> findPlaceFiles(const juce::File& folder, const ArtworkSpec& spec, bool& cutShort)
{
    std::vector<PlaceFile> found;
    if (spec.places.empty() || folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return found;

    const auto places = placeFolder(folder, spec);
    std::vector<juce::File> placeFiles;
    // Our own walk, one level deep: the framework's directory listing makes text of every name.
    FolderWalk{1}.run(places, [&](const juce::File& f) {
        placeFiles.push_back(f);
        return true;
    });

    const auto archiveFile = placeArchive(folder, spec);
    std::unique_ptr<ZipArchive> archive;
    if (archiveFile.exists() && !archiveFile.isDirectory() && openableArchive(archiveFile))
        archive = std::make_unique<ZipArchive>(archiveFile);

    // The walk of the whole folder is costly, so it waits until a place needs it and its list then
    // serves all later places.
    bool prefixedListed = false;
    std::vector<juce::File> prefixed;

    for (const auto& place : spec.places)
    {
        PlaceFile pf;
        pf.key = place.key;

        // An empty file counts as not found, and the archive is tried next.
        if (pickLoose(placeFiles, place.key, folder, pf) && pf.data.getSize() > 0)
        {
            found.push_back(std::move(pf));
            continue;
        }

        bool fromArchive = false;
        for (const char* ext : {".svg", ".png"})
        {
            for (int i = 0; archive != nullptr && i < archive->getNumEntries() && !fromArchive; ++i)
            {
                const auto& name = archive->getEntry(i)->filename;
                juce::MemoryBlock data;
                if (lastComponent(name).equalsIgnoreCase(place.key + ext) && readEntry(*archive, i, data)
                    && data.getSize() > 0)
                {
                    pf.data = std::move(data);
                    pf.source = archiveFile.getRelativePathFrom(folder) + "/" + name;
                    // pf may still carry the path of an empty loose file from pickLoose(). It is
                    // cleared because originOf() takes an empty path to mean that the bytes came
                    // from an archive.
                    pf.path = juce::File();
                    fromArchive = true;
                }
            }
            if (fromArchive)
                break;
        }
        if (fromArchive)
        {
            found.push_back(std::move(pf));
            continue;
        }

        if (spec.prefix.isEmpty())
            continue;
        if (!prefixedListed)
        {
            prefixedListed = true;
            const auto start = spec.prefix + "-";
            // run() resets the flag it is given, so a separate one is used and merged; otherwise a
            // cut in the earlier SVG search would be forgotten.
            bool cut = false;
            FolderWalk{}.run(folder, [&](const juce::File& f) {
                if (f.getFileName().startsWithIgnoreCase(start))
                    prefixed.push_back(f);
                return true;
            }, &cut);
            cutShort = cutShort || cut;
            // pickLoose() takes the first match, so a fixed order keeps the choice the same when
            // two subfolders hold the same prefixed name.
            std::sort(prefixed.begin(), prefixed.end(), [](const juce::File& a, const juce::File& b) {
                return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
            });
        }
        PlaceFile byPrefix;
        byPrefix.key = place.key;
        if (pickLoose(prefixed, placeFileName(spec, place.key), folder, byPrefix) && byPrefix.data.getSize() > 0)
            found.push_back(std::move(byPrefix));
    }
    return found;
}

// Names where a file came from, without the file: "artwork/tr808/logo.svg" gives "artwork/tr808/"
// and "artwork/tr808.zip/logo.svg" gives "artwork/tr808.zip". A loose file directly in the ROM
// folder has no folder part, hence the fixed words.
juce::String originOf(const PlaceFile& f)
{
    if (f.path != juce::File())
    {
        const int cut = std::max(f.source.lastIndexOfChar('/'), f.source.lastIndexOfChar('\\'));
        return cut < 0 ? juce::String("your ROM folder") : f.source.substring(0, cut + 1);
    }
    const int zip = f.source.indexOfIgnoreCase(".zip");
    return zip < 0 ? f.source : f.source.substring(0, zip + 4);
}
}

juce::File placeFolder(const juce::File& folder, const ArtworkSpec& spec)
{
    return folder.getChildFile("artwork").getChildFile(stemOf(spec.file));
}

juce::String placeFileName(const ArtworkSpec& spec, const juce::String& key)
{
    return spec.prefix.isEmpty() ? key : spec.prefix + "-" + key;
}

ArtworkFound findAllArtwork(const juce::File& folder, const ArtworkSpec& spec)
{
    ArtworkFound found;
    // This search goes first because its walk overwrites cutShort, while findPlaceFiles() only
    // ever adds to it.
    auto svg = findArtwork(folder, spec, found.cutShort);
    found.svg = std::move(svg.data);
    found.svgSource = svg.source;
    found.places = findPlaceFiles(folder, spec, found.cutShort);
    return found;
}

void addArtwork(RomSet& set, const ArtworkSpec& spec, const ArtworkFound& found)
{
    if (found.svg.getSize() > 0)
    {
        // Whatever the set held under this key is replaced; when no SVG was found the old entry
        // stays. The source is an empty File even for a loose file.
        set.files[spec.file] = found.svg;
        set.sources[spec.file] = juce::File();
    }
    for (const auto& place : found.places)
    {
        set.files["artwork/" + place.key] = place.data;
        set.sources["artwork/" + place.key] = juce::File();
    }
}

void removeBlankArtwork(const juce::File& folder, const ArtworkSpec& spec)
{
    if (spec.file.isEmpty() || spec.blank == nullptr)
        return;
    const auto file = folder.getChildFile(spec.file);
    if (!file.existsAsFile() || !FolderWalk::isRegularFile(file))
        return;
    // Line ends of the built-in text are made plain "\n" before the comparison.
    const auto blank = juce::String::fromUTF8(spec.blank).replace("\r\n", "\n");
    // Even as UTF-16 an unchanged copy is no larger than this.
    if (file.getSize() > (juce::int64) blank.getNumBytesAsUTF8() * 2 + 4)
        return;
    // Read as a file's text is read (a byte-order mark picks UTF-16), without waiting on a FIFO.
    juce::MemoryBlock bytes;
    if (!bounded::readFile(file, (juce::int64) blank.getNumBytesAsUTF8() * 2 + 4, bytes))
        return;
    juce::MemoryInputStream text(bytes, false);
    // Only a text equal to the template is deleted; one changed character keeps the user's file.
    if (text.readEntireStreamAsString() == blank)
        file.deleteFile();
}

// Text that does not parse, or whose root is not an svg element, counts as having no marks.
bool hasMarks(const juce::MemoryBlock& svg)
{
    auto root = SafeSvg::parse(svg);
    return root != nullptr && root->getTagNameWithoutNamespace().equalsIgnoreCase("svg") && hasMarks(*root);
}

bool hasMarks(const juce::XmlElement& element)
{
    for (auto* child : element.getChildIterator())
    {
        // An empty group with an id is a placeholder and does not count, while the same group with
        // a child inside does. Without an id neither counts by itself, but the search still goes
        // down into the children.
        if (child->getStringAttribute("id").isNotEmpty()
            && (!child->getTagNameWithoutNamespace().equalsIgnoreCase("g") || child->getNumChildElements() > 0))
            return true;
        if (hasMarks(*child))
            return true;
    }
    return false;
}

juce::String artworkNote(const ArtworkSpec& spec, const ArtworkFound& found)
{
    if (spec.file.isEmpty())
        return {};
    const bool svg = found.svg.getSize() > 0;
    if (spec.places.empty())
        return svg ? "Artwork: " + found.svgSource + "."
                   : "No artwork pack: the panel's brand marks come from " + spec.file + " in your ROM folder.";
    // spec.places is known to be non-empty from here on, which front() relies on.
    if (found.places.empty() && !svg)
    {
        const juce::String where = spec.prefix.isEmpty()
                                       ? "in artwork/" + stemOf(spec.file) + "/"
                                       : "named like " + spec.prefix + "-" + spec.places.front().key + ".svg,";
        return "No artwork: the panel's brand marks come from your own files, " + where
               + " in your ROM folder (ROMs on the bar lists them).";
    }
    if (found.places.empty())
        return "Artwork: " + found.svgSource + ".";

    juce::StringArray origins;
    for (const auto& f : found.places)
        origins.addIfNotAlreadyThere(originOf(f));
    const auto n = (int) found.places.size(), m = (int) spec.places.size();
    // The SVG is named only when it fills gaps: 3 of 5 places found with an SVG adds "the others
    // from" and its source, while 5 of 5 leaves it out.
    const juce::String ending = svg && n != m ? ", the others from " + found.svgSource + "." : juce::String(".");
    return "Artwork: " + juce::String(n) + " of " + juce::String(m) + " places from "
           + origins.joinIntoString(" and ") + ending;
}

juce::String fingerprint(const ArtworkFound& found)
{
    juce::StringArray lines;
    // The SVG's line is added even when none was found, so the first line always stands for the
    // panel and the places follow in their order.
    lines.add(found.svgSource + " " + sha1Hex(found.svg.getData(), found.svg.getSize()));
    for (const auto& f : found.places)
        lines.add(f.source + " " + sha1Hex(f.data.getData(), f.data.getSize()));
    return lines.joinIntoString("\n");
}
}
