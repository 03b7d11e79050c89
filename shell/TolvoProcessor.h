#pragma once

#include "shell/InstrumentProcessor.h"
#include "shell/MachineInfo.h"
#include "shell/ShellControl.h"
#include "shell/SlotParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The processor the host or the standalone application sees: hosts one machine processor behind
// 128 slot parameters that forward to the machine's parameters of the same index. Its editor sees it
// as a tolvo::ShellControl and is made by the maker it is given (it knows no editor). Message thread,
// but for processBlock and the calls the host makes on the audio thread.
class TolvoProcessor : public tolvo::InstrumentProcessor,
                       public tolvo::ShellControl,
                       public juce::ChangeBroadcaster,
                       public juce::AudioProcessorListener
{
public:
    static constexpr int kSlotCount = 128;

    // Without a maker the processor has no editor.
    explicit TolvoProcessor(tolvo::ShellEditorMaker makeEditor = {});
    ~TolvoProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double rate, int block) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return tailSeconds.load(); }
    void setNonRealtime(bool isNonRealtime) noexcept override;
    bool hasEditor() const override { return editorMaker != nullptr; }
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor* processor, const juce::AudioProcessorListener::ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    // Builds a machine from its ROM folder; null when a required ROM is missing. Sets the notes
    // on its ROMs and artwork when it gets as far as building. Installs nothing.
    std::unique_ptr<juce::AudioProcessor> createMachine(const tolvo::MachineInfo& info);
    // Makes m (never null) the installed machine; info must be an element of tolvo::machines().
    void install(const tolvo::MachineInfo& info, std::unique_ptr<juce::AudioProcessor> m, bool announce);

    // What the editor sees and does.
    juce::ChangeBroadcaster& changes() override { return *this; }
    const tolvo::MachineInfo* current() const override { return installedInfo; }
    juce::AudioProcessor* machine() const override { return installed.get(); }
    juce::String pendingMachineId() const override { return pendingId; }
    const std::vector<tolvo::RomSpec>& missingOptionalRoms() const override { return missingOptional; }
    juce::String romNote() const override { return romText; }
    juce::String artworkStatus() const override { return artworkText; }
    int artworkGeneration() const override { return artworkCount; }
    std::vector<tolvo::RomSpec> missingRoms(const tolvo::MachineInfo& info) override;
    void selectMachine(const juce::String& id) override;
    bool installPending() override;
    bool resetMachine() override;
    bool reloadWithRoms() override;
    bool reloadArtwork() override;
    bool useArtwork(const juce::File& folder, const tolvo::romfolder::ArtworkFound& found) override;
    void saveState(juce::MemoryBlock& dest) override { getStateInformation(dest); }
    bool loadMachineState(const tolvo::MachineInfo& info, const juce::MemoryBlock& state) override;

private:
    friend struct TolvoProcessorDoor; // the tests' way to set up states the shell cannot reach by itself

    static BusesProperties buses();
    // Hands the shell's realtime mode, layout, rate and block size to m and prepares it.
    void configure(juce::AudioProcessor& m);

    tolvo::ShellEditorMaker editorMaker;
    std::array<tolvo::SlotParameter*, kSlotCount> slots{};
    const tolvo::MachineInfo* installedInfo = nullptr;
    std::unique_ptr<juce::AudioProcessor> installed;
    // The machines install replaced, released (their threads and timers stopped) and kept until this
    // processor dies. The host may call a slot parameter from a thread of its own, and a call that took
    // its target before the exchange may still be running inside the old machine; and the window shows
    // the old machine's editor until the change message reaches it. Nothing marks the end of such a call,
    // so no retired machine is freed earlier. One is added per machine a user replaces (selecting,
    // resetting or reloading a machine, loading a state of another), and none otherwise.
    std::vector<std::unique_ptr<juce::AudioProcessor>> retired;
    juce::String pendingId;
    juce::MemoryBlock pendingState;
    juce::String artworkText;
    int artworkCount = 0;
    juce::String artworkFingerprint;
    juce::String romText;
    std::vector<tolvo::RomSpec> missingOptional;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    std::atomic<double> tailSeconds{0.0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TolvoProcessor)
};
