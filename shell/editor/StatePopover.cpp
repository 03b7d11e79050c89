/*
 * Draws the State call-out and carries out its actions on the shell. layout walks down the column
 * of text, to measure or to draw, and leaves the tops of the two pill rows in rowY and confirmY,
 * so it must run before resized places the pills. A save or load goes from choose through the file
 * chooser to chosen, which does the work and puts the outcome in status; reset reports there too.
 */
#include "shell/editor/StatePopover.h"

#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/ShellControl.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/StateFiles.h"
#include "shell/editor/Texts.h"

#include <cmath>

namespace ed = tolvo::editor;

namespace
{
// Settings key for the path of the last file saved or loaded without an error: chosen writes it,
// choose starts from it.
constexpr const char* kStateFile = "stateFile";
}

StatePopover::StatePopover (tolvo::ShellControl& p) : shell (p)
{
    setLookAndFeel (&look.get());
    savePill.onClick = [this]
    {
        showConfirmation (false);
        repaint();
        choose (true);
    };
    loadPill.onClick = [this]
    {
        showConfirmation (false);
        repaint();
        choose (false);
    };
    resetPill.onClick = [this] { showConfirmation (! confirming); };
    confirmPill.onClick = [this] { reset(); };
    cancelPill.onClick = [this] { showConfirmation (false); };
    addAndMakeVisible (savePill);
    addAndMakeVisible (loadPill);
    addAndMakeVisible (resetPill);
    addChildComponent (confirmPill);
    addChildComponent (cancelPill);
    setSize (kWidth, layout (nullptr));
    resized();
    repaint();
}

StatePopover::~StatePopover()
{
    // Lets go of the look before the member that shares it is destroyed.
    setLookAndFeel (nullptr);
}

juce::String StatePopover::machineName() const
{
    return shell.current() != nullptr ? shell.current()->name : juce::String ("machine");
}

// Clears the last outcome as well, so a caller with something to report sets status after this and
// lays out again, as reset does.
void StatePopover::showConfirmation (bool shown)
{
    confirming = shown;
    status.clear();
    confirmPill.setVisible (shown);
    cancelPill.setVisible (shown);
    relayout();
}

void StatePopover::relayout()
{
    setSize (kWidth, layout (nullptr));
    // Called outright because setSize calls it only when the size changes.
    resized();
    repaint();
}

// Returns the height the content needs, and draws it too unless g is null. With a title 20 px high
// and a paragraph of 48, rowY is 14 + 20 + 8 + 48 + 14 = 104, and the height without question or
// status is 104 + 32 + 14 = 150.
int StatePopover::layout (juce::Graphics* g)
{
    float y = 14;
    const auto text = [&] (const juce::String& s, const juce::Font& font, juce::Colour colour) {
        const auto t = layoutOf (s, font, colour, 380);
        if (g != nullptr)
            t.draw (*g, { 14.0f, y, 380.0f, t.getHeight() });
        return t.getHeight();
    };
    const auto name = machineName();
    y += text ("Save, load or reset the state", ed::mono (15, true), ed::colours::ink);
    y += 8;
    y += text ("Everything the session keeps of the " + name
                   + ", its memory included. The standalone app's Options menu saves and loads the same files.",
               ed::mono (13, false), ed::colours::inkSoft);
    y += 14;
    rowY = (int) y;
    y += 32;
    if (confirming)
    {
        y += 14;
        y += text (question(), ed::mono (13, false), ed::colours::warn)
             + 10;
        confirmY = (int) y;
        y += 32;
    }
    if (status.isNotEmpty())
    {
        y += 12;
        y += text (status, ed::mono (12, false), statusIsError ? ed::colours::warn : ed::colours::ok);
    }
    return (int) std::ceil (y) + 14;
}

void StatePopover::paint (juce::Graphics& g)
{
    layout (&g);
}

// Shares 380 px among the pills, the leftmost first, so Reset shrinks before the others. With
// natural widths 150, 160 and 90, Reset gets the 62 px left over and starts at 332, right where
// Load ends; with room to spare it stays flush right at 394.
void StatePopover::resized()
{
    const int save = std::min (savePill.naturalWidth(), 380);
    savePill.setBounds (14, rowY, save, 32);
    const int gap = std::min (380 - save, 8);
    int left = 380 - save - gap;
    const int load = std::min (left, loadPill.naturalWidth());
    loadPill.setBounds (14 + save + gap, rowY, load, 32);
    left -= load;
    const int resetW = std::min (left, resetPill.naturalWidth());
    resetPill.setBounds (394 - resetW, rowY, resetW, 32);

    const int confirm = std::min (confirmPill.naturalWidth(), 380);
    confirmPill.setBounds (14, confirmY, confirm, 32);
    const int gap2 = std::min (380 - confirm, 8);
    cancelPill.setBounds (14 + confirm + gap2, confirmY, std::min (380 - confirm - gap2, cancelPill.naturalWidth()), 32);
}

void StatePopover::choose (bool save)
{
    const auto start = tolvo::stateFiles::proposed (tolvo::settings()->getValue (kStateFile));
    chooser = std::make_unique<FileChoice> (save ? "Save the state" : "Load a saved state", start,
                                            save ? FileChoice::Mode::save : FileChoice::Mode::openFile, this,
                                            tolvo::stateFiles::kExtension);
    juce::Component::SafePointer<StatePopover> self (this);
    chooser->launch ([self, save] (const juce::File& file)
    {
        if (self != nullptr && file != juce::File())
            self->chosen (file, save);
    });
}

void StatePopover::chosen (const juce::File& f, bool save)
{
    // A load can switch machines and so take this call-out down with the editor around it. The
    // path is stored before self is tested, so it is remembered even then; members are touched
    // only after the test.
    juce::Component::SafePointer<StatePopover> self (this);
    const auto error = save ? saveTo (f) : loadFrom (f);
    if (error.isEmpty())
    {
        auto s = tolvo::settings();
        s->setValue (kStateFile, f.getFullPathName());
        s->saveIfNeeded();
    }
    if (self == nullptr)
        return;
    statusIsError = error.isNotEmpty();
    status = error.isNotEmpty() ? error
                                : juce::String::fromUTF8 ("\xe2\x9c\x93 ") + (save ? "Saved " : "Loaded ") + shortPath (f) + ".";
    relayout();
}

juce::String StatePopover::saveTo (const juce::File& f)
{
    return tolvo::stateFiles::save (shell, f);
}

juce::String StatePopover::loadFrom (const juce::File& f)
{
    return tolvo::stateFiles::load (shell, f);
}

juce::String StatePopover::question() const
{
    return resetQuestion ("the " + machineName());
}

void StatePopover::reset()
{
    // Read before the reset, so the report names the machine that was asked about and needs
    // nothing from this object until self is tested.
    const auto name = machineName();
    juce::Component::SafePointer<StatePopover> self (this);
    const bool ok = shell.resetMachine();
    if (self == nullptr)
        return;
    showConfirmation (false);
    statusIsError = ! ok;
    status = ok ? juce::String::fromUTF8 ("\xe2\x9c\x93 Reset: the ") + name + " is back in its default state."
                : "Couldn't reset: the " + name + "'s ROMs aren't in the ROM folder.";
    relayout();
}
