#pragma once

#include "shell/editor/PanelFocus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace tolvo
{
class ShellControl;
}
class Bar;
class Picker;
class RomPrompt;
class WhatsNew;

// The shell's editor window: the installed machine's editor under the 32 px bar, or the machine
// picker while no machine is installed, with the ROM prompt and the what's-new notice over the
// whole window. It sees the shell processor only as a tolvo::ShellControl and rebuilds itself on every
// change message of it. Message thread only.
class TolvoEditor : public juce::AudioProcessorEditor,
                    public juce::ChangeListener,
                    public juce::ComponentListener,
                    public PanelFocus
{
public:
    // Passes the hosted editor's own limits on, less the bar.
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit Constrainer (TolvoEditor& e) : editor (e) {}
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
        TolvoEditor& editor;
    };

    static constexpr int barHeight = 32;
    static constexpr int pickerWidth = 860, pickerHeight = 520;

    TolvoEditor (juce::AudioProcessor& processor, tolvo::ShellControl& shell);
    ~TolvoEditor() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showCurrentMachine();
    // Tries the pending machine again, later; shows the picker afresh when it still cannot be built.
    void refresh();
    void showWhatsNew();
    // Gives the keyboard, once pending messages have run, to the what's-new notice when it is up, else
    // (unless the ROM prompt waits for its answer) to the hosted editor: the machine's panel, so
    // computer keys play without a click. Not while a modal box is up: that keeps the keyboard.
    void focusPanel();
    // Calls focusPanel when transient (a call-out box or a dialog over the window) is deleted.
    void focusPanelWhenGone (juce::Component& transient) override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    tolvo::ShellControl& shell;
    Constrainer constrainer { *this };
    std::unique_ptr<Picker> picker;
    std::unique_ptr<Bar> bar;
    std::unique_ptr<juce::AudioProcessorEditor> hosted;
    std::unique_ptr<RomPrompt> romPrompt;
    std::unique_ptr<WhatsNew> whatsNew;
    juce::AudioProcessor* hostedProcessor = nullptr;
    int artworkSeen = -1;
    bool inResized = false;
    juce::String notice;
    juce::int64 noticeUntil = 0;

private:
    void releaseHosted();
    void hostEditorOf (juce::AudioProcessor& machine);
    void takeHostedSize();
    std::function<void (const juce::String&)> notifier();
    std::function<void()> dismisser();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoEditor)
};
