#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <utility>
#include <vector>

namespace tolvo::standalone
{
// The Options menu's Audio/MIDI Settings: the framework's device selector with, above it, what is
// missing when no audio device is open (no sound card ALSA can use, no JACK server) and what to do.
// Message thread only.
class AudioSettings : public juce::Component
{
public:
    explicit AudioSettings (juce::StandalonePluginHolder& holder);

    // Opens the dialog over the screen, as the framework's own does.
    static void show (juce::StandalonePluginHolder& holder);

    // The words over the selector: empty while a device is open; else what the device types
    // (their names with the number of output devices each lists) lack and what to do.
    static juce::String missingText (const std::vector<std::pair<juce::String, int>>& types, bool deviceOpen);

    // Each device type of the manager with the output devices it lists after a fresh scan.
    static std::vector<std::pair<juce::String, int>> scanTypes (juce::AudioDeviceManager& devices);

    const juce::String& note() const { return noteText; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

private:
    int noteHeight (int width) const;
    int top() const; // the note's height and the mute switch's row
    void fit();

    juce::StandalonePluginHolder& holder;
    juce::String noteText;
    juce::AudioDeviceSelectorComponent selector;
    juce::ToggleButton muteInput { "Mute audio input" };
    bool fitting = false;
};
} // namespace tolvo::standalone
