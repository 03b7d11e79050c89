// tolvo-render's outputs: what it refuses to replace, where its temporary files go, and that a
// failed write, a missing folder or a signal leaves nothing behind.

#include "RenderToolSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
using namespace tolvo::render::test;

// Uses lstat, which looks at the name itself and not at what it leads to, so a symbolic link
// reports as "link" even when its target is a fifo, a device or nothing. That lets the tests below
// notice a render that put a regular file where a link or a pipe stood.
std::string kindOf (const juce::File& f)
{
    struct stat st = {};
    if (lstat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return "missing";
    if (S_ISFIFO (st.st_mode))
        return "fifo";
    if (S_ISDIR (st.st_mode))
        return "folder";
    if (S_ISLNK (st.st_mode))
        return "link";
    return S_ISREG (st.st_mode) ? "file" : "other";
}

// A short render with these arguments ends with status 2 and one line that says `says`, and the
// folder keeps the names it had.
void expectRefused (juce::StringArray args, const char* says, const Folder& f, const juce::StringArray& names)
{
    // Put in front of the case's own arguments, so a row such as --midi in.mid pipe runs as
    // --seconds 0.01 --midi in.mid pipe. A case that is wrongly accepted then costs one short
    // render and not a long one. args is a copy, so the caller's table stays as it was.
    args.insert (0, "--seconds");
    args.insert (1, "0.01");
    const auto r = render (args);
    EXPECT_EQ (r.status, 2) << says;
    EXPECT_TRUE (r.output.contains (says)) << says << ": " << r.output;
    // trim() takes off the closing line break, so a line break still found means a second line of
    // output.
    EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << r.output;
    EXPECT_EQ (f.names(), names) << says;
}

// Fills one folder with each kind of target an output must not replace, then runs a table of
// command lines against it. After every row the whole folder is checked again, so damage is
// reported at the row that did it and not at the end.
TEST (RenderOutputs, RefusesAnOutputThatIsNotARegularFileOrIsAnInput)
{
    Folder f;
    writeMidi (f.file ("in.mid"), { { 0.01, 36 } });
    // Makes a real state file, so the row that names s.bin after both --state and --save-state is
    // about the two being the same file and not about a state that cannot be read.
    ASSERT_EQ (render ({ "--seconds", "0.01", "--save-state", f.path ("s.bin"), f.path ("first.wav") }).status, 0);
    ASSERT_EQ (mkfifo (f.path ("pipe").toRawUTF8(), 0600), 0);
    f.file ("empty").createDirectory();
    f.file ("multi").createDirectory();
    // A hard link: multi/sd.wav and in.mid are two names of one file, with no link to resolve.
    // Comparing paths cannot find this out, so the --multi row passes only if the files themselves
    // are compared. The name is that of the snare's stem, which the render would write there.
    ASSERT_EQ (link (f.path ("in.mid").toRawUTF8(), f.path ("multi/sd.wav").toRawUTF8()), 0);
    f.file ("plain").replaceWithText ("not a folder");
    ASSERT_EQ (symlink ("/dev/null", f.path ("null").toRawUTF8()), 0);
    ASSERT_EQ (symlink (f.path ("in.mid").toRawUTF8(), f.path ("in-link.wav").toRawUTF8()), 0);
    // The target is relative and so is looked up in the link's own folder, where no gone.wav is
    // ever made: the link exists, but it leads to nothing.
    ASSERT_EQ (symlink ("gone.wav", f.path ("gone-link.wav").toRawUTF8()), 0);
    ASSERT_EQ (symlink ("pipe", f.path ("pipe-link.wav").toRawUTF8()), 0);
    // The render's standard output is a pipe here.
    ASSERT_EQ (symlink ("/proc/self/fd/1", f.path ("stdout.wav").toRawUTF8()), 0);

    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    // Each row pairs the arguments with a part of the sentence expected. stdout.wav is expected to
    // be a link to nothing although the child's standard output is open: for a pipe, the link in
    // /proc reads as pipe:[number], which is not the path of a file.
    const Case cases[] = {
        { { "--midi", f.path ("in.mid"), f.path ("in.mid") }, "same file as the MIDI file" },
        { { "--midi", f.path ("in.mid"), f.path ("in-link.wav") }, "same file as the MIDI file" },
        { { "--midi", f.path ("in.mid"), f.path ("pipe") }, "not a regular file" },
        { { "--midi", f.path ("in.mid"), f.path ("empty") }, "not a regular file" },
        { { "--midi", f.path ("in.mid"), f.path ("null") }, "not a regular file" },
        { { "--midi", f.path ("in.mid"), "/dev/null" }, "not a regular file" },
        { { f.path ("gone-link.wav") }, "symbolic link to nothing" },
        { { f.path ("pipe-link.wav") }, "not a regular file" },
        { { f.path ("stdout.wav") }, "symbolic link to nothing" },
        { { "--save-state", f.path ("pipe-link.wav"), f.path ("out.wav") }, "not a regular file" },
        { { "--save-state", f.path ("gone-link.wav"), f.path ("out.wav") }, "symbolic link to nothing" },
        { { "--save-state", f.path ("in-link.wav"), "--midi", f.path ("in.mid"), f.path ("out.wav") },
          "same file as the MIDI file" },
        { { "--state", f.path ("s.bin"), "--save-state", f.path ("s.bin"), f.path ("out.wav") },
          "same file as the state file" },
        { { "--midi", f.path ("in.mid"), "--save-state", f.path ("in.mid"), f.path ("out.wav") },
          "same file as the MIDI file" },
        { { "--save-state", f.path ("pipe"), f.path ("out.wav") }, "not a regular file" },
        { { "--save-state", f.path ("out.wav"), f.path ("out.wav") }, "named twice" },
        { { "--midi", f.path ("in.mid"), "--multi", f.path ("multi"), f.path ("out.wav") },
          "same file as the MIDI file" },
        { { "--multi", f.path ("plain"), f.path ("out.wav") }, "not a folder" },
        { { "--multi", f.path ("out.wav"), f.path ("out.wav") }, "named twice" },
        { { f.path ("no/such/folder/out.wav") }, "does not exist" },
    };
    // Taken after the setup and before the first row, so each refusal is measured against the same
    // list. names() looks at the top level alone, which is why the folders empty and multi are
    // checked separately in the loop.
    const auto names = f.names();
    const auto midi = f.file ("in.mid").loadFileAsString();
    const auto state = f.file ("s.bin").loadFileAsString();
    for (const auto& c : cases)
    {
        expectRefused (c.args, c.says, f, names);
        // The list of names cannot show a fifo or a link replaced by a regular file of the same
        // name, so the kinds are checked too.
        EXPECT_EQ (kindOf (f.file ("pipe")), "fifo");
        EXPECT_EQ (kindOf (f.file ("empty")), "folder");
        for (const char* link : { "null", "in-link.wav", "gone-link.wav", "pipe-link.wav", "stdout.wav" })
            EXPECT_EQ (kindOf (f.file (link)), "link") << link;
        EXPECT_TRUE (f.file ("empty").findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
        // One entry is the hard link made above. More would mean that other stems, or temporary
        // files, were written before sd.wav was refused.
        EXPECT_EQ (f.file ("multi").findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
        EXPECT_EQ (f.file ("in.mid").loadFileAsString(), midi);
        // Shares its content with in.mid, so it is compared with the same text. Should the stem be
        // replaced by a new file, in.mid would keep its bytes and this line alone would show the
        // loss.
        EXPECT_EQ (f.file ("multi/sd.wav").loadFileAsString(), midi);
        EXPECT_EQ (f.file ("s.bin").loadFileAsString(), state);
    }
    // A rename over /dev/null succeeds for a user with the rights to it, such as root, and would
    // leave a regular file there for the whole system. It must still be a character device.
    struct stat null = {};
    ASSERT_EQ (stat ("/dev/null", &null), 0);
    EXPECT_TRUE (S_ISCHR (null.st_mode));
}

// The run with --multi also checks the order of the work: the folder voices does not exist yet,
// and it must not have been created by the time the missing folder for the state is reported.
TEST (RenderOutputs, ASavedStateIntoAMissingFolderFailsBeforeAnyWav)
{
    Folder f;
    for (const bool multi : { false, true })
    {
        juce::StringArray args { "--seconds", "0.01", "--save-state", f.path ("gone/s.bin") };
        if (multi)
            args.addArray ({ "--multi", f.path ("voices") });
        args.add (f.path ("out.wav"));
        const auto r = render (args);
        EXPECT_EQ (r.status, 2) << r.output;
        EXPECT_TRUE (r.output.contains ("does not exist")) << r.output;
        EXPECT_TRUE (f.names().isEmpty()) << f.names().joinIntoString (" ");
    }
}

TEST (RenderOutputs, AFullDiskIsAFailureAndLeavesNothing)
{
    // A file size limit makes the writes past it fail as a full disk does: a limit just short of the
    // whole file fails only the last bytes written.
    Folder f;
    const juce::StringArray args { "--seconds", "0.5", "--save-state", f.path ("s.bin"), f.path ("out.wav") };
    // A first render without a limit gives the exact size of the file, from which both limits
    // below are taken.
    ASSERT_EQ (render (args).status, 0);
    const auto size = f.file ("out.wav").getSize();
    // Half a second is 24000 frames of two 4-byte samples, 192000 bytes, which is 48000 * 4. The
    // file must be larger, since it has a header as well.
    ASSERT_GT (size, 48000 * 4);
    // The folder is emptied so that the limited render starts with no targets, and whatever
    // names() finds afterwards is its own.
    ASSERT_TRUE (f.root.deleteRecursively() && f.root.createDirectory());

    const auto renderWithin = [&] (juce::int64 limit)
    {
        return Child (args,
                      [limit]
                      {
                          // The default action of SIGXFSZ ends the process at the first write past
                          // the limit. Ignored, it lets that write fail with an error which the
                          // program can report. Both the ignored signal and the limit carry over
                          // into the program that is started.
                          std::signal (SIGXFSZ, SIG_IGN);
                          const rlimit bound { rlim_t (limit), rlim_t (limit) };
                          setrlimit (RLIMIT_FSIZE, &bound);
                      })
            .finish();
    };
    // The counter-check: with a limit of exactly the file's size the render must succeed. The
    // failure below then comes from the missing bytes and not from having a limit at all.
    auto r = renderWithin (size);
    EXPECT_EQ (r.status, 0) << r.output;
    EXPECT_EQ (f.names(), juce::StringArray ({ "out.wav", "s.bin" }));
    ASSERT_TRUE (f.root.deleteRecursively() && f.root.createDirectory());

    // Eight bytes are one stereo frame of 32-bit samples. Everything before them can be written,
    // so the error turns up at the very end of the output.
    r = renderWithin (size - 8);
    EXPECT_EQ (r.status, 2) << r.output;
    EXPECT_TRUE (r.output.contains ("cannot write")) << r.output;
    EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << r.output;
    // The state file has to be gone too, although the failure is in writing the WAV: either all
    // outputs appear or none.
    EXPECT_TRUE (f.names().isEmpty()) << f.names().joinIntoString (" ");
}

TEST (RenderOutputs, ASignalRemovesTheTemporaryFilesBesideTheTargets)
{
    // Each signal gets a new folder and a new child, so one round's leftovers cannot pass for
    // another's.
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        Folder f;
        // 600 seconds of audio keep the child busy long enough for the signal to arrive while it
        // is rendering.
        Child child (
            { "--seconds", "600", "--multi", f.path ("voices"), "--save-state", f.path ("s.bin"), f.path ("out.wav") });
        // The temporary files appear beside their targets before the render starts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        juce::StringArray seen;
        while (std::chrono::steady_clock::now() < deadline)
        {
            seen = f.names();
            // Three names at the top are the temporary files of out.wav and s.bin and the folder
            // voices. The eleven files inside voices are one for each stem.
            if (seen.size() == 3 && f.file ("voices").getNumberOfChildFiles (juce::File::findFiles, "*") == 11)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ASSERT_EQ (seen.size(), 3) << seen.joinIntoString (" ");
        // names() is sorted and a dot sorts before letters, so the two temporary files come first
        // and voices last.
        EXPECT_TRUE (seen[0].startsWith (".tolvo-render-")) << seen[0];
        EXPECT_TRUE (seen[1].startsWith (".tolvo-render-")) << seen[1];
        EXPECT_EQ (seen[2], "voices");
        std::this_thread::sleep_for (std::chrono::milliseconds (200)); // well into the render
        kill (child.pid, signal);
        const auto r = child.finish (std::chrono::seconds (60));
        // The child must end by the signal itself. Had it cleaned up and then left with an exit
        // status, finish() would report signal 0 here.
        EXPECT_EQ (r.signal, signal) << r.output;
        // An empty list means that the folder voices, which this render created, has gone along
        // with the files.
        EXPECT_TRUE (f.names().isEmpty()) << signal << ": " << f.names().joinIntoString (" ");
    }
}

TEST (RenderOutputs, ARenderReplacesAWavOrEmptyFileAndLeavesNoTemporaryFile)
{
    Folder f;
    writeMidi (f.file ("in.mid"), { { 0.01, 36 } });
    ASSERT_EQ (render ({ "--seconds", "0.01", f.path ("out.wav") }).status, 0);
    // An empty file holds nothing to lose, so it may be replaced although it is not a WAV file.
    f.file ("empty.wav").create();
    for (const char* name : { "out.wav", "empty.wav" })
    {
        const auto r = render ({ "--midi", f.path ("in.mid"), "--seconds", "0.1", f.path (name) });
        ASSERT_EQ (r.status, 0) << r.output;
        // 0.1 s is 4800 frames of two 4-byte samples, 38400 bytes before the header. The earlier
        // out.wav held 480 frames, about a tenth of that, so an old file left in place fails the
        // check.
        EXPECT_GT (f.file (name).getSize(), 4800 * 2 * 4) << name;
    }
    EXPECT_EQ (f.names(), juce::StringArray ({ "empty.wav", "in.mid", "out.wav" }));
}

// Counterpart of the test above: a target with content of another kind must stop the render,
// whether it is the main output, a stem or the saved state, and must keep its bytes.
TEST (RenderOutputs, AnExistingFileThatIsNotAWavIsRefusedAndKept)
{
    Folder f;
    writeMidi (f.file ("beat.mid"), { { 0.01, 36 } });
    f.file ("notes.wav").replaceWithText ("an older take, not a WAV file");
    f.file ("multi").createDirectory();
    f.file ("multi/sd.wav").replaceWithText ("not a WAV file either");
    const auto midi = f.file ("beat.mid").loadFileAsString();
    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        { { f.path ("beat.mid") }, "a MIDI file goes after --midi" },
        { { f.path ("notes.wav") }, "is not a WAV file" },
        { { "--multi", f.path ("multi"), f.path ("out.wav") }, "sd.wav exists and is not a WAV file" },
        { { "--save-state", f.path ("beat.mid"), f.path ("out.wav") }, "beat.mid exists and is not a state file" },
        { { "--save-state", f.path ("notes.wav"), f.path ("out.wav") }, "notes.wav exists and is not a state file" },
    };
    const auto names = f.names();
    for (const auto& c : cases)
        expectRefused (c.args, c.says, f, names);
    EXPECT_EQ (f.file ("beat.mid").loadFileAsString(), midi);
    EXPECT_EQ (f.file ("notes.wav").loadFileAsString(), "an older take, not a WAV file");
    EXPECT_EQ (f.file ("multi/sd.wav").loadFileAsString(), "not a WAV file either");
}

TEST (RenderOutputs, AKilledRendersTemporaryFilesGoOnTheNextRenderIntoTheSameFolder)
{
    // Notes all along keep the voice board awake, so that a render lasts while it is looked at.
    Folder f, input;
    std::vector<std::pair<double, int>> notes;
    // A note every quarter of a second for 600 seconds, 2400 in all.
    for (double t = 0.0; t < 600.0; t += 0.25)
        notes.push_back ({ t, 36 });
    writeMidi (input.file ("busy.mid"), notes);
    const juce::StringArray busy { "--midi", input.path ("busy.mid"), "--seconds", "600" };
    // Returns when the folder has enough names or after 60 seconds, without saying which. The
    // caller has to check the count itself.
    const auto waitFor = [&] (int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (f.names().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    };
    {
        auto args = busy;
        args.addArray ({ "--save-state", f.path ("s.bin"), f.path ("out.wav") });
        Child child (args);
        waitFor (2);
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        // SIGKILL cannot be caught, so the child has no chance to remove its two temporary files.
        // They are the leftovers the next render has to deal with.
        kill (child.pid, SIGKILL);
        EXPECT_EQ (child.finish().signal, SIGKILL);
    }
    const auto stale = f.names();
    // Has to stop the test on a wrong count, because stale[0] and stale[1] are read below.
    ASSERT_EQ (stale.size(), 2) << stale.joinIntoString (" ");
    for (const auto& name : stale)
        EXPECT_TRUE (name.startsWith (".tolvo-render-") && name.endsWith (".tmp")) << name;
    // Names that only look alike are not the tool's: they stay.
    for (const char* other : { ".tolvo-render-1234567.tmp", ".tolvo-render-1234567g.tmp", ".out.wav.tolvo-12345678.tmp" })
        f.file (other).replaceWithText ("someone else's");

    // A render of another output still running keeps its own (it has removed the killed one's).
    auto args = busy;
    args.add (f.path ("other.wav"));
    Child running (args);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    // The folder now holds the two stale files and three lookalikes. When the new render has
    // removed the former and made its own temporary file, 3 + 1 = 4 remain. The count alone is not
    // enough: it is also 4 when just one stale file has gone and the new one is not there yet.
    while (std::chrono::steady_clock::now() < deadline
           && (f.names().contains (stale[0]) || f.names().contains (stale[1]) || f.names().size() != 4))
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_FALSE (f.names().contains (stale[0]) || f.names().contains (stale[1])) << f.names().joinIntoString (" ");
    ASSERT_EQ (f.names().size(), 4) << f.names().joinIntoString (" ");
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    // A second render into the same folder while the first still runs. It must tell a temporary
    // file in use from an abandoned one, since both kinds have names of the same form.
    const auto r = render ({ "--seconds", "0.01", "--save-state", f.path ("s.bin"), f.path ("out.wav") });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto names = f.names();
    // Three lookalikes, the running render's temporary file, out.wav and s.bin.
    ASSERT_EQ (names.size(), 6) << names.joinIntoString (" ");
    // The running render's own temporary name is random, so it may sort anywhere among the others.
    for (const char* kept : { ".out.wav.tolvo-12345678.tmp", ".tolvo-render-1234567.tmp", ".tolvo-render-1234567g.tmp",
                              "out.wav", "s.bin" })
        EXPECT_TRUE (names.contains (kept)) << kept << " is gone: " << names.joinIntoString (" ");
    // Counts names of the tool's exact form: the 14 characters of .tolvo-render-, eight
    // hexadecimal digits and .tmp, 26 in all. Of the lookalikes, 1234567 is a digit short,
    // 1234567g has a letter that is no such digit, and the third begins differently.
    int ownTemporaries = 0;
    for (const auto& name : names)
        ownTemporaries += name.startsWith (".tolvo-render-") && name.substring (14, 22).containsOnly ("0123456789abcdef")
                                  && name.endsWith (".tmp") && name.length() == 26
                              ? 1
                              : 0;
    EXPECT_EQ (ownTemporaries, 1) << names.joinIntoString (" ");
    kill (running.pid, SIGTERM);
    running.finish();
}

// The size of the file a name leads to; -1 when there is none.
juce::int64 sizeOf (const juce::File& f)
{
    struct stat st = {};
    return stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? juce::int64 (st.st_size) : -1;
}

TEST (RenderOutputs, AnOutputThatIsASymbolicLinkIsWrittenThroughAndStaysALink)
{
    // Each output a link: the main one to the render's standard output (a file: its name in /proc
    // leads there), the saved state's to an empty file in another folder, and a stem's, relative,
    // to a link to a WAV file there.
    Folder f, takes;
    takes.file ("s.tolvo").create();
    ASSERT_EQ (render ({ "--seconds", "0.01", takes.path ("bd.wav") }).status, 0);
    // /proc/self stands for whichever process looks it up, so the link leads to the render's
    // standard output and not to that of this test.
    ASSERT_EQ (symlink ("/proc/self/fd/1", f.path ("stdout.wav").toRawUTF8()), 0);
    ASSERT_EQ (symlink (takes.path ("s.tolvo").toRawUTF8(), f.path ("s.tolvo").toRawUTF8()), 0);
    f.file ("multi").createDirectory();
    ASSERT_EQ (symlink (takes.path ("bd.wav").toRawUTF8(), f.path ("bd-link.wav").toRawUTF8()), 0);
    // A relative target counts from the folder the link is in, here multi. The chain is
    // multi/bd.wav to bd-link.wav to bd.wav in takes.
    ASSERT_EQ (symlink ("../bd-link.wav", f.path ("multi/bd.wav").toRawUTF8()), 0);
    const auto captured = takes.path ("captured.wav").toStdString();

    const auto r = Child ({ "--seconds", "0.05", "--save-state", f.path ("s.tolvo"), "--multi", f.path ("multi"),
                            f.path ("stdout.wav") },
                          [captured]
                          {
                              // Runs after Child has put the pipe on descriptors 1 and 2, and
                              // replaces the first alone. Error text still arrives through the
                              // pipe and shows up in r.output.
                              const int fd = open (captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                              dup2 (fd, 1);
                          })
                       .finish();
    ASSERT_EQ (r.status, 0) << r.output;
    for (const char* link : { "stdout.wav", "s.tolvo", "bd-link.wav", "multi/bd.wav" })
        EXPECT_EQ (kindOf (f.file (link)), "link") << link;
    // 0.05 s at 48 kHz is 2400 frames: 8 bytes each in the stereo mix and 4 in the mono stem
    // below. The other 94 bytes are what the file holds besides samples.
    EXPECT_EQ (sizeOf (takes.file ("captured.wav")), 94 + 2400 * 8);
    EXPECT_EQ (sizeOf (takes.file ("bd.wav")), 94 + 2400 * 4);
    EXPECT_GT (sizeOf (takes.file ("s.tolvo")), 5468);
    EXPECT_EQ (f.names(), juce::StringArray ({ "bd-link.wav", "multi", "s.tolvo", "stdout.wav" }));
    // Both folders are listed, since a temporary file could be left beside the link or beside the
    // file it leads to.
    EXPECT_EQ (takes.names(), juce::StringArray ({ "bd.wav", "captured.wav", "s.tolvo" }));
}

TEST (RenderOutputs, AReplacedFileKeepsItsMode)
{
    Folder f;
    const juce::StringArray args { "--seconds", "0.01", "--save-state", f.path ("s.tolvo"), "--multi", f.path ("multi"),
                                   f.path ("out.wav") };
    ASSERT_EQ (render (args).status, 0);
    // Three different modes, so that no fixed mode given to new files can satisfy every round.
    for (const mode_t mode : { 0600, 0640, 0604 })
    {
        for (const char* name : { "out.wav", "s.tolvo", "multi/bd.wav" })
            ASSERT_EQ (chmod (f.path (name).toRawUTF8(), mode), 0);
        const auto r = render (args);
        ASSERT_EQ (r.status, 0) << r.output;
        for (const char* name : { "out.wav", "s.tolvo", "multi/bd.wav" })
        {
            struct stat st = {};
            ASSERT_EQ (stat (f.path (name).toRawUTF8(), &st), 0);
            // The mask drops the file type, which st_mode also holds, and keeps the permission
            // bits.
            EXPECT_EQ (st.st_mode & 07777, mode) << name;
        }
    }
}

TEST (RenderOutputs, ANameAsLongAsTheFileSystemTakesIsWritten)
{
    Folder f;
    const auto most = pathconf (f.root.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    if (most < 255)
        GTEST_SKIP() << "names here take at most " << most << " bytes";
    // 251 + 4 and 249 + 6 characters make 255 each, the longest name allowed. A temporary name
    // made by adding to the target's name would be too long to create.
    const auto wav = juce::String::repeatedString ("w", 251) + ".wav";
    const auto state = juce::String::repeatedString ("s", 249) + ".tolvo";
    const auto r = render ({ "--seconds", "0.01", "--save-state", f.root.getChildFile (state).getFullPathName(),
                             f.root.getChildFile (wav).getFullPathName() });
    ASSERT_EQ (r.status, 0) << r.output;
    EXPECT_EQ (f.names(), juce::StringArray (state, wav));
}
} // namespace
