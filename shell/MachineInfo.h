#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace juce
{
class AudioProcessor;
}

namespace tolvo
{
// One ROM a machine needs or can use. A dump is known by its size and SHA-1 alone.
struct RomSpec
{
    juce::String name;             // file name: display and key in RomSet
    juce::int64 size = 0;          // bytes
    juce::String sha1;             // 40 lower-case hex digits
    juce::String crc;              // CRC-32, 8 lower-case hex digits; shown only
    bool optional = false;         // the machine runs without it
    juce::String without;          // one line on what the machine does without it
    juce::String label;            // short title
    juce::String modeName;         // the mode the machine runs in without it
    juce::String about;            // a paragraph on what the ROM is
    juce::StringArray worksWithout;
    juce::StringArray lacksWithout;
};

// A place on a machine's panel where brand artwork is drawn from the user's files.
struct ArtworkPlace
{
    juce::String key;    // stem of the place's own file names; filed as "artwork/" + key
    juce::String id;     // element id of the place in the panel SVG
    juce::String label;  // title shown to the user
    float width = 0.0f;  // millimetres
    float height = 0.0f;
};

struct ArtworkSpec
{
    juce::String file;                  // whole-panel SVG file name; empty: none
    const char* blank = nullptr;        // blank panel SVG template (UTF-8), or none
    std::vector<ArtworkPlace> places;
    float pixelsPerMm = 0.0f;           // for suggested bitmap sizes; 0: none
    juce::String prefix;                // per-place file-name prefix; set by the registry
};

// What the ROM folder gave for a machine: bytes and where they came from, by name.
struct RomSet
{
    std::map<juce::String, juce::MemoryBlock> files;
    std::map<juce::String, juce::File> sources;
};

struct MachineInfo
{
    juce::String id;
    juce::String name;
    juce::String description;
    std::vector<RomSpec> roms;
    ArtworkSpec artwork;
    // Builds the machine's processor; may give null when it cannot run with what it is given.
    std::function<std::unique_ptr<juce::AudioProcessor>(const RomSet&)> create;
    // Whether bytes are a whole state of the machine, one its processor loads entirely; null: any.
    std::function<bool(const void* data, size_t size)> isState;
    std::vector<juce::String> voices;   // each becomes an optional output bus
    bool stereoVoices = false;
    juce::String inputName;             // optional input bus; empty: none
};
}
