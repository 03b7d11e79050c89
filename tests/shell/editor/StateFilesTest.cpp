/*
 * Checks which file a save dialog is offered and which files may be saved to. The proposal follows
 * the last used path when its folder still exists, and otherwise falls back to a fresh name in the
 * documents folder or the home folder. TempHome supplies the home and config folders, so the tests
 * build up the folders step by step and ask again after each change.
 */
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
    // The home has no Documents folder in this test, so the fallback cases land in the home folder
    // itself.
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
        // A file saved without the extension is proposed again with it.
        { sessions.getChildFile ("my beat").getFullPathName(), sessions.getChildFile ("my beat.tolvo") },
        { sessions.getChildFile ("notes.txt").getFullPathName(), sessions.getChildFile ("notes.txt.tolvo") },
        { h.getChildFile ("gone/one.tolvo").getFullPathName(), fresh (h) }, // its folder was removed
    };
    for (const auto& c : cases)
        EXPECT_EQ (tolvo::stateFiles::proposed (c.lastUsed).getFullPathName(), c.proposed.getFullPathName())
            << c.lastUsed;
}

TEST (StateFiles, AFreshProposalIsInTheDocumentsFolderWhenThereIsOne)
{
    tolvo::test::TempHome home;
    const auto h = home.home();
    const auto fresh = [] (const juce::File& folder) { return folder.getChildFile ("mv-beatbox-1.tolvo").getFullPathName(); };
    EXPECT_EQ (tolvo::stateFiles::proposed ({}).getFullPathName(), fresh (h));
    // The same call now gives another answer, so the proposal must look at the folders each time
    // and not keep an earlier result.
    ASSERT_TRUE (h.getChildFile ("Documents").createDirectory().wasOk());
    EXPECT_EQ (tolvo::stateFiles::proposed ({}).getFullPathName(), fresh (h.getChildFile ("Documents")));

    // The XDG documents folder, when it exists.
    const auto dirs = home.config().getChildFile ("user-dirs.dirs");
    ASSERT_TRUE (dirs.getParentDirectory().createDirectory().wasOk());
    dirs.replaceWithText ("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                          "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The config names Dokumente, which doesn't exist yet, so Documents still wins. Once the
    // folder is made, $HOME is resolved and Dokumente comes first.
    EXPECT_EQ (tolvo::stateFiles::proposed ({}).getFullPathName(), fresh (h.getChildFile ("Documents")));
    ASSERT_TRUE (h.getChildFile ("Dokumente").createDirectory().wasOk());
    EXPECT_EQ (tolvo::stateFiles::proposed ({}).getFullPathName(), fresh (h.getChildFile ("Dokumente")));
    tolvo::test::TempFolder elsewhere;
    // An absolute path without $HOME is accepted too, even outside the home folder.
    dirs.replaceWithText ("XDG_DOCUMENTS_DIR=\"" + elsewhere().getFullPathName() + "\"\n");
    EXPECT_EQ (tolvo::stateFiles::proposed ({}).getFullPathName(), fresh (elsewhere()));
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
    // The FIFO exists but isn't a regular file, so existence alone can't be the test.
    EXPECT_FALSE (tolvo::stateFiles::canSaveTo (fifo));
    EXPECT_FALSE (tolvo::stateFiles::canSaveTo (juce::File()));
}
} // namespace
