#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/TolvoProcessor.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Picker.h"
#include "shell/editor/RomsPopover.h"
#include "shell/editor/StatePopover.h"
#include "shell/editor/TolvoEditor.h"

#include "MessagePump.h"
#include "ShellTestSupport.h"
#include "Snapshots.h"

#include <gtest/gtest.h>

namespace
{
namespace ed = tolvo::editor;

// The window as a new user meets it (the TR-808 without its CPU ROM, the ROM prompt over it), the
// picker, and the ROMs and State popovers.
TEST (Snapshots, FramePickerAndPopovers)
{
    if (! tolvo::test::snapshotsWanted())
        GTEST_SKIP() << "set TOLVO_EDITOR_PNGS to a folder to write the pictures";
    tolvo::test::TempHome home;
    tolvo::settings()->setValue ("updateCheck", false);
    TolvoProcessor processor;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        tolvo::test::writeSnapshot (*editor, "frame-rom-prompt", ed::colours::ground);
        processor.editorBeingDeleted (editor.get());
    }
    {
        TolvoEditor::Picker picker (processor, [] {});
        picker.setSize (TolvoEditor::pickerWidth, TolvoEditor::pickerHeight);
        tolvo::test::writeSnapshot (picker, "picker", ed::colours::ground);
        processor.pendingMachineId = "tr909";
        TolvoEditor::Picker pending (processor, [] {});
        pending.setSize (TolvoEditor::pickerWidth, TolvoEditor::pickerHeight);
        pending.searchField.setText ("zz", false);
        pending.textEditorTextChanged (pending.searchField);
        tolvo::test::writeSnapshot (pending, "picker-pending-nomatch", ed::colours::ground);
        processor.pendingMachineId.clear();
    }
    {
        RomsPopover roms (processor, [] (const juce::String&) {});
        tolvo::test::writeSnapshot (roms, "roms-popover", ed::colours::panel);
        StatePopover state (processor);
        state.showConfirmation (true);
        tolvo::test::writeSnapshot (state, "state-popover", ed::colours::panel);
    }
}
} // namespace
