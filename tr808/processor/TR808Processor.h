#pragma once

#include "shell/ArtworkUser.h"
#include "shell/InstrumentProcessor.h"
#include "shell/MachineInfo.h"
#include "tr808/board/Calibration.h"
#include "tr808/board/Controls.h"
#include "tr808/board/Parallel.h"
#include "tr808/board/Voice.h"
#include "tr808/board/VoiceBoard.h"
#include "tr808/machine/Machine.h"
#include "tr808/machine/TempoClock.h"
#include "tr808/machine/Trimmers.h"
#include "tr808/processor/ProbeRings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The TR-808 machine's processor: its parameters, buses, the sequencer machine on its CPU ROM,
// the voice board and its worker pool, the panel exchange and the saved state.
class TR808Processor : public tolvo::InstrumentProcessor, public tolvo::ArtworkUser
{
public:
    // A panel key's press or release: 0 to 15 the step keys, 16 CLEAR, 17 START/STOP, 18 TAP.
    struct KeyEvent
    {
        int id = 0;
        bool down = false;
    };

    // The status snapshot published once per block for the panel.
    struct Lights
    {
        std::array<float, 20> ledLevels{};   // step LEDs 1-16, variation A, B, 1st part, 2nd part
        std::array<float, tr808::kVoiceCount> voiceLevels{}; // volts, |jack voltage|
        bool running = false;
        bool hostSynced = false;
        bool powered = true;
        double bpm = 120.0;
    };

    // A knob parameter bound to its Controls member.
    struct KnobRef
    {
        const char* id = nullptr;
        double tr808::Controls::*member = nullptr;
        std::atomic<float>* value = nullptr;
    };

    struct KnobRow
    {
        const char* id;
        const char* name;
        double tr808::Controls::*member;
        float defaultValue;
    };

    // The unit's factory trimmer settings, in tr808::Trimmer order.
    struct UnitTrims
    {
        std::array<double, 6> rotation{};
        std::array<double, 6> trimValue{};
        std::array<bool, 6> exact{};
    };

    static const std::array<KnobRow, 23> kKnobs;
    static const std::array<const char*, 6> kTrimIds;
    static const std::array<const char*, 6> trimNames;
    static const std::array<const char*, tr808::kVoiceCount> kOutputName;
    static constexpr const char* kRomName = "d650c-085.ic4";
    static constexpr int kDefaultSerial = 103852;

    TR808Processor(const juce::MemoryBlock* rom, tolvo::Artwork artwork);
    ~TR808Processor() override;

    // The machine description's factory: the CPU ROM of the set (if any) and its artwork.
    static std::unique_ptr<juce::AudioProcessor> create(const tolvo::RomSet& set);
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    // The position of the TEMPO dial that gives 120 BPM with FINE centred.
    static float tempoDefault();
    static UnitTrims unitTrims(const tr808::TrimParts& parts);

    const juce::String getName() const override { return "TR-808 Rhythm Composer"; }
    void prepareToPlay(double rate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 2.0; }
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;
    // Whether bytes are a state blob whose XML passes the checks and names the tree "TR808".
    static bool isStateBlob(const void* data, size_t size);
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    void setArtwork(tolvo::Artwork artwork) override { panelArtwork = std::move(artwork); }

    // The calibration for the current serial, portion and trimmer parameters.
    tr808::Calibration calibration() const;
    // Re-derives the serial's part values, calibration and factory trimmer settings.
    void rebuild(bool resetTrims);
    // One MIDI message, on the audio thread.
    void handleMidi(const juce::MidiMessage& message);

    // Panel exchange (message thread).
    void pushKey(int id, bool down);
    void pushPad(int note, int velocity);
    Lights snapshot() const;
    void togglePower() { power.exchange(!power.load()); }
    void togglePlugged(tr808::Voice v) { plugged[size_t(v)].exchange(!plugged[size_t(v)].load()); }
    void setProbe(int channel, const juce::String& name);
    // The n samples of ring 0-2 that end just before endPos (a value of probeWrite).
    void readProbe(int ring, float* dest, int n, unsigned endPos) const;
    unsigned probePosition() const { return probeRings.published(); }

    // Worker threads of the voice board's pool (0: the jobs run on the audio thread).
    int workerCount() const { return workers ? workers->workerCount() : 0; }
    bool isRomPresent() const { return romPresent; }
    int triggerHold() const;

    // Starts a pool of up to `wanted` workers with make; a pool that cannot start its threads
    // is tried again with one worker fewer, down to none (null).
    using PoolMaker = std::function<std::unique_ptr<tr808::Parallel>(int)>;
    static std::unique_ptr<tr808::Parallel> startWorkers(int wanted, const PoolMaker& make);

    juce::AudioProcessorValueTreeState parameters;
    std::vector<KnobRef> knobs;
    std::atomic<float>* lcValue = nullptr;
    std::atomic<float>* mcValue = nullptr;
    std::atomic<float>* hcValue = nullptr;
    std::atomic<float>* clValue = nullptr;
    std::atomic<float>* maValue = nullptr;
    std::atomic<float>* tempoValue = nullptr;
    std::atomic<float>* fineValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* instrumentValue = nullptr;
    std::atomic<float>* autofillValue = nullptr;
    std::atomic<float>* variationValue = nullptr;
    std::atomic<float>* ifvariationValue = nullptr;
    std::atomic<float>* prescaleValue = nullptr;
    std::atomic<float>* syncValue = nullptr;
    int serial = kDefaultSerial;
    bool portion = true; // PORTION CHANGED: true "changed", false "drawn"
    tr808::TrimParts trimParts;
    std::array<std::atomic<float>*, 6> trimParams{};
    UnitTrims unitTrim;
    std::array<float, 6> lastTrims{};
    double tempoTrim = 0.5;
    bool tempoAtFactory = true;

    mutable juce::SpinLock probeLock;
    std::array<juce::String, 2> probeNames;
    std::atomic<bool> probeChanged{false};
    std::array<int, 2> probeKind{};
    bool probeActive = false;
    std::array<std::vector<float>, 2> testPoints;
    double tpPhase = 0.0;
    tr808::ProbeRings probeRings; // with their write position

    juce::SpinLock padLock;
    std::vector<std::pair<int, int>> padQueue;

    tr808::Machine machine;
    tr808::VoiceBoard voiceBoard;
    tr808::TempoClock tempoClock;
    bool romPresent = false;
    tolvo::Artwork panelArtwork;
    double sampleRate = 44100.0;
    int model = 1;
    std::int32_t lastStrobes = 0;
    int cpuPulse = 0;
    int midiPulse = 0;
    std::uint16_t midiLines = 0;
    bool midiEdge = false;
    bool sleeping = false;
    tr808::Controls lastControls;
    bool running = false;
    std::atomic<bool> power{true};
    bool wasPowered = true;
    float gain = 1.0f;
    std::array<float*, tr808::kVoiceCount> voiceOuts{};
    std::array<std::atomic<bool>, tr808::kVoiceCount> plugged{};
    bool tapKey = false;
    bool wasSynced = false;

    juce::SpinLock keyLock;
    std::vector<KeyEvent> keyQueue;
    mutable juce::SpinLock lightsLock;
    Lights lights;

    std::unique_ptr<tr808::Parallel> workers;

private:
    static BusesProperties buses();
    static std::unique_ptr<juce::XmlElement> stateXml(const void* data, size_t size);
    tr808::Controls controlsFromParameters() const;
    void applyTrimmers(const std::array<float, 6>& values);
    void applyIntClock(float rotation);
    double trimmedValue(tr808::Trimmer t, float rotation) const;
    void renderBoard(float* main, int n, int offset);
    void startPool();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TR808Processor)
};
