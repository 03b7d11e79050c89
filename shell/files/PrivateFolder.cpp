#include "shell/files/PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace tolvo
{
PrivateFolder::PrivateFolder(const juce::String& stem, const juce::File& parent)
{
    auto pattern = parent.getChildFile(stem + "-XXXXXX").getFullPathName().toStdString();
    // mkdtemp makes the folder with mode 0700 under a name nobody held.
    if (mkdtemp(pattern.data()) != nullptr)
        folder = juce::File(juce::String::fromUTF8(pattern.c_str()));
}

PrivateFolder::~PrivateFolder()
{
    if (ok())
        folder.deleteRecursively(false);
}

bool PrivateFolder::copyIn(const juce::File& source, const juce::String& name) const
{
    if (!ok() || name.isEmpty() || name.containsChar('/') || name == "." || name == "..")
        return false;
    juce::FileInputStream in(source);
    if (!in.openedOk())
        return false;
    const auto target = folder.getChildFile(name).getFullPathName();
    const int fd = ::open(target.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool good = true;
    char buffer[65536];
    while (good && !in.isExhausted())
    {
        const int got = in.read(buffer, (int) sizeof(buffer));
        if (got < 0)
            good = false;
        if (got <= 0)
            break;
        for (ssize_t done = 0; good && done < got;)
        {
            const auto n = ::write(fd, buffer + done, static_cast<size_t>(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            good = n > 0;
            done += n > 0 ? n : 0;
        }
    }
    return ::close(fd) == 0 && good;
}
}
