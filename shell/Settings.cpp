#include "shell/Settings.h"

#include "shell/Platform.h"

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

class LockedSettings final : private LockHolder, public juce::PropertiesFile
{
public:
    LockedSettings() : LockHolder(), juce::PropertiesFile(settingsFile(), settingsOptions()) {}
};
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
