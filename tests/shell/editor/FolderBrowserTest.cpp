#include "shell/editor/EditorStyle.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/FolderBrowser.h"

#include "MessagePump.h"
#include "ShellTestSupport.h"
#include "Snapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace
{
namespace fs = std::filesystem;
using Mode = FileChoice::Mode;

void touch (const fs::path& path)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path) << "x";
}

// A folder with two sub-folders, two files, a hidden file, and a file and a folder whose names
// are not UTF-8 (an overlong NUL, a byte FF).
class FolderBrowserTest : public testing::Test
{
protected:
    FolderBrowserTest()
    {
        touch (root() / "alpha" / "inner.tolvo");
        touch (root() / "beta" / "deeper" / "x.bin");
        touch (root() / "one.tolvo");
        touch (root() / "two.bin");
        touch (root() / ".hidden");
        touch (root() / "bad\xc0\x80name.bin");
        touch (root() / "\xff-folder" / "inside.bin");
    }
    ~FolderBrowserTest() override { fs::remove_all (root()); }

    fs::path root() const { return fs::path (home.home().getFullPathName().toStdString()) / "files"; }
    juce::File folder (const juce::String& relative = {}) const
    {
        const auto r = juce::File (juce::String (root().string()));
        return relative.isEmpty() ? r : r.getChildFile (relative);
    }

    std::unique_ptr<FolderBrowser> make (Mode mode, const juce::File& start)
    {
        return std::make_unique<FolderBrowser> ("Load a saved state", start, mode,
                                                [this] (const juce::File& f) { answers.push_back (f); });
    }

    static juce::StringArray names (const FolderBrowser& b)
    {
        juce::StringArray out;
        for (const auto& e : b.entries())
            out.add (e.file.getFileName() + (e.folder ? "/" : ""));
        return out;
    }

    static int rowOf (const FolderBrowser& b, const juce::String& name)
    {
        for (size_t i = 0; i < b.entries().size(); ++i)
            if (b.entries()[i].file.getFileName() == name)
                return (int) i;
        return -1;
    }

    static juce::ListBox* listOf (FolderBrowser& b)
    {
        for (auto* c : b.getChildren())
            if (auto* list = dynamic_cast<juce::ListBox*> (c))
                return list;
        return nullptr;
    }

    tolvo::test::TempHome home;
    std::vector<juce::File> answers;
};

// Names that are not UTF-8 never reach the list (nor any text); folders come first.
TEST_F (FolderBrowserTest, ListsWithoutNamesThatAreNotUtf8)
{
    const auto result = tolvo::test::inChild ([&]
    {
        auto files = make (Mode::openFile, folder());
        auto folders = make (Mode::openFolder, folder());
        return names (*files) == juce::StringArray { "alpha/", "beta/", "one.tolvo", "two.bin" }
               && names (*folders) == juce::StringArray { "alpha/", "beta/" };
    });
    EXPECT_EQ (result, "ok");
}

TEST_F (FolderBrowserTest, NavigatesIntoFoldersAndUp)
{
    auto b = make (Mode::openFile, folder());
    b->activate (rowOf (*b, "beta"));
    EXPECT_EQ (b->folder(), folder ("beta"));
    EXPECT_EQ (names (*b), juce::StringArray { "deeper/" });
    b->goUp();
    EXPECT_EQ (b->folder(), folder());
    EXPECT_EQ (listOf (*b)->getSelectedRow(), rowOf (*b, "beta")); // back where it came from

    // The keyboard: arrows move, Return opens the folder, Backspace goes up, Escape cancels.
    auto* list = listOf (*b);
    list->selectRow (0);
    list->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (list->getSelectedRow(), 1);
    list->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (b->folder(), folder ("beta"));
    list->selectRow (0);
    list->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (b->folder(), folder());
    EXPECT_TRUE (answers.empty());
    EXPECT_TRUE (b->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0], juce::File());
}

TEST_F (FolderBrowserTest, ChoosesAFileOrAFolder)
{
    auto files = make (Mode::openFile, folder ("one.tolvo"));
    EXPECT_EQ (listOf (*files)->getSelectedRow(), rowOf (*files, "one.tolvo")); // the start file is selected
    files->select (rowOf (*files, "alpha"));
    files->accept(); // OK on a folder opens it
    EXPECT_EQ (files->folder(), folder ("alpha"));
    files->accept(); // nothing selected: no answer
    EXPECT_TRUE (answers.empty());
    EXPECT_TRUE (files->status().isNotEmpty());
    files->select (0);
    files->accept();
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0], folder ("alpha/inner.tolvo"));
    files->cancel(); // one answer only
    EXPECT_EQ (answers.size(), 1u);

    auto folders = make (Mode::openFolder, folder());
    folders->accept(); // nothing selected: the folder shown
    folders = make (Mode::openFolder, folder());
    folders->select (rowOf (*folders, "beta"));
    folders->accept();
    ASSERT_EQ (answers.size(), 3u);
    EXPECT_EQ (answers[1], folder());
    EXPECT_EQ (answers[2], folder ("beta"));
}

// Saving takes a typed name in the folder shown, and asks before replacing a file.
TEST_F (FolderBrowserTest, SavesUnderATypedNameAndAsksBeforeReplacing)
{
    auto b = make (Mode::save, folder ("mv-beatbox-1.tolvo"));
    b->activate (rowOf (*b, "alpha"));
    b->setName ("  ");
    b->accept();
    EXPECT_TRUE (answers.empty());
    b->setName ("a/b");
    b->accept();
    EXPECT_TRUE (answers.empty());
    b->setName ("kit.tolvo");
    b->accept();
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0], folder ("alpha/kit.tolvo"));

    b = make (Mode::save, folder ("mv-beatbox-1.tolvo"));
    b->select (rowOf (*b, "one.tolvo")); // a click on a file takes its name
    b->accept();
    EXPECT_EQ (answers.size(), 1u); // not yet: it exists
    EXPECT_TRUE (b->status().contains ("already exists"));
    b->accept();
    ASSERT_EQ (answers.size(), 2u);
    EXPECT_EQ (answers[1], folder ("one.tolvo"));

    b = make (Mode::save, folder ("mv-beatbox-1.tolvo"));
    b->setName ("two.bin");
    b->accept();
    b->setName ("three.bin"); // a new name asks nothing
    b->accept();
    ASSERT_EQ (answers.size(), 3u);
    EXPECT_EQ (answers[2], folder ("three.bin"));
}

// A name is taken as typed: one starting with "~" names a file in the folder shown (and asks
// before replacing it), never a home folder; with an extension given, a name without it gets it.
TEST_F (FolderBrowserTest, ANameIsTakenAsTypedAndGetsTheExtension)
{
    touch (root() / "~one.tolvo");
    auto b = make (Mode::save, folder ("mv-beatbox-1.tolvo"));
    b->setName ("~one.tolvo");
    b->accept();
    EXPECT_TRUE (answers.empty());
    EXPECT_TRUE (b->status().contains ("already exists")) << b->status();
    b->accept();
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0].getFullPathName(), folder().getFullPathName() + "/~one.tolvo");
    b = make (Mode::save, folder ("mv-beatbox-1.tolvo"));
    b->setName ("~root");
    b->accept();
    ASSERT_EQ (answers.size(), 2u);
    EXPECT_EQ (answers[1].getFullPathName(), folder().getFullPathName() + "/~root");

    b = std::make_unique<FolderBrowser> ("Save", folder ("mv-beatbox-1.tolvo"), Mode::save,
                                         [this] (const juce::File& f) { answers.push_back (f); }, ".tolvo");
    b->setName ("one"); // one.tolvo exists: asks first
    b->accept();
    EXPECT_EQ (answers.size(), 2u);
    EXPECT_TRUE (b->status().contains ("\"one.tolvo\" already exists")) << b->status();
    b->setName ("my beat");
    b->accept();
    ASSERT_EQ (answers.size(), 3u);
    EXPECT_EQ (answers[2], folder ("my beat.tolvo"));
    b = std::make_unique<FolderBrowser> ("Save", folder ("mv-beatbox-1.tolvo"), Mode::save,
                                         [this] (const juce::File& f) { answers.push_back (f); }, ".tolvo");
    b->setName ("alpha"); // a folder's name opens it
    b->accept();
    EXPECT_EQ (b->folder(), folder ("alpha"));
    EXPECT_EQ (answers.size(), 3u);
}

// Through FileChoice: the chooser covers the window of the component given, answers later on the
// message thread, and goes when the FileChoice does, without an answer.
TEST_F (FolderBrowserTest, FileChoiceOpensItOverTheWindow)
{
    FileChoice::useOwnChooserForTests (true);
    juce::Component window;
    window.setSize (1366, 768);
    juce::Component inner;
    window.addAndMakeVisible (inner);

    const auto browserIn = [&]() -> FolderBrowser*
    {
        for (auto* c : window.getChildren())
            if (auto* b = dynamic_cast<FolderBrowser*> (c))
                return b;
        return nullptr;
    };

    std::optional<juce::File> got;
    auto choice = std::make_unique<FileChoice> ("Load a saved state", folder(), Mode::openFile, &inner);
    choice->launch ([&] (const juce::File& f) { got = f; });
    auto* b = browserIn();
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getBounds(), window.getLocalBounds());
    b->activate (rowOf (*b, "two.bin"));
    EXPECT_FALSE (got.has_value()); // not while the click is handled
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return got.has_value(); }));
    EXPECT_EQ (*got, folder ("two.bin"));

    got.reset();
    choice = std::make_unique<FileChoice> ("Load a saved state", folder(), Mode::openFile, &inner);
    choice->launch ([&] (const juce::File& f) { got = f; });
    ASSERT_NE (browserIn(), nullptr);
    choice.reset();
    EXPECT_EQ (browserIn(), nullptr);
    tolvo::test::pumpFor (50);
    EXPECT_FALSE (got.has_value());
    FileChoice::useOwnChooserForTests (false);
}

// The chooser over a 1366 x 768 window, drawn at scale 1 and 0.5, and over a small window; its path
// field shows a fixed path in place of the temporary home's.
TEST_F (FolderBrowserTest, LooksAsStoredAtTwoSizes)
{
    for (int i = 0; i < 30; ++i)
        touch (root() / ("state " + std::to_string (i) + ".tolvo"));
    for (auto [w, h, mode] : { std::tuple { 1366, 768, Mode::save }, std::tuple { 683, 384, Mode::openFile } })
    {
        juce::Component window;
        window.setSize (w, h);
        auto b = make (mode, folder ("one.tolvo"));
        b->showOver (window);
        if (mode == Mode::save)
        {
            b->setName ("one.tolvo");
            b->accept();
        }
        for (auto* c : b->getChildren())
            if (auto* field = dynamic_cast<juce::TextEditor*> (c); field != nullptr && field->getText() == folder().getFullPathName())
                field->setText ("/home/musician/files", false);
        const auto name = "folder-browser-" + juce::String (w) + "x" + juce::String (h);
        tolvo::test::expectSnapshotAsStored (window, name + "-scale1", tolvo::editor::colours::ground, 1.0f);
        tolvo::test::expectSnapshotAsStored (window, name + "-scale0.5", tolvo::editor::colours::ground, 0.5f);
    }
}
} // namespace
