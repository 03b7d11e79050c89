#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tolvo
{
// A recursive walk over the files below a folder (hidden files included, in directory order).
// Symbolic links are followed, but no directory is entered twice, so link cycles end; the depth,
// the number of directory entries looked at and the time taken are bounded, so a huge tree cannot
// stall a scan. Names that are not valid UTF-8 are passed over: no text is ever made of them.
// A walk on a juce::Thread that is asked to exit stops at its next entry. Any thread.
struct FolderWalk
{
    int maxDepth = 32;
    int maxEntries = 200000;
    int maxMillis = 500;

    // Calls visit(file) for each regular file until it returns false. Returns false when the
    // walk was cut short by visit or by a bound; cutShort (when given) tells whether a bound did.
    bool run(const juce::File& root, const std::function<bool(const juce::File&)>& visit,
             bool* cutShort = nullptr) const;

    // One entry of a folder's listing.
    struct Entry
    {
        juce::File file;
        bool folder = false;
    };

    // The folders and regular files directly inside folder (links followed), within the entry and
    // time bounds. Returns false when a bound cut the listing.
    bool list(const juce::File& folder, std::vector<Entry>& entries) const;

    // Whether the path (after links) is a regular file: not a folder, device or pipe.
    static bool isRegularFile(const juce::File& file);

    // Whether a file name's bytes are valid UTF-8 (shortest forms, no NUL).
    static bool isUsableName(const char* name, size_t size);

    // One time bound for a search made of several walks: while it lives, every walk on the thread
    // that made it also stops at its end, and pastBound() turns true then. Bounds made inside
    // one another keep the earliest end. Lives on one thread, on its stack.
    class SharedBound
    {
    public:
        explicit SharedBound(int millis);
        ~SharedBound();
        SharedBound(const SharedBound&) = delete;
        SharedBound& operator=(const SharedBound&) = delete;

    private:
        double previous;
    };

    // Whether the calling thread's shared bound has passed, or it is a juce::Thread asked to exit:
    // the search it is part of must stop.
    static bool pastBound();
};
}
