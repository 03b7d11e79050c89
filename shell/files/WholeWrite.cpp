#include "shell/files/WholeWrite.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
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
} // namespace

juce::String writeWhole (const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory().getFullPathName().toStdString();
    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt)
    {
        char suffix[24];
        std::snprintf (suffix, sizeof (suffix), ".%08x.tmp", unsigned (random()));
        temp = folder + "/." + target.getFileName().toStdString() + suffix;
        fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            return reason (errno);
    }
    int error = 0;
    const bool written = writeAll (fd, static_cast<const char*> (data), size, error);
    if (written && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (written && error == 0 && ::rename (temp.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        error = errno;
    if (! written || error != 0)
    {
        ::unlink (temp.c_str());
        return reason (error != 0 ? error : EIO);
    }
    return {};
}
} // namespace tolvo::files
