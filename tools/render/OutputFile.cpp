#include "tools/render/OutputFile.h"

#include "tools/render/Failure.h"

#include "shell/files/StaleTemporaries.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvo::render
{
namespace
{
std::string pathOf (const juce::File& f)
{
    return f.getFullPathName().toStdString();
}

// What the signal handler removes: fixed storage, filled before a slot is marked in use.
constexpr int kSlots = 32;
char heldPaths[kSlots][PATH_MAX];
volatile std::sig_atomic_t heldKind[kSlots]; // 0 free, 1 file, 2 folder

int hold (const std::string& path, int kind)
{
    if (path.size() >= PATH_MAX)
        throw Failure ("the path " + path + " is too long");
    for (int i = 0; i < kSlots; ++i)
        if (heldKind[i] == 0)
        {
            std::memcpy (heldPaths[i], path.c_str(), path.size() + 1);
            std::atomic_signal_fence (std::memory_order_seq_cst);
            heldKind[i] = kind;
            return i;
        }
    throw Failure ("too many output files");
}

void release (int& slot)
{
    if (slot >= 0)
        heldKind[slot] = 0;
    slot = -1;
}

extern "C" void removeHeld (int signal)
{
    for (int i = 0; i < kSlots; ++i)
        if (heldKind[i] == 1)
            ::unlink (heldPaths[i]);
    for (int i = 0; i < kSlots; ++i)
        if (heldKind[i] == 2)
            ::rmdir (heldPaths[i]);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset (&plain.sa_mask);
    ::sigaction (signal, &plain, nullptr);
    ::raise (signal);
}

std::string describe (int error)
{
    return std::strerror (error);
}

// The temporary files of every output start with this and end with kTemporarySuffix, with random
// hex digits between: a short name, so that a target whose name is as long as the file system takes
// still has one beside it. The writer holds a lock on its own.
constexpr std::string_view kTemporaryPrefix = ".tolvo-render-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryDigits = 8;

bool isTemporaryName (std::string_view name)
{
    if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size()
        || name.substr (0, kTemporaryPrefix.size()) != kTemporaryPrefix
        || name.substr (name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
        return false;
    const auto digits = name.substr (kTemporaryPrefix.size(), kTemporaryDigits);
    return digits.find_first_not_of ("0123456789abcdef") == std::string_view::npos;
}

// The file an output name writes: the name itself, or the file a symbolic link there leads to, so
// that the link stays a link. Refuses a link that leads nowhere and a name, or a link's end, that
// exists and is not a regular file.
std::string writtenPath (const juce::File& target)
{
    const auto name = pathOf (target);
    struct ::stat st = {};
    if (::lstat (name.c_str(), &st) != 0)
        return name;
    if (S_ISLNK (st.st_mode))
    {
        char resolved[PATH_MAX];
        if (::realpath (name.c_str(), resolved) == nullptr || ::stat (resolved, &st) != 0)
            throw Failure (name + " is a symbolic link to nothing that can be written");
        if (! S_ISREG (st.st_mode))
            throw Failure (name + " exists and is not a regular file");
        return resolved;
    }
    if (! S_ISREG (st.st_mode))
        throw Failure (name + " exists and is not a regular file");
    return name;
}

std::string folderOf (const std::string& path)
{
    return pathOf (juce::File (path).getParentDirectory());
}
} // namespace

void checkOutputs (const std::vector<juce::File>& outputs,
                   const std::vector<std::pair<juce::File, std::string>>& inputs)
{
    std::vector<std::pair<struct ::stat, std::string>> named;
    for (const auto& target : outputs)
    {
        const auto name = pathOf (target);
        struct ::stat folder = {};
        if (::stat (pathOf (target.getParentDirectory()).c_str(), &folder) != 0)
            throw Failure ("the folder of " + name + " does not exist");
        if (! S_ISDIR (folder.st_mode))
            throw Failure ("the folder of " + name + " is not a folder");
        const auto written = writtenPath (target);
        if (written != name && ::stat (folderOf (written).c_str(), &folder) != 0)
            throw Failure ("the folder of " + written + " does not exist");
        const auto file = juce::File (written).getFileName().toStdString();
        for (const auto& [earlier, other] : named)
            if (earlier.st_dev == folder.st_dev && earlier.st_ino == folder.st_ino && other == file)
                throw Failure (name + " is named twice as an output");
        named.push_back ({ folder, file });

        struct ::stat st = {};
        if (::stat (written.c_str(), &st) != 0)
            continue;
        for (const auto& [input, what] : inputs)
        {
            struct ::stat in = {};
            if (input != juce::File() && ::stat (pathOf (input).c_str(), &in) == 0 && in.st_dev == st.st_dev
                && in.st_ino == st.st_ino)
                throw Failure (name + " is the same file as " + what);
        }
    }
}

void removeTemporariesOnSignals()
{
    for (const int s : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction old = {};
        if (::sigaction (s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // started ignoring it (nohup, a background job): keep it so
        struct sigaction act = {};
        act.sa_handler = removeHeld;
        sigfillset (&act.sa_mask);
        ::sigaction (s, &act, nullptr);
    }
}

MadeFolder::MadeFolder (const juce::File& folder) : path (pathOf (folder))
{
    slot = hold (path, 2);
    if (::mkdir (path.c_str(), 0777) != 0)
    {
        const int e = errno;
        release (slot);
        throw Failure ("cannot make the folder " + path + ": " + describe (e));
    }
}

MadeFolder::~MadeFolder()
{
    if (slot >= 0)
        ::rmdir (path.c_str());
    release (slot);
}

void MadeFolder::keep()
{
    release (slot);
}

OutputFile::OutputFile (const juce::File& targetFile) : target (targetFile), written (writtenPath (targetFile))
{
    // A random name beside the file written, so that the final move stays on one file system and
    // renders running at once never share a temporary file.
    // The file is locked while it is written, so that a later render can tell one left by a killed
    // render from one still being written.
    const auto folder = folderOf (written);
    files::removeStaleTemporaries (folder, [] (std::string_view entry)
                                   { return isTemporaryName (entry) ? files::Temporary::Locked : files::Temporary::None; });
    std::random_device random;
    for (int attempt = 0; fd < 0; ++attempt)
    {
        char name[32];
        std::snprintf (name, sizeof (name), "%08x", unsigned (random()));
        tempPath = folder + "/" + std::string (kTemporaryPrefix) + name + std::string (kTemporarySuffix);
        slot = hold (tempPath, 1);
        fd = ::open (tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        int e = errno;
        if (fd >= 0)
        {
            // Another render's clean-up may have taken it between the open and the lock: try again.
            // (A file system without locks leaves it unlocked: a clean-up then passes it over too.)
            const bool taken = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            struct ::stat st = {};
            if (! taken && ::fstat (fd, &st) == 0 && st.st_nlink > 0)
                break;
            ::close (fd);
            fd = -1;
            e = EEXIST;
        }
        release (slot);
        if (e != EEXIST || attempt > 100)
            throw Failure ("cannot write " + pathOf (target) + ": " + describe (e));
    }
    // A file replaced keeps its permissions (a private file stays private, also while it is
    // written); where the file system has no such modes the new file keeps its own.
    struct ::stat old = {};
    if (::stat (written.c_str(), &old) == 0 && S_ISREG (old.st_mode))
        ::fchmod (fd, old.st_mode & 0777);
}

OutputFile::~OutputFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! committed)
        ::unlink (tempPath.c_str());
    release (slot);
}

bool OutputFile::write (const void* data, size_t size)
{
    const auto* p = static_cast<const char*> (data);
    while (error == 0 && size > 0)
    {
        const auto n = ::write (fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
        {
            p += n;
            size -= static_cast<size_t> (n);
        }
    }
    return error == 0;
}

bool OutputFile::seek (juce::int64 position)
{
    if (error == 0 && ::lseek (fd, off_t (position), SEEK_SET) < 0)
        error = errno;
    return error == 0;
}

void OutputFile::fail (const std::string& why) const
{
    throw Failure ("cannot write " + pathOf (target) + ": " + why);
}

void OutputFile::throwIfFailed (const std::string& otherwise) const
{
    fail (error != 0 ? describe (error) : otherwise);
}

void OutputFile::finish()
{
    if (error != 0)
        fail (describe (error));
    if (::fsync (fd) != 0)
        fail (describe (errno));
    const int closing = fd;
    fd = -1;
    if (::close (closing) != 0)
        fail (describe (errno));
}

void OutputFile::commit()
{
    // Checked again: the name may have changed while the render ran.
    if (writtenPath (target) != written)
        throw Failure (pathOf (target) + " changed while the render ran, so it is left as it is");
    if (::rename (tempPath.c_str(), written.c_str()) != 0)
        fail (describe (errno));
    committed = true;
    release (slot);
}

} // namespace tolvo::render
