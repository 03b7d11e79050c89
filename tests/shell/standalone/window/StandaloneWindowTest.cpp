#include "shell/Settings.h"
#include "shell/TolvoProcessor.h"
#include "shell/Updates.h"
#include "shell/editor/Bar.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/FolderBrowser.h"
#include "shell/editor/StatePopover.h"
#include "shell/editor/RomPrompt.h"
#include "shell/editor/TolvoEditor.h"
#include "shell/standalone/QuietJack.h"
#include "shell/standalone/StandaloneWindow.h"
#include "shell/standalone/WrapperSettings.h"
#include "tr808/processor/TR808Processor.h"
#include "tr808/view/HardwareView.h"

#include "MessagePump.h"
#include "ShellTestSupport.h"
#include "editor/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::standalone::StandaloneWindow;
using tolvo::test::pumpUntil;

// The standalone window on the virtual display, in a fresh home with no ROM: the TR-808 in voice
// mode with the ROM prompt up. The day's update check counts as done.
class StandaloneWindowTest : public testing::Test
{
protected:
    StandaloneWindowTest()
    {
        tolvo::settings()->setValue (tolvo::updates::kCheckedAt, juce::String (juce::Time::currentTimeMillis()));
        tolvo::standalone::jack::quiet (false);
        settings = tolvo::standalone::openSettings (tolvo::standalone::settingsOptions().getDefaultFile());
    }

    void open()
    {
        window = std::make_unique<StandaloneWindow> (*settings);
        window->placeOnDisplay();
        window->setVisible (true);
        window->focusEditor();
        ASSERT_TRUE (pumpUntil ([&] { return window->isShowing(); }, 5000));
    }

    TolvoEditor& shell() const { return *dynamic_cast<TolvoEditor*> (window->editor()); }
    TR808Processor& machine() const
    {
        return *dynamic_cast<TR808Processor*> (dynamic_cast<TolvoProcessor*> (window->processor())->machine.get());
    }

    bool panelHasFocus() const
    {
        return dynamic_cast<tr808::HardwareView*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
    }

    // Types a key into the window as the windowing system hands it over; gives what reached the
    // machine's key queue.
    std::vector<tr808::engine::PanelCommand> type (juce::juce_wchar c)
    {
        auto& queue = machine().engine->commands;
        tr808::engine::PanelCommand command;
        while (queue.pop (command))
        {
        }
        window->getPeer()->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
        std::vector<tr808::engine::PanelCommand> queued;
        while (queue.pop (command))
            queued.push_back (command);
        return queued;
    }

    static bool pressed (const std::vector<tr808::engine::PanelCommand>& events, int id)
    {
        return events.size() == 1 && events[0].kind == tr808::engine::PanelCommand::Key && events[0].a == id
               && events[0].b != 0;
    }

    template <typename T>
    static T* modal()
    {
        return dynamic_cast<T*> (juce::Component::getCurrentlyModalComponent());
    }

    tolvo::test::TempHome home;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<StandaloneWindow> window;
};

TEST_F (StandaloneWindowTest, TheFirstWindowFitsTheDisplayTitleBarIncluded)
{
    open();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (area, juce::Rectangle<int> (0, 0, 1366, 768)); // the virtual display of this test
    EXPECT_TRUE (area.contains (window->getBounds())) << window->getBounds().toString();
    const double scale = machine().parameters.state.getProperty ("scale", 1.0);
    EXPECT_LT (scale, 0.95);
    EXPECT_GT (scale, 0.85);
}

TEST_F (StandaloneWindowTest, AStoredPlaceOffTheDisplayIsPulledInside)
{
    settings->setValue ("windowX", -4000);
    settings->setValue ("windowY", 3000);
    open();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_TRUE (area.contains (window->getBounds())) << window->getBounds().toString();
}

TEST_F (StandaloneWindowTest, AStoredSizeLargerThanTheDisplayShrinksToFit)
{
    settings->setValue ("windowX", 10);
    settings->setValue ("windowY", 10);
    open();
    shell().setSize (1952, 1235 + TolvoEditor::barHeight); // a size kept from a larger display
    ASSERT_GT (window->getHeight(), 768);
    window->placeOnDisplay();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_TRUE (area.contains (window->getBounds())) << window->getBounds().toString();
    EXPECT_LT ((double) machine().parameters.state.getProperty ("scale", 1.0), 0.95);
}

TEST_F (StandaloneWindowTest, KeysReachThePanelWithoutAClickWhenTheWindowOpens)
{
    tolvo::setRomPromptAnswered ("tr808", true);
    open();
    ASSERT_TRUE (pumpUntil ([&] { return panelHasFocus(); }, 5000));
    EXPECT_TRUE (pressed (type ('3'), 2));
}

TEST_F (StandaloneWindowTest, KeysReachThePanelWithoutAClickAfterThePromptAndEveryCallOut)
{
    open();
    ASSERT_NE (shell().romPrompt, nullptr);
    shell().romPrompt->body.useReducedMode(); // "Use voice mode"
    ASSERT_TRUE (pumpUntil ([&] { return shell().romPrompt == nullptr && panelHasFocus(); }, 5000));
    EXPECT_TRUE (pressed (type ('1'), 0));

    for (auto* pill : { &shell().bar->statePill, &shell().bar->aboutPill, &shell().bar->romsPill })
    {
        SCOPED_TRACE (pill->getButtonText());
        pill->grabKeyboardFocus(); // as a click on it does
        pill->onClick();
        ASSERT_TRUE (pumpUntil ([&] { return modal<juce::CallOutBox>() != nullptr; }, 5000));
        modal<juce::CallOutBox>()->dismiss();
        ASSERT_TRUE (pumpUntil ([&] { return modal<juce::CallOutBox>() == nullptr && panelHasFocus(); }, 5000));
        EXPECT_TRUE (pressed (type ('q'), 8));
    }
}

TEST_F (StandaloneWindowTest, KeysReachThePanelAfterTheAudioSettingsDialogCloses)
{
    tolvo::setRomPromptAnswered ("tr808", true);
    open();
    window->handleMenuResult (1);
    ASSERT_TRUE (pumpUntil ([&] { return modal<juce::DialogWindow>() != nullptr; }, 5000));
    delete modal<juce::DialogWindow>(); // its close button
    ASSERT_TRUE (pumpUntil ([&] { return panelHasFocus(); }, 5000));
    EXPECT_TRUE (pressed (type ('8'), 7));
}

TEST_F (StandaloneWindowTest, ResetToTheDefaultStateAsksFirst)
{
    open();
    shell().romPrompt->body.useReducedMode();
    pumpUntil ([&] { return shell().romPrompt == nullptr; }, 5000);
    const auto* before = window->processor();
    machine().parameters.state.setProperty ("marker", 1, nullptr);

    window->handleMenuResult (4);
    ASSERT_TRUE (pumpUntil ([&] { return modal<juce::AlertWindow>() != nullptr; }, 5000));
    EXPECT_EQ (window->processor(), before);
    modal<juce::AlertWindow>()->exitModalState (0); // Cancel
    ASSERT_TRUE (pumpUntil ([&] { return modal<juce::AlertWindow>() == nullptr; }, 5000));
    EXPECT_EQ (window->processor(), before);
    EXPECT_TRUE (machine().parameters.state.hasProperty ("marker"));

    window->handleMenuResult (4);
    ASSERT_TRUE (pumpUntil ([&] { return modal<juce::AlertWindow>() != nullptr; }, 5000));
    modal<juce::AlertWindow>()->exitModalState (1); // Reset
    ASSERT_TRUE (pumpUntil ([&] { return ! machine().parameters.state.hasProperty ("marker"); }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return panelHasFocus(); }, 5000));
}
TEST_F (StandaloneWindowTest, OptionsSaveProposesAStateFileAndNeverWritesOverAFolder)
{
    open();
    juce::StringArray starts;
    juce::File answer;
    FileChoice::answerForTests (
        [&] (const FileChoice& c)
        {
            starts.add (c.start.getFullPathName());
            return answer;
        });
    const auto folder = home.home().getChildFile ("Documents");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    answer = folder;
    window->saveState();
    ASSERT_TRUE (pumpUntil ([&] { return modal<juce::AlertWindow>() != nullptr; }, 5000));
    EXPECT_EQ (starts[0], folder.getChildFile ("mv-beatbox-1.tolvo").getFullPathName()); // the documents folder
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (settings->containsKey ("lastStateFile"));
    modal<juce::AlertWindow>()->exitModalState (0);
    pumpUntil ([&] { return modal<juce::AlertWindow>() == nullptr; }, 5000);

    // A save and a load of a real file; the next chooser starts at it.
    answer = folder.getChildFile ("one.tolvo");
    machine().parameters.state.setProperty ("marker", 7, nullptr);
    window->saveState();
    ASSERT_TRUE (pumpUntil ([&] { return answer.existsAsFile(); }, 5000));
    machine().parameters.state.removeProperty ("marker", nullptr);
    window->loadState();
    EXPECT_TRUE (pumpUntil ([&] { return machine().parameters.state.hasProperty ("marker"); }, 5000));
    EXPECT_EQ (starts[starts.size() - 1], answer.getFullPathName());
    FileChoice::answerForTests ({});
}
// Options > Load of a file that is no state says what the State call-out says, and the last good
// file stays the one proposed; a name saved without the extension gets it.
TEST_F (StandaloneWindowTest, OptionsLoadOfAFileThatIsNoStateSaysSoAndKeepsTheLastGoodFile)
{
    open();
    juce::File answer;
    FileChoice::answerForTests ([&] (const FileChoice&) { return answer; });
    answer = home.home().getChildFile ("my beat");
    window->saveState();
    const auto good = home.home().getChildFile ("my beat.tolvo");
    ASSERT_TRUE (pumpUntil ([&] { return settings->getValue ("lastStateFile") == good.getFullPathName(); }, 5000));
    EXPECT_TRUE (good.existsAsFile());
    EXPECT_FALSE (answer.exists());

    answer = home.home().getChildFile ("notes.txt");
    answer.replaceWithText ("shopping list\n");
    window->loadState();
    ASSERT_TRUE (pumpUntil ([&] { return modal<juce::AlertWindow>() != nullptr; }, 5000));
    modal<juce::AlertWindow>()->exitModalState (0);
    pumpUntil ([&] { return modal<juce::AlertWindow>() == nullptr; }, 5000);
    EXPECT_EQ (settings->getValue ("lastStateFile"), good.getFullPathName());
    EXPECT_EQ (window->loadFrom (answer), "notes.txt isn't a saved mv-beatbox-1 state.");
    FileChoice::answerForTests ({});
}

// Where the desktop has no chooser of its own, the shell's opens over the window from the State
// call-out; a click in it keeps the call-out open, and the state goes to the name typed.
TEST_F (StandaloneWindowTest, TheShellsOwnChooserSavesFromTheStateCallOut)
{
    FileChoice::useOwnChooserForTests (true);
    open();
    shell().romPrompt->body.useReducedMode();
    ASSERT_TRUE (pumpUntil ([&] { return shell().romPrompt == nullptr; }, 5000));
    shell().bar->statePill.onClick();
    ASSERT_TRUE (pumpUntil ([&] { return modal<juce::CallOutBox>() != nullptr; }, 5000));
    auto* box = modal<juce::CallOutBox>();
    StatePopover* popover = nullptr;
    for (auto* c : box->getChildren())
        if (auto* p = dynamic_cast<StatePopover*> (c))
            popover = p;
    ASSERT_NE (popover, nullptr);
    popover->savePill.grabKeyboardFocus(); // as a click on it does
    popover->choose (true);

    juce::Component::SafePointer<FolderBrowser> browser;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            for (auto* c : window->getChildren())
                if (auto* b = dynamic_cast<FolderBrowser*> (c))
                    browser = b;
            return browser != nullptr;
        },
        5000));
    juce::Component::SafePointer<juce::CallOutBox> boxShown (box);
    EXPECT_EQ (browser->getParentComponent(), window.get());
    EXPECT_TRUE (window->getLocalBounds().contains (browser->getBounds()));
    EXPECT_EQ (browser->folder(), home.home());

    const auto centre = browser->getBounds().getCentre().toFloat();
    auto* peer = window->getPeer();
    for (int mods : { (int) juce::ModifierKeys::leftButtonModifier, 0 })
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys (mods),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    tolvo::test::pumpFor (100);
    ASSERT_NE (boxShown, nullptr);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (modal<FolderBrowser>(), browser);
    if (tolvo::test::snapshotsWanted())
        tolvo::test::writeSnapshot (*window, "folder-browser-in-window", juce::Colours::black, 1.0f);

    browser->setName ("kit.tolvo");
    browser->accept();
    ASSERT_TRUE (pumpUntil ([&] { return home.home().getChildFile ("kit.tolvo").existsAsFile(); }, 5000));
    EXPECT_EQ (modal<juce::CallOutBox>(), box);
    EXPECT_TRUE (popover->status.contains ("Saved"));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &popover->savePill); // the keyboard is back
    FileChoice::useOwnChooserForTests (false);
}
} // namespace
