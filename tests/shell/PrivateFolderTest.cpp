/*
 * Checks an object that makes a uniquely named folder under a given parent and deletes it with its
 * contents when destroyed. ok() tells whether creation worked, and copyIn brings a file in under a
 * plain name, returning false where it would have to replace something. The tests use real
 * directories and POSIX calls.
 */
#include "shell/files/PrivateFolder.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
TEST(PrivateFolder, EachIsNewOnlyItsUserMayEnterAndItGoesWithItsContents)
{
    tolvo::test::TempFolder parent;
    // Outlives both folders, so the path can be checked after their destructors ran.
    juce::File first;
    {
        const tolvo::PrivateFolder a("tolvo-rom", parent()), b("tolvo-rom", parent());
        ASSERT_TRUE(a.ok());
        ASSERT_TRUE(b.ok());
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(a.get().getParentDirectory(), parent());
        EXPECT_TRUE(a.get().getFileName().startsWith("tolvo-rom-"));
        struct stat st{};
        ASSERT_EQ(stat(a.get().getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        const auto source = parent.write("source.bin", juce::String("bytes"));
        EXPECT_TRUE(a.copyIn(source, "source.bin"));
        EXPECT_EQ(a.get().getChildFile("source.bin").loadFileAsString(), "bytes");
        first = a.get();
    }
    EXPECT_FALSE(first.exists());
    EXPECT_EQ(parent().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1); // source.bin only
}

TEST(PrivateFolder, CopyInNeitherOverwritesNorFollowsALink)
{
    tolvo::test::TempFolder parent;
    const tolvo::PrivateFolder folder("tolvo-rom", parent());
    ASSERT_TRUE(folder.ok());
    const auto source = parent.write("source.bin", juce::String("new"));
    const auto victim = parent.write("victim.txt", juce::String("keep me"));
    ASSERT_EQ(symlink(victim.getFullPathName().toRawUTF8(),
                      folder.get().getChildFile("link.bin").getFullPathName().toRawUTF8()),
              0);
    // A copy written through the link would land in victim.txt, outside the folder.
    EXPECT_FALSE(folder.copyIn(source, "link.bin"));
    EXPECT_EQ(victim.loadFileAsString(), "keep me");

    EXPECT_TRUE(folder.copyIn(source, "once.bin"));
    // The second source has other contents, so the text read back proves that the first copy
    // stayed.
    EXPECT_FALSE(folder.copyIn(victim, "once.bin"));
    EXPECT_EQ(folder.get().getChildFile("once.bin").loadFileAsString(), "new");

    // These name the folder itself, its parent and a path below it.
    for (const char* bad : {"", "..", "a/b"})
        EXPECT_FALSE(folder.copyIn(source, bad)) << bad;
}

TEST(PrivateFolder, AParentThatCannotHoldItGivesNone)
{
    tolvo::test::TempFolder parent;
    const tolvo::PrivateFolder folder("tolvo-rom", parent().getChildFile("missing"));
    EXPECT_FALSE(folder.ok());
    EXPECT_FALSE(folder.copyIn(parent.write("x", juce::String("x")), "x"));
}
} // namespace
