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
class StandaloneWindow : public juce::DocumentWindow, private juce::ChangeListener, private juce::FocusChangeListener
{
public:
    // settings: the checked wrapper settings, which outlive the window.
    explicit StandaloneWindow (juce::PropertySet& settings);
    ~StandaloneWindow() override;

    // Sizes and places the window on its display: on the first start (no stored place) at the
    // editor's own size, or the largest smaller scale that fits the display's user area; later at its
    // stored place pulled inside the display, shrunk when it no longer fits. With scaling off (the
    // snapshot mode sizes the editor itself) only the place is chosen.
    void placeOnDisplay (bool scaling = true);

    // Gives the keyboard to the editor (the machine's panel, or what it chooses); where the window is
    // not active yet, again when it becomes active.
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
    // The editor's own resizing (its corner, a new machine) stops at the display's user area.
    void childBoundsChanged (juce::Component* child) override;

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
    // A fresh editor takes the old one's size (as far as its limits allow) and the window its old
    // place, both inside the display.
    void keepPlace (juce::Rectangle<int> place, juce::Point<int> editorSize);
    void chooseStateFile (bool save);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void globalFocusChanged (juce::Component* focused) override;
    juce::BorderSize<int> frame();
    juce::Rectangle<int> userArea() const;

    Constrainer constrainer { *this };
    std::unique_ptr<FileChoice> chooser;
    bool panelFocusWanted = false; // until the editor's panel has the keyboard
    bool fitting = false;          // while childBoundsChanged shrinks the editor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
} // namespace tolvo::standalone
