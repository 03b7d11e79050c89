#include "shell/editor/StateFiles.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
TEST (StateFiles, TheProposedFileIsAStateFileInAFolderThatExists)
{
    tolvo::test::TempHome home;
    const auto h = home.home();
    const auto sessions = h.getChildFile ("sessions");
    ASSERT_TRUE (sessions.createDirectory().wasOk());
    const auto fresh = [] (const juce::File& folder) { return folder.getChildFile ("mv-beatbox-1.tolvo"); };
    const struct
    {
        juce::String lastUsed;
        juce::File proposed;
    } cases[] = {
        { "", fresh (h) },
        { "sessions/one.tolvo", fresh (h) },              // not an absolute path
        { sessions.getFullPathName(), fresh (sessions) }, // a folder: a file inside it
        { sessions.getChildFile ("one.tolvo").getFullPathName(), sessions.getChildFile ("one.tolvo") },
        { "~/sessions/two.tolvo", sessions.getChildFile ("two.tolvo") },
        { sessions.getChildFile ("notes.txt").getFullPathName(), fresh (sessions) },
        { h.getChildFile ("gone/one.tolvo").getFullPathName(), fresh (h) }, // its folder was removed
        { h.getChildFile ("Documents").getFullPathName(), fresh (h) },      // the old default, absent
    };
    for (const auto& c : cases)
        EXPECT_EQ (tolvo::stateFiles::proposed (c.lastUsed).getFullPathName(), c.proposed.getFullPathName())
            << c.lastUsed;
}

TEST (StateFiles, OnlyARegularFileOrAFreeNameCanBeSavedTo)
{
    tolvo::test::TempFolder folder;
    const auto file = folder().getChildFile ("one.tolvo");
    ASSERT_TRUE (file.create().wasOk());
    const auto fifo = folder().getChildFile ("pipe.tolvo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (tolvo::stateFiles::canSaveTo (file));
    EXPECT_TRUE (tolvo::stateFiles::canSaveTo (folder().getChildFile ("new.tolvo")));
    EXPECT_FALSE (tolvo::stateFiles::canSaveTo (folder()));
    EXPECT_FALSE (tolvo::stateFiles::canSaveTo (fifo));
    EXPECT_FALSE (tolvo::stateFiles::canSaveTo (juce::File()));
}
} // namespace
