#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tolvo
{
// A recursive walk over the files below a folder (hidden files included, in directory order).
// Symbolic links are followed, but no directory is entered twice, so link cycles end; the depth
// and the number of directory entries looked at are bounded, so a huge tree cannot stall a scan.
struct FolderWalk
{
    int maxDepth = 32;
    int maxEntries = 200000;

    // Calls visit(file) for each regular file until it returns false. Returns false when the
    // walk was cut short by visit or by a bound.
    bool run(const juce::File& root, const std::function<bool(const juce::File&)>& visit) const;

    // Whether the path (after links) is a regular file: not a folder, device or pipe.
    static bool isRegularFile(const juce::File& file);
};
}
