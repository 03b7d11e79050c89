// The settings file: read at every settings() call, then written back.

#include "FuzzSupport.h"

#include "shell/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tolvo::fuzz::scratchFolder();
    const auto file = tolvo::settingsFile();
    // A fresh folder each time, so that set-aside files do not pile up.
    file.getParentDirectory().deleteRecursively();
    file.getParentDirectory().createDirectory();
    file.replaceWithData(data, size);
    {
        auto s = tolvo::settings();
        s->getValue("romFolder");
        s->getBoolValue("updateCheck", true);
        s->setValue("stateFile", "/tmp/x.tolvo");
        s->saveIfNeeded();
    }
    tolvo::romPromptAnswered("tr808");
    return 0;
}
