/*
 * Builds the About box in a temporary home and checks its text, its layout and what its links and
 * switch do. Clicks are sent with triggerClick, which only posts a message, so each test pumps the
 * message loop before it looks at the result. A FakeOpener records what would have been opened,
 * and the settings decide which ROM folder is shown and whether the update switch is on. The tests
 * therefore set them before they build the box.
 */
#include "shell/Machines.h"
#include "shell/RomLocation.h"
#include "shell/Settings.h"
#include "shell/Updates.h"
#include "shell/editor/AboutBox.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Texts.h"

#include "FakeOpener.h"
#include "MessagePump.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const tolvo::MachineInfo& tr808()
{
    return *tolvo::findMachine ("tr808");
}

class AboutBoxTest : public testing::Test
{
protected:
    // Gives each test its own settings and default ROM folder, so what one test writes is not
    // there for the next.
    tolvo::test::TempHome home;
};

TEST_F (AboutBoxTest, ParagraphNamesBuildMachineFolderNotesAndDisclaimer)
{
    const juce::String head =
        "mv-beatbox-1 0.1.1 beta\nRoland TR-808 emulation (Rhythm Composer drum machine (1980))\n";
    const juce::String folder = "ROM folder: ~/config/Tolvo/ROMs\n\n";
    {
        AboutBox box (tr808(), {});
        EXPECT_TRUE (box.text.startsWith (head)) << box.text;
        EXPECT_TRUE (box.text.endsWith (folder + kDisclaimer)) << box.text;
        // Takes the line right after the head and asks only that it isn't empty. A missing head
        // also gives an empty string and fails here.
        EXPECT_EQ (
            box.text.fromFirstOccurrenceOf (head, false, false).upToFirstOccurrenceOf ("\n", false, false).length() > 0,
            true);
    }
    {
        // A note goes between the folder and the disclaimer, with a blank line of its own. With no
        // note, as above, the disclaimer follows the folder directly.
        AboutBox box (tr808(), "Without cpu.bin: voices only.");
        EXPECT_TRUE (box.text.endsWith (folder + "Without cpu.bin: voices only.\n\n" + kDisclaimer)) << box.text;
    }
    {
        // A folder outside the home is written in full, without the ~ of the default one.
        const auto elsewhere = juce::File ("/opt/tolvo roms");
        tolvo::settings()->setValue ("romFolder.tr808", elsewhere.getFullPathName());
        AboutBox box (tr808(), {});
        EXPECT_TRUE (box.text.contains ("ROM folder: /opt/tolvo roms\n\n")) << box.text;
    }
}

TEST_F (AboutBoxTest, SizeAndLayout)
{
    AboutBox box (tr808(), "A note.\n\nAnother note.");
    // The text is laid out 380 px wide and its height rounded up so that the last line isn't cut.
    // The 12 px are the space below it.
    const auto expectedText =
        (int) std::ceil (
            layoutOf (box.text, tolvo::editor::mono (13, false), tolvo::editor::colours::ink, 380).getHeight())
        + 12;
    EXPECT_EQ (box.textHeight, expectedText);
    // 380 px of text with 14 px on either side.
    EXPECT_EQ (box.getWidth(), 408);
    // 14 above the text, 7 links of 22 px (154), a gap of 6, the switch's 26 and 16 below it make
    // 216.
    EXPECT_EQ (box.getHeight(), box.textHeight + 216);

    const juce::StringArray captions { "Show ROM folder", "User guide",           "tolvo.audio", "Help and support",
                                       "Forum",           "Credits and licences", "Source code" };
    ASSERT_EQ (box.links.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        auto* link = static_cast<juce::HyperlinkButton*> (box.links[i]);
        EXPECT_EQ (link->getBounds(), juce::Rectangle<int> (10, 14 + box.textHeight + 22 * i, 244, 22)) << i;
        EXPECT_TRUE (link->isVisible());
        EXPECT_FALSE (link->getURL().isWellFormed()) << i; // opened through openExternally, not the browser call
        if (i != 2)
            EXPECT_EQ (link->getButtonText(), captions[i]);
    }
    EXPECT_EQ (box.updateSwitch.getBounds(), juce::Rectangle<int> (14, 14 + box.textHeight + 154 + 6, 380, 26));
    EXPECT_EQ (box.getHeight() - box.updateSwitch.getBottom(), 16);
}

TEST_F (AboutBoxTest, LinksOpenTheMakersPagesAsOneArgument)
{
    tolvo::test::FakeOpener opener;
    AboutBox box (tr808(), {});
    // Starts at 1 because link 0 shows the ROM folder, which has its own tests.
    for (int i = 1; i < 7; ++i)
        static_cast<juce::Button*> (box.links[i])->triggerClick();
    tolvo::test::pumpFor (200);
    const auto got = opener.recorded (12);
    ASSERT_EQ (got.size(), 12);
    juce::StringArray urls;
    // Each call is recorded as two lines, the number of arguments and then the argument in
    // brackets, so six links give 12 lines.
    for (int i = 0; i < 12; i += 2)
    {
        EXPECT_EQ (got[i], "1");
        urls.add (got[i + 1]);
    }
    urls.sort (false);
    for (const auto& u : urls)
        EXPECT_TRUE (u.startsWith ("[https://")) << u;
    EXPECT_TRUE (urls.contains ("[" + juce::String (TOLVO_SITE) + "/mv-beatbox-1/guide]"));
    EXPECT_TRUE (urls.contains ("[" + juce::String (TOLVO_SITE) + "/support]"));
    EXPECT_TRUE (urls.contains ("[" + juce::String (TOLVO_SITE) + "/licences]"));
    EXPECT_TRUE (urls.contains ("[" + juce::String (TOLVO_SITE) + "]"));
}

TEST_F (AboutBoxTest, ShowRomFolderMakesTheDefaultFolderAndRevealsIt)
{
    tolvo::test::FakeOpener opener;
    const auto folder = tolvo::romfolder::defaultLocation();
    // Makes sure that the folder found after the click was created by it.
    ASSERT_FALSE (folder.exists());
    AboutBox box (tr808(), {});
    box.folderLink.triggerClick();
    tolvo::test::pumpFor (100);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (opener.recorded (2), tolvo::test::FakeOpener::call (folder.getFullPathName()));
}

TEST_F (AboutBoxTest, ShowRomFolderDoesNothingForAMissingChosenFolder)
{
    tolvo::test::FakeOpener opener;
    // A folder the user chose is not created when it is gone, unlike the default one; nothing is
    // opened either.
    const auto missing = opener.scratch().getChildFile ("gone");
    tolvo::settings()->setValue ("romFolder.tr808", missing.getFullPathName());
    AboutBox box (tr808(), {});
    box.folderLink.triggerClick();
    tolvo::test::pumpFor (200);
    EXPECT_FALSE (missing.exists());
    EXPECT_TRUE (opener.recorded (0).isEmpty());
}

// Where the system's opener is missing, a link says so in one line under the switch.
TEST_F (AboutBoxTest, ALinkSaysSoWhenNothingCanOpenIt)
{
    tolvo::test::TempFolder empty;
    // Copied into a string, as the pointer getenv returns may not survive the setenv that follows.
    const std::string oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    setenv ("PATH", empty().getFullPathName().toRawUTF8(), 1);
    AboutBox box (tr808(), {});
    const int height = box.getHeight();
    EXPECT_TRUE (box.problem.isEmpty());
    static_cast<juce::Button*> (box.links[1])->triggerClick();
    tolvo::test::pumpFor (100);
    // A second failure replaces the line instead of adding one: the box ends 22 px taller, not 44.
    box.folderLink.triggerClick();
    tolvo::test::pumpFor (100);
    setenv ("PATH", oldPath.c_str(), 1);
    EXPECT_EQ (box.problem, "Nothing was opened: xdg-open isn't installed.");
    EXPECT_EQ (box.getHeight(), height + 22);
    EXPECT_LE (box.updateSwitch.getBottom() + 22, box.getHeight());
}

TEST_F (AboutBoxTest, UpdateSwitchWritesTheSettingAtOnce)
{
    {
        AboutBox box (tr808(), {});
        EXPECT_TRUE (box.updateSwitch.getToggleState());
        box.updateSwitch.triggerClick();
        ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return ! box.updateSwitch.getToggleState(); }));
        // Lets messages still queued run before the box goes, as the file is read right after it.
        tolvo::test::pumpFor (50);
    }
    EXPECT_TRUE (tolvo::settingsFile().loadFileAsString().contains ("name=\"updateCheck\" val=\"0\""));
    AboutBox again (tr808(), {});
    EXPECT_FALSE (again.updateSwitch.getToggleState());
}
} // namespace
