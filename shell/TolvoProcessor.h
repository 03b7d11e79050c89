#pragma once

#include "shell/InstrumentProcessor.h"
#include "shell/MachineInfo.h"
#include "shell/SlotParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The processor the host or the standalone application sees: hosts one machine processor behind
// 128 slot parameters that forward to the machine's parameters of the same index.
class TolvoProcessor : public tolvo::InstrumentProcessor,
                       public juce::ChangeBroadcaster,
                       public juce::AudioProcessorListener
{
public:
    static constexpr int kSlotCount = 128;
    static constexpr const char* kVersionText = "0.1.1";

    TolvoProcessor();
    ~TolvoProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double rate, int block) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return tailSeconds.load(); }
    void setNonRealtime(bool isNonRealtime) noexcept override;
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor* processor, const juce::AudioProcessorListener::ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    // Builds a machine from its ROM folder; null when a required ROM is missing. Sets the notes
    // below when it gets as far as building. Installs nothing.
    std::unique_ptr<juce::AudioProcessor> createMachine(const tolvo::MachineInfo& info);
    // Makes m (never null) the installed machine; info must be an element of tolvo::machines().
    void install(const tolvo::MachineInfo& info, std::unique_ptr<juce::AudioProcessor> m, bool announce);
    // Switches to a known machine that is not installed and can be built.
    void selectMachine(const juce::String& id);
    // Rebuilds the installed machine, keeping its state, when the ROM folder now holds more of
    // its missing optional ROMs.
    bool reloadWithRoms();
    // Hands the installed machine its artwork again when the artwork files changed.
    bool reloadArtwork();
    // The ROMs of info that its ROM folder does not hold now.
    std::vector<tolvo::RomSpec> missingRoms(const tolvo::MachineInfo& info);
    // Hands the shell's realtime mode, layout, rate and block size to m and prepares it.
    void configure(juce::AudioProcessor& m);

    // The shell state tree held in bytes from a host or a file; an invalid tree when the bytes
    // are not one whose counts and lengths the bounded check accepts, or not of kStateType.
    static juce::ValueTree readState(const void* data, size_t size);

    // The state tree's type and property names.
    static const juce::Identifier kStateType, kVersion, kSavedBy, kMachine, kMachineState;

    std::array<tolvo::SlotParameter*, kSlotCount> slots{};
    const tolvo::MachineInfo* current = nullptr;
    std::unique_ptr<juce::AudioProcessor> machine;
    std::vector<std::unique_ptr<juce::AudioProcessor>> retired;
    juce::String pendingMachineId;
    juce::MemoryBlock pendingState;
    juce::String artworkStatus;
    int artworkGeneration = 0;
    juce::String artworkFingerprint;
    juce::String romNote;
    std::vector<tolvo::RomSpec> missingOptionalRoms;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    std::atomic<double> tailSeconds{0.0};

private:
    static BusesProperties buses();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TolvoProcessor)
};
