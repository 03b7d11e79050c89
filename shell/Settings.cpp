#include "shell/Settings.h"

#include "shell/Platform.h"
#include "shell/files/BoundedRead.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/XmlCheck.h"

#include <mutex>

namespace tolvo
{
namespace
{
std::recursive_mutex& settingsLock()
{
    static std::recursive_mutex lock;
    return lock;
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Tolvo";
    o.filenameSuffix = ".settings";
    o.folderName = "Tolvo";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    // No deferred save: a timer may only start on the message thread, and these objects are
    // short-lived on any thread. Writers save at once and the destructor saves the rest.
    o.millisecondsBeforeSaving = -1;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

// Takes the lock before the properties object reads the file and gives it up after its
// destructor's save: the lock holder is the first base, so it is built first and destroyed last.
struct LockHolder
{
    std::unique_lock<std::recursive_mutex> lock{settingsLock()};
};

// The file the properties object may read: the settings file when it is absent or holds the
// plain XML this program writes. Anything else is moved aside first, so that it reads as empty and
// the next save writes a clean file; the framework's reader never sees it.
juce::File checkedSettingsFile()
{
    const auto file = settingsFile();
    if (!file.exists())
        return file;
    if (!FolderWalk::isRegularFile(file))
        return {};
    juce::MemoryBlock bytes;
    if (bounded::readFile(file, kMaxSettingsBytes, bytes)
        && XmlCheck{static_cast<size_t> (kMaxSettingsBytes), 16, 1000, false}.accepts(bytes.getData(), bytes.getSize()))
        return file;
    const auto aside = asideName(file);
    return aside != juce::File() && file.moveFileTo(aside) ? file : juce::File();
}

struct CheckedFile
{
    juce::File checked = checkedSettingsFile();
};

class LockedSettings final : private LockHolder, private CheckedFile, public juce::PropertiesFile
{
public:
    LockedSettings() : LockHolder(), CheckedFile(), juce::PropertiesFile(checked, settingsOptions()) {}
};
}

juce::File asideName(const juce::File& file)
{
    for (int n = 1; n <= kMaxAside; ++n)
    {
        const auto aside = file.getSiblingFile(file.getFileName() + ".bad" + (n == 1 ? juce::String() : "." + juce::String(n)));
        if (!aside.exists())
            return aside;
    }
    return {};
}

juce::File settingsFile()
{
    return platform::supportFolder().getChildFile("Tolvo.settings");
}

std::unique_ptr<juce::PropertiesFile> settings()
{
    return std::make_unique<LockedSettings>();
}

bool romPromptAnswered(const juce::String& id)
{
    return settings()->getBoolValue("romPromptAnswered." + id, false);
}

void setRomPromptAnswered(const juce::String& id, bool answered)
{
    auto s = settings();
    s->setValue("romPromptAnswered." + id, answered);
    s->saveIfNeeded();
}
}
