/*
 * Tests the picker by driving its fields and handlers directly on a real processor in a temporary
 * home. The fixture adds machines to the picker's entries, filters them into matches and selects a
 * row, and the tests then read the pills, the messages and the selection. Selection is an index
 * into the filtered matches, so a row number means something only for the current query. The last
 * tests cover the layout and the choice of a ROM folder, whose answer arrives through the message
 * loop.
 */
#include "shell/Machines.h"
#include "shell/RomLocation.h"
#include "shell/TolvoProcessor.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/Picker.h"
#include "shell/editor/TolvoEditor.h"

#include "FixtureMachine.h"
#include "MessagePump.h"
#include "ProcessorDoor.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Machines beside the TR-808 for the list: one ready, one that needs a ROM it lacks.
const tolvo::MachineInfo& extra (bool required)
{
    // Static, because entries keep a pointer to the machine and not a copy, so it has to outlive
    // the pickers.
    static const tolvo::MachineInfo ready = []
    {
        auto m = tolvo::test::fixtureMachine();
        m.id = "box1";
        m.name = "Acme Box One";
        m.description = "Drum box";
        return m;
    }();
    static const tolvo::MachineInfo blocked = []
    {
        auto m = tolvo::test::fixtureMachine();
        m.id = "box2";
        m.name = "Acme Box Two";
        m.description = "Bass box (19X2)";
        // This flag is what blocks the machine: both extras lack the same ROM, but here it is
        // required.
        m.roms.front().optional = false;
        return m;
    }();
    return required ? blocked : ready;
}

class PickerTest : public testing::Test
{
protected:
    PickerTest() { processor = std::make_unique<TolvoProcessor>(); }

    std::unique_ptr<Picker> make()
    {
        auto p = std::make_unique<Picker> (*processor, [this] { ++refreshed; });
        p->setSize (TolvoEditor::pickerWidth, TolvoEditor::pickerHeight);
        return p;
    }
    // The picker with the two extra machines after the TR-808.
    std::unique_ptr<Picker> makeWithExtras()
    {
        auto p = make();
        for (bool required : { false, true })
        {
            Picker::Entry e;
            e.info = &extra (required);
            // Lists its whole ROM set as missing, as if no file had been found.
            e.missing = e.info->roms;
            p->entries.push_back (e);
        }
        // The picker filtered its list before these entries were added, so without a second pass
        // matches would still hold the TR-808 alone.
        p->filter();
        p->select (0);
        return p;
    }
    // Types a query: the field's change message is asynchronous, so the picker is told at once.
    static void type (Picker& p, const juce::String& text)
    {
        p.searchField.setText (text, false);
        p.textEditorTextChanged (p.searchField);
    }
    static juce::String selectedId (const Picker& p)
    {
        // A selection of -1 means no row and gives an empty id, so it never reaches the index.
        return p.selected >= 0 ? p.matches[static_cast<size_t> (p.selected)]->info->id : juce::String();
    }

    // Declared before the processor, so it is built first and destroyed last, and the processor
    // lives entirely within the temporary home.
    tolvo::test::TempHome home;
    std::unique_ptr<TolvoProcessor> processor;
    int refreshed = 0;
};

TEST_F (PickerTest, TheTr808WithoutItsCpuRomIsReadyInVoiceMode)
{
    auto p = make();
    ASSERT_EQ (p->matches.size(), 1u);
    EXPECT_EQ (p->selected, 0);
    EXPECT_EQ (p->countText(), "1 machine");
    EXPECT_EQ (MachineList::statusOf (*p->matches[0]), "[~] voice mode");
    EXPECT_TRUE (p->loadPill.isVisible());
    EXPECT_TRUE (p->loadPill.isEnabled());
    EXPECT_EQ (p->loadPill.getButtonText(), "Load Roland TR-808");
    EXPECT_EQ (p->message, "");
}

TEST_F (PickerTest, AQueryThatMatchesNothingHidesLoadAndClearingItSelectsTheFirst)
{
    auto p = make();
    type (*p, "zzz");
    EXPECT_TRUE (p->list.rows.empty());
    EXPECT_EQ (p->list.getHeight(), 32);
    EXPECT_EQ (p->selected, -1);
    EXPECT_FALSE (p->loadPill.isVisible());
    type (*p, "");
    EXPECT_EQ (p->selected, 0);
    EXPECT_TRUE (p->loadPill.isVisible());
}

TEST_F (PickerTest, TheQueryMatchesNameDescriptionOrIdIgnoringCaseAndBlanks)
{
    auto p = make();
    // "TR808" has no hyphen, unlike the name, so it tests the id; the padded query tests that
    // outer blanks are dropped.
    for (const char* q : { "tr-8", "  RHYTHM  ", "TR808", "(1980)" })
    {
        type (*p, q);
        EXPECT_EQ (p->matches.size(), 1u) << q;
    }
}

TEST_F (PickerTest, FilteringKeepsTheSelectedMachineWhileItMatches)
{
    auto p = makeWithExtras();
    // The rows are tr808, box1, box2. "acme" leaves the two boxes, which moves box2 from row 2 to
    // row 1; "drum" fits tr808 and box1 but not the bass box, so the selection falls back to row
    // 0.
    p->select (2);
    ASSERT_EQ (selectedId (*p), "box2");
    type (*p, "acme");
    EXPECT_EQ (p->selected, 1); // another row, the same machine
    EXPECT_EQ (selectedId (*p), "box2");
    type (*p, "drum");
    EXPECT_EQ (selectedId (*p), "tr808"); // box2 dropped out: the first row
    EXPECT_EQ (p->selected, 0);
}

TEST_F (PickerTest, ArrowsMoveWithinTheListAndBlockedMachinesNeverLoad)
{
    auto p = makeWithExtras();
    p->searchField.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (p->selected, 0);
    // Four steps down in a list of three: the selection stops at row 2 and doesn't wrap round.
    for (int i = 0; i < 4; ++i)
        p->searchField.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (p->selected, 2);
    EXPECT_FALSE (p->loadPill.isEnabled());
    EXPECT_EQ (p->loadPill.getButtonText(), "Needs its Fixture ROM");
    // Only box2 is counted, since the ROMs that the other two lack are optional.
    EXPECT_EQ (p->countText(), juce::String::fromUTF8 ("3 machines \xc2\xb7 1 needs a ROM"));

    const auto* before = processor->machine();
    // Tries both ways to load, the call behind the pill and the Return key; neither may replace
    // the machine.
    p->loadSelection();
    p->textEditorReturnKeyPressed (p->searchField);
    EXPECT_EQ (processor->machine(), before);

    // Shift+up goes to the text editor.
    p->searchField.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (p->selected, 2);
}

TEST_F (PickerTest, TheYearComesFromTheDescription)
{
    // A year needs four digits inside a complete pair of brackets. Blanks around the description
    // do no harm, but a letter among the digits or a missing bracket gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        { "Rhythm Composer drum machine (1980)", "1980" },
        { "  Drum box (1999)  ", "1999" },
        { "Bass box (19X2)", "" },
        { "Drum box 1980", "" },
        { "(1980", "" },
        { "1980)", "" },
        { "(1980)", "1980" },
    };
    for (const auto& [description, year] : cases)
        EXPECT_EQ (MachineList::yearOf (description), year) << description;
}

TEST_F (PickerTest, APendingMachineIsExplainedAndPreselected)
{
    // Set before the picker is made, so that its message and first selection take it into account.
    // No entry has this id, so the first row is selected.
    TolvoProcessorDoor::pendingMachineId (*processor) = "tr909";
    auto unknown = makeWithExtras();
    EXPECT_EQ (unknown->message, "This session uses a machine this build doesn't have (\"tr909\"). Its settings are "
                                 "kept until you pick another.");
    EXPECT_EQ (unknown->selected, 0);
    EXPECT_GT (unknown->layout().messageArea.getHeight(), 0);

    TolvoProcessorDoor::pendingMachineId (*processor) = "tr808";
    auto known = make();
    EXPECT_EQ (known->message, "This session uses the Roland TR-808, but its ROMs aren't in your ROM folder. Its "
                               "settings are kept: add them and Rescan.");
    EXPECT_EQ (selectedId (*known), "tr808");
}

TEST_F (PickerTest, LayoutKeepsItsAreasInsideThePicker)
{
    auto p = make();
    const auto l = p->layout();
    // The areas meet without a gap in the 860 x 520 picker: the detail area ends at 64 + 376 =
    // 440, where the footer starts, and the footer ends at 440 + 80 = 520.
    EXPECT_EQ (l.footerArea, juce::Rectangle<int> (0, 440, 860, 80));
    EXPECT_EQ (l.detailArea, juce::Rectangle<int> (530, 64, 330, 376));
    EXPECT_TRUE (l.messageArea.isEmpty());
    EXPECT_EQ (l.columnsArea.getY(), 72);
    EXPECT_EQ (l.pillsArea.getRight(), 840);
    EXPECT_EQ (p->rescanPill.getRight(), 840);
    EXPECT_EQ (p->changePill.getRight(), p->rescanPill.getX() - 8);
    // A footer of 80 in a height of 50 would leave -30 for the rest if the sizes were simply
    // subtracted.
    p->setSize (100, 50); // too small for anything: nothing goes negative
    const auto s = p->layout();
    for (const auto& r : { s.titleArea, s.searchArea, s.countArea, s.listArea, s.detailArea, s.footerArea,
                           s.folderPathArea, s.disclaimerArea })
    {
        EXPECT_GE (r.getWidth(), 0);
        EXPECT_GE (r.getHeight(), 0);
    }
}

TEST_F (PickerTest, ChoosingAFolderSetsItForEveryMachineAndRefreshes)
{
    const auto chosen = home.home().getChildFile ("my roms");
    chosen.createDirectory();
    FileChoice::answerForTests ([&] (const FileChoice& c)
    {
        EXPECT_EQ (c.title, "Choose your ROM folder");
        return chosen;
    });
    auto p = make();
    p->chooseFolder();
    tolvo::test::pumpUntil ([&] { return refreshed > 0; }, 3000);
    FileChoice::answerForTests ({});
    // Exactly one refresh: a second would mean that the choice had been reported twice.
    EXPECT_EQ (refreshed, 1);
    EXPECT_EQ (tolvo::romfolder::location ("tr808"), chosen);
    EXPECT_EQ (tolvo::romfolder::lastChosen(), chosen);
}
} // namespace
