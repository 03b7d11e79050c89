/*
 * Shows a modal file chooser inside an existing window and hands back one answer. open() does the
 * reading of folders: it refills shown, whose indexes are the list's row numbers, and sets
 * current. Rows, keys and pills lead to open() or, through activate() and accept(), to finish(),
 * which passes the result to done and empties it, so no second answer can follow. In save mode
 * replacing holds the file whose overwriting has been asked about, and a call to setStatus()
 * withdraws that question. After construction, showOver() has to be called to place and show the
 * browser.
 */
#include "shell/editor/FolderBrowser.h"

#include "shell/editor/EditorStyle.h"

#include <algorithm>

namespace ed = tolvo::editor;

namespace
{
constexpr int kMargin = 16; // between the card and the window's edge
constexpr int kPad = 16;    // inside the card
constexpr int kMaxWidth = 720;
constexpr int kMaxHeight = 540;
constexpr int kRow = 30; // pills and fields
constexpr int kMaxListed = 20000;

juce::String okText (FileChoiceMode mode)
{
    switch (mode)
    {
        case FileChoiceMode::openFolder: return "Choose";
        case FileChoiceMode::save: return "Save";
        case FileChoiceMode::openFile:
        case FileChoiceMode::openFileOrFolder: break;
    }
    return "Open";
}

void styleField (juce::TextEditor& field, TolvoLook& look)
{
    field.setLookAndFeel (&look);
    field.setFont (ed::mono (13.0f, false));
    field.setIndents (12, 7);
    field.setMultiLine (false);
    field.setSelectAllWhenFocused (false);
}
} // namespace

FolderBrowser::FolderBrowser (const juce::String& t, const juce::File& start, FileChoiceMode m,
                              std::function<void (const juce::File&)> d, const juce::String& ext)
    : title (t), mode (m), done (std::move (d)), extension (ext), okPill (okText (m), Pill::Kind::primary)
{
    setWantsKeyboardFocus (true);
    for (auto* pill : { &upPill, &homePill, &cancelPill, &okPill })
    {
        pill->setWantsKeyboardFocus (false); // the keyboard stays with the list or a field
        addAndMakeVisible (*pill);
    }
    upPill.onClick = [this] { goUp(); };
    homePill.onClick = [this] { open (juce::File::getSpecialLocation (juce::File::userHomeDirectory)); };
    cancelPill.onClick = [this] { cancel(); };
    okPill.onClick = [this] { accept(); };

    styleField (pathField, *look);
    addAndMakeVisible (pathField);
    pathField.onReturnKey = [this]
    {
        const auto typed = pathField.getText().trim();
        // Relative input is taken from the current folder. On Linux and macOS JUCE counts a
        // leading "~" as absolute, so "~/roms" works from anywhere.
        const auto target = juce::File::isAbsolutePath (typed) ? juce::File (typed) : current.getChildFile (typed);
        // Empty text would resolve to current itself, so it is refused here.
        if (typed.isNotEmpty() && target.isDirectory())
            open (target);
        else
            setStatus ("There is no folder " + typed.quoted() + ".", true);
    };
    pathField.onEscapeKey = [this] { cancel(); };

    if (mode == FileChoiceMode::save)
    {
        styleField (nameField, *look);
        addAndMakeVisible (nameField);
        nameField.onReturnKey = [this] { accept(); };
        nameField.onEscapeKey = [this] { cancel(); };
        nameField.onTextChange = [this]
        {
            // An edited name is no longer the one asked about, so a pending question goes; other
            // messages stay.
            if (replacing != juce::File())
                setStatus ({}, false);
        };
    }

    list.setModel (this);
    list.setRowHeight (26);
    list.setColour (juce::ListBox::backgroundColourId, ed::colours::ground);
    list.setColour (juce::ListBox::outlineColourId, ed::colours::rule);
    list.setOutlineThickness (1);
    list.setLookAndFeel (&look.get());
    addAndMakeVisible (list);

    // A start that is no folder opens its parent and is selected there if listed. When the parent
    // is missing too, the home folder opens instead, yet save mode still takes the name from
    // start.
    const bool startIsFolder = start.isDirectory();
    auto folder = startIsFolder ? start : start.getParentDirectory();
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    open (folder);
    if (! startIsFolder && start != juce::File())
    {
        if (mode == FileChoiceMode::save)
            nameField.setText (start.getFileName(), false);
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i].file == start)
                select ((int) i);
    }
}

FolderBrowser::~FolderBrowser()
{
    // Destroying the browser while it is open sends no answer. The host may be gone already, hence
    // the check; if it lives, it must not call back into this object.
    if (host != nullptr)
        host->removeComponentListener (this);
    if (isCurrentlyModal (false))
        exitModalState (0);
    // The children must not point at look any more when this object gives up its shared reference
    // to it.
    for (auto* c : { static_cast<juce::Component*> (&pathField), static_cast<juce::Component*> (&nameField),
                     static_cast<juce::Component*> (&list) })
        c->setLookAndFeel (nullptr);
    list.setModel (nullptr);
}

void FolderBrowser::showOver (juce::Component& over)
{
    // Read before the browser takes the focus, so that finish() can give it back.
    focusedBefore = juce::Component::getCurrentlyFocusedComponent();
    host = over.getTopLevelComponent();
    host->addAndMakeVisible (this);
    host->addComponentListener (this);
    // Gives the browser its bounds and, through resized(), the list its height, on which the
    // scrolling below depends.
    placeOver();
    // The list had no height when the start file was selected.
    list.getViewport()->setViewPosition (0, 0);
    list.scrollToEnsureRowIsOnscreen (std::max (0, list.getSelectedRow()));
    toFront (false);
    // Modal, so that a call-out box under it stays open while it is used.
    enterModalState (false);
    if (mode == FileChoiceMode::save)
    {
        nameField.grabKeyboardFocus();
        nameField.setHighlightedRegion ({ 0, nameField.getText().length() });
    }
    else
    {
        list.grabKeyboardFocus();
    }
}

void FolderBrowser::placeOver()
{
    if (host == nullptr)
        return;
    auto* window = dynamic_cast<juce::ResizableWindow*> (host.getComponent());
    auto* content = window != nullptr ? window->getContentComponent() : nullptr;
    // In a ResizableWindow only the content is covered, so a title bar drawn by JUCE stays in
    // view; another host is covered whole.
    setBounds (content != nullptr ? content->getBoundsInParent() : host->getLocalBounds());
}

void FolderBrowser::componentMovedOrResized (juce::Component&, bool, bool)
{
    placeOver();
}

void FolderBrowser::open (const juce::File& folder)
{
    if (! folder.isDirectory())
    {
        setStatus ("Couldn't open " + folder.getFullPathName() + ".", true);
        return;
    }
    std::vector<tolvo::FolderWalk::Entry> all;
    tolvo::FolderWalk walk;
    walk.maxEntries = kMaxListed;
    const bool whole = walk.list (folder, all);

    // folder may refer to an entry of shown, as when accept() passes selected->file. It is copied
    // before shown is cleared, and from here on only current may be used.
    current = folder;
    shown.clear();
    for (auto& e : all)
        if (! e.file.getFileName().startsWithChar ('.') && (e.folder || listsFiles()))
            shown.push_back (std::move (e));
    // Folders come first, then names in natural order, so "disk2" precedes "disk10".
    std::sort (shown.begin(), shown.end(),
               [] (const auto& a, const auto& b)
               {
                   if (a.folder != b.folder)
                       return a.folder;
                   return a.file.getFileName().compareNatural (b.file.getFileName()) < 0;
               });

    pathField.setText (current.getFullPathName(), false);
    // shown has to be complete before the list hears of it. Deselecting reports row -1 to
    // selectedRowsChanged(), which ignores it, so a name typed for saving survives a change of
    // folder.
    list.updateContent();
    list.deselectAllRows();
    list.scrollToEnsureRowIsOnscreen (0);
    upPill.setEnabled (current.getParentDirectory() != current);
    setStatus (! whole         ? "This folder is too large to list whole: only part of it is shown."
               : shown.empty() ? juce::String ("Nothing to choose in this folder.")
                               : juce::String(),
               ! whole);
    repaint();
}

void FolderBrowser::goUp()
{
    const auto parent = current.getParentDirectory();
    if (parent == current)
        return;
    // Copied because open() replaces current. The folder just left is then selected, if it is
    // listed.
    const auto from = current;
    open (parent);
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].file == from)
            select ((int) i);
}

void FolderBrowser::select (int row)
{
    list.selectRow (row);
}

void FolderBrowser::setName (const juce::String& name)
{
    nameField.setText (name, true);
}

void FolderBrowser::activate (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) shown.size()))
        return accept();
    // A copy, since open() clears shown. A folder is entered here, whereas accept() returns the
    // selected folder in the two modes that can choose one.
    const auto entry = shown[static_cast<size_t> (row)];
    if (entry.folder)
        return open (entry.file);
    if (mode == FileChoiceMode::save)
    {
        // A file picked in save mode goes through accept(), which asks before replacing it.
        setName (entry.file.getFileName());
        return accept();
    }
    finish (entry.file);
}

void FolderBrowser::accept()
{
    const int row = list.getSelectedRow();
    const auto* selected = juce::isPositiveAndBelow (row, (int) shown.size()) ? &shown[static_cast<size_t> (row)] : nullptr;
    switch (mode)
    {
        case FileChoiceMode::openFile:
            if (selected == nullptr)
                return setStatus ("Choose a file.", true);
            if (selected->folder)
                return open (selected->file);
            return finish (selected->file);
        case FileChoiceMode::openFolder:
        case FileChoiceMode::openFileOrFolder: return finish (selected != nullptr ? selected->file : current);
        case FileChoiceMode::save: break;
    }

    auto name = nameField.getText().trim();
    if (name.isEmpty() || name == "." || name == "..")
        return setStatus ("Type a name for the file.", true);
    if (name.containsChar ('/'))
        return setStatus ("A name can't hold \"/\".", true);
    // The name as it stands: a leading "~" names no home folder here.
    const auto inside = [this] (const juce::String& n) { return juce::File (juce::File::addTrailingSeparator (current.getFullPathName()) + n); };
    // A typed folder name opens that folder, and this is tested before the extension is added.
    // With ".tolvo" as extension, "songs" enters a folder songs if there is one; otherwise the
    // target becomes "songs.tolvo", which is tested in turn as a folder and as an existing file.
    if (inside (name).isDirectory())
        return open (inside (name));
    if (extension.isNotEmpty() && ! name.endsWithIgnoreCase (extension))
        name += extension;
    const auto target = inside (name);
    if (target.isDirectory())
        return open (target);
    // The first call for an existing file asks; a second for the same target finds it in replacing
    // and goes on to finish().
    if (target.exists() && target != replacing)
    {
        setStatus (name.quoted() + " already exists here. Replace it?", true);
        // Set after setStatus(), which would clear it.
        replacing = target;
        okPill.setButtonText ("Replace");
        okPill.kind = Pill::Kind::tinted;
        okPill.colour = ed::colours::warn;
        resized();
        return;
    }
    finish (target);
}

void FolderBrowser::cancel()
{
    finish ({});
}

void FolderBrowser::finish (const juce::File& result)
{
    if (! done)
        return;
    // Emptying done makes the answer final: a later cancel or accept stops at the check above.
    auto answer = std::move (done);
    done = nullptr;
    if (isCurrentlyModal (false))
        exitModalState (0);
    // JUCE moves the focus when a component holding it is hidden, so the old focus is restored
    // after this.
    setVisible (false);
    if (focusedBefore != nullptr && focusedBefore->isShowing())
        focusedBefore->grabKeyboardFocus();
    // The callback from FileChoice only posts the result, so its receiver runs after this call has
    // returned.
    answer (result);
}

void FolderBrowser::setStatus (const juce::String& text, bool warning)
{
    statusText = text;
    statusIsWarning = warning;
    if (replacing != juce::File())
    {
        replacing = juce::File();
        okPill.setButtonText (okText (mode));
        okPill.kind = Pill::Kind::primary;
        okPill.colour = ed::colours::accent;
        // The caption decides the OK pill's natural width, so the button row is laid out again.
        resized();
    }
    repaint();
}

bool FolderBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
        return cancel(), true;
    // With a row selected the list takes Return itself and calls returnKeyPressed(). Without one
    // the key comes here, and activate() gets -1 and acts as the OK pill does.
    if (key == juce::KeyPress::returnKey)
        return activate (list.getSelectedRow()), true;
    if (key == juce::KeyPress::backspaceKey
        || key == juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0))
        return goUp(), true;
    return false;
}

juce::Rectangle<int> FolderBrowser::card() const
{
    const auto area = getLocalBounds().reduced (kMargin);
    // A 1000 by 700 area leaves 968 by 668 inside the margin, so the card has its full 720 by 540
    // and lies at 140, 80. A 600 by 400 area gives a card of 568 by 368.
    return area.withSizeKeepingCentre (std::min (area.getWidth(), kMaxWidth), std::min (area.getHeight(), kMaxHeight));
}

void FolderBrowser::resized()
{
    // Strips are cut from the top and the bottom, and the list takes what remains. A full-size
    // card is 688 by 508 inside; 68 go at the top and 64 at the bottom, so the list is 376 high,
    // or 336 with the name row.
    auto c = card().reduced (kPad);
    c.removeFromTop (28); // title
    auto row = c.removeFromTop (kRow);
    upPill.setBounds (row.removeFromLeft (upPill.naturalWidth()));
    row.removeFromLeft (6);
    homePill.setBounds (row.removeFromLeft (homePill.naturalWidth()));
    row.removeFromLeft (8);
    pathField.setBounds (row);
    c.removeFromTop (10);

    auto buttons = c.removeFromBottom (kRow + 2);
    // At least 96 wide where there is room, but never more than half the row, which leaves space
    // for Cancel.
    const int ok = std::min (buttons.getWidth() / 2, std::max (okPill.naturalWidth(), 96));
    okPill.setBounds (buttons.removeFromRight (ok));
    buttons.removeFromRight (8);
    cancelPill.setBounds (
        buttons.removeFromRight (std::min (buttons.getWidth(), std::max (cancelPill.naturalWidth(), 96))));
    c.removeFromBottom (6);
    c.removeFromBottom (20); // status
    c.removeFromBottom (6);
    if (mode == FileChoiceMode::save)
    {
        auto nameRow = c.removeFromBottom (kRow);
        nameRow.removeFromLeft (56); // "NAME"
        nameField.setBounds (nameRow);
        c.removeFromBottom (10);
    }
    list.setBounds (c);
}

void FolderBrowser::paint (juce::Graphics& g)
{
    g.fillAll (ed::colours::ground.withAlpha (0.72f));
    const auto box = card().toFloat();
    g.setColour (ed::colours::panel);
    g.fillRoundedRectangle (box, 10.0f);
    g.setColour (ed::colours::rule);
    g.drawRoundedRectangle (box.reduced (0.5f), 10.0f, 1.0f);

    const auto inner = box.reduced ((float) kPad);
    g.setColour (ed::colours::title);
    g.setFont (ed::mono (15.0f, true));
    g.drawText (title, inner.withHeight (20.0f), juce::Justification::centredLeft, true);

    if (mode == FileChoiceMode::save)
        tolvo::style::drawLabel (g, "Name", nameField.getBounds().toFloat().withX (inner.getX()).withWidth (52.0f),
                                 ed::colours::muted);

    // 26 is the 20 px status strip plus the 6 px gap that resized() leaves above the buttons; the
    // two must change together.
    const juce::Rectangle<float> statusArea (inner.getX(), (float) okPill.getY() - 26.0f, inner.getWidth(), 20.0f);
    g.setColour (statusIsWarning ? ed::colours::warn : ed::colours::muted);
    g.setFont (ed::mono (12.0f, false));
    g.drawFittedText (statusText, statusArea.toNearestInt(), juce::Justification::centredLeft, 1, 0.9f);
}

int FolderBrowser::getNumRows()
{
    return (int) shown.size();
}

void FolderBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask for rows past the end of the list.
    if (! juce::isPositiveAndBelow (row, (int) shown.size()))
        return;
    const auto& entry = shown[static_cast<size_t> (row)];
    if (selected)
    {
        g.setColour (ed::colours::selection);
        g.fillRect (0, 0, width, height);
    }
    g.setColour (entry.folder ? ed::colours::accent : ed::colours::ink);
    g.setFont (ed::mono (13.0f, entry.folder));
    g.drawText (entry.file.getFileName() + (entry.folder ? "/" : ""), 12, 0, width - 24, height,
                juce::Justification::centredLeft, true);
}

// A single click only selects; selectedRowsChanged() does the rest.
void FolderBrowser::listBoxItemClicked (int, const juce::MouseEvent&) {}

void FolderBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    activate (row);
}

void FolderBrowser::returnKeyPressed (int row)
{
    activate (row);
}

void FolderBrowser::deleteKeyPressed (int)
{
    goUp(); // Backspace with a row selected
}

void FolderBrowser::selectedRowsChanged (int row)
{
    // A folder, or no row, leaves the name as typed. Picking a file with another name changes the
    // field, which also withdraws a pending question.
    if (mode == FileChoiceMode::save && juce::isPositiveAndBelow (row, (int) shown.size())
        && ! shown[static_cast<size_t> (row)].folder)
        setName (shown[static_cast<size_t> (row)].file.getFileName());
}
