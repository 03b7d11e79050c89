#pragma once

// A machine for the hardware view's tests: the TR-808's parameters on a plain processor, the commands the
// view gives recorded, the serial number's trimmer parts and factory trims, and a status and probe rings
// the test sets. No engine, board or CPU runs. Message thread.

#include "tr808/processor/TR808Processor.h"
#include "tr808/view/MachineControl.h"

#include "shell/InstrumentProcessor.h"

#include <array>
#include <utility>
#include <vector>

namespace tr808::test
{
class FakeMachine : public tolvo::InstrumentProcessor, public MachineControl
{
public:
    FakeMachine() : parameters (*this, nullptr, "TR808", TR808Processor::createLayout()) { takeSerial (serial, false); }

    // What the view did: keys (id, down), pads (note, velocity), POWER and cable toggles, probes.
    std::vector<std::pair<int, bool>> keys;
    std::vector<std::pair<int, int>> pads;
    bool power = true;
    std::array<bool, 11> cables {};
    std::array<juce::String, 2> probes;
    // What the view reads: the status, the reason of a failure, the probe rings' samples (ring 0-2, read
    // as if the write position were their length).
    Status status;
    juce::String error;
    bool noDevice = false, rom = false;
    std::array<bool, 11> buses {};
    std::array<std::vector<float>, 3> rings;
    tolvo::Artwork panelArtwork;

    // Commands.
    void pushKey (int id, bool down) override { keys.emplace_back (id, down); }
    void pushPad (int note, int velocity) override { pads.emplace_back (note, velocity); }
    void togglePower() override { power = ! power; }
    void togglePlugged (Voice v) override { cables[index (v)] = ! cables[index (v)]; }
    void setProbe (int channel, const juce::String& name) override { probes[static_cast<size_t> (juce::jlimit (0, 1, channel))] = name; }
    // A new serial number or PORTION variant takes its trimmer parts, and the trimmers their factory settings.
    void setSerial (int s) override { takeSerial (std::max (s, 1), true); }
    void setPortion (bool changed) override
    {
        portion = changed;
        takeSerial (serial, true);
    }

    juce::RangedAudioParameter* parameter (const juce::String& id) const override { return parameters.getParameter (id); }
    double editorScale() const override { return scale; }
    void setEditorScale (double s) override { scale = s; }

    // Status.
    Status snapshot() override { return status; }
    juce::String errorText() const override { return error; }
    bool noAudioDevice() const override { return noDevice; }
    bool powered() const override { return power; }
    bool plugged (Voice v) const override { return cables[index (v)]; }
    bool busEnabled (Voice v) const override { return buses[index (v)]; }
    bool isRomPresent() const override { return rom; }
    int serialNumber() const override { return serial; }
    bool portionChanged() const override { return portion; }
    juce::String probeName (int channel) const override { return probes[static_cast<size_t> (juce::jlimit (0, 1, channel))]; }
    unsigned probePosition() const override { return static_cast<unsigned> (rings[0].size()); }
    void readProbe (int ring, float* dest, int n, unsigned endPos) const override
    {
        const auto& samples = rings[static_cast<size_t> (juce::jlimit (0, 2, ring))];
        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<size_t> (endPos - static_cast<unsigned> (n - i));
            dest[i] = at < samples.size() ? samples[at] : 0.0f;
        }
    }

    const TrimParts& trimParts() const override { return parts; }
    const UnitTrims& factoryTrims() const override { return trims; }
    const tolvo::Artwork& artwork() const override { return panelArtwork; }

    // The processor's side, unused.
    const juce::String getName() const override { return "fake TR-808"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    static size_t index (Voice v) { return static_cast<size_t> (v); }

    void takeSerial (int s, bool resetTrims)
    {
        serial = s;
        parts = TrimParts::forSerial (serial);
        trims = TR808Processor::unitTrims (parts);
        for (size_t i = 0; resetTrims && i < kTrimIds.size(); ++i)
            if (auto* p = parameters.getParameter (kTrimIds[i]))
                p->setValueNotifyingHost (static_cast<float> (trims.rotation[i]));
    }

    juce::AudioProcessorValueTreeState parameters;
    int serial = TR808Processor::kDefaultSerial;
    bool portion = true; // PORTION CHANGED, as the processor starts
    double scale = 1;
    TrimParts parts;
    UnitTrims trims;
};
} // namespace tr808::test
