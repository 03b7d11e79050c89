#pragma once

#include "tools/render/Failure.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tolvo::render
{
struct KeyPress
{
    int key = 0;
    double at = 0.0; // seconds
    bool down = true;
};

struct Setting
{
    juce::String id;
    float value = 0.0f;
};

struct Options
{
    juce::File midi;            // empty: no MIDI
    double seconds = -1.0;      // below 0: the MIDI file's length plus 2 s (2 s without one)
    double rate = 48000.0;
    int block = 512;
    int workers = -1;           // below 0: the machine's own rule
    juce::File multi;           // empty: no MULTI OUT files
    juce::File rom;
    std::vector<KeyPress> keys;
    std::vector<Setting> settings;
    juce::File state;
    juce::File saveState;
    double syncBpm = 0.0;       // 0: no host transport
    juce::File output;
    bool help = false;          // -h or --help: the usage, nothing else
};

// The usage text, every option with what it takes.
std::string usage();

// Reads the command line (without the program name); throws Failure.
Options parse(const juce::StringArray& args);

// Whether the options give nothing that plays: no MIDI file, key, state or ROM.
bool nothingToPlay(const Options& options);

// Renders as the options say; throws Failure. Writes no output file unless all succeeded.
void run(const Options& options);
}
