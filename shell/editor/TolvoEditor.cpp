/*
 * Builds the window's content for whatever machine the shell holds and rebuilds it on change
 * messages, with showCurrentMachine as the hub. Sizes travel both ways: resized gives the hosted
 * editor the room below the bar, and a hosted editor that resizes itself makes the window follow
 * through takeHostedSize, with inResized keeping the two from chasing each other. Callbacks handed
 * to child panels hold a SafePointer, and those that end in deleting the panel do so from a later
 * message, when the panel's own code has returned.
 */
#include "shell/editor/TolvoEditor.h"

#include "shell/Settings.h"
#include "shell/ShellControl.h"
#include "shell/Updates.h"
#include "shell/editor/Bar.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Picker.h"
#include "shell/editor/RomPrompt.h"
#include "shell/editor/SizeFit.h"
#include "shell/editor/WhatsNew.h"

namespace
{
// How long a notice stays up, in milliseconds.
constexpr juce::int64 kNoticeMs = 8000;

// Turns window bounds into those of the hosted editor: 860 x 520 at (0, 0) becomes 860 x 488 at
// (0, 32). A window shorter than the bar gives height 0.
juce::Rectangle<int> belowBar (juce::Rectangle<int> r)
{
    return { r.getX(), r.getY() + TolvoEditor::barHeight, r.getWidth(), std::max (0, r.getHeight() - TolvoEditor::barHeight) };
}
} // namespace

TolvoEditor::TolvoEditor (juce::AudioProcessor& p, tolvo::ShellControl& s) : juce::AudioProcessorEditor (p), shell (s)
{
    setConstrainer (&constrainer);
    shell.changes().addChangeListener (this);
    showCurrentMachine();
}

TolvoEditor::~TolvoEditor()
{
    // Stops listening first, so that no change message can rebuild what is being taken down.
    shell.changes().removeChangeListener (this);
    releaseHosted();
    whatsNew.reset();
    romPrompt.reset();
    bar.reset();
    picker.reset();
}

void TolvoEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showCurrentMachine();
}

// The processor must still exist here. It has to forget its active editor before that editor is
// deleted, or createEditorIfNeeded would hand out the old one again.
void TolvoEditor::releaseHosted()
{
    if (hosted == nullptr)
        return;
    hosted->removeComponentListener (this);
    hosted->processor.editorBeingDeleted (hosted.get());
    hosted.reset();
}

// A machine without an editor of its own gets the framework's generic one. Callers run
// releaseHosted first, since the reset here would skip its steps.
void TolvoEditor::hostEditorOf (juce::AudioProcessor& machine)
{
    auto* editor = machine.createEditorIfNeeded();
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (machine);
    hosted.reset (editor);
}

// The text is kept in the editor rather than the bar, so a bar built anew within the time can go
// on showing it.
std::function<void (const juce::String&)> TolvoEditor::notifier()
{
    juce::Component::SafePointer<TolvoEditor> self (this);
    return [self] (const juce::String& text)
    {
        if (self == nullptr)
            return;
        self->notice = text;
        self->noticeUntil = juce::Time::currentTimeMillis() + kNoticeMs;
    };
}

std::function<void()> TolvoEditor::dismisser()
{
    juce::Component::SafePointer<TolvoEditor> self (this);
    return [self]
    {
        juce::MessageManager::callAsync ([self]
        {
            if (self == nullptr)
                return;
            self->romPrompt.reset();
            self->focusPanel();
        });
    };
}

// Takes one of three ways: the same machine with new artwork gets only a new editor, no machine
// gets the picker, and another machine gets everything rebuilt. The same machine with the same
// artwork changes nothing, so repeated change messages are cheap.
void TolvoEditor::showCurrentMachine()
{
    auto* machine = shell.machine();
    if (machine != nullptr && machine == hostedProcessor)
    {
        if (shell.artworkGeneration() == artworkSeen)
            return;
        artworkSeen = shell.artworkGeneration();
        releaseHosted();
        hostEditorOf (*machine);
        // Index 0 puts the new editor behind the bar and any prompt or notice already there.
        addChildComponent (*hosted, 0);
        hosted->setVisible (true);
        hosted->addComponentListener (this);
        resized();
        focusPanel();
        return;
    }

    // A machine that replaces another keeps the window's size.
    const bool keepSize = hosted != nullptr && getWidth() > 0 && getHeight() > barHeight;
    // The room below the bar, read before the window changes: 900 x 632 keeps 900 x 600 for the
    // next editor.
    const juce::Point<int> kept { getWidth(), getHeight() - barHeight };
    releaseHosted();
    whatsNew.reset();
    romPrompt.reset();
    bar.reset();
    picker.reset();
    hostedProcessor = machine;

    if (machine == nullptr)
    {
        picker = std::make_unique<Picker> (shell, [this] { refresh(); });
        addAndMakeVisible (*picker);
        setResizable (false, false);
        // Equal minimum and maximum pin the window to the picker's size.
        constrainer.setSizeLimits (pickerWidth, pickerHeight, pickerWidth, pickerHeight);
        setBounds (getX(), getY(), pickerWidth, pickerHeight);
        resized();
        return;
    }

    artworkSeen = shell.artworkGeneration();
    hostEditorOf (*machine);
    if (auto* limits = hosted->getConstrainer(); keepSize && limits != nullptr && hosted->isResizable())
    {
        const auto size = tolvo::editor::largestWithin (*limits, hosted->getBounds(), kept);
        hosted->setSize (size.x, size.y);
    }
    // A notice set 3 seconds ago has 5000 ms left for the new bar. An expired one gives empty text
    // and 0, and a clock set back cannot stretch it beyond kNoticeMs.
    const auto remaining = noticeUntil - juce::Time::currentTimeMillis();
    bar = std::make_unique<Bar> (shell, remaining >= 1 ? notice : juce::String(),
                                 (int) juce::jlimit<juce::int64> (0, kNoticeMs, remaining), notifier(),
                                 [this] { showWhatsNew(); });
    addAndMakeVisible (*bar);
    addAndMakeVisible (*hosted);
    hosted->addComponentListener (this);

    if (! shell.missingOptionalRoms().empty() && shell.current() != nullptr
        && ! tolvo::romPromptAnswered (shell.current()->id))
    {
        romPrompt = std::make_unique<RomPrompt> (shell, notifier(), dismisser());
        addAndMakeVisible (*romPrompt);
    }

    // The window's limits are the hosted editor's with the bar added to the heights: 600 x 400 to
    // 1200 x 800 becomes 600 x 432 to 1200 x 832. A maximum below the minimum is raised to it.
    if (auto* limits = hosted->getConstrainer())
    {
        const int minW = std::max (0, limits->getMinimumWidth());
        const int minH = std::max (0, limits->getMinimumHeight() + barHeight);
        constrainer.setSizeLimits (minW, minH, std::max (limits->getMaximumWidth(), minW),
                                   std::max (limits->getMaximumHeight() + barHeight, minH));
    }
    setResizable (hosted->isResizable(), false);
    takeHostedSize();

    if (tolvo::updates::popUpDue (tolvo::updates::newer()))
        showWhatsNew();
    focusPanel();
}

void TolvoEditor::focusPanel()
{
    juce::Component::SafePointer<TolvoEditor> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self == nullptr || ! self->isShowing())
            return;
        // A modal box (a chooser, a call-out, an alert) keeps the keyboard it took: the panel gets
        // it when the box is gone.
        if (juce::Component::getCurrentlyModalComponent() != nullptr)
            return;
        if (self->whatsNew != nullptr)
            self->whatsNew->grabKeyboardFocus();
        else if (self->romPrompt == nullptr && self->hosted != nullptr)
            self->hosted->grabKeyboardFocus(); // the ROM prompt waits for its answer first
    });
}

void TolvoEditor::focusPanelWhenGone (juce::Component& transient)
{
    // Owns itself: it lives until the watched component is deleted, then unregisters and deletes
    // itself. The editor may be gone by then, hence the SafePointer.
    struct FocusBack final : juce::ComponentListener
    {
        juce::Component::SafePointer<TolvoEditor> editor;
        void componentBeingDeleted (juce::Component& c) override
        {
            c.removeComponentListener (this);
            if (editor != nullptr)
                editor->focusPanel();
            delete this;
        }
    };
    auto* back = new FocusBack();
    back->editor = this;
    transient.addComponentListener (back);
}

// Focus can only be taken while the window is showing, so it is tried again whenever that may have
// become true.
void TolvoEditor::parentHierarchyChanged()
{
    focusPanel();
}

void TolvoEditor::visibilityChanged()
{
    if (isVisible())
        focusPanel();
}

void TolvoEditor::takeHostedSize()
{
    setBounds (getX(), getY(), hosted->getWidth(), hosted->getHeight() + barHeight);
    // Needed when the window already has this size, since setBounds then calls no resized and a
    // new hosted editor would stay unplaced.
    resized();
}

// Deferred because the picker calls this and showCurrentMachine deletes the picker.
void TolvoEditor::refresh()
{
    juce::Component::SafePointer<TolvoEditor> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self == nullptr)
            return;
        if (! self->shell.installPending())
            self->showCurrentMachine();
    });
}

void TolvoEditor::showWhatsNew()
{
    // The ROM prompt goes first, and a notice already up is kept.
    if (romPrompt != nullptr || whatsNew != nullptr)
        return;
    juce::Component::SafePointer<TolvoEditor> self (this);
    whatsNew = WhatsNew::open ([self]
    {
        juce::MessageManager::callAsync ([self]
        {
            if (self == nullptr)
                return;
            self->whatsNew.reset();
            self->focusPanel();
        });
    });
    if (whatsNew == nullptr)
        return;
    addAndMakeVisible (*whatsNew);
    resized();
}

void TolvoEditor::resized()
{
    // Placing the hosted editor below reports back to componentMovedOrResized, which must not take
    // that for the editor resizing itself.
    const juce::ScopedValueSetter<bool> guard (inResized, true);
    const int W = getWidth(), H = getHeight();
    if (picker != nullptr)
        picker->setBounds (getLocalBounds());
    int b = 0;
    if (bar != nullptr)
    {
        b = std::min (barHeight, H);
        bar->setBounds (0, 0, W, b);
    }
    if (hosted != nullptr)
        hosted->setBounds (0, b, W, H - b);
    if (romPrompt != nullptr)
        romPrompt->setBounds (getLocalBounds());
    if (whatsNew != nullptr)
        whatsNew->setBounds (getLocalBounds());
}

void TolvoEditor::paint (juce::Graphics& g)
{
    g.fillAll (tolvo::editor::colours::ground);
}

void TolvoEditor::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (&component == hosted.get() && wasResized && ! inResized)
        takeHostedSize();
}

// Moves the bounds into the hosted editor's terms, lets its own constrainer decide, and adds the
// bar back. If a 900 x 632 window is asked for and the inner constrainer cuts 900 x 600 to 800 x
// 600, the window becomes 800 x 632. This way a fixed aspect ratio applies to the panel alone.
void TolvoEditor::Constrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                            const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                                            bool right)
{
    auto* inner = editor.hosted != nullptr ? editor.hosted->getConstrainer() : nullptr;
    if (inner == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
        return;
    }
    auto b = belowBar (bounds);
    // Empty limits are passed on unchanged instead of being shifted by the bar.
    const auto lim = limits.getWidth() <= 0 || limits.getHeight() <= 0 ? limits : belowBar (limits);
    inner->checkBounds (b, belowBar (previous), lim, top, left, bottom, right);
    bounds = { b.getX(), b.getY() - barHeight, b.getWidth(), std::max (0, b.getHeight() + barHeight) };
}
