#pragma once

#include "shell/ArtworkUser.h"
#include "shell/InstrumentProcessor.h"
#include "shell/MachineInfo.h"
#include "tr808/board/Calibration.h"
#include "tr808/board/Parallel.h"
#include "tr808/engine/Engine.h"
#include "tr808/machine/Trimmers.h"
#include "tr808/panel/Controls.h"
#include "tr808/panel/PanelTable.h"
#include "tr808/panel/Voice.h"
#include "tr808/view/MachineControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The TR-808 machine's processor: a JUCE adapter over the engine. Its parameters, buses and saved
// state; the serial number, PORTION variant and trimmers that the board is prepared from. The
// editor reaches it only as a tr808::MachineControl.
class TR808Processor : public tolvo::InstrumentProcessor, public tolvo::ArtworkUser, public tr808::MachineControl
{
public:
    static const std::array<const char*, 6> trimNames;
    static constexpr const char* kRomName = "d650c-085.ic4";
    static constexpr int kDefaultSerial = 103852;

    // workers < 0 takes the machine's default worker count.
    // raisePriority false leaves the workers at the process's priority (offline renders); the audio
    // device's processor raises them.
    TR808Processor(const juce::MemoryBlock* rom, tolvo::Artwork artwork, int workers = -1, bool raisePriority = true);
    ~TR808Processor() override;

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
    bool hasEditor() const override { return editorMaker != nullptr; }
    juce::AudioProcessorEditor* createEditor() override;
    // Makes the editor, which sees the processor only as its MachineControl. The machine's description
    // hands it in (the processor knows no view); without one the processor has no editor.
    using EditorMaker = std::function<juce::AudioProcessorEditor*(juce::AudioProcessor&, tr808::MachineControl&)>;
    void setEditorMaker(EditorMaker make) { editorMaker = std::move(make); }
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;
    // Whether bytes are a state blob whose XML passes the checks and names the tree "TR808", and
    // whose sequencer memory, when it has any, is a whole one (a state cut short there is refused
    // whole, its knobs too).
    static bool isStateBlob(const void* data, size_t size);
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    void setArtwork(tolvo::Artwork artwork) override { panelArtwork = std::move(artwork); }
    const tolvo::Artwork& artwork() const override { return panelArtwork; }

    // The calibration for the current serial, portion and trimmer parameters.
    tr808::Calibration calibration() const;
    // Message thread: the serial number and PORTION variant ("changed": true) the board is built
    // for; a change prepares a new board off the audio thread and puts the trimmers at the unit's
    // factory settings.
    void setSerial(int serial) override;
    void setPortion(bool changed) override;
    int serialNumber() const override { return serial; }
    bool portionChanged() const override { return portion; }
    const tr808::TrimParts& trimParts() const override { return serialParts; }
    const UnitTrims& factoryTrims() const override { return serialTrims; }

    // Panel exchange (message thread).
    void pushKey(int id, bool down) override { engine->pushKey(id, down); }
    void pushPad(int note, int velocity) override { engine->pushPad(note, velocity); }
    Status snapshot() override { return engine->status(); }
    void togglePower() override { engine->setPower(!engine->powered()); }
    bool powered() const override { return engine->powered(); }
    void togglePlugged(tr808::Voice v) override { engine->setPlugged(v, !engine->plugged(v)); }
    bool plugged(tr808::Voice v) const override { return engine->plugged(v); }
    bool busEnabled(tr808::Voice v) const override;
    void setProbe(int channel, const juce::String& name) override { engine->setProbe(channel, name.toStdString()); }
    juce::String probeName(int channel) const override { return juce::String(engine->probeName(channel)); }
    void readProbe(int ring, float* dest, int n, unsigned endPos) const override
    {
        engine->readProbe(ring, dest, n, endPos);
    }
    unsigned probePosition() const override { return engine->probePosition(); }
    juce::RangedAudioParameter* parameter(const juce::String& id) const override { return parameters.getParameter(id); }
    double editorScale() const override;
    void setEditorScale(double scale) override;
    // Why there is no sound (a bad host rate, a board that could not be prepared); empty otherwise.
    juce::String errorText() const override { return juce::String(engine->error()); }
    bool noAudioDevice() const override;

    // Worker threads of the voice board's pool (0: the jobs run on the audio thread).
    int workerCount() const { return engine->workerCount(); }
    bool isRomPresent() const override { return engine->romPresent; }
    int triggerHold() const { return tr808::engine::Engine::triggerHold(sampleRate); }

    // Message thread (the processor's own timer calls it about every 30 ms): sets the parameters that MIDI
    // controllers moved on the audio thread, so that the host and the editor see them.
    void applyControllerMoves();
    // Whether the timer that calls it runs (it stops while the processor is released).
    bool pollingControllers() const { return controllerPoll.isTimerRunning(); }

    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<tr808::engine::Engine> engine;

private:
    static BusesProperties buses();
    static std::unique_ptr<juce::XmlElement> stateXml(const void* data, size_t size);
    // The block's settings from the parameters (audio thread).
    tr808::engine::Settings settingsFromParameters();
    tr808::engine::BoardRecipe recipeFor() const;
    void rebuild(bool resetTrims);
    void handleMidi(const juce::MidiBuffer& midi, int n);
    double trimmedValue(tr808::Trimmer t, float rotation, const tr808::TrimParts& parts,
                        const UnitTrims& unit) const;

    // A knob's latest controller value, posted by the audio thread. While `applied` lags `posted`
    // the audio thread plays `value` rather than the parameter's.
    struct ControllerSlot
    {
        std::atomic<float> value{0.0f};
        std::atomic<std::uint32_t> posted{0};
        std::atomic<std::uint32_t> applied{0};
    };
    class ControllerPoll : public juce::Timer
    {
    public:
        explicit ControllerPoll(TR808Processor& p) : owner(p) {}
        void timerCallback() override { owner.applyControllerMoves(); }

    private:
        TR808Processor& owner;
    };
    // What the audio thread derives the trimmers' values from, swapped in when `trimsEdition` moves.
    struct TrimState
    {
        tr808::TrimParts parts;
        UnitTrims unit;
    };

    // The knobs' and the voice switches' parameters, row by row of their tables.
    std::array<std::atomic<float>*, tr808::kKnobTable.size()> knobValues{};
    std::array<juce::RangedAudioParameter*, tr808::kKnobTable.size()> knobParameters{};
    std::array<ControllerSlot, tr808::kKnobTable.size()> controllerSlots;
    std::array<std::atomic<float>*, tr808::kSwitchTable.size()> switchValues{};
    juce::SpinLock controllerLock; // message side only: one applyControllerMoves at a time
    ControllerPoll controllerPoll{*this};
    std::atomic<float>* tempoValue = nullptr;
    std::atomic<float>* fineValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* instrumentValue = nullptr;
    std::atomic<float>* autofillValue = nullptr;
    std::atomic<float>* variationValue = nullptr;
    std::atomic<float>* ifvariationValue = nullptr;
    std::atomic<float>* prescaleValue = nullptr;
    std::atomic<float>* syncValue = nullptr;
    std::array<std::atomic<float>*, 6> trimParams{};

    int serial = kDefaultSerial;
    bool portion = true; // PORTION CHANGED: true "changed", false "drawn"
    tr808::TrimParts serialParts;
    UnitTrims serialTrims;
    tolvo::Artwork panelArtwork;
    EditorMaker editorMaker;

    juce::SpinLock trimLock; // held only for a copy of trimShared
    TrimState trimShared;
    std::atomic<int> trimsEdition{0};

    std::atomic<bool> audioPrepared{false}; // between prepareToPlay and releaseResources

    // Audio thread.
    double sampleRate = 48000.0;
    int seenEdition = -1;
    TrimState trimAudio;
    std::array<float, 6> lastRotations{};
    std::array<double, 4> trimValues{};
    double intPeriod = 0.0019;
    double intLow = 0.00016;
    double tempoTrim = 0.5;
    bool tempoAtFactory = true;
    std::array<tr808::engine::NoteEvent, 1024> notes{};
    int noteCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TR808Processor)
};
