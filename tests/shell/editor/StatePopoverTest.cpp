#include "shell/Settings.h"
#include "shell/TolvoProcessor.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/StatePopover.h"

#include "MessagePump.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class StatePopoverTest : public testing::Test
{
protected:
    StatePopoverTest()
    {
        processor = std::make_unique<TolvoProcessor>();
        FileChoice::answerForTests ([this] (const FileChoice& c)
        {
            starts.add (c.start.getFullPathName());
            return chosen;
        });
    }
    ~StatePopoverTest() override { FileChoice::answerForTests ({}); }

    // Runs the save or load chooser of a popover with `file` as the answer; gives the status.
    juce::String run (StatePopover& popover, bool save, const juce::File& file)
    {
        chosen = file;
        popover.status.clear();
        (save ? popover.savePill : popover.loadPill).onClick();
        tolvo::test::pumpUntil ([&] { return popover.status.isNotEmpty(); }, 3000);
        return popover.status;
    }

    juce::AudioProcessorParameter& accent() const { return *processor->machine->getParameters()[0]; }

    juce::MemoryBlock state() const
    {
        juce::MemoryBlock b;
        processor->getStateInformation (b);
        return b;
    }

    tolvo::test::TempHome home;
    std::unique_ptr<TolvoProcessor> processor;
    juce::File chosen;
    juce::StringArray starts;
};

TEST_F (StatePopoverTest, SaveAndLoadRoundTripInPlace)
{
    StatePopover popover (*processor);
    accent().setValueNotifyingHost (0.25f);
    const auto file = home.home().getChildFile ("sessions/one.tolvo");
    file.getParentDirectory().createDirectory();
    EXPECT_EQ (run (popover, true, file), juce::String::fromUTF8 ("\xe2\x9c\x93 Saved ~/sessions/one.tolvo."));
    EXPECT_FALSE (popover.statusIsError);

    accent().setValueNotifyingHost (0.75f);
    const auto* machine = processor->machine.get();
    EXPECT_EQ (run (popover, false, file), juce::String::fromUTF8 ("\xe2\x9c\x93 Loaded ~/sessions/one.tolvo."));
    EXPECT_EQ (processor->machine.get(), machine); // the same machine, set in place
    EXPECT_NEAR (accent().getValue(), 0.25f, 1e-6f);
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_EQ (tolvo::settings()->getValue ("stateFile"), file.getFullPathName());

    // The next chooser starts at the file last used.
    run (popover, false, file);
    EXPECT_EQ (starts[starts.size() - 1], file.getFullPathName());
}

TEST_F (StatePopoverTest, SaveProposesAStateFileInTheHomeFolderAndNeverWritesOverAFolder)
{
    StatePopover popover (*processor);
    chosen = juce::File();
    popover.savePill.onClick(); // no documents folder in this home
    ASSERT_EQ (starts.size(), 1);
    EXPECT_EQ (starts[0], home.home().getChildFile ("mv-beatbox-1.tolvo").getFullPathName());

    const auto folder = home.home().getChildFile ("Documents");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    EXPECT_EQ (run (popover, true, folder), "Couldn't write " + folder.getFullPathName() + ": it isn't a file.");
    EXPECT_TRUE (popover.statusIsError);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (tolvo::settings()->containsKey ("stateFile"));

    // A folder stored as the last file by an earlier save is taken as the folder to save in.
    tolvo::settings()->setValue ("stateFile", folder.getFullPathName());
    popover.savePill.onClick();
    EXPECT_EQ (starts[starts.size() - 1], folder.getChildFile ("mv-beatbox-1.tolvo").getFullPathName());
}

TEST_F (StatePopoverTest, FilesThatAreNoSavedStateChangeNothing)
{
    StatePopover popover (*processor);
    const auto before = state();
    juce::MemoryBlock hostile;
    {
        juce::MemoryOutputStream out (hostile, false);
        out.write ("TOLVO", 6);
        out.writeCompressedInt (0x7fffffff); // a property count no file could hold
        out.write ("machine", 8);
    }
    juce::MemoryBlock tolvoOnly ("TOLVO", 6);
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty.tolvo", {} },
        { "tolvo-only.tolvo", tolvoOnly },
        { "notes.txt", tolvo::test::bytesOf ("TOLVO is the name of this program, not a state.\n") },
        { "hostile.tolvo", hostile },
    };
    tolvo::test::TempFolder folder;
    for (const auto& [name, bytes] : cases)
    {
        const auto file = folder().getChildFile (name);
        ASSERT_TRUE (file.create().wasOk());
        file.replaceWithData (bytes.getData(), bytes.getSize()); // deletes it for no bytes: made again below
        file.create();
        EXPECT_EQ (run (popover, false, file), juce::String (name) + " isn't a saved mv-beatbox-1 state.");
        EXPECT_TRUE (popover.statusIsError);
        EXPECT_TRUE (state() == before) << name;
        EXPECT_FALSE (tolvo::settings()->containsKey ("stateFile"));
    }
}

TEST_F (StatePopoverTest, AStateOfAnotherMachineNamesIt)
{
    StatePopover popover (*processor);
    juce::ValueTree tree (TolvoProcessor::kStateType);
    tree.setProperty (TolvoProcessor::kMachine, "tr909", nullptr);
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        tree.writeToStream (out);
    }
    tolvo::test::TempFolder folder;
    EXPECT_EQ (run (popover, false, folder.write ("other.tolvo", bytes)),
               "other.tolvo is a state of another machine (tr909), which mv-beatbox-1 doesn't have.");
}

TEST_F (StatePopoverTest, ResetAsksFirstAndInstallsANewInstance)
{
    StatePopover popover (*processor);
    const int plain = popover.getHeight();
    popover.resetPill.onClick();
    EXPECT_TRUE (popover.confirmPill.isVisible());
    EXPECT_GT (popover.getHeight(), plain);
    popover.resetPill.onClick(); // a second click hides the question
    EXPECT_FALSE (popover.confirming);
    EXPECT_EQ (popover.getHeight(), plain);

    accent().setValueNotifyingHost (0.9f);
    const auto* old = processor->machine.get();
    popover.resetPill.onClick();
    popover.confirmPill.onClick();
    EXPECT_NE (processor->machine.get(), old);
    EXPECT_EQ (popover.status, juce::String::fromUTF8 ("\xe2\x9c\x93 Reset: the Roland TR-808 as a new instance."));
    EXPECT_FALSE (popover.confirming);
}

TEST_F (StatePopoverTest, WithNoMachineTheTextsSayMachineAndResetFails)
{
    processor->retired.push_back (std::move (processor->machine));
    processor->current = nullptr;
    StatePopover popover (*processor);
    popover.reset();
    EXPECT_EQ (popover.status, "Couldn't reset: the machine's ROMs aren't in the ROM folder.");
    EXPECT_TRUE (popover.statusIsError);
}
} // namespace
