/*
 * Opens and copies files whose kind is not known beforehand. The constructor leaves fd at -1 for
 * anything but a regular file, and the other methods then do nothing.
 */
#include "shell/files/OutsideFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvo::files
{
OutsideFile::OutsideFile(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return;
    // O_NONBLOCK lets a FIFO open at once instead of waiting for a writer.
    fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct ::stat st = {};
    // The open descriptor is checked, not the path, so the file tested is the one read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        fd = -1;
        return;
    }
    length = (juce::int64) st.st_size;
}

OutsideFile::~OutsideFile()
{
    if (fd >= 0)
        ::close(fd);
}

int OutsideFile::read(void* dest, int bytes)
{
    // Reads until bytes are in or the file ends, as a file stream does.
    int got = 0;
    while (fd >= 0 && got < bytes)
    {
        const auto n = ::read(fd, static_cast<char*>(dest) + got, static_cast<size_t>(bytes - got));
        if (n < 0 && errno == EINTR)
            continue;
        // Recorded because the short count returned looks the same as the end of the file.
        if (n < 0)
            readFailed = true;
        if (n <= 0)
            break;
        got += (int) n;
        position += n;
    }
    return got;
}

bool OutsideFile::setPosition(juce::int64 newPosition)
{
    if (fd < 0 || newPosition < 0 || ::lseek(fd, (off_t) newPosition, SEEK_SET) < 0)
        return false;
    position = newPosition;
    return true;
}

bool copyToNew(const juce::File& source, const juce::File& target, int mode)
{
    OutsideFile in(source);
    if (!in.openedOk())
        return false;
    const auto path = target.getFullPathName();
    // O_EXCL refuses an existing target, so the unlink below removes only a file made here.
    const int out = ::open(path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode_t) mode);
    if (out < 0)
        return false;
    bool good = true;
    char buffer[65536];
    while (good)
    {
        const int got = in.read(buffer, (int) sizeof(buffer));
        if (got <= 0)
            break;
        // write() may take fewer bytes than asked, so the rest is sent again.
        for (ssize_t done = 0; good && done < got;)
        {
            const auto n = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            good = n > 0;
            done += n > 0 ? n : 0;
        }
    }
    // close() stands first so that it runs even after a failure; it can also report a late write
    // error.
    good = ::close(out) == 0 && good && !in.failed();
    if (!good)
        ::unlink(path.toRawUTF8());
    return good;
}
}
