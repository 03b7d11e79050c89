/*
 * Drives the popover that saves, loads and resets a processor's state, using real files under
 * temporary folders. The file chooser is replaced by an answer held in the fixture, so a test
 * names a file, clicks a pill and reads the resulting status text. Refusals are checked by their
 * message and error flag, and, where it matters, by comparing the serialized state, the stored
 * last file or the file on disk with what was there before. Two tests call the stateFiles
 * functions directly, to run them under a disk limit or on a thread of their own.
 */
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/TolvoProcessor.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/StatePopover.h"
#include "shell/editor/Texts.h"
#include "shell/editor/StateFiles.h"

#include "MessagePump.h"
#include "ProcessorDoor.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// While it lives, a write past `bytes` into any file fails as on a full disk.
class FileSizeLimit
{
public:
    // The signal is ignored before the limit goes down: by default SIGXFSZ ends the process,
    // whereas with it ignored the write returns an error that the code under test can report.
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &old);
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        // Just the soft limit is lowered. The hard limit stays as it was, because an unprivileged
        // process could not raise it again in the destructor.
        const rlimit bound { bytes, old.rlim_max };
        setrlimit (RLIMIT_FSIZE, &bound);
    }
    // Undoes the constructor in reverse, so at no moment is the low limit in force with the
    // default signal action. Both settings belong to the whole process, so instances should live
    // briefly and not overlap between threads.
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
    }

private:
    rlimit old {};
    void (*oldHandler) (int) = nullptr;
};

// The home is declared before the processor, so it exists first and goes last. The processor is
// made in the constructor body, once the home is in place.
class StatePopoverTest : public testing::Test
{
protected:
    StatePopoverTest()
    {
        processor = std::make_unique<TolvoProcessor>();
        // The hook notes where the chooser would have opened before it answers, so starts grows
        // even when the answer is an empty file, which stands for a cancelled chooser. It captures
        // this fixture, which is why the destructor has to clear it.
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
        // The answer must be set before the click, which asks for it. Clearing the status lets the
        // wait tell a new message from the last one; if none comes, the empty text fails the
        // caller's comparison.
        chosen = file;
        popover.status.clear();
        (save ? popover.savePill : popover.loadPill).onClick();
        tolvo::test::pumpUntil ([&] { return popover.status.isNotEmpty(); }, 3000);
        return popover.status;
    }

    // Looks the parameter up afresh on each call, since a reset replaces the machine and a kept
    // reference would belong to the old one. It needs a processor that has a machine.
    juce::AudioProcessorParameter& accent() const { return *processor->machine()->getParameters()[0]; }

    // The whole serialized state, compared byte for byte before and after a load to show whether
    // anything changed.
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
    // A path inside the home is shown with ~ in its place; files in a TempFolder appear with their
    // full path.
    EXPECT_EQ (run (popover, true, file), juce::String::fromUTF8 ("\xe2\x9c\x93 Saved ~/sessions/one.tolvo."));
    EXPECT_FALSE (popover.statusIsError);

    // Moves the knob away from the saved 0.25, so finding 0.25 again after the load proves that
    // the file was applied.
    accent().setValueNotifyingHost (0.75f);
    const auto* machine = processor->machine();
    EXPECT_EQ (run (popover, false, file), juce::String::fromUTF8 ("\xe2\x9c\x93 Loaded ~/sessions/one.tolvo."));
    EXPECT_EQ (processor->machine(), machine); // the same machine, set in place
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
    // An empty file cancels the save, leaving just the proposed start to check. It is recorded
    // during the click itself, so nothing has to be pumped.
    chosen = juce::File();
    popover.savePill.onClick(); // no documents folder in this home
    ASSERT_EQ (starts.size(), 1);
    EXPECT_EQ (starts[0], home.home().getChildFile ("mv-beatbox-1.tolvo").getFullPathName());

    const auto folder = home.home().getChildFile ("Documents");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // An existing folder is refused under its own name. The missing extension is not added first,
    // which would have turned the answer into a new file, Documents.tolvo.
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
        // The stream brings the block to its final size when it is destroyed, so the block may be
        // read only after this scope.
        juce::MemoryOutputStream out (hostile, false);
        // Six bytes are the five letters and the closing zero, the form in which a ValueTree
        // stores its type name. The data thus starts like a real state and fails later, at the
        // property count.
        out.write ("TOLVO", 6);
        out.writeCompressedInt (0x7fffffff); // a property count no file could hold
        out.write ("machine", 8);
    }
    // A valid type name with nothing after it, so reading stops where the property count should
    // be.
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
        // For the cases with bytes the file is already there, and create leaves its contents
        // alone.
        file.create();
        EXPECT_EQ (run (popover, false, file), juce::String (name) + " isn't a saved mv-beatbox-1 state.");
        EXPECT_TRUE (popover.statusIsError);
        EXPECT_TRUE (state() == before) << name;
        EXPECT_FALSE (tolvo::settings()->containsKey ("stateFile"));
    }
}

// A state file whose machine state is damaged (its sequencer memory cut short) used to load the
// knobs but not the patterns and say it had loaded: it changes nothing and says what is wrong.
TEST_F (StatePopoverTest, AStateWithADamagedMemoryChangesNothingAndSaysSo)
{
    StatePopover popover (*processor);
    const auto before = state();
    auto tree = tolvo::state::readShellState (before.getData(), before.getSize());
    // This points into the tree's own property, which the loop below replaces. The contents are
    // parsed into xml before that, and inner is not used afterwards.
    const auto* inner = tree.getProperty (tolvo::state::kMachineState).getBinaryData();
    ASSERT_NE (inner, nullptr);
    auto xml = juce::AudioProcessor::getXmlFromBinary (inner->getData(), int (inner->getSize()));
    ASSERT_NE (xml, nullptr);
    // With the knobs changed as well, a load that applied them and then failed on the memory would
    // show up as a difference from the state taken before.
    for (auto* param : xml->getChildIterator())
        param->setAttribute ("value", "0.0"); // every knob moved
    const auto memory = xml->getStringAttribute ("machine");
    ASSERT_GT (memory.length(), 100);
    struct Case
    {
        const char* name;
        juce::String memory;
        juce::String said;
    };
    // The undamaged case comes last because it is the one that alters the processor; after it,
    // before no longer describes the current state. It also proves that the two refusals are due
    // to the memory and not to the way the test rebuilds the file.
    const Case cases[] = {
        { "short.tolvo", memory.substring (0, 100), "short.tolvo holds a damaged Roland TR-808 state. Nothing was loaded." },
        { "garbled.tolvo", "not base64 *** text", "garbled.tolvo holds a damaged Roland TR-808 state. Nothing was loaded." },
        { "whole.tolvo", memory, juce::String::fromUTF8 ("\xe2\x9c\x93 Loaded ") },
    };
    tolvo::test::TempFolder folder;
    for (const auto& c : cases)
    {
        xml->setAttribute ("machine", c.memory);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);
        tree.setProperty (tolvo::state::kMachineState, changed, nullptr);
        juce::MemoryBlock bytes;
        {
            juce::MemoryOutputStream out (bytes, false);
            tree.writeToStream (out);
        }
        const auto said = run (popover, false, folder.write (c.name, bytes));
        EXPECT_TRUE (said.startsWith (c.said)) << said;
        // The comparison is true for the two damaged memories and false for the whole one, so one
        // line expects an error and an unchanged state, or success and a changed one.
        EXPECT_EQ (popover.statusIsError, c.memory != memory) << c.name;
        EXPECT_EQ (state() == before, c.memory != memory) << c.name;
    }
}

TEST_F (StatePopoverTest, AStateOfAnotherMachineNamesIt)
{
    StatePopover popover (*processor);
    // Only the machine id is set, so the answer has to come from the id, with no machine state to
    // look at.
    juce::ValueTree tree (tolvo::state::kStateType);
    tree.setProperty (tolvo::state::kMachine, "tr909", nullptr);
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
    // The reset pill toggles the question: the first click shows it and makes the popover taller,
    // the second restores the plain height. Nothing is reset until the confirm pill is clicked.
    popover.resetPill.onClick();
    EXPECT_TRUE (popover.confirmPill.isVisible());
    // Plain words, those of the Options menu's reset.
    EXPECT_EQ (popover.question(), resetQuestion ("the Roland TR-808"));
    EXPECT_FALSE (popover.question().contains ("instance"));
    EXPECT_GT (popover.getHeight(), plain);
    popover.resetPill.onClick(); // a second click hides the question
    EXPECT_FALSE (popover.confirming);
    EXPECT_EQ (popover.getHeight(), plain);

    accent().setValueNotifyingHost (0.9f);
    // A load keeps the machine object, but a confirmed reset installs another, so the two
    // addresses must differ.
    const auto* old = processor->machine();
    popover.resetPill.onClick();
    popover.confirmPill.onClick();
    EXPECT_NE (processor->machine(), old);
    EXPECT_EQ (popover.status, juce::String::fromUTF8 ("\xe2\x9c\x93 Reset: the Roland TR-808 is back in its default state."));
    EXPECT_FALSE (popover.confirming);
}

TEST_F (StatePopoverTest, WithNoMachineTheTextsSayMachineAndResetFails)
{
    // The machine goes before the popover is built, so construction has to cope without one too.
    // Calling reset directly passes over the question.
    TolvoProcessorDoor::retire (*processor);
    StatePopover popover (*processor);
    popover.reset();
    EXPECT_EQ (popover.status, "Couldn't reset: the machine's ROMs aren't in the ROM folder.");
    EXPECT_TRUE (popover.statusIsError);
}
TEST_F (StatePopoverTest, ASaveThatCannotBeWrittenWholeKeepsTheOldFileAndSaysSo)
{
    StatePopover popover (*processor);
    tolvo::test::TempFolder folder;
    const auto file = folder().getChildFile ("beat.tolvo");
    ASSERT_EQ (run (popover, true, file), juce::String::fromUTF8 ("\xe2\x9c\x93 Saved ") + file.getFullPathName() + ".");
    juce::MemoryBlock old;
    ASSERT_TRUE (file.loadFileAsData (old));
    // The old file must be well above the 1000 bytes allowed below, or the second save could fit
    // and would not fail.
    ASSERT_GT (old.getSize(), 2000u);

    accent().setValueNotifyingHost (0.75f);
    juce::String said;
    {
        // The limit holds for any file this process writes, so it covers the save alone and is
        // lifted before the checks print or read anything.
        const FileSizeLimit full (1000);
        said = tolvo::stateFiles::save (*processor, file);
    }
    EXPECT_TRUE (said.startsWith ("Couldn't save " + file.getFullPathName() + ": ")) << said;
    EXPECT_EQ (said.indexOfChar ('\n'), -1);
    juce::MemoryBlock now;
    file.loadFileAsData (now);
    EXPECT_TRUE (now == old);
    // The first count leaves hidden files out and the second includes them, so a leftover whose
    // name starts with a dot is caught as well.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no temporary file left

    // The call-out shows it as an error and remembers nothing.
    tolvo::settings()->removeValue ("stateFile");
    {
        const FileSizeLimit full (1000);
        chosen = file;
        popover.status.clear();
        // Called directly instead of through run, so that no messages are pumped while the limit
        // is in force. The status is set by the time the call returns.
        popover.chosen (file, true);
    }
    EXPECT_TRUE (popover.status.startsWith ("Couldn't save")) << popover.status;
    EXPECT_TRUE (popover.statusIsError);
    // The successful save at the start had stored this path; it was removed above so that a value
    // found here could only come from the failed save.
    EXPECT_FALSE (tolvo::settings()->containsKey ("stateFile"));
}

TEST_F (StatePopoverTest, ANameTypedWithoutTheExtensionIsSavedWithIt)
{
    StatePopover popover (*processor);
    // This name does not exist as a file or folder, so the extension is added and the stored last
    // file is the name with it.
    const auto typed = home.home().getChildFile ("my beat");
    const auto saved = home.home().getChildFile ("my beat.tolvo");
    EXPECT_EQ (run (popover, true, typed), juce::String::fromUTF8 ("\xe2\x9c\x93 Saved ~/my beat.tolvo."));
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_FALSE (typed.exists());
    EXPECT_EQ (tolvo::settings()->getValue ("stateFile"), saved.getFullPathName());
    // A load takes the name as chosen.
    EXPECT_EQ (run (popover, false, saved), juce::String::fromUTF8 ("\xe2\x9c\x93 Loaded ~/my beat.tolvo."));
}

TEST_F (StatePopoverTest, AFifoInAStateFilesPlaceIsRefusedWithoutWaitingForAWriter)
{
    tolvo::test::TempFolder folder;
    const auto fifo = folder().getChildFile ("beat.tolvo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Opening a fifo for reading blocks until a writer appears. The load runs on its own thread so
    // that such a block can be noticed after five seconds.
    auto loading = std::async (std::launch::async, [&] { return tolvo::stateFiles::load (*processor, fifo); });
    const bool answered = loading.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    // Without this a blocked load would hang the test in get. Opening the fifo for both reading
    // and writing does not block on Linux and counts as the missing writer; closing it then gives
    // the reader an end of file.
    if (! answered)
        ::close (::open (fifo.getFullPathName().toRawUTF8(), O_RDWR)); // lets the blocked open return
    EXPECT_TRUE (answered);
    EXPECT_EQ (loading.get(), "Couldn't read " + fifo.getFullPathName() + ".");
}
} // namespace
