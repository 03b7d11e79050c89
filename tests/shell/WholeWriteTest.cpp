/*
 * Saves through tolvo::files::writeWhole and looks at what is left on disk: the text, the mode and
 * the names in the folder. An empty result means the save went through; otherwise it is the
 * system's error text. The tests that hit a file size limit save in a forked child, so neither the
 * limit nor the signal it raises reaches the test runner, while the folder stays visible to both
 * processes.
 */
#include "shell/files/WholeWrite.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace
{
int modeOf(const juce::File& f)
{
    // 07777 drops the file type and keeps the permission, set-id and sticky bits. A failed stat
    // gives -1, which equals no real mode.
    struct stat st{};
    return stat(f.getFullPathName().toRawUTF8(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    // No flag excludes hidden files, so temporary files, whose names begin with a dot, are listed
    // too.
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        names.add(f.getFileName());
    names.sort(false);
    return names;
}

juce::String write(const juce::File& f, const juce::String& text)
{
    return tolvo::files::writeWhole(f, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Caps the size of files this process writes (the child's own: inChild runs it forked).
void limitFileSize(rlim_t bytes)
{
    rlimit now{};
    getrlimit(RLIMIT_FSIZE, &now);
    const rlimit bound{bytes, now.rlim_max};
    setrlimit(RLIMIT_FSIZE, &bound);
}

TEST(WholeWrite, TheReplacedFileKeepsItsModeAndANewOneTakesTheUmask)
{
    tolvo::test::TempFolder folder;
    for (const int mode : {0600, 0640, 0604})
    {
        const auto f = folder.write("beat.tolvo", juce::String("old"));
        ASSERT_EQ(chmod(f.getFullPathName().toRawUTF8(), mode_t(mode)), 0);
        EXPECT_EQ(write(f, "new"), "");
        EXPECT_EQ(f.loadFileAsString(), "new");
        EXPECT_EQ(modeOf(f), mode);
    }
    // The umask belongs to the whole process, so the old one is put back before the check. With
    // 022, a new file's 0666 becomes 0644.
    const auto mask = umask(022);
    const auto fresh = folder().getChildFile("fresh.tolvo");
    EXPECT_EQ(write(fresh, "new"), "");
    umask(mask);
    EXPECT_EQ(modeOf(fresh), 0644);
}

TEST(WholeWrite, ANameAsLongAsTheFileSystemTakesIsSaved)
{
    tolvo::test::TempFolder folder;
    const auto f = folder().getChildFile(juce::String::repeatedString("b", 249) + ".tolvo"); // 255 bytes
    EXPECT_EQ(write(f, "state"), "");
    EXPECT_EQ(f.loadFileAsString(), "state");
    EXPECT_EQ(namesIn(folder()).size(), 1);
}

TEST(WholeWrite, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram)
{
    tolvo::test::TempFolder folder;
    const auto f = folder.write("beat.tolvo", juce::String("old"));
    const auto big = juce::String::repeatedString("x", 65536);
    EXPECT_EQ(tolvo::test::inChild([&] {
                  // Has to come before the limit: by default SIGXFSZ ends the process at the first
                  // write past the limit. Here the write must fail with an error text instead.
                  tolvo::files::keepRunningPastFileSizeLimit();
                  limitFileSize(4096);
                  return write(f, big) == "File too large";
              }),
              "ok");
    EXPECT_EQ(f.loadFileAsString(), "old");
    EXPECT_EQ(namesIn(folder()), juce::StringArray("beat.tolvo")); // no temporary file left
}

// A save killed while it writes leaves its temporary file; the next save of the same file removes
// it and an earlier version's (once a minute old), and leaves a save in progress and every other
// file alone.
TEST(WholeWrite, TheNextSaveRemovesTheTemporaryFilesOfAKilledSave)
{
    tolvo::test::TempFolder folder;
    const auto f = folder.write("beat.tolvo", juce::String("old"));
    const auto big = juce::String::repeatedString("x", 65536);
    // Without keepRunningPastFileSizeLimit the same write kills the child, and its half-written
    // temporary file stays in the folder for the parent to find.
    EXPECT_EQ(tolvo::test::inChild([&] {
                  limitFileSize(4096);
                  return write(f, big).isEmpty();
              }),
              "signal " + std::to_string(SIGXFSZ));
    auto names = namesIn(folder());
    ASSERT_EQ(names.size(), 2);
    const auto killed = names[0].startsWith(".tolvo-") ? names[0] : names[1];
    ASSERT_TRUE(killed.endsWith(".tmp")) << killed;

    // Another save of the same file, still writing: it holds its temporary file locked.
    const auto inProgress = folder.write(killed.dropLastCharacters(12) + "0badcafe.tmp", juce::String("x"));
    const int held = open(inProgress.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const auto earlierOld = folder.write(".beat.tolvo.0123abcd.tmp", juce::String("x"));
    const utimbuf longAgo{time(nullptr) - 3600, time(nullptr) - 3600};
    ASSERT_EQ(utime(earlierOld.getFullPathName().toRawUTF8(), &longAgo), 0);
    // Each name misses one condition for removal: the first is too fresh, the second isn't a
    // temporary name, and the third is an hour old but belongs to another file.
    const juce::StringArray kept{".beat.tolvo.4567cdef.tmp", ".beat.tolvo.notes", ".other.tolvo.0123abcd.tmp"};
    for (const auto& name : kept)
    {
        const auto k = folder.write(name, juce::String("x"));
        utime(k.getFullPathName().toRawUTF8(), name.startsWith(".other") ? &longAgo : nullptr);
    }

    EXPECT_EQ(write(f, "new"), "");
    // Closing drops the lock, so it waits until the save is over.
    close(held);
    EXPECT_EQ(f.loadFileAsString(), "new");
    auto expected = kept;
    expected.add("beat.tolvo");
    expected.add(inProgress.getFileName());
    expected.sort(false);
    EXPECT_EQ(namesIn(folder()), expected);
}
}
