#include "shell/RomLocation.h"
#include "shell/Settings.h"
#include "shell/TolvoProcessor.h"
#include "shell/Updates.h"
#include "shell/editor/Bar.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/FolderBrowser.h"
#include "shell/editor/StatePopover.h"
#include "shell/editor/RomPrompt.h"
#include "shell/editor/RomsPopover.h"
#include "shell/editor/TolvoEditor.h"
#include "shell/editor/TolvoLook.h"
#include "shell/standalone/AudioSettings.h"
#include "shell/standalone/QuietJack.h"
#include "shell/standalone/StandaloneWindow.h"
#include "shell/standalone/WrapperSettings.h"
#include "tr808/processor/TR808Processor.h"
#include "tr808/view/HardwareView.h"
#include "tr808/view/TR808Editor.h"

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
        show();
    }
    void show()
    {
        window->placeOnDisplay();
        window->setVisible (true);
        window->focusEditor();
        ASSERT_TRUE (pumpUntil ([&] { return window->isShowing(); }, 5000));
    }

    static juce::Rectangle<int> area()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }
    double scale() const { return machine().parameters.state.getProperty ("scale", 1.0); }

    // A press at `from` (window coordinates) dragged to each of `path`, then released, as the
    // windowing system hands them over.
    void drag (juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
    {
        auto* peer = window->getPeer();
        const auto send = [&] (juce::Point<float> at, int mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys (mods),
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        };
        send (from, 0);
        send (from, juce::ModifierKeys::leftButtonModifier);
        for (auto at : path)
            send (at, juce::ModifierKeys::leftButtonModifier);
        send (*(path.end() - 1), 0);
        tolvo::test::pumpFor (50);
    }

    TolvoEditor& shell() const { return *dynamic_cast<TolvoEditor*> (window->editor()); }
    TR808Processor& machine() const
    {
        return *dynamic_cast<TR808Processor*> (dynamic_cast<TolvoProcessor*> (window->processor())->machine());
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

    // An alert in the shell's own look: its palette and font, and no framework icon.
    static void expectShellsOwn (juce::AlertWindow& alert)
    {
        EXPECT_NE (dynamic_cast<TolvoLook*> (&alert.getLookAndFeel()), nullptr) << alert.getName();
        EXPECT_EQ (alert.getAlertType(), juce::MessageBoxIconType::NoIcon) << alert.getName();
    }

    FolderBrowser* browser() const
    {
        for (auto* c : window->getChildren())
            if (auto* b = dynamic_cast<FolderBrowser*> (c))
                return b;
        return nullptr;
    }

    tolvo::test::TempHome home;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<StandaloneWindow> window;
};

// The first window opens at the panel's own size where that fits the display (title bar
// included), else at the largest smaller scale, in hundredths, that fits.
TEST_F (StandaloneWindowTest, TheFirstWindowOpensAtScaleOneOrTheLargestSmallerScaleThatFits)
{
    open();
    EXPECT_TRUE (area().contains (window->getBounds())) << window->getBounds().toString();
    const auto frame = window->getBounds().getHeight() - shell().getHeight() + TolvoEditor::barHeight;
    const bool fitsAtOne = 772 + frame <= area().getHeight() && 1220 + 8 <= area().getWidth();
    if (fitsAtOne)
        EXPECT_DOUBLE_EQ (scale(), 1.0);
    else
    {
        EXPECT_LT (scale(), 1.0);
        EXPECT_GT (std::lround (772 * (scale() + 0.01)) + frame, area().getHeight()) << scale();
    }
}

TEST_F (StandaloneWindowTest, AStoredPlaceOffTheDisplayIsPulledInside)
{
    settings->setValue ("windowX", -4000);
    settings->setValue ("windowY", 3000);
    open();
    EXPECT_TRUE (area().contains (window->getBounds())) << window->getBounds().toString();
}

TEST_F (StandaloneWindowTest, AStoredSizeLargerThanTheDisplayShrinksToFit)
{
    settings->setValue ("windowX", 10);
    settings->setValue ("windowY", 10);
    window = std::make_unique<StandaloneWindow> (*settings);
    shell().setSize (2440, 1544 + TolvoEditor::barHeight); // a size kept from a larger display
    ASSERT_GT (window->getHeight(), area().getHeight());
    show();
    EXPECT_TRUE (area().contains (window->getBounds())) << window->getBounds().toString();
    EXPECT_LT (scale(), 1.95);
}

// Every way of getting a fresh machine keeps the window's size and place, inside the display, and
// gives the panel the keyboard without a click.
TEST_F (StandaloneWindowTest, AFreshMachineKeepsTheWindowsSizeAndPlaceAndTheKeyboard)
{
    tolvo::setRomPromptAnswered ("tr808", true);
    open();
    struct Way
    {
        const char* what;
        std::function<void()> run;
        bool fresh; // a new machine comes
    };
    const auto answerReset = [&] (int answer)
    {
        window->handleMenuResult (4);
        ASSERT_TRUE (pumpUntil ([&] { return modal<juce::AlertWindow>() != nullptr; }, 5000));
        modal<juce::AlertWindow>()->exitModalState (answer);
        ASSERT_TRUE (pumpUntil ([&] { return modal<juce::AlertWindow>() == nullptr; }, 5000));
    };
    const Way ways[] = {
        { "Options > Reset, cancelled", [&] { answerReset (0); }, false },
        { "Options > Reset, confirmed", [&] { answerReset (1); }, true },
        { "the State call-out's Reset", [&]
          {
              shell().bar->statePill.onClick();
              ASSERT_TRUE (pumpUntil ([&] { return modal<juce::CallOutBox>() != nullptr; }, 5000));
              for (auto* c : modal<juce::CallOutBox>()->getChildren())
                  if (auto* popover = dynamic_cast<StatePopover*> (c))
                      popover->reset();
              modal<juce::CallOutBox>()->dismiss();
          },
          true },
        { "a load that switches machines", [&]
          {
              auto& shellProcessor = *dynamic_cast<TolvoProcessor*> (window->processor());
              const auto* info = shellProcessor.current();
              shellProcessor.install (*info, shellProcessor.createMachine (*info), false);
          },
          true },
    };
    // Sizes a user chose: the panel at 0.8, and the largest the display allows.
    for (const int width : { 976, 2440 })
        for (const auto& way : ways)
        {
            SCOPED_TRACE (juce::String (way.what) + ", panel " + juce::String (width) + " wide");
            window->setTopLeftPosition (area().getPosition() + juce::Point<int> (20, 10));
            shell().hosted->setSize (width, (int) std::lround (width / (1220.0 / 772.0)));
            const auto before = window->getBounds();
            ASSERT_TRUE (area().contains (before)) << before.toString();
            machine().parameters.state.setProperty ("marker", 1, nullptr);

            way.run();
            ASSERT_TRUE (pumpUntil (
                [&]
                {
                    return shell().hosted != nullptr && modal<juce::Component>() == nullptr
                           && machine().parameters.state.hasProperty ("marker") != way.fresh;
                },
                5000));
            tolvo::test::pumpFor (100);
            EXPECT_EQ (window->getBounds(), before);
            ASSERT_TRUE (pumpUntil ([&] { return panelHasFocus(); }, 5000));
            EXPECT_TRUE (pressed (type ('3'), 2));
            window->getPeer()->handleKeyUpOrDown (false); // and let go of it
        }
}

// Neither the panel's resize corner nor the window's edge takes the window past the display.
TEST_F (StandaloneWindowTest, ResizingStopsAtTheDisplaysEdges)
{
    tolvo::setRomPromptAnswered ("tr808", true);
    open();
    window->setTopLeftPosition (area().getPosition() + juce::Point<int> (30, 20));
    const auto far = area().getBottomRight().toFloat() + juce::Point<float> (400, 400) - window->getPosition().toFloat();

    // The corner sits at the panel's bottom right.
    juce::Component* corner = nullptr;
    for (auto* c : shell().hosted->getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (c) != nullptr)
            corner = c;
    ASSERT_NE (corner, nullptr);
    const auto grip = window->getLocalPoint (corner, corner->getLocalBounds().getCentre()).toFloat();
    drag (grip, { grip + juce::Point<float> (10, 10), far });
    EXPECT_TRUE (area().contains (window->getBounds())) << window->getBounds().toString();
    EXPECT_GE (std::max (window->getRight() - area().getRight(), window->getBottom() - area().getBottom()), -2)
        << window->getBounds().toString(); // it grew to an edge

    // The window's own edge, after a shrink.
    shell().hosted->setSize (700, 443);
    const juce::Point<float> edge ((float) window->getWidth() / 2, (float) window->getHeight() - 2);
    drag (edge, { edge + juce::Point<float> (0, 10), juce::Point<float> (edge.x, far.y) });
    EXPECT_GT (window->getHeight(), 443 + 60);
    EXPECT_TRUE (area().contains (window->getBounds())) << window->getBounds().toString();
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

// With no audio device open, Audio/MIDI Settings says in its own dialog what is missing and what
// to do, over the framework's device selector.
TEST_F (StandaloneWindowTest, AudioSettingsWithNoDeviceSayWhatIsMissing)
{
    tolvo::setRomPromptAnswered ("tr808", true);
    open();
    window->holder->deviceManager.closeAudioDevice(); // whatever this machine has
    window->handleMenuResult (1);
    ASSERT_TRUE (pumpUntil ([&] { return modal<juce::DialogWindow>() != nullptr; }, 5000));
    auto* dialog = modal<juce::DialogWindow>();
    auto* settings = dynamic_cast<tolvo::standalone::AudioSettings*> (dialog->getContentComponent());
    ASSERT_NE (settings, nullptr);
    const auto types = tolvo::standalone::AudioSettings::scanTypes (window->holder->deviceManager);
    EXPECT_EQ (settings->note(), tolvo::standalone::AudioSettings::missingText (types, false));
    EXPECT_TRUE (settings->note().startsWith ("No audio device")) << settings->note();
    EXPECT_GT (settings->getHeight(), 100);
    tolvo::test::writeForLooking (tolvo::test::snapshotOf (*dialog, juce::Colours::black, 1.0f), "TOLVO_EDITOR_PNGS",
                                  "audio-settings-no-device");
    delete dialog; // its close button
    pumpUntil ([&] { return modal<juce::DialogWindow>() == nullptr; }, 5000);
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
    expectShellsOwn (*modal<juce::AlertWindow>());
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
// With no audio device open the bar's status says so and where to choose one, and still follows
// the POWER switch.
TEST_F (StandaloneWindowTest, WithoutAnAudioDeviceTheBarSaysSoAndFollowsThePowerSwitch)
{
    tolvo::setRomPromptAnswered ("tr808", true);
    open();
    window->holder->deviceManager.closeAudioDevice(); // whatever this machine has
    auto& view = dynamic_cast<TR808Editor&> (*shell().hosted).view;
    const auto status = [&] { return tr808::HardwareView::statusText (view.barState()); };
    const juce::String device = "No audio device: Options > Audio/MIDI Settings";
    EXPECT_TRUE (status().startsWith (device + "   ")) << status();
    machine().togglePower();
    EXPECT_EQ (status(), device + "   POWER OFF");
    machine().togglePower();
    EXPECT_EQ (status(), device + "   VOICE MODE (no CPU ROM): MIDI plays the voices");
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
    expectShellsOwn (*modal<juce::AlertWindow>());
    EXPECT_TRUE (modal<juce::AlertWindow>()->getName().startsWith ("Couldn't load")) << modal<juce::AlertWindow>()->getName();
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
    tolvo::test::writeForLooking (tolvo::test::snapshotOf (*window, juce::Colours::black, 1.0f), "TOLVO_EDITOR_PNGS",
                                  "folder-browser-in-window");

    browser->setName ("kit.tolvo");
    browser->accept();
    ASSERT_TRUE (pumpUntil ([&] { return home.home().getChildFile ("kit.tolvo").existsAsFile(); }, 5000));
    EXPECT_EQ (modal<juce::CallOutBox>(), box);
    EXPECT_TRUE (popover->status.contains ("Saved"));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &popover->savePill); // the keyboard is back
    FileChoice::useOwnChooserForTests (false);
}

// Options > Save where a last file exists: the name field has the keyboard with that name
// selected, so a name typed replaces it and Return saves under it.
TEST_F (StandaloneWindowTest, OptionsSaveTakesANameTypedAtOnceWhenALastFileExists)
{
    FileChoice::useOwnChooserForTests (true);
    tolvo::setRomPromptAnswered ("tr808", true);
    const auto last = home.home().getChildFile ("old.tolvo");
    ASSERT_TRUE (last.replaceWithText ("kept"));
    settings->setValue ("lastStateFile", last.getFullPathName());
    open();
    window->handleMenuResult (2);
    ASSERT_TRUE (pumpUntil ([&] { return browser() != nullptr && browser()->isShowing(); }, 5000));
    tolvo::test::pumpFor (200);
    for (const juce::juce_wchar c : juce::String ("abc"))
        window->getPeer()->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    const auto typed = home.home().getChildFile ("abc.tolvo");
    EXPECT_TRUE (pumpUntil ([&] { return typed.existsAsFile(); }, 3000));
    EXPECT_EQ (last.loadFileAsString(), "kept");
    while (auto* alert = modal<juce::AlertWindow>())
    {
        alert->exitModalState (0);
        tolvo::test::pumpFor (50);
    }
    if (auto* b = browser())
        b->cancel();
    FileChoice::useOwnChooserForTests (false);
}

// With a ROM folder far too large to search in time (/usr), the ROMs call-out opens at once (the
// click does not wait for the search), stays open, and says that the folder is too large once the
// search has ended.
TEST_F (StandaloneWindowTest, TheRomsCallOutStaysOpenOverAFolderTooLargeToSearch)
{
    tolvo::romfolder::setLocation ("tr808", juce::File ("/usr"));
    tolvo::setRomPromptAnswered ("tr808", true);
    open();
    shell().bar->romsPill.grabKeyboardFocus(); // as a click on it does
    shell().bar->romsPill.onClick();
    ASSERT_TRUE (pumpUntil ([&] { return modal<juce::CallOutBox>() != nullptr; }, 5000));
    juce::Component::SafePointer<juce::CallOutBox> box (modal<juce::CallOutBox>());
    juce::Component::SafePointer<RomsPopover> popover;
    for (auto* c : box->getChildren())
        if (auto* scroller = dynamic_cast<Scroller*> (c))
            popover = scroller->content;
    ASSERT_NE (popover, nullptr);
    EXPECT_FALSE (popover->scanCut); // not searched yet: a search stops at half a second only
    EXPECT_TRUE (pumpUntil ([&] { return popover == nullptr || popover->scanCut; }, 10000));
    tolvo::test::pumpFor (1000);
    ASSERT_NE (box, nullptr);
    ASSERT_NE (popover, nullptr);
    EXPECT_EQ (modal<juce::CallOutBox>(), box.getComponent());
    EXPECT_TRUE (popover->scanCut);
    EXPECT_FALSE (popover->romLines.empty());
    tolvo::test::writeForLooking (tolvo::test::snapshotOf (*window, juce::Colours::black, 1.0f), "TOLVO_EDITOR_PNGS",
                                  "roms-call-out-over-usr");
    box->dismiss();
    pumpUntil ([&] { return modal<juce::CallOutBox>() == nullptr; }, 5000);
}
} // namespace
