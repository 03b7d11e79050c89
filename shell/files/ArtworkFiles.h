#pragma once

#include "shell/MachineInfo.h"

#include <vector>

namespace tolvo
{
// A candidate whole-panel SVG; source is relative to the ROM folder ("tr808.zip/tr808.svg").
struct ArtworkFile
{
    juce::MemoryBlock data;
    juce::String source;
};

// The file found for one artwork place; path is empty when the bytes came from an archive.
struct PlaceFile
{
    juce::String key;
    juce::MemoryBlock data;
    juce::String source;
    juce::File path;
};
}

namespace tolvo::romfolder
{
struct ArtworkFound
{
    juce::MemoryBlock svg;            // the whole-panel SVG; empty when none
    juce::String svgSource;
    std::vector<PlaceFile> places;    // in the order of the description's places
    bool cutShort = false;            // a walk stopped at its bounds: the folder is too large
};

// folder/"artwork"/stem of spec.file.
juce::File placeFolder(const juce::File& folder, const ArtworkSpec& spec);

// key, or prefix + "-" + key when the description has a prefix (no extension).
juce::String placeFileName(const ArtworkSpec& spec, const juce::String& key);

// The whole-panel SVG and the per-place files of a ROM folder.
ArtworkFound findAllArtwork(const juce::File& folder, const ArtworkSpec& spec);

// Files the found bytes into a ROM set: the SVG under spec.file, places under "artwork/" + key.
void addArtwork(RomSet& set, const ArtworkSpec& spec, const ArtworkFound& found);

// Deletes folder/spec.file when it is the unchanged blank template.
void removeBlankArtwork(const juce::File& folder, const ArtworkSpec& spec);

// Whether an SVG text, or an element's descendants, hold at least one mark: an element with an
// id that is not a group, or a group with children.
bool hasMarks(const juce::MemoryBlock& svg);
bool hasMarks(const juce::XmlElement& element);

// The status sentence on what was found.
juce::String artworkNote(const ArtworkSpec& spec, const ArtworkFound& found);

// A text that changes whenever a found file's place, source or bytes change.
juce::String fingerprint(const ArtworkFound& found);

// Largest artwork file or archive entry read: SVG text and PNG data.
inline constexpr juce::int64 kMaxPngBytes = 64 << 20;
}
