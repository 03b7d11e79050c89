#pragma once

#include <juce_core/juce_core.h>

namespace tolvo::files
{
// Replaces target with data only when all of it is written: the bytes go to a new file beside it,
// every write and the sync are checked, and only then is the new file renamed over the target. On any failure the target is left as it was and the new file removed. The new file keeps
// the mode of the file it replaces (a new target gets the usual 0666 less the umask). Its name is
// short whatever the target's (".tolvo-" and two 8-digit hex numbers, the first from the target's
// name), so any name the file system takes can be saved. It is locked while it is written, so that
// the temporary files a killed save of the same target left beside it (unlocked, regular, this
// user's) are removed at the next save; those of earlier versions (".NAME.XXXXXXXX.tmp", never
// locked) only once they are a minute old. Returns the reason of a failure (the system's words,
// e.g. "No space left on device"), empty on success. Message thread or any other; never the audio
// thread.
juce::String writeWhole (const juce::File& target, const void* data, size_t size);

// A write past the process's file-size limit (RLIMIT_FSIZE) then fails with EFBIG ("File too
// large") instead of ending the process with SIGXFSZ. The application calls it at start-up.
void keepRunningPastFileSizeLimit();
} // namespace tolvo::files
