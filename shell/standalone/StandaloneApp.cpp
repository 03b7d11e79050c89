// The standalone application: prints its options when asked (no display needed), checks that a
// display can be opened, quiets the JACK library, opens the wrapper's settings through the shell's
// checks and shows the window.

#include "shell/Machines.h"
#include "shell/files/WholeWrite.h"
#include "shell/standalone/QuietJack.h"
#include "shell/standalone/StandaloneWindow.h"
#include "shell/standalone/WrapperSettings.h"

#include <cstdio>

namespace tolvo::standalone
{
namespace
{
// What --help prints; %s is the program's name.
constexpr const char* kHelp =
    "Usage: %s [OPTIONS]\n"
    "\n"
    "The TR-808 Rhythm Composer, emulated circuit by circuit, in a window. It needs a display (X11);\n"
    "under a headless session run it with xvfb-run -a.\n"
    "\n"
    "Options:\n"
    "  --diagnostics    show the JACK library's messages on the terminal even when JACK is not in use\n"
    "  --snapshot FILE  write a PNG of the panel at twice its size to FILE 2.5 s after it opens, then quit\n"
    "  --scale S        with --snapshot: the panel's scale, 0.25 to 3 (default 1)\n"
    "  --run            with --snapshot: press START/STOP first\n"
    "  -h, --help       print this and quit\n"
    "\n"
    "Its settings are in ~/.config/%s.settings and ~/.config/Tolvo/.\n";

// JUCE calls initialise() once at the start and shutdown() at the end, also after an initialise()
// that returned early, so shutdown() must cope with null members.
class StandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return kPluginName; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        if (args.contains ("--help") || args.contains ("-h"))
        {
            std::printf (kHelp, kPluginName, kPluginName);
            std::fflush (stdout);
            setApplicationReturnValue (0);
            // quit() only asks the message loop to end; the return is what keeps the rest of the
            // start from running.
            quit();
            return;
        }
        // A save past a file-size limit then says "Couldn't save" instead of ending the program.
        files::keepRunningPastFileSizeLimit();
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            std::fprintf (stderr,
                          "%s: no display could be opened (DISPLAY is \"%s\"); for headless use run it under xvfb-run, "
                          "e.g. xvfb-run -a %s\n",
                          kPluginName, juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).toRawUTF8(),
                          kPluginName);
            setApplicationReturnValue (1);
            quit();
            return;
        }
        // Has to come before the window is made, because the window's holder sets up the audio
        // devices and so makes JUCE look for a JACK server.
        jack::quiet (args.contains ("--diagnostics"));

        juce::File aside;
        const auto file = settingsOptions().getDefaultFile();
        settings = openSettings (file, &aside);
        window = std::make_unique<StandaloneWindow> (*settings);
        const int snapshotAt = args.indexOf ("--snapshot");
        // Scaling is off only when --snapshot is followed by another argument: "--snapshot a.png"
        // has index 0 and 1 < 2, so it is off. A lone "--snapshot" has 1 >= 1 and is placed like a
        // normal start, as is a missing one with index -1.
        window->placeOnDisplay (snapshotAt < 0 || snapshotAt + 1 >= args.size());
        window->setVisible (true);
        // After setVisible(), since a component that is not showing cannot take the keyboard.
        window->focusEditor();
        if (aside != juce::File())
            std::fprintf (stderr,
                          "%s: %s could not be read safely; it was renamed to %s and the default set-up is used\n",
                          kPluginName, file.getFullPathName().toRawUTF8(), aside.getFileName().toRawUTF8());
    }

    void shutdown() override
    {
        // The window goes first: it holds a reference to the settings and writes its position into
        // them as it is destroyed. Only then does the save catch everything.
        window.reset();
        if (settings != nullptr)
            settings->saveIfNeeded();
        settings.reset();
    }

    void systemRequestedQuit() override
    {
        // Saved before any dialog is cancelled, while the processor is certainly still there.
        if (window != nullptr)
            window->holder->savePluginState();
        // Cancelled dialogs finish later, through the message loop, so quitting now would cut them
        // off. The request is repeated after 100 ms, and the pass that finds no dialog left
        // reaches quit().
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             // Looked up again because the application may have
                                             // ended during the delay.
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
            return;
        }
        quit();
    }

private:
    // Declared before the window, so that it is also destroyed after it.
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<StandaloneWindow> window;
};
} // namespace
} // namespace tolvo::standalone

juce::JUCEApplicationBase* juce_CreateApplication();
// JUCE's start-up code finds this function by name, so it stays outside the namespace; JUCE owns
// and deletes the object returned.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new tolvo::standalone::StandaloneApp();
}
