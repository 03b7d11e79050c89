/*
 * Draws the editor window, the picker and two popovers from one shared processor and compares five
 * pictures with stored ones. The temporary home and the settings come first, since the processor
 * and what it shows are built on them. The blocks then run in order, and what one changes on the
 * processor is put back before the next one draws.
 */
#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/TolvoProcessor.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Picker.h"
#include "shell/editor/RomsPopover.h"
#include "shell/editor/StatePopover.h"
#include "shell/editor/TolvoEditor.h"

#include "MessagePump.h"
#include "ProcessorDoor.h"
#include "ShellTestSupport.h"
#include "Snapshots.h"

#include <gtest/gtest.h>

namespace
{
namespace ed = tolvo::editor;
const juce::File kRomFolder ("/home/musician/.config/Tolvo/ROMs");

// The window as a new user meets it (the TR-808 without its CPU ROM, the ROM prompt over it), the
// picker, and the ROMs and State popovers. The picker shows a fixed ROM folder in place of the
// temporary home's.
TEST (Snapshots, FramePickerAndPopoversLookAsStored)
{
    tolvo::test::TempHome home;
    tolvo::settings()->setValue ("updateCheck", false);
    TolvoProcessor processor ([] (juce::AudioProcessor& p, tolvo::ShellControl& shell) { return new TolvoEditor (p, shell); });
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        tolvo::test::expectSnapshotAsStored (*editor, "frame-rom-prompt", ed::colours::ground);
        // The processor remembers its active editor, so it must be told before the unique_ptr
        // deletes the editor at the end of this block.
        processor.editorBeingDeleted (editor.get());
    }
    {
        Picker picker (processor, [] {});
        picker.setSize (TolvoEditor::pickerWidth, TolvoEditor::pickerHeight);
        picker.folder = kRomFolder;
        tolvo::test::expectSnapshotAsStored (picker, "picker", ed::colours::ground);
        // Written through the reference before the second picker is built, which then draws with
        // this id pending.
        TolvoProcessorDoor::pendingMachineId (processor) = "tr909";
        Picker pending (processor, [] {});
        pending.setSize (TolvoEditor::pickerWidth, TolvoEditor::pickerHeight);
        pending.folder = kRomFolder;
        pending.searchField.setText ("zz", false);
        // setText with false sends no change message, so the handler is called by hand.
        pending.textEditorTextChanged (pending.searchField);
        tolvo::test::expectSnapshotAsStored (pending, "picker-pending-nomatch", ed::colours::ground);
        TolvoProcessorDoor::pendingMachineId (processor).clear();
    }
    {
        RomsPopover roms (processor, [] (const juce::String&) {});
        // Drawing during the search would give a varying picture; a timeout ends the test here.
        ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return ! roms.searching; }, 5000));
        tolvo::test::expectSnapshotAsStored (roms, "roms-popover", ed::colours::panel);
        StatePopover state (processor);
        state.showConfirmation (true);
        tolvo::test::expectSnapshotAsStored (state, "state-popover", ed::colours::panel);
    }
}
} // namespace
