// The standalone application's own settings file: its check, then what the application reads of a
// file that passes (the audio set-up, the window's place, the saved state restored into the
// processor), then the write back on quit.

#include "FuzzSupport.h"

#include "shell/TolvoProcessor.h"
#include "shell/standalone/WrapperSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tolvo::fuzz::scratchFolder();
    static auto* processor = new TolvoProcessor();
    const auto file = tolvo::standalone::settingsOptions().getDefaultFile();
    // A fresh folder each time, so that set-aside files do not pile up.
    file.getParentDirectory().deleteRecursively();
    file.getParentDirectory().createDirectory();
    file.replaceWithData(data, size);
    {
        auto settings = tolvo::standalone::openSettings(file);
        settings->getXmlValue("audioSetup");
        settings->getIntValue("windowX");
        settings->getIntValue("windowY");
        // As the framework's plug-in holder restores the state.
        juce::MemoryBlock state;
        if (state.fromBase64Encoding(settings->getValue("filterState")) && state.getSize() > 0)
            processor->setStateInformation(state.getData(), (int) state.getSize());
        settings->setValue("lastStateFile", "/tmp/x.tolvo");
        settings->saveIfNeeded();
    }
    return 0;
}
