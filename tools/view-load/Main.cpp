// tolvo-view-load MODE [SECONDS]: the TR-808 editor in a window of its own on the tests' machine double,
// for SECONDS (10) after two seconds of settling, then the process's CPU share (user + system time over
// wall time, in % of one core) on stdout. MODE: "idle" (the panel at rest), "pattern" (the sequencer's
// lights: a step LED a sixteenth at 120 BPM, a voice struck on each step), "scope" (the service view
// with the scope on a signal that changes every tick). Needs a display.
#include "tr808/view/TR808Editor.h"

#include "FakeMachine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// A bare virtual display lacks window-manager properties the framework asks for.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

double cpuSeconds()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return (double) u.ru_utime.tv_sec + (double) u.ru_stime.tv_sec
           + ((double) u.ru_utime.tv_usec + (double) u.ru_stime.tv_usec) / 1e6;
}

// Moves the machine double's lights or probe signal as the mode asks, every 10 ms.
struct Player : juce::Timer
{
    tr808::test::FakeMachine& machine;
    juce::String mode;
    double start = juce::Time::getMillisecondCounterHiRes();

    Player (tr808::test::FakeMachine& m, juce::String md) : machine (m), mode (std::move (md)) { startTimer (10); }

    void timerCallback() override
    {
        const double ms = juce::Time::getMillisecondCounterHiRes() - start;
        if (mode == "pattern")
        {
            const int step = (int) (ms / 125.0) % 16;
            auto& s = machine.status;
            s.running = true;
            s.ledLevels.fill (0.0f);
            s.ledLevels[static_cast<size_t> (step)] = 1.0f;
            s.ledLevels[16] = s.ledLevels[18] = 1.0f;
            const double since = std::fmod (ms, 125.0);
            for (int v = 0; v < 11; ++v)
                s.voiceLevels[static_cast<size_t> (v)] =
                    (step + v) % 4 == 0 ? (float) std::exp (-since / 40.0) : 0.0f;
        }
        else if (mode == "scope")
        {
            // The probe's newest samples: a window sliding along the signal at 96 kHz.
            const auto at = static_cast<size_t> (ms * 96.0) % (signal.size() - kRing);
            machine.rings[0].assign (signal.begin() + (std::ptrdiff_t) at,
                                     signal.begin() + (std::ptrdiff_t) (at + kRing));
        }
    }

    // A tone whose height swells and fades over two seconds, four seconds of it.
    static constexpr size_t kRing = 70000;
    const std::vector<float> signal = []
    {
        std::vector<float> s (4 * 96000 + kRing);
        for (size_t i = 0; i < s.size(); ++i)
        {
            const double t = (double) i / 96000.0;
            s[i] = (float) ((1.0 + 0.8 * std::sin (t * juce::MathConstants<double>::pi))
                            * std::sin (t * 1000.0 * juce::MathConstants<double>::twoPi));
        }
        return s;
    }();
};
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode = argc > 1 ? argv[1] : "idle";
    const double seconds = argc > 2 ? std::atof (argv[2]) : 10.0;
    if (mode != "idle" && mode != "pattern" && mode != "scope")
    {
        std::fprintf (stderr, "usage: tolvo-view-load idle|pattern|scope [SECONDS]\n");
        return 2;
    }
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI gui;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf (stderr, "tolvo-view-load: no display\n");
        return 1;
    }
    tr808::test::FakeMachine machine;
    machine.rom = true;
    machine.setEditorScale (0.93); // as the standalone opens on a 1366 x 768 display
    if (mode == "scope")
    {
        machine.status.internalRate = 96000;
        machine.setProbe (0, "out");
        machine.rings[2].assign (Player::kRing, 0.0f);
    }
    juce::DocumentWindow window ("view load", juce::Colours::black, juce::DocumentWindow::closeButton);
    auto* editor = new TR808Editor (machine, machine);
    window.setContentOwned (editor, true);
    window.setUsingNativeTitleBar (true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    if (mode == "scope")
        editor->view.showService (true);
    Player player (machine, mode);

    double cpu0 = 0, wall0 = 0;
    juce::Timer::callAfterDelay (2000,
                                 [&]
                                 {
                                     cpu0 = cpuSeconds();
                                     wall0 = juce::Time::getMillisecondCounterHiRes();
                                     juce::Timer::callAfterDelay ((int) (seconds * 1000), []
                                                                  { juce::MessageManager::getInstance()->stopDispatchLoop(); });
                                 });
    juce::MessageManager::getInstance()->runDispatchLoop();
    const double cpu = cpuSeconds() - cpu0, wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    std::printf ("%s: %.1f %% of one core (%.2f s CPU over %.2f s)\n", mode.toRawUTF8(), 100.0 * cpu / wall, cpu,
                 wall);
    return 0;
}
