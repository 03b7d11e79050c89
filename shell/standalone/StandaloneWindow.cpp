/*
 * Runs the processor through the framework's holder and shows its editor as the window's content.
 * Size is kept in bounds on two paths: Constrainer handles a drag of the window's edges, and
 * childBoundsChanged() handles an editor that resizes itself; the flag fitting keeps the second
 * from re-entering. Menu choices open dialogs that answer later, so their callbacks hold a safe
 * pointer and do nothing once the window is gone. Keyboard focus is pursued through
 * panelFocusWanted, which stays set until the panel really has it. An editor must be removed
 * before its processor is deleted.
 */
#include "shell/standalone/StandaloneWindow.h"

#include "shell/Machines.h"
#include "shell/ShellControl.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/ShellAlert.h"
#include "shell/editor/SizeFit.h"
#include "shell/editor/StateFiles.h"
#include "shell/editor/Texts.h"
#include "shell/editor/TolvoEditor.h"
#include "shell/standalone/AudioSettings.h"
#include "shell/standalone/QuietJack.h"
#include "shell/standalone/WindowFit.h"

namespace tolvo::standalone
{
namespace
{
constexpr const char* kWindowX = "windowX";
constexpr const char* kWindowY = "windowY";
constexpr const char* kLastStateFile = "lastStateFile";
constexpr const char* kFilterState = "filterState";

enum MenuItem
{
    // Starts at 1 because JUCE reports 0 for a menu closed without a choice.
    audioSettings = 1,
    saveItem,
    loadItem,
    resetItem
};

void tell (const juce::String& title, const juce::String& message, juce::Component* over)
{
    ShellAlert::show (title, message, { "OK" }, over);
}
} // namespace

StandaloneWindow::StandaloneWindow (juce::PropertySet& s)
    : juce::DocumentWindow (
        kPluginName, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      settings (s)
{
    setConstrainer (&constrainer);
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    // The button is a child of the window itself, not of the content, so it survives when a reset
    // replaces the editor.
    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.setWantsKeyboardFocus (false);
    optionsButton.onClick = [this] { showOptionsMenu(); };

    // The false leaves the settings with the caller; the holder must not delete them.
    holder = std::make_unique<juce::StandalonePluginHolder> (&settings, false);
    holder->deviceManager.addChangeListener (this);
    // The holder may already have opened a device, so the callback is run once by hand to give the
    // JACK switch its first value.
    changeListenerCallback (nullptr);
    showEditor();
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

StandaloneWindow::~StandaloneWindow()
{
    // Removed first, so that focus moving during the teardown no longer reaches this
    // half-destroyed window.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    settings.setValue (kWindowX, getX());
    settings.setValue (kWindowY, getY());
    holder->deviceManager.removeChangeListener (this);
    resetQuestion.reset();
    chooser.reset();
    // The order matters: audio stops before anything it uses goes, then the editor is deleted, and
    // the holder with the processor last, because the editor refers to the processor.
    holder->stopPlaying();
    clearContentComponent();
    holder.reset();
}

// Null while there is no content, as between clearContentComponent() and showEditor() in a reset,
// so callers test the result.
juce::AudioProcessorEditor* StandaloneWindow::editor() const
{
    return dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent());
}

void StandaloneWindow::showEditor()
{
    auto* p = processor();
    auto* e = p->createEditorIfNeeded();
    if (e == nullptr)
        e = new juce::GenericAudioProcessorEditor (*p);
    // The window takes ownership of the editor, deletes any former content and sizes itself to
    // fit.
    setContentOwned (e, true);
    setResizable (e->isResizable(), false);
}

void StandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto* device = holder->deviceManager.getCurrentAudioDevice();
    // No open device counts as no server in use. The broadcaster is ignored, which is why the
    // constructor can pass null.
    jack::setServerInUse (device != nullptr && device->getTypeName() == "JACK");
}

// Adds the window system's outer frame to the window's own border and title bar: a top of 26
// inside and 4 outside gives 30. Before the window has a peer, or while the outer frame is
// unknown, only the inner part counts.
juce::BorderSize<int> StandaloneWindow::frame()
{
    auto border = getContentComponentBorder();
    if (auto* peer = getPeer())
        if (const auto outer = peer->getFrameSizeIfPresent())
            border = { border.getTop() + outer->getTop(), border.getLeft() + outer->getLeft(),
                       border.getBottom() + outer->getBottom(), border.getRight() + outer->getRight() };
    return border;
}

void StandaloneWindow::placeOnDisplay (bool scaling)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Both keys are needed: a missing one would read as 0 and pass for a real place at the
    // screen's edge.
    const bool stored = settings.containsKey (kWindowX) && settings.containsKey (kWindowY);
    const juce::Point<int> at { settings.getIntValue (kWindowX), settings.getIntValue (kWindowY) };
    const auto* display =
        stored ? displays.getDisplayForRect ({ at.x, at.y, getWidth(), getHeight() }) : displays.getPrimaryDisplay();
    if (display == nullptr)
        return;
    const auto area = display->userArea;

    if (auto* e = editor(); scaling && e != nullptr && e->getWidth() > 0 && e->getHeight() > 0)
    {
        // The editor's sizes relative to its present one; the bar is what its constrainer adds.
        EditorSize size { e->getWidth(), e->getHeight(), 0, 1.0, 1.0 };
        // With a hosted editor the bar is split off, because its height stays fixed while the rest
        // scales.
        if (auto* editorShell = dynamic_cast<TolvoEditor*> (e);
            editorShell != nullptr && editorShell->hosted != nullptr)
            size = { e->getWidth(), e->getHeight() - TolvoEditor::barHeight, TolvoEditor::barHeight, 1.0, 1.0 };
        if (e->isResizable())
            if (auto* limits = e->getConstrainer())
            {
                // The limits become scales relative to the present width: a minimum of 400 for a
                // width of 800 gives 0.5. Clamping with 1.0 keeps the present size within the
                // range.
                size.minScale = std::min (1.0, (double) limits->getMinimumWidth() / size.width);
                size.maxScale = std::max (1.0, (double) limits->getMaximumWidth() / size.width);
            }
        const auto s = std::min (1.0, fittingScale (area, frame(), size)); // never enlarged
        // An editor of 1000 by 630 with a bar of 30 at scale 0.8 becomes 800 by 480 + 30 = 510. A
        // scale of 1, but for rounding error, leaves the size untouched.
        if (std::abs (s - 1.0) > 1e-9)
            e->setSize (juce::roundToInt (size.width * s), juce::roundToInt (size.height * s) + size.barHeight);
    }
    // Worked out after the scaling, since resizing the editor has resized the window and the place
    // depends on the final size.
    const auto place =
        stored ? pulledInside (getBounds().withPosition (at), area) : centred ({ getWidth(), getHeight() }, area);
    setBounds (place);
}

// Uses the primary display when none matches the window, and gives an empty rectangle when there
// is no display at all.
juce::Rectangle<int> StandaloneWindow::userArea() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (const auto* display = displays.getDisplayForRect (getBounds()))
        return display->userArea;
    if (const auto* display = displays.getPrimaryDisplay())
        return display->userArea;
    return {};
}

void StandaloneWindow::keepPlace (juce::Rectangle<int> place, juce::Point<int> editorSize)
{
    const auto area = userArea();
    if (auto* e = editor(); e != nullptr && e->isResizable() && e->getConstrainer() != nullptr && editorSize.x > 0)
    {
        const auto border = frame();
        // The old size, cut to what the display can hold: an editor 1200 wide on an area of 1000
        // with 8 of frame gets 992. A zero width, meaning there was no old editor, skips this
        // block.
        const juce::Point<int> room { std::min (editorSize.x, area.getWidth() - border.getLeftAndRight()),
                                      std::min (editorSize.y, area.getHeight() - border.getTopAndBottom()) };
        const auto size = tolvo::editor::largestWithin (*e->getConstrainer(), e->getBounds(), room);
        e->setSize (size.x, size.y);
    }
    setBounds (pulledInside (getBounds().withPosition (place.getPosition()), area));
}

void StandaloneWindow::childBoundsChanged (juce::Component* child)
{
    auto* e = editor();
    // Before the window is visible, placeOnDisplay() does the fitting instead. The fitting flag
    // stops the setSize() below from starting a second round.
    if (child != nullptr && child == e && isVisible() && ! fitting && e->getConstrainer() != nullptr)
    {
        // Room from the window's top left corner (inside the display) to the display's far edges.
        const auto area = userArea();
        const auto border = frame();
        // With the left edge at 100 in an area from 0 to 1920 and 2 of frame, 1818 remain. A left
        // edge at -50 counts as 0, so the part off the display adds no room.
        const juce::Point<int> room { area.getRight() - std::max (getX(), area.getX()) - border.getLeftAndRight(),
                                      area.getBottom() - std::max (getY(), area.getY()) - border.getTopAndBottom() };
        if (! area.isEmpty() && (e->getWidth() > room.x || e->getHeight() > room.y))
        {
            const auto size = tolvo::editor::largestWithin (*e->getConstrainer(), e->getBounds(), room);
            const juce::ScopedValueSetter<bool> guard (fitting, true);
            e->setSize (size.x, size.y);
        }
    }
    // Last, because the base class fits the window to its content, which by now has its final
    // size.
    juce::DocumentWindow::childBoundsChanged (child);
}

void StandaloneWindow::globalFocusChanged (juce::Component* focused)
{
    // The window system may hand the keyboard back to the window itself after a dialog closed (even
    // after the panel took it), where keys do nothing.
    if (focused != nullptr && (focused == this || focused == &optionsButton))
    {
        // Asking for the panel again moves the focus, and the callback that follows with the panel
        // focused clears panelFocusWanted.
        focusEditor();
        return;
    }
    auto* e = editor();
    // Looks inside the shell at the hosted editor, so focus on the shell's own controls does not
    // count as the panel having it.
    if (auto* editorShell = dynamic_cast<TolvoEditor*> (e); editorShell != nullptr && editorShell->hosted != nullptr)
        e = editorShell->hosted.get();
    if (focused != nullptr && e != nullptr && (focused == e || e->isParentOf (focused)))
        panelFocusWanted = false;
}

void StandaloneWindow::focusEditor()
{
    // Set before the attempt, which can fail while the window is inactive;
    // activeWindowStatusChanged() then tries again.
    panelFocusWanted = true;
    if (auto* editorShell = dynamic_cast<TolvoEditor*> (editor()))
        editorShell->focusPanel();
    else if (auto* e = editor())
        e->grabKeyboardFocus();
}

void StandaloneWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // On activation the keyboard moves only when the panel is still owed it or when it rests
    // nowhere useful; a control elsewhere in the editor otherwise keeps it.
    if (isActiveWindow()
        && (panelFocusWanted || focused == nullptr || focused == this || focused == &optionsButton))
        focusEditor();
}

void StandaloneWindow::resized()
{
    juce::DocumentWindow::resized();
    // A title bar of 26 gives a button 18 high, from 6 to 24.
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

void StandaloneWindow::closeButtonPressed()
{
    // Saved while the processor still exists; quit() leads to the application's shutdown(), which
    // destroys this window.
    holder->savePluginState();
    juce::JUCEApplicationBase::quit();
}

void StandaloneWindow::showOptionsMenu()
{
    juce::PopupMenu m;
    m.addItem (audioSettings, "Audio/MIDI Settings...");
    m.addSeparator();
    m.addItem (saveItem, "Save current state...");
    m.addItem (loadItem, "Load a saved state...");
    m.addSeparator();
    m.addItem (resetItem, "Reset to default state");
    juce::Component::SafePointer<StandaloneWindow> self (this);
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                     [self] (int result)
                     {
                         if (self != nullptr)
                             self->handleMenuResult (result);
                     });
}

void StandaloneWindow::handleMenuResult (int result)
{
    switch (result)
    {
        case audioSettings: AudioSettings::show (*holder); break;
        case saveItem: saveState(); break;
        case loadItem: loadState(); break;
        case resetItem: askToReset(); break;
        // A dismissed menu returns the keyboard here; save, load and reset do so in their own
        // callbacks.
        default: focusEditor(); break;
    }
}

void StandaloneWindow::askToReset()
{
    juce::Component::SafePointer<StandaloneWindow> self (this);
    // The leading :: is needed because the member of the same name hides the function. Answer 1 is
    // the first button.
    ShellAlert::show ("Reset to default state", ::resetQuestion (kPluginName), { "Reset", "Cancel" }, this,
        [self] (int answer)
        {
            if (self == nullptr)
                return;
            if (answer == 1)
                self->resetToDefaultState();
            self->focusEditor();
        });
}

void StandaloneWindow::resetToDefaultState()
{
    // Place and size are read before the old editor goes, since showEditor() resizes the window to
    // the new one.
    const auto place = getBounds();
    const auto* old = editor();
    const juce::Point<int> size = old != nullptr ? juce::Point<int> (old->getWidth(), old->getHeight()) : juce::Point<int>();
    holder->stopPlaying();
    // The editor goes before the processor it refers to, and playing has stopped before both.
    clearContentComponent();
    holder->deletePlugin();
    // Otherwise a program that ended before its next save would bring the old state back at the
    // next start.
    settings.removeValue (kFilterState);
    holder->createPlugin();
    showEditor();
    // Before playing resumes, the new editor gets the old size and the window its old place.
    keepPlace (place, size);
    holder->startPlaying();
    focusEditor();
}

void StandaloneWindow::saveState()
{
    chooseStateFile (true);
}

void StandaloneWindow::loadState()
{
    chooseStateFile (false);
}

void StandaloneWindow::chooseStateFile (bool save)
{
    // Kept as a member because the choice arrives after this function has returned; a new chooser
    // replaces the former one.
    chooser = std::make_unique<FileChoice> (save ? "Save current state" : "Load a saved state",
                                            stateFiles::proposed (settings.getValue (kLastStateFile)),
                                            save ? FileChoice::Mode::save : FileChoice::Mode::openFile, this,
                                            stateFiles::kExtension);
    juce::Component::SafePointer<StandaloneWindow> self (this);
    chooser->launch (
        [self, save] (const juce::File& f)
        {
            if (self == nullptr)
                return;
            // Done before the result is looked at, so a cancelled choice, which arrives as an
            // empty file, also returns the keyboard.
            self->focusEditor();
            if (f == juce::File())
                return;
            if (const auto problem = save ? self->saveTo (f) : self->loadFrom (f); problem.isNotEmpty())
                return tell (save ? "Couldn't save" : "Couldn't load", problem, self.getComponent());
            // Reached only on success, so a file that failed is not proposed the next time.
            self->settings.setValue (kLastStateFile, f.getFullPathName());
        });
}

// The shell's processor saves and loads as its State call-out does; any other through the framework.
juce::String StandaloneWindow::saveTo (const juce::File& f)
{
    if (auto* shell = dynamic_cast<ShellControl*> (processor()))
        return stateFiles::save (*shell, f);
    return "Couldn't save " + f.getFullPathName() + ".";
}

juce::String StandaloneWindow::loadFrom (const juce::File& f)
{
    if (auto* shell = dynamic_cast<ShellControl*> (processor()))
        return stateFiles::load (*shell, f);
    return "Couldn't read " + f.getFullPathName() + ".";
}

void StandaloneWindow::Constrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                 const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                                                 bool right)
{
    // Without an editor, or with one that has no constrainer, the framework's plain rules apply to
    // the window.
    auto* inner = window.editor() != nullptr ? window.editor()->getConstrainer() : nullptr;
    if (inner == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
        return;
    }
    const auto border = window.getContentComponentBorder();
    const auto asked = bounds;
    // The editor's rules apply to its own size, so the border comes off first and goes back on
    // after. With 8 of border across and 34 down, a window of 1008 by 634 asks for 1000 by 600; if
    // the editor allows 900 by 540, the window becomes 908 by 574.
    auto b = border.subtractedFrom (bounds);
    inner->checkBounds (b, border.subtractedFrom (previous), limits, top, left, bottom, right);
    bounds = border.addedTo (b);
    // The edge not dragged stays where it was.
    const auto anchor = [&]
    {
        // Starts from the asked position, as the inner check may have moved the rectangle.
        // Dragging the left edge with the right one at 1000 and an allowed width of 600 puts x at
        // 400. In a move no edge is set, so the asked position stands.
        bounds.setPosition (asked.getPosition());
        if (top && ! bottom)
            bounds.setY (previous.getBottom() - bounds.getHeight());
        if (left && ! right)
            bounds.setX (previous.getRight() - bounds.getWidth());
        if (bottom && ! top)
            bounds.setY (previous.getY());
        if (right && ! left)
            bounds.setX (previous.getX());
    };
    anchor();
    // Limits are the display's user area: a resized window grows no further than its edges (a moved
    // one may go past them).
    if ((top || left || bottom || right) && ! limits.isEmpty() && ! limits.contains (bounds))
    {
        // Only the part of the window inside the limits counts as room, less the border, since the
        // size sought is the editor's.
        const auto room = border.subtractedFrom (bounds.getIntersection (limits));
        const auto size = tolvo::editor::largestWithin (*inner, border.subtractedFrom (previous),
                                                        { room.getWidth(), room.getHeight() });
        bounds.setSize (size.x + border.getLeftAndRight(), size.y + border.getTopAndBottom());
        // Needed again: the size has changed, and without it the edge opposite the dragged one
        // would shift.
        anchor();
    }
}
} // namespace tolvo::standalone
