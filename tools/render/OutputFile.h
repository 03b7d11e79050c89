#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvo::render
{
// Refuses, by throwing Failure, outputs that cannot be written without harm: a missing folder, a
// name that exists and is not a regular file nor a symbolic link to one, the same file as an input
// (each with what it is, e.g. "the MIDI file"), or a file named twice. Changes nothing on disk.
void checkOutputs (const std::vector<juce::File>& outputs,
                   const std::vector<std::pair<juce::File, std::string>>& inputs);

// From now on SIGINT, SIGTERM and SIGHUP (those the program was not started ignoring) remove the
// temporary files and folders held at that moment, then end the program by the same signal.
void removeTemporariesOnSignals();

// A folder made for outputs: removed again, if still empty, unless kept.
class MadeFolder
{
public:
    MadeFolder() = default;
    explicit MadeFolder (const juce::File& folder); // throws Failure
    ~MadeFolder();
    MadeFolder (const MadeFolder&) = delete;
    MadeFolder& operator= (const MadeFolder&) = delete;
    void keep();

private:
    std::string path;
    int slot = -1;
};

// A file written into a temporary file beside its target and moved into place by commit. A target
// that is a symbolic link keeps it: the file the link leads to is replaced, and takes the temporary
// file beside it. A file replaced keeps its permissions. Every write is checked, and finish checks
// the sync and the close as well. The temporary file is removed when the object goes without a
// commit; it is locked while it is written, and temporary files in the same folder that no one
// holds locked (left by a killed render) are removed first.
class OutputFile
{
public:
    explicit OutputFile (const juce::File& target); // throws Failure
    ~OutputFile();
    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    // Writes everything or records the failure; false once anything failed.
    bool write (const void* data, size_t size);
    bool seek (juce::int64 position);

    // Throws Failure naming the first failed write, else naming `otherwise`.
    [[noreturn]] void throwIfFailed (const std::string& otherwise) const;
    void finish(); // throws Failure when a write, the sync or the close failed
    void commit(); // moves the finished file over its target; throws Failure

    const juce::File target;

private:
    // The file the target names: the target itself, or the end of a symbolic link there.
    const std::string written;
    [[noreturn]] void fail (const std::string& why) const;

    std::string tempPath;
    int fd = -1;
    int error = 0;
    int slot = -1;
    bool committed = false;
};
} // namespace tolvo::render
