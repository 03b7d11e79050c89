#pragma once

#include <juce_core/juce_core.h>

namespace tolvo::files
{
// A file from outside, opened for reading without waiting: a FIFO put in a file's place would
// block a plain open until a writer comes, so the open never waits, and what it opened is kept
// only when it is a regular file (a FIFO, a device or a folder is closed unread). The length is
// the file's size when it was opened. Any thread; one user at a time.
class OutsideFile : public juce::InputStream
{
public:
    explicit OutsideFile(const juce::File& file);
    ~OutsideFile() override;
    OutsideFile(const OutsideFile&) = delete;
    OutsideFile& operator=(const OutsideFile&) = delete;

    // False when the file could not be opened or is no regular file.
    bool openedOk() const { return fd >= 0; }
    // True once a read failed (an I/O error, not the end of the file).
    bool failed() const { return readFailed; }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read(void* dest, int bytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    int fd = -1;
    juce::int64 length = 0;
    juce::int64 position = 0;
    bool readFailed = false;
};

// Copies source (opened as an OutsideFile) to target, a new file made with mode (less the umask);
// refuses a target that exists or is a link. On any failure nothing is left at target.
bool copyToNew(const juce::File& source, const juce::File& target, int mode);
}
