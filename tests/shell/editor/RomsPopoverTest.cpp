/*
 * Checks the popover that lists a machine's ROMs and artwork: the wording of its lines, its search
 * of the ROM folder, and what its pills do. A search starts with the popover and ends through the
 * message loop, so most tests call searched() before they read the lines. Changing the folder or
 * rescanning ends in a status line on the popover or in a notice to the callback. The last tests
 * cover closing during a search and the scroller that limits the popover's height.
 */
#include "shell/Machines.h"
#include "shell/RomLocation.h"
#include "shell/Settings.h"
#include "shell/TolvoProcessor.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/RomsPopover.h"
#include "shell/editor/Texts.h"

#include "FixtureMachine.h"
#include "MessagePump.h"
#include "ShellTestSupport.h"
#include "Snapshots.h"

#include <gtest/gtest.h>

namespace
{
namespace ed = tolvo::editor;
using tolvo::test::fixtureMachine;
using tolvo::test::fixtureRom;

const juce::String kTick = juce::String::fromUTF8 ("\xe2\x9c\x93 ");

// juce::String's plain char constructor expects ASCII, so expected texts with other characters go
// through here.
juce::String utf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// Waits for the popover's search of the ROM folder to be shown.
void searched (RomsPopover& popover)
{
    // True at once when no search is running, so a search must have started before this is called.
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return ! popover.searching; }, 5000));
}

class RomsPopoverTest : public testing::Test
{
protected:
    RomsPopoverTest()
    {
        // Tests that don't call installFixture() see the TR-808, so both machines are pointed at
        // the same folder, before the processor is made.
        tolvo::romfolder::setLocation ("fixture", romFolder());
        tolvo::romfolder::setLocation ("tr808", romFolder());
        processor = std::make_unique<TolvoProcessor>();
    }
    // The answers set in the tests capture their locals by reference and must not outlive them.
    ~RomsPopoverTest() override { FileChoice::answerForTests ({}); }

    juce::File romFolder() const { return home.home().getChildFile ("roms"); }
    void installFixture() { processor->install (fixtureMachine(), processor->createMachine (fixtureMachine()), true); }
    // Called before installFixture(), this gives the machine its ROM from the start; without it
    // the ROM is missing.
    void putRom (const juce::String& name)
    {
        romFolder().createDirectory();
        romFolder().getChildFile (name).replaceWithData (fixtureRom().getData(), fixtureRom().getSize());
    }

    tolvo::test::TempHome home;
    std::unique_ptr<TolvoProcessor> processor;
    juce::StringArray notices;
};

TEST_F (RomsPopoverTest, PlaceSizesInMillimetresAndPixels)
{
    // The first case works out as 80.4 * 9.6 = 771.84, shown as 772, and 12.2 * 9.6 = 117.12,
    // shown as 117. A scale of 0 in the last case leaves out the pixel part.
    const struct
    {
        float w, h, ppmm;
        const char* text;
    } cases[] = {
        { 80.4f, 12.2f, 9.6f, "80.4 \xc3\x97 12.2 mm \xc2\xb7 772 \xc3\x97 117 px" },
        // 7.45f lies just below 7.45; 7.45f * 9.6f = 71.52 and 61.5f * 9.6f = 590.4.
        { 61.5f, 7.45f, 9.6f, "61.5 \xc3\x97 7.4 mm \xc2\xb7 590 \xc3\x97 72 px" },
        // Halves go to the even neighbour: 2.5 px to 2, 3.5 px to 4.
        { 2.5f, 3.5f, 1.0f, "2.5 \xc3\x97 3.5 mm \xc2\xb7 2 \xc3\x97 4 px" },
        { 7.0f, 3.0f, 0.0f, "7.0 \xc3\x97 3.0 mm" },
    };
    for (const auto& c : cases)
    {
        tolvo::ArtworkPlace place;
        place.width = c.w;
        place.height = c.h;
        EXPECT_EQ (RomsPopover::placeSize (place, c.ppmm), utf8 (c.text));
    }
}

TEST_F (RomsPopoverTest, TheTr808WithoutItsCpuRomNamesVoiceModeAndTheMissingDigest)
{
    RomsPopover popover (*processor, [] (const juce::String&) {});
    searched (popover);
    EXPECT_TRUE (popover.romMissing);
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ (popover.romLines.size(), 1u);
    EXPECT_TRUE (popover.romLines[0].status.startsWith (utf8 ("not found \xc2\xb7 CRC 06f0c405 \xc2\xb7 SHA1 ")));
    EXPECT_EQ (popover.romLines[0].detail, utf8 ("CPU ROM \xc2\xb7 2 KB \xc2\xb7 optional"));
    EXPECT_EQ (popover.romLines[0].colour, ed::colours::warn);
    ASSERT_EQ (popover.artLines.size(), 5u); // four places and the pack
    EXPECT_EQ (popover.artLines[0].name, "mv-beatbox-1-maker.svg or .png");
    EXPECT_EQ (popover.artLines[0].status, utf8 ("none \xc2\xb7 goes in ~/roms"));
    EXPECT_TRUE (popover.folderPill.isVisible());
    EXPECT_EQ (popover.getWidth(), RomsPopover::kWidth);
    EXPECT_EQ (popover.rescanPill.getRight(), 616);
}

TEST_F (RomsPopoverTest, RescanWithNothingMissingReadsAgainAndSaysSo)
{
    putRom ("any-name.bin");
    installFixture();
    RomsPopover popover (*processor, [] (const juce::String&) {});
    searched (popover);
    // The ROM is recognised by its contents, so the line shows whatever name the file has.
    EXPECT_EQ (popover.romLines[0].status, kTick + "~/roms/any-name.bin");
    EXPECT_TRUE (popover.artLines.empty());
    EXPECT_FALSE (popover.folderPill.isVisible());
    const int before = popover.getHeight();
    // onClick is called directly because triggerClick() would only post the click, and searched()
    // could then return before the rescan had begun.
    popover.rescanPill.onClick();
    searched (popover);
    EXPECT_EQ (popover.status, kTick + "Read again: nothing has changed.");
    EXPECT_FALSE (popover.statusIsError);
    EXPECT_GT (popover.getHeight(), before);
}

TEST_F (RomsPopoverTest, ChoosingAFolderWithTheRomReloadsAndTellsTheBar)
{
    installFixture();
    tolvo::test::TempFolder other;
    // The ROM lies in a subfolder under another name, so the search has to go down and match by
    // contents.
    other.write ("x/fixture-dump.bin", fixtureRom());
    FileChoice::answerForTests ([&] (const FileChoice&) { return other(); });
    RomsPopover popover (*processor, [this] (const juce::String& n) { notices.add (n); });
    // The opening search isn't waited for, so the folder may change while that search still runs.
    popover.changePill.onClick();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return notices.size() > 0; }, 3000));
    EXPECT_EQ (notices[0], "Fixture ROM found. The full Acme Fixture is running; your settings are kept.");
    EXPECT_TRUE (processor->missingOptionalRoms().empty());
    EXPECT_EQ (tolvo::romfolder::location ("fixture"), other());
}

TEST_F (RomsPopoverTest, ChoosingAFolderWithoutTheRomKeepsItAndSaysNotFoundYet)
{
    installFixture();
    tolvo::test::TempFolder other;
    FileChoice::answerForTests ([&] (const FileChoice&) { return other(); });
    RomsPopover popover (*processor, [this] (const juce::String& n) { notices.add (n); });
    popover.changePill.onClick();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return popover.status.isNotEmpty(); }, 3000));
    EXPECT_EQ (popover.status, "Not found yet: fixture.bin isn't in that folder.");
    EXPECT_TRUE (popover.statusIsError);
    // Unlike the prompt, which leaves the location alone when a folder lacks the ROM, the popover
    // keeps the new folder.
    EXPECT_EQ (tolvo::romfolder::location ("fixture"), other());
    // The callback is for a ROM that was found; this outcome stays in the popover's own status
    // line.
    EXPECT_TRUE (notices.isEmpty());
}

// When nothing can open a folder, the line that says so sits beside the pill that was clicked, where
// the user looks however tall the call-out is, and is all that changes.
TEST_F (RomsPopoverTest, WhenNothingCanOpenAFolderALineBesideItsPillSaysSo)
{
    romFolder().createDirectory();
    tolvo::test::TempFolder empty;
    // Copied into a string because setenv may invalidate the pointer getenv gave, and a null
    // pointer can't make a std::string.
    const std::string oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    for (const bool artwork : { false, true })
    {
        RomsPopover popover (*processor, [] (const juce::String&) {});
        searched (popover);
        auto& pill = artwork ? popover.folderPill : popover.showPill;
        SCOPED_TRACE (pill.getButtonText());
        const int height = popover.getHeight();
        // At scale 1 a picture pixel is one component unit, so the changed area can be compared
        // with the pill's bounds.
        const auto before = tolvo::test::snapshotOf (popover, ed::colours::panel, 1.0f);
        // An empty folder as the PATH hides xdg-open. The old PATH returns right after the click,
        // before an ASSERT could leave the test.
        setenv ("PATH", empty().getFullPathName().toRawUTF8(), 1);
        pill.onClick();
        setenv ("PATH", oldPath.c_str(), 1);
        EXPECT_EQ (popover.openProblem, "Nothing was opened: xdg-open isn't installed.");
        EXPECT_EQ (popover.getHeight(), height);
        const auto after = tolvo::test::snapshotOf (popover, ed::colours::panel, 1.0f);
        // Grows into the smallest rectangle round the differing pixels: (10, 5) and (12, 9) give x
        // 10, y 5, width 3, height 5.
        juce::Rectangle<int> changed;
        for (int y = 0; y < std::min (before.getHeight(), after.getHeight()); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                    changed = changed.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : changed.getUnion ({ x, y, 1, 1 });
        ASSERT_FALSE (changed.isEmpty());
        // The change must lie wholly left of the pill, and at most 6 units above or below it.
        EXPECT_LE (changed.getRight(), pill.getX()) << changed.toString();
        EXPECT_GE (changed.getY(), pill.getY() - 6) << changed.toString();
        EXPECT_LE (changed.getBottom(), pill.getBottom() + 6) << changed.toString();
        tolvo::test::writeForLooking (after, "TOLVO_EDITOR_PNGS", artwork ? "roms-popover-no-opener-artwork" : "roms-popover-no-opener");
    }
}

// A popover closed while its search runs gets no result, and the search ends with it.
TEST_F (RomsPopoverTest, APopoverClosedWhileSearchingGetsNoResult)
{
    // A tree large enough that the search is still running when the block below closes the
    // popover, and is cut short when left to run.
    tolvo::romfolder::setLocation ("tr808", juce::File ("/usr"));
    juce::Component::SafePointer<RomsPopover> gone;
    {
        RomsPopover popover (*processor, [] (const juce::String&) {});
        gone = &popover;
        EXPECT_TRUE (popover.searching);
    }
    // Gives a late result time to arrive; one delivered to the closed popover would touch a
    // destroyed object.
    tolvo::test::pumpFor (800);
    EXPECT_EQ (gone, nullptr);

    // One that stays open shows the result, the folder said to be too large.
    RomsPopover open (*processor, [] (const juce::String&) {});
    searched (open);
    EXPECT_TRUE (open.scanCut);
    EXPECT_EQ (open.romLines.size(), 1u);
}

TEST_F (RomsPopoverTest, TheScrollerIsCappedByTheWindow)
{
    // Windows of 232 and 100 both get 160, the least height. The 532 window gets 92 less than its
    // own height; the same cut from 232 would leave 140, below that floor.
    EXPECT_EQ (Scroller::maxHeightFor (232, 32), 160);
    EXPECT_EQ (Scroller::maxHeightFor (532, 32), 440);
    EXPECT_EQ (Scroller::maxHeightFor (100, 32), 160);

    Scroller tall (new RomsPopover (*processor, [] (const juce::String&) {}), 300);
    searched (*tall.content);
    // The content is taller than the 300 allowed, so the scroller adds 8 to the width.
    EXPECT_EQ (tall.getWidth(), RomsPopover::kWidth + 8);
    EXPECT_EQ (tall.getHeight(), 300);

    putRom ("fixture.bin");
    installFixture();
    auto* content = new RomsPopover (*processor, [] (const juce::String&) {});
    // 2000 is a limit, not a size: the scroller takes the content's own height. `content` is used
    // only while the scroller that holds it lives.
    Scroller roomy (content, 2000);
    searched (*content);
    EXPECT_EQ (roomy.getWidth(), RomsPopover::kWidth);
    EXPECT_EQ (roomy.getHeight(), content->getHeight());
    content->rescan(); // the status line makes it taller: the scroller follows
    searched (*content);
    EXPECT_EQ (roomy.getHeight(), content->getHeight());
}
} // namespace
