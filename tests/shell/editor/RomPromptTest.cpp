/*
 * Takes the ROM prompt from a chosen file, zip or folder to its outcome: the machine reloaded with
 * its ROM, or a problem text. The fixture scripts the file chooser and gathers titles, notices and
 * dismissals, while locate() sets the answer, starts the prompt body and pumps messages until a
 * notice or a problem appears. Tests then look at the running machine, the ROM folder and the
 * temporary folder. The FIFO tests go through inChild with a time limit, because a blocking open
 * would otherwise stall the run.
 */
#include "shell/Settings.h"
#include "shell/RomLocation.h"
#include "shell/TolvoProcessor.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/RomPrompt.h"
#include "shell/editor/Texts.h"

#include "FixtureMachine.h"
#include "MessagePump.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using tolvo::test::fixtureMachine;
using tolvo::test::fixtureRom;
using tolvo::test::FixtureProcessor;

// The fixture machine installed without its ROM, its ROM folder ~/roms, and a prompt body whose
// chooser answers with `chosen`.
class RomPromptTest : public testing::Test
{
protected:
    RomPromptTest()
    {
        // The location is set before the install, and nothing has created the folder yet, so the
        // machine starts without its ROM.
        tolvo::romfolder::setLocation ("fixture", romFolder());
        processor = std::make_unique<TolvoProcessor>();
        processor->install (fixtureMachine(), processor->createMachine (fixtureMachine()), true);
        // A marker in the running machine: reloadedWithRom() looks for it afterwards, so a reload
        // that dropped the machine's memory would fail there.
        fixture()->memory = "mine";
        // `chosen` is read when the chooser is asked, not now, so locate() can set it later.
        FileChoice::answerForTests ([this] (const FileChoice& c)
        {
            titles.add (c.title);
            return chosen;
        });
    }
    // The installed answer captures `this`, so it is taken out before the fixture goes.
    ~RomPromptTest() override { FileChoice::answerForTests ({}); }

    juce::File romFolder() const { return home.home().getChildFile ("roms"); }
    // Looked up afresh on each call, since a reload may put another machine in place and a kept
    // pointer could dangle. Null when the machine isn't a FixtureProcessor.
    FixtureProcessor* fixture() const { return dynamic_cast<FixtureProcessor*> (processor->machine()); }

    std::unique_ptr<RomPromptBody> makeBody()
    {
        auto body = std::make_unique<RomPromptBody> (
            *processor, [this] (const juce::String& n) { notices.add (n); }, [this] { ++dismissed; });
        // Temporary folders go under the test's own folder, where a test can count what was left
        // behind.
        body->temporaryParent = temp();
        return body;
    }

    // Locates `file` through the chooser and waits for the outcome.
    void locate (RomPromptBody& body, const juce::File& file)
    {
        chosen = file;
        body.locate();
        // A notice left from an earlier round would end this wait at once, so tests that loop
        // clear `notices` first. A failed ASSERT here leaves only this helper, not the calling
        // test.
        ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return notices.size() > 0 || body.problem.isNotEmpty(); }));
    }

    bool reloadedWithRom() const
    {
        // The null check stands before both uses of the machine, so a failed reload gives false
        // instead of a crash.
        return processor->missingOptionalRoms().empty() && fixture() != nullptr && fixture()->hasRom
               && fixture()->memory == "mine";
    }

    // Declared before the processor, so it is made first and outlives it.
    tolvo::test::TempHome home;
    tolvo::test::TempFolder temp, elsewhere;
    std::unique_ptr<TolvoProcessor> processor;
    juce::File chosen;
    juce::StringArray titles, notices;
    int dismissed = 0;
};

TEST_F (RomPromptTest, AFileAZipOrAFolderHoldingTheRomReloadsTheMachine)
{
    struct Case
    {
        const char* what;
        // Called inside the loop, once the ROM folder has been reset. The folder case writes
        // mine/deep/cpu.bin and goes up two parents to mine, so the ROM lies a level below the
        // chosen folder.
        std::function<juce::File (const tolvo::test::TempFolder&)> make;
        juce::String notice;
        juce::String inRomFolder; // the file copied into ~/roms; empty: the folder itself was taken
    };
    const Case cases[] = {
        { "loose file under any name", [] (auto& f) { return f.write ("dumps/cpu-dump.rom", fixtureRom()); },
          "Fixture ROM copied into your ROM folder, ~/roms.", "cpu-dump.rom" },
        { "zip", [] (auto& f)
          {
              const auto zip = f().getChildFile ("set.zip");
              tolvo::test::writeZip (zip, { { "whatever/ic4.bin", fixtureRom(), true } });
              return zip;
          },
          "Fixture ROM copied into your ROM folder, ~/roms.", "set.zip" },
        { "folder", [] (auto& f) { return f.write ("mine/deep/cpu.bin", fixtureRom()).getParentDirectory().getParentDirectory(); },
          {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A finished case leaves a ROM in ~/roms or points the location elsewhere. Both are undone
        // before the install, or the next machine could start with its ROM already found.
        tolvo::romfolder::setLocation ("fixture", romFolder());
        romFolder().deleteRecursively();
        processor->install (fixtureMachine(), processor->createMachine (fixtureMachine()), true);
        fixture()->memory = "mine";
        notices.clear();

        auto body = makeBody();
        const auto file = c.make (elsewhere);
        locate (*body, file);
        EXPECT_EQ (body->problem, "");
        EXPECT_TRUE (reloadedWithRom());
        // The titles pile up over the cases, so the latest one is the one to check.
        EXPECT_EQ (titles[titles.size() - 1], "Locate fixture.bin");
        if (c.inRomFolder.isNotEmpty())
        {
            EXPECT_EQ (notices[0], c.notice);
            EXPECT_TRUE (romFolder().getChildFile (c.inRomFolder).existsAsFile());
            EXPECT_TRUE (file.existsAsFile()); // copied, not moved
        }
        else
        {
            // A chosen folder becomes the ROM folder itself; nothing is copied into ~/roms.
            EXPECT_EQ (tolvo::romfolder::location ("fixture"), file);
            EXPECT_EQ (notices[0], "Your ROM folder is " + shortPath (file) + ".");
        }
    }
}

TEST_F (RomPromptTest, ASameNamedDifferentFileStaysAndTheCopyTakesANumberedName)
{
    romFolder().createDirectory();
    ASSERT_TRUE (romFolder().getChildFile ("fixture.bin").replaceWithText ("someone else's"));
    // A folder whose name differs from the ROM folder's only by case is another folder here.
    const auto upper = home.home().getChildFile ("ROMS/fixture.bin");
    upper.getParentDirectory().createDirectory();
    upper.replaceWithData (fixtureRom().getData(), fixtureRom().getSize());
    const juce::File others[] = { elsewhere.write ("fixture.bin", fixtureRom()), upper };
    for (const auto& file : others)
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        // The round before left its copy here. Kept, it would give the new machine its ROM at
        // install and occupy the numbered name this round expects.
        romFolder().getChildFile ("fixture(2).bin").deleteFile();
        processor->install (fixtureMachine(), processor->createMachine (fixtureMachine()), true);
        fixture()->memory = "mine";
        notices.clear();
        auto body = makeBody();
        locate (*body, file);
        EXPECT_EQ (body->problem, "");
        EXPECT_TRUE (reloadedWithRom());
        // The file that already held the name must keep its text; the ROM's bytes go under
        // fixture(2).bin.
        EXPECT_EQ (romFolder().getChildFile ("fixture.bin").loadFileAsString(), "someone else's");
        juce::MemoryBlock copied;
        romFolder().getChildFile ("fixture(2).bin").loadFileAsData (copied);
        EXPECT_TRUE (copied == fixtureRom());
    }
}

TEST_F (RomPromptTest, TheVeryFileInTheRomFolderIsNotCopiedAgain)
{
    auto body = makeBody(); // built before the ROM arrived
    const auto inPlace = romFolder().getChildFile ("fixture.bin");
    romFolder().createDirectory();
    inPlace.replaceWithData (fixtureRom().getData(), fixtureRom().getSize());
    locate (*body, inPlace);
    EXPECT_TRUE (reloadedWithRom());
    // Counted through subfolders too: a second copy, such as fixture(2).bin, would make it 2.
    EXPECT_EQ (romFolder().findChildFiles (juce::File::findFiles, true).size(), 1);
}

TEST_F (RomPromptTest, AWrongDigestIsRefusedAndLeavesNoTemporaryFolder)
{
    auto body = makeBody();
    const int before = body->getHeight();
    juce::MemoryBlock same (fixtureRom());
    // Flips the lowest bit of one byte. The size stays right, so only the digest can tell the
    // files apart.
    same[500] = (char) (same[500] ^ 1);
    locate (*body, elsewhere.write ("near-miss.bin", same));
    EXPECT_EQ (body->problem, "near-miss.bin isn't fixture.bin: its checksum doesn't match.");
    // The card grows to make room for the problem text.
    EXPECT_GT (body->getHeight(), before);
    EXPECT_EQ (temp().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // This test never creates the ROM folder, so its absence shows that a refusal doesn't make
    // one.
    EXPECT_FALSE (romFolder().exists());
    EXPECT_TRUE (notices.isEmpty());
    EXPECT_FALSE (fixture()->hasRom);
}

TEST_F (RomPromptTest, AFolderWithoutTheRomKeepsTheRomFolder)
{
    auto body = makeBody();
    elsewhere.write ("junk/readme.txt", juce::String ("nothing here"));
    locate (*body, elsewhere().getChildFile ("junk"));
    EXPECT_EQ (body->problem, "fixture.bin isn't in " + elsewhere().getChildFile ("junk").getFullPathName()
                                  + ". Your ROM folder is unchanged.");
    // The location is taken over only when the folder holds the ROM, so the old one still stands.
    EXPECT_EQ (tolvo::romfolder::location ("fixture"), romFolder());
}

TEST_F (RomPromptTest, AFileNoScanCouldTakeIsNeverOpened)
{
    // Reading a FIFO would wait for a writer for ever: a check that copied it first would hang.
    const auto fifo = elsewhere().getChildFile ("pipe.bin");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto specs = fixtureMachine().roms;
    const auto parent = temp();
    // The lambda is true when the FIFO is refused, so "ok" means refused within ten seconds.
    EXPECT_EQ (tolvo::test::inChild ([&] { return ! RomPromptBody::passesCheck (fifo, specs, parent); },
                                     std::chrono::seconds (10)),
               "ok");
    EXPECT_EQ (temp().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (RomPromptTest, AFifoInAFilesPlaceIsRefusedWithoutWaiting)
{
    // A zip chosen and then swapped for a FIFO: the check would copy it, and must not wait for a
    // writer. A FIFO under the ROM's name in the ROM folder is passed over: the ROM goes beside it.
    const auto swapped = elsewhere().getChildFile ("set.zip");
    ASSERT_EQ (mkfifo (swapped.getFullPathName().toRawUTF8(), 0600), 0);
    const auto specs = fixtureMachine().roms;
    const auto parent = temp();
    EXPECT_EQ (tolvo::test::inChild ([&] { return ! RomPromptBody::passesCheck (swapped, specs, parent); },
                                     std::chrono::seconds (10)),
               "ok");
    // located() skips the chooser. No messages are pumped before the check, so the problem must be
    // set by the time it returns.
    EXPECT_EQ (tolvo::test::inChild ([&]
                                     {
                                         auto b = makeBody();
                                         b->located (swapped);
                                         return b->problem == "Couldn't read set.zip: it isn't a regular file.";
                                     },
                                     std::chrono::seconds (10)),
               "ok");

    const auto rom = elsewhere.write ("cpu-dump.rom", fixtureRom());
    ASSERT_TRUE (romFolder().createDirectory().wasOk());
    // The FIFO bears the very name the copy would take, so opening it to compare contents would
    // block.
    ASSERT_EQ (mkfifo (romFolder().getChildFile ("cpu-dump.rom").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (tolvo::test::inChild ([&]
                                     {
                                         auto b = makeBody();
                                         b->located (rom);
                                         return b->problem.isEmpty() && reloadedWithRom();
                                     },
                                     std::chrono::seconds (10)),
               "ok");
}

TEST_F (RomPromptTest, UsingTheReducedModeAnswersThePromptForGood)
{
    auto body = makeBody();
    EXPECT_EQ (body->usePill.getButtonText(), "Use demo mode");
    body->usePill.triggerClick();
    // triggerClick() only posts the click, so messages must run before the callback can count it.
    // The next line judges the count, whether or not the wait timed out.
    tolvo::test::pumpUntil ([&] { return dismissed > 0; }, 2000);
    EXPECT_EQ (dismissed, 1);
    EXPECT_TRUE (tolvo::romPromptAnswered ("fixture"));
    EXPECT_FALSE (fixture()->hasRom);
}

TEST_F (RomPromptTest, TheOverlayShrinksTheCardToASmallWindowAndCentresIt)
{
    RomPrompt prompt (*processor, [] (const juce::String&) {}, [] {});
    const float w = (float) prompt.body.getWidth(), h = (float) prompt.body.getHeight();
    prompt.setSize (400, 300);
    // The card keeps 32 units clear in each direction, and the tighter side sets the scale. A card
    // of 736 by 400, say, would give min (368 / 736, 268 / 400) = 0.5.
    const float s = std::min ((400.0f - 32.0f) / w, (300.0f - 32.0f) / h);
    const auto shown = prompt.body.getBoundsInParent().toFloat();
    EXPECT_NEAR (shown.getWidth(), w * s, 1.0f);
    EXPECT_NEAR (shown.getCentreX(), 200.0f, 1.0f);
    EXPECT_NEAR (shown.getCentreY(), 150.0f, 1.0f);
    prompt.setSize (2000, 1500);
    // With room to spare the card keeps its own width: the scale stops at 1.
    EXPECT_NEAR (prompt.body.getBoundsInParent().toFloat().getWidth(), w, 1.0f);
}
} // namespace
