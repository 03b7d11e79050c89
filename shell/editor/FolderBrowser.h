#pragma once

#include "shell/editor/FileChoiceMode.h"
#include "shell/editor/Pill.h"
#include "shell/editor/TolvoLook.h"
#include "shell/files/FolderWalk.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The shell's own file and folder chooser, used where the desktop has none: a card over the window
// (never larger than it) listing one folder through tolvo::FolderWalk, so names that are not valid
// UTF-8 are never listed or made into text. It has the folder's path (type a folder and press
// Return to go there), Up and Home, the list of folders (and files, except when choosing a
// folder), a name field when saving, and Cancel and OK. Return opens the selected folder or takes
// the selected file, Escape cancels, the arrows move the selection, Backspace in the list goes up.
// Saving over an existing file asks first. Hidden names (starting with a dot) are not listed.
class FolderBrowser : public juce::Component, private juce::ListBoxModel, private juce::ComponentListener
{
public:
    // done gets the chosen file, or an empty File on Cancel; it is called once, from a click or key.
    // extension (e.g. ".tolvo"), when given, is added to a name typed without it when saving.
    FolderBrowser (const juce::String& title, const juce::File& start, FileChoiceMode mode,
                   std::function<void (const juce::File&)> done, const juce::String& extension = {});
    ~FolderBrowser() override;

    // Covers over's window (the content of a framework window, else the whole top-level component)
    // and takes the keyboard; the card stays within it as the window changes size.
    void showOver (juce::Component& over);

    const juce::File& folder() const { return current; }
    const std::vector<tolvo::FolderWalk::Entry>& entries() const { return shown; }
    juce::String status() const { return statusText; }

    // What a user does, for tests as for the controls.
    void open (const juce::File& folder);
    void select (int row);
    void setName (const juce::String& name);
    void goUp();
    void accept(); // OK
    void cancel();
    void activate (int row); // Return or a double click on a row

    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;
    void deleteKeyPressed (int row) override;
    void selectedRowsChanged (int row) override;
    void componentMovedOrResized (juce::Component&, bool moved, bool resized) override;

    void finish (const juce::File& result);
    void setStatus (const juce::String& text, bool warning);
    void placeOver();
    juce::Rectangle<int> card() const;
    bool listsFiles() const { return mode != FileChoiceMode::openFolder; }

    const juce::String title;
    const FileChoiceMode mode;
    std::function<void (const juce::File&)> done;
    const juce::String extension;

    juce::File current;
    std::vector<tolvo::FolderWalk::Entry> shown;
    juce::String statusText;
    bool statusIsWarning = false;
    juce::File replacing; // the existing file a second Save replaces

    juce::SharedResourcePointer<TolvoLook> look;
    juce::Component::SafePointer<juce::Component> host;
    juce::Component::SafePointer<juce::Component> focusedBefore; // gets the keyboard back
    Pill upPill { "Up" }, homePill { "Home" };
    juce::TextEditor pathField, nameField;
    juce::ListBox list;
    Pill cancelPill { "Cancel" };
    Pill okPill;
};
