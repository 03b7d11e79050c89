/*
 * Checks how files from outside are opened, read and copied, first with a FIFO that must be
 * refused and then with a regular file that must work. The FIFO cases run in child processes with
 * a time limit, so a reader that blocks becomes a failed case and does not hang the test run. The
 * second test follows one ten-byte file through seeking, reading and copying, then covers an
 * existing target, a folder and a missing file.
 */
#include "shell/files/BoundedRead.h"
#include "shell/files/OutsideFile.h"
#include "shell/files/PrivateFolder.h"
#include "shell/files/ZipArchive.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Every reader of outside files given a FIFO in a file's place: a plain open would wait for a
// writer for ever, so each runs in a child that is stopped when it hangs.
TEST(OutsideFile, AFifoInAFilesPlaceIsRefusedWithoutWaiting)
{
    tolvo::test::TempFolder folder;
    const auto fifo = folder().getChildFile("set.zip");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto copy = folder().getChildFile("copy.zip");

    struct Case
    {
        const char* what;
        std::function<bool()> refuses;
    };
    // Each function returns true when its reader refuses the FIFO, so accepting it and hanging
    // both differ from the expected "ok". The copy to a new file must also leave no target behind.
    const Case cases[] = {
        {"stream", [&] { return !tolvo::files::OutsideFile(fifo).openedOk(); }},
        {"bounded read", [&] {
             juce::MemoryBlock out;
             return !tolvo::bounded::readFile(fifo, 1024, out);
         }},
        {"zip archive", [&] { return tolvo::ZipArchive(fifo).getNumEntries() == 0; }},
        {"copy to a new file", [&] { return !tolvo::files::copyToNew(fifo, copy, 0600) && !copy.exists(); }},
        {"copy into a private folder", [&] {
             // The folder itself is checked first, so that failing to create it cannot pass for a
             // refusal of the FIFO.
             const tolvo::PrivateFolder temp("tolvo-rom", folder());
             return temp.ok() && !temp.copyIn(fifo, "set.zip");
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tolvo::test::inChild(c.refuses, std::chrono::seconds(10)), "ok") << c.what;
}

TEST(OutsideFile, ReadsSeeksAndCopiesARegularFile)
{
    tolvo::test::TempFolder folder;
    const auto source = folder.write("source.bin", juce::String("0123456789"));
    tolvo::files::OutsideFile in(source);
    ASSERT_TRUE(in.openedOk());
    EXPECT_EQ(in.getTotalLength(), 10);
    // From position 4 of 10 there are 6 bytes left, fewer than the 16 asked for; the short read
    // must count as the end of the file and not as a failure.
    ASSERT_TRUE(in.setPosition(4));
    char buffer[16] = {};
    EXPECT_EQ(in.read(buffer, (int) sizeof(buffer)), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_TRUE(in.isExhausted());
    EXPECT_FALSE(in.failed());

    const auto target = folder().getChildFile("target.bin");
    ASSERT_TRUE(tolvo::files::copyToNew(source, target, 0640));
    EXPECT_EQ(target.loadFileAsString(), "0123456789");
    struct stat st{};
    ASSERT_EQ(stat(target.getFullPathName().toRawUTF8(), &st), 0);
    // The owner's read and write bits must be set. The mask 0137 holds the bits that 0640 lacks;
    // group read is in neither mask, since the umask may remove it.
    EXPECT_EQ(st.st_mode & 0600, 0600u);
    EXPECT_EQ(st.st_mode & 0137, 0u); // never more than asked for
    // A target that exists is never replaced.
    EXPECT_FALSE(tolvo::files::copyToNew(folder.write("other.bin", juce::String("x")), target, 0600));
    EXPECT_EQ(target.loadFileAsString(), "0123456789");
    EXPECT_FALSE(tolvo::files::OutsideFile(folder()).openedOk()); // a folder
    EXPECT_FALSE(tolvo::files::OutsideFile(folder().getChildFile("missing")).openedOk());
}
}
