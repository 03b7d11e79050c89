#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvo::files
{
// How a writer of whole files treats one of its temporary names.
enum class Temporary
{
    None,     // not one of its temporary files
    Locked,   // its writer holds a lock on it while it writes: unlocked, it was left by a killed writer
    Unlocked, // an earlier writer's, never locked: left behind once it is a minute old
};

// Removes from folder the temporary files a killed writer left: the entries kindOf names, that are
// regular files of this user, unlocked (or, for Unlocked names, a minute old), and still under the
// name they were opened by. Opens nothing that could wait (no FIFO, no device, no link followed).
// Any thread but the audio thread.
void removeStaleTemporaries (const std::string& folder, const std::function<Temporary (std::string_view)>& kindOf);
} // namespace tolvo::files
