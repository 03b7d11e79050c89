/*
 * Paints the about box and the what's-new notice and compares each picture with its stored
 * reference.
 */
#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/Updates.h"
#include "shell/editor/AboutBox.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/WhatsNew.h"

#include "ShellTestSupport.h"
#include "Snapshots.h"

#include <gtest/gtest.h>

namespace
{
TEST (Snapshots, AboutBoxAndWhatsNewLookAsStored)
{
    tolvo::test::TempHome home;
    namespace ed = tolvo::editor;

    AboutBox about (*tolvo::findMachine ("tr808"), "Without cpu.bin: voices only, played from MIDI, no sequencer.");
    about.resized();
    tolvo::test::expectSnapshotAsStored (about, "about", ed::colours::panel);

    // Versions count down from 0.1.9, so n = 2 gives 0.1.9 and 0.1.8, and n = 6 ends at 0.1.4.
    // Above 10 the last number would turn negative.
    const auto release = [] (int n)
    {
        tolvo::updates::Release r { "0.2.0", "https://tolvo.audio/releases/0.2.0", {} };
        for (int i = 0; i < n; ++i)
            r.changes.push_back ({ "0.1." + juce::String (9 - i),
                                   { "Faster start-up when the ROM folder holds many zip archives.",
                                     "The cymbal's decay follows the knob more closely at its short end." } });
        return r;
    };
    for (int n : { 0, 2, 6 })
    {
        // The notice is painted inside a window of fixed size, so the picture includes its
        // placement. Declared first, the window outlives the notice it shows.
        juce::Component window;
        window.setSize (1220, 804);
        WhatsNew notice (release (n), [] {});
        window.addAndMakeVisible (notice);
        notice.setBounds (window.getLocalBounds());
        tolvo::test::expectSnapshotAsStored (window, "whatsnew-" + juce::String (n), ed::colours::ground);
    }
}
} // namespace
