/*
 * Scans one folder, lets kindOf pick the names that matter, and unlinks an entry only after checks
 * on the opened file itself. An entry that fails to open or fails a check stays in place.
 */
#include "shell/files/StaleTemporaries.h"

#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvo::files
{
void removeStaleTemporaries (const std::string& folder, const std::function<Temporary (std::string_view)>& kindOf)
{
    DIR* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return;
    while (const auto* entry = ::readdir (dir))
    {
        const Temporary kind = kindOf (entry->d_name);
        if (kind == Temporary::None)
            continue;
        const auto path = folder + "/" + entry->d_name;
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct ::stat st = {}, named = {};
        // The path is looked up again after the lock is taken: a writer may have renamed or
        // replaced the file since the open, and another inode under that name must stay. The lock
        // lasts until close, past the unlink.
        const bool stale = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && st.st_uid == ::geteuid()
                           && (kind == Temporary::Locked || st.st_mtime + 60 < std::time (nullptr))
                           && ::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::lstat (path.c_str(), &named) == 0
                           && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
        if (stale)
            ::unlink (path.c_str());
        ::close (fd);
    }
    ::closedir (dir);
}
} // namespace tolvo::files
