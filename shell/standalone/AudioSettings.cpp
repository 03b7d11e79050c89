/*
 * Builds the content of the audio settings dialog. The constructor scans the device types and
 * turns what they list, and whether a device is open, into a note that stays the same for the
 * dialog's life; opening the dialog again scans anew. From top to bottom come the note, a mute
 * switch when the processor may feed back, and the device selector. Height runs from the inside
 * out: the selector settles its own, childBoundsChanged() passes the change to fit(), and fit()
 * resizes the whole, while the fitting flag keeps a layout in progress from starting another.
 */
#include "shell/standalone/AudioSettings.h"

namespace tolvo::standalone
{
namespace
{
constexpr int kWidth = 500;
constexpr int kMargin = 16;

int maxChannels (juce::StandalonePluginHolder& holder, bool input)
{
    int n = 0;
    if (holder.channelConfiguration.size() > 0)
    {
        const auto& config = holder.channelConfiguration.getReference (0);
        n = std::max (0, (int) (input ? config.numIns : config.numOuts));
    }
    // A first bus overrides the configuration: a configured 2 with a bus whose default layout is
    // mono gives 1, and without such a bus the 2 stands.
    if (auto* bus = holder.processor->getBus (input, 0))
        n = std::max (0, bus->getDefaultLayout().size());
    return n;
}

juce::Font noteFont()
{
    return juce::Font (15.0f);
}
} // namespace

// The members initialise in the order the header declares them, so the types are scanned for the
// note before the selector is built. The channel counts are the selector's upper limits, with 0 as
// the lower one.
AudioSettings::AudioSettings (juce::StandalonePluginHolder& h)
    : holder (h),
      noteText (missingText (scanTypes (h.deviceManager), h.deviceManager.getCurrentAudioDevice() != nullptr)),
      selector (h.deviceManager, 0, maxChannels (h, true), 0, maxChannels (h, false), true,
                h.processor != nullptr && h.processor->producesMidi(), true, false)
{
    setOpaque (true);
    addAndMakeVisible (selector);
    if (holder.getProcessorHasPotentialFeedbackLoop())
    {
        muteInput.setClickingTogglesState (true);
        // The switch shares the holder's value, so a click mutes at once without a callback, and a
        // change made elsewhere shows here.
        muteInput.getToggleStateValue().referTo (holder.shouldMuteInput);
        addAndMakeVisible (muteInput);
    }
    // The 550 is provisional: setSize() runs resized(), which gives the selector its width, and
    // fit() then sets the height the rows need.
    setSize (kWidth, 550);
    fit();
}

std::vector<std::pair<juce::String, int>> AudioSettings::scanTypes (juce::AudioDeviceManager& devices)
{
    std::vector<std::pair<juce::String, int>> types;
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        // JUCE requires a scan before the names are read.
        type->scanForDevices();
        types.emplace_back (type->getTypeName(), type->getDeviceNames (false).size());
    }
    return types;
}

// With ALSA and JACK both at 0 the text names both lacks, joined by a semicolon. With ALSA at 2
// and JACK at 0 it only asks for a choice, since a usable device exists. With no types at all it
// goes straight from "No audio device" to the advice.
juce::String AudioSettings::missingText (const std::vector<std::pair<juce::String, int>>& types, bool deviceOpen)
{
    if (deviceOpen)
        return {};
    juce::StringArray lacking;
    bool anyListed = false;
    for (const auto& [name, count] : types)
    {
        anyListed = anyListed || count > 0;
        if (count > 0)
            continue;
        if (name == "ALSA")
            lacking.add ("ALSA finds no sound card it can use");
        else if (name == "JACK")
            lacking.add ("no JACK server is running");
        else
            lacking.add (name + " lists no device");
    }
    if (anyListed)
        return "No audio device is open: choose a device type and a device below.";
    juce::String text = "No audio device";
    if (! lacking.isEmpty())
        text << ": " << lacking.joinIntoString ("; ");
    return text
           + ". Connect a sound card or audio interface (your user must be allowed to use it: on most systems, be in "
             "the \"audio\" group), or start a JACK server (or PipeWire with its JACK layer); then open this window "
             "again.";
}

void AudioSettings::show (juce::StandalonePluginHolder& holder)
{
    juce::DialogWindow::LaunchOptions o;
    auto content = std::make_unique<AudioSettings> (holder);
    o.content.setOwned (content.release());
    o.dialogTitle = "Audio/MIDI Settings";
    // Read through o.content, because content gave up its pointer in the release above and is null
    // by now.
    o.dialogBackgroundColour = o.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;
    o.launchAsync();
}

// Lays the text out with the same font and width as paint(), so both break the lines alike; a
// difference would let the note run under the selector. A layout 53.2 high gives 54 + 16 = 70.
int AudioSettings::noteHeight (int width) const
{
    if (noteText.isEmpty())
        return 0;
    juce::AttributedString s;
    s.append (noteText, noteFont(), findColour (juce::Label::textColourId));
    juce::TextLayout layout;
    layout.createLayout (s, (float) width);
    return (int) std::ceil (layout.getHeight()) + kMargin;
}

void AudioSettings::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    if (noteText.isEmpty())
        return;
    const int width = getWidth() - 2 * kMargin;
    juce::AttributedString s;
    s.append (noteText, noteFont(), findColour (juce::Label::textColourId));
    juce::TextLayout layout;
    layout.createLayout (s, (float) width);
    layout.draw (g, { (float) kMargin, (float) kMargin, (float) width, layout.getHeight() });
}

// Continuing that example, a note of 70 gets 8 more below it, so 78. A visible mute switch with an
// item height of 24 adds a row of 36, which makes 114.
int AudioSettings::top() const
{
    return noteHeight (getWidth() - 2 * kMargin) + (noteText.isEmpty() ? 0 : kMargin / 2)
           + (muteInput.isVisible() ? selector.getItemHeight() * 3 / 2 : 0);
}

void AudioSettings::resized()
{
    {
        // Placing the selector reports back through childBoundsChanged() at once; without the
        // guard that would resize this component in the middle of its own layout.
        const juce::ScopedValueSetter<bool> guard (fitting, true);
        auto area = getLocalBounds();
        area.removeFromTop (top());
        if (muteInput.isVisible())
        {
            const int item = selector.getItemHeight();
            muteInput.setBounds (proportionOfWidth (0.35f), area.getY() - item, proportionOfWidth (0.6f), item);
        }
        selector.setBounds (area.withHeight (std::max (1, selector.getHeight())));
    }
    fit();
}

void AudioSettings::childBoundsChanged (juce::Component* child)
{
    if (! fitting && child == &selector)
        fit();
}

void AudioSettings::fit()
{
    // The selector grows and shrinks with what it shows; the dialog follows.
    const int wanted = top() + selector.getHeight();
    // The test ends the recursion: setSize() runs resized(), which calls fit() again, and that
    // call finds the height already right.
    if (getHeight() != wanted)
        setSize (getWidth(), wanted);
}
} // namespace tolvo::standalone
