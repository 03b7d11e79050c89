#pragma once

#include <juce_core/juce_core.h>

namespace tolvo::files
{
// Replaces target with data only when all of it is written: the bytes go to a new file beside it,
// every write, the sync and the close are checked, and only then is the new file renamed over the
// target. On any failure the target is left as it was and the new file removed. Returns the reason
// of a failure (the system's words, e.g. "No space left on device"), empty on success.
juce::String writeWhole (const juce::File& target, const void* data, size_t size);
} // namespace tolvo::files
