#include "shell/OpenExternally.h"

#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace tolvo
{
namespace
{
#if JUCE_MAC
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// Starts the opener with the target as its one argument: no shell reads it. The child is waited
// for on a thread of its own, so it does not linger as a zombie.
// The opener as the child process finds it: the first executable of that name on the PATH.
bool openerOnPath()
{
    const auto* path = std::getenv ("PATH");
    for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin:/bin", ":", ""))
        if (folder.isNotEmpty() && ::access ((folder + "/" + kOpener).toRawUTF8(), X_OK) == 0)
            return true;
    return false;
}

bool launch (const juce::String& target)
{
    if (! openerOnPath())
        return false;
    auto process = std::make_shared<juce::ChildProcess>();
    if (! process->start (juce::StringArray { kOpener, target }, 0))
        return false;
    juce::Thread::launch (
        [process]
        {
            while (process->isRunning())
                juce::Thread::sleep (200);
        });
    return true;
}

bool refusedCharacter (juce::juce_wchar c)
{
    const bool unicodeSpace = c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200b) || c == 0x2028 || c == 0x2029
                              || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
    return c <= 0x20 || (c >= 0x7f && c < 0xa0) || unicodeSpace || c == '"' || c == '\'' || c == '`';
}
} // namespace

juce::String missingOpener()
{
    return openerOnPath() ? juce::String() : juce::String ("Nothing was opened: ") + kOpener + " isn't installed.";
}

bool isOpenableUrl (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://") || url.length() <= 8)
        return false;
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (refusedCharacter (*p))
            return false;
    return true;
}

bool openExternally (const juce::String& url)
{
    return isOpenableUrl (url) && launch (url);
}

bool openExternally (const juce::File& folderOrFile)
{
    const auto folder = folderOrFile.isDirectory() ? folderOrFile : folderOrFile.getParentDirectory();
    if (! folderOrFile.exists() || ! folder.isDirectory())
        return false;
    return launch (folder.getFullPathName());
}
} // namespace tolvo
