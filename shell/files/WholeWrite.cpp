#include "shell/files/WholeWrite.h"

#include "shell/files/StaleTemporaries.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvo::files
{
namespace
{
juce::String reason (int error)
{
    return juce::String::fromUTF8 (std::strerror (error));
}

bool writeAll (int fd, const char* p, size_t size, int& error)
{
    while (size > 0)
    {
        const auto n = ::write (fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t> (n);
    }
    return true;
}

// The part of the temporary names that ties them to one target: ".tolvo-" and the FNV-1a hash of
// its name.
std::string temporaryPrefix (const std::string& name)
{
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    char text[24];
    std::snprintf (text, sizeof (text), ".tolvo-%08x-", unsigned (hash));
    return text;
}

bool isHex8 (const std::string& s, size_t at)
{
    if (s.size() < at + 8)
        return false;
    for (size_t i = at; i < at + 8; ++i)
        if (! std::isxdigit (static_cast<unsigned char> (s[i])))
            return false;
    return true;
}

// Which temporary file of target's save the entry is: ours (locked while written), an earlier
// version's (".NAME.XXXXXXXX.tmp", never locked) or none.
Temporary temporaryKind (std::string_view entry, const std::string& prefix, const std::string& name)
{
    const std::string e (entry);
    if (e.size() == prefix.size() + 12 && e.compare (0, prefix.size(), prefix) == 0 && isHex8 (e, prefix.size())
        && e.compare (prefix.size() + 8, 4, ".tmp") == 0)
        return Temporary::Locked;
    const auto old = "." + name + ".";
    if (e.size() == old.size() + 12 && e.compare (0, old.size(), old) == 0 && isHex8 (e, old.size())
        && e.compare (old.size() + 8, 4, ".tmp") == 0)
        return Temporary::Unlocked;
    return Temporary::None;
}

// A new temporary file beside the target, locked; -1 with error set when none can be made.
int openTemporary (const std::string& folder, const std::string& name, mode_t mode, std::string& temp, int& error)
{
    std::random_device random;
    for (int attempt = 0; attempt <= 100; ++attempt)
    {
        char suffix[16];
        std::snprintf (suffix, sizeof (suffix), "%08x.tmp", unsigned (random()));
        temp = folder + "/" + temporaryPrefix (name) + suffix;
        const int fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0)
        {
            if (errno != EEXIST)
            {
                error = errno;
                return -1;
            }
            continue;
        }
        // Another save's clean-up may have taken it between the open and the lock: try another name.
        // (A file system without locks leaves it unlocked: a clean-up then passes it over too.)
        const bool taken = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct ::stat st = {};
        if (! taken && ::fstat (fd, &st) == 0 && st.st_nlink > 0)
            return fd;
        ::close (fd);
    }
    error = EEXIST;
    return -1;
}
} // namespace

juce::String writeWhole (const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory().getFullPathName().toStdString();
    const auto name = target.getFileName().toStdString();
    const auto path = target.getFullPathName().toStdString();
    const auto prefix = temporaryPrefix (name);
    removeStaleTemporaries (folder, [&] (std::string_view entry) { return temporaryKind (entry, prefix, name); });

    // The file replaced keeps its mode.
    struct ::stat old = {};
    const bool replacing = ::stat (path.c_str(), &old) == 0 && S_ISREG (old.st_mode);
    std::string temp;
    int error = 0;
    const int fd = openTemporary (folder, name, replacing ? 0600 : 0666, temp, error);
    if (fd < 0)
        return reason (error);
    if (replacing && ::fchmod (fd, old.st_mode & 07777) != 0)
        error = errno;
    const bool written = error == 0 && writeAll (fd, static_cast<const char*> (data), size, error);
    if (written && ::fsync (fd) != 0)
        error = errno;
    // Renamed while still locked, so that no clean-up takes it first; after the sync the close
    // has nothing left to write.
    if (written && error == 0 && ::rename (temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (! written || error != 0)
        ::unlink (temp.c_str());
    ::close (fd);
    if (! written || error != 0)
        return reason (error != 0 ? error : EIO);
    return {};
}

void keepRunningPastFileSizeLimit()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    ::sigaction (SIGXFSZ, &ignore, nullptr);
}
} // namespace tolvo::files
