#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

class FileChoice;

namespace tolvo::standalone
{
// The standalone application's window: the processor's editor under the window's title bar with
// the Options menu (audio and MIDI settings, save and load state, reset to the default state,
// which asks first). The framework's plug-in holder runs the processor on the audio and MIDI
// devices and keeps their set-up and the last state in the settings.
class StandaloneWindow : public juce::DocumentWindow, private juce::ChangeListener
{
public:
    // settings: the checked wrapper settings, which outlive the window.
    explicit StandaloneWindow (juce::PropertySet& settings);
    ~StandaloneWindow() override;

    // Sizes and places the window on its display: on the first start (no stored place) at the
    // largest scale that fits the display's user area, later at its stored place pulled inside the
    // display, shrunk when it no longer fits. With scaling off (the snapshot mode sizes the editor
    // itself) only the place is chosen.
    void placeOnDisplay (bool scaling = true);

    // Gives the keyboard to the editor (the machine's panel, or what it chooses).
    void focusEditor();

    void showOptionsMenu();
    void handleMenuResult (int result);
    // Asks before resetting; true on the answer "Reset".
    void askToReset();
    void resetToDefaultState();
    void saveState();
    void loadState();
    // The outcome of a save or load of a chosen file: empty, or the sentence that tells the problem.
    juce::String saveTo (const juce::File& f);
    juce::String loadFrom (const juce::File& f);

    void closeButtonPressed() override;
    void resized() override;
    void activeWindowStatusChanged() override;

    juce::AudioProcessor* processor() const { return holder->processor.get(); }
    juce::AudioProcessorEditor* editor() const;

    juce::PropertySet& settings;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    juce::TextButton optionsButton { "Options" };
    std::unique_ptr<juce::Component> resetQuestion;

private:
    // Passes the window's proposed size through the editor's own constrainer, less the frame.
    struct Constrainer : public juce::ComponentBoundsConstrainer
    {
        explicit Constrainer (StandaloneWindow& w) : window (w) {}
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;
        StandaloneWindow& window;
    };

    void showEditor();
    void chooseStateFile (bool save);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::BorderSize<int> frame();

    Constrainer constrainer { *this };
    std::unique_ptr<FileChoice> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
} // namespace tolvo::standalone
