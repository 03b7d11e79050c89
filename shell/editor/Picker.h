#pragma once

#include "shell/editor/FileChoice.h"
#include "shell/editor/MachineList.h"
#include "shell/editor/Pill.h"
#include "shell/editor/SearchField.h"
#include "shell/editor/TolvoLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tolvo
{
class ShellControl;
}

// What the window shows while no machine is installed: the machines of this build with a search
// field, the selected one's ROMs and artwork, and the ROM folder with Show, Change… and Rescan.
class Picker : public juce::Component, public juce::TextEditor::Listener
{
public:
    using Entry = MachineList::Entry;

    Picker (tolvo::ShellControl& shell, std::function<void()> refresh);
    ~Picker() override;

    struct Layout
    {
        juce::Rectangle<int> titleArea, searchArea, countArea, messageArea, columnsArea, listArea, detailArea,
            footerArea, folderLabelArea, folderPathArea, pillsArea, disclaimerArea;
    };
    Layout layout() const;

    // Keeps the entries that match the search text.
    void filter();
    // Selects a row of the filtered list (clamped; -1 when it is empty) and updates the Load pill.
    void select (int index);
    // "1 machine", "2 machines", with " · 1 needs a ROM" or " · n need ROMs" for blocked ones.
    juce::String countText() const;
    void paintDetail (juce::Graphics&, juce::Rectangle<int> area) const;
    void chooseFolder();
    // Installs the selected machine when it is ready.
    void loadSelection();

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    tolvo::ShellControl& shell;
    std::function<void()> refresh;
    juce::SharedResourcePointer<TolvoLook> look;
    juce::String message;
    std::vector<Entry> entries;
    std::vector<Entry*> matches;
    int selected = -1;
    juce::File folder;
    SearchField searchField;
    juce::Viewport viewport;
    MachineList list;
    Pill loadPill { "Load", Pill::Kind::primary, tolvo::editor::colours::accent, 14.0f };
    Pill showPill { "Show" };
    Pill changePill { juce::String::fromUTF8 ("Change\xe2\x80\xa6") };
    Pill rescanPill { "Rescan" };
    std::unique_ptr<FileChoice> chooser;
};
