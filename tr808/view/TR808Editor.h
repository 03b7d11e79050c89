#pragma once

#include "tr808/view/HardwareView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

// The TR-808's editor: the hardware view scaled as a whole to the window, the scale kept in the
// machine's saved state. In the standalone application it also serves the snapshot mode.
class TR808Editor : public juce::AudioProcessorEditor
{
public:
    TR808Editor(juce::AudioProcessor& processor, tr808::MachineControl& machine);
    ~TR808Editor() override;

    void resized() override;

    // "--snapshot FILE [--scale S] [--run]": sizes the editor, presses START/STOP when asked, and 2.5 s later
    // writes the editor at twice its size to FILE as PNG and ends the application.
    void runSnapshotIfAsked();

    // The snapshot's settings read from the arguments; none without "--snapshot FILE".
    struct Snapshot
    {
        juce::File file;
        double scale = 1.0;
        bool run = false;
    };
    static std::optional<Snapshot> snapshotOf(const juce::StringArray& args, const juce::File& workingDirectory);

    // A window scale as stored or asked for: a value that is no finite number gives 1, any other is kept
    // within 0.25 to 3.
    static double saneScale(double scale);

    // Writes image as PNG to file through a temporary file beside it, so a failed write leaves the old file.
    static bool writePng(const juce::Image& image, const juce::File& file);
    // Writes file through a temporary file beside it, replacing it only when write returned true.
    static bool writeVia(const juce::File& file, const std::function<bool(juce::OutputStream&)>& write);

    tr808::MachineControl& machine;
    tr808::HardwareView view;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TR808Editor)
};
