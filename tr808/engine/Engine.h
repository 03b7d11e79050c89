#pragma once

#include "tr808/board/Parallel.h"
#include "tr808/engine/BoardBuilder.h"
#include "tr808/engine/ProbeRings.h"
#include "tr808/engine/Published.h"
#include "tr808/engine/SpscQueue.h"
#include "tr808/engine/Status.h"
#include "tr808/machine/Machine.h"
#include "tr808/machine/TempoClock.h"
#include "tr808/panel/Controls.h"
#include "tr808/panel/Voice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tr808::engine
{

// The panel's settings for one block, read from the host's parameters.
struct Settings
{
    Controls controls;
    std::array<double, 4> trims {}; // cowbell Hz 1 and 2, noise V rms, C.P. offset
    double bpm = 120.0;             // the tempo dial's, with its trimmer
    double intPeriod = 0.0019;      // the INT clock's period and low time, seconds (TM1)
    double intLow = 0.00016;
    int mode = 3;
    int instrument = 0;
    int autoFill = 0;
    int variation = 0;
    int prescale = 2;
    bool ifVariation = false;
    bool sync = false; // follow the host's transport
    // The host's transport.
    bool hostKnown = false;
    bool hostPlaying = false;
    double hostBpm = 0.0; // 0 when the host gives none
    double hostPpq = 0.0;
};

// A MIDI note-on at a sample of the block.
struct NoteEvent
{
    int sample = 0;
    int note = 0;
    int velocity = 0;
};

// A panel action, from the message thread.
struct PanelCommand
{
    enum Kind : std::uint8_t
    {
        Key, // a: 0-15 step keys, 16 CLEAR, 17 START/STOP, 18 TAP; b: 1 down, 0 up
        Pad, // a: note, b: velocity
    };
    Kind kind = Key;
    int a = 0;
    int b = 0;
};

// The TR-808's audio road: the sequencer machine on its CPU ROM, the tempo clock, the voice board
// and the panel exchange, as plain C++. The audio thread calls process once per block; everything
// heavy (preparing a board for a new rate, serial, probe or power-on) is done off it.
namespace testing
{
struct EngineAccess;
}

class Engine
{
public:
    using PoolMaker = std::function<std::unique_ptr<Parallel> (int)>;
    // rom may be null (voice mode). workers < 0 takes the machine's default worker count; make
    // starts the pool (by default with raised priority).
    Engine (const unsigned char* rom, size_t romSize, const BoardRecipe& recipe, int workers = -1, PoolMaker make = {});
    ~Engine();
    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    // Not on the audio thread. Prepares a board for the rate on the calling thread; a rate that is
    // not a positive finite number leaves the engine silent with an error until a later prepare.
    // Never throws.
    void prepare (double rate, const Settings& settings);
    // Stops the worker threads and the board builder's thread; the next prepare starts them again.
    void release();
    // Message thread: asks for a board for the recipe, built off the audio thread.
    void rebuild (const BoardRecipe& recipe);
    // The recipe of the board last asked for.
    BoardRecipe recipe() const;

    // Audio thread: one block of n samples into main and the voice outputs (null entries have no
    // bus; unplugged ones are cleared). Never allocates, locks, waits or throws.
    void process (const Settings& settings, const NoteEvent* notes, int noteCount, float* main, float* const* voiceOuts,
                  int n) noexcept;

    // Panel exchange (message thread).
    bool pushKey (int id, bool down) noexcept;
    bool pushPad (int note, int velocity) noexcept;
    void setPower (bool on);
    bool powered() const noexcept { return power.load(); }
    void setPlugged (Voice v, bool on) noexcept;
    bool plugged (Voice v) const noexcept;
    // Channel 0 or 1 on a board node or signal, "tp2" or "tp3" (the CPU's clocks), or "" (off).
    void setProbe (int channel, const std::string& name);
    std::string probeName (int channel) const;
    void readProbe (int ring, float* dest, int n, std::uint32_t endPos) const { rings.read (ring, dest, n, endPos); }
    std::uint32_t probePosition() const noexcept { return rings.published(); }
    // The latest status (one reader: the message thread).
    const Status& status() noexcept { return published.read(); }
    // The error text of the last failed prepare; empty when sound plays.
    std::string error() const;

    // The sequencer's state bytes (Machine::saveState), on any thread but the audio thread. While
    // blocks run (from a prepare until a release) a save gives the RAM as the last block left it, or
    // as the last load asked for when no block has taken that yet, and a load is applied at the next
    // block's start; neither waits for a block. Otherwise both reach the machine directly (a block
    // that starts meanwhile leaves the machine alone). A load powers the machine on again; bytes the
    // machine refuses change nothing (false).
    void saveMachineState (std::vector<unsigned char>& bytes);
    bool loadMachineState (const std::vector<unsigned char>& bytes);

    // Worker threads of the voice board's pool (0: the jobs run on the audio thread).
    int workerCount() const noexcept { return pool ? pool->workerCount() : 0; }
    // The host samples by which the board's filters delay a hit, at the prepared rate.
    int latencySamples() const noexcept { return latency; }
    // Waits until the board builder has finished every request (tests and offline renders).
    void waitForBoards() { builder.waitIdle(); }
    // The host samples of a trigger pulse at a rate.
    static int triggerHold (double rate) noexcept;

    Machine machine;
    bool romPresent = false;
    // The panel's commands: the message thread pushes, the audio thread takes them at a block's start.
    SpscQueue<PanelCommand, 256> commands;
    // The audio thread's trigger state, read by tests.
    int cpuPulse = 0;
    int midiPulse = 0;
    std::uint16_t midiLines = 0;
    bool running = false;
    float gain = 1.0f;

private:
    friend struct testing::EngineAccess;
    // Starts a pool of up to `wanted` workers with make; a pool that cannot start its threads is
    // tried again with one worker fewer, down to none (null).
    static std::unique_ptr<Parallel> startWorkers (int wanted, const PoolMaker& make);

    // The steps of a block.
    void takeBoard() noexcept;
    void takeProbePlan() noexcept;
    void takeMachineLoad() noexcept;
    void applyBoardSettings (const Settings& s) noexcept;
    void applyPower (bool powered) noexcept;
    void applyTransport (const Settings& s) noexcept;
    void applyPanelCommands (bool powered) noexcept;
    void applySelectors (const Settings& s) noexcept;
    void applyOutputs (float* const* voiceOuts, int n) noexcept;
    void runSamples (const NoteEvent* notes, int noteCount, int start, float* main, int n) noexcept;
    void rampAndMute (float* main, int n) noexcept;
    void publishStatus (bool machineRunning) noexcept;
    void publishMachine() noexcept;
    void settleMachine() noexcept;
    bool claimMachine() noexcept { return ! machineBusy.exchange (true, std::memory_order_acquire); }
    void freeMachine() noexcept { machineBusy.store (false, std::memory_order_release); }
    // The pieces of runSamples.
    bool clockAt (int j) noexcept;
    void noteOn (int note, int velocity) noexcept;
    void renderBoard (float* block, int from, int n) noexcept;
    void changeLines (int at, bool mono, std::uint16_t lines) noexcept;
    void writeTestPoints (int j, bool ownLevel) noexcept;
    void startPool();
    void install (std::unique_ptr<BuiltBoard> built) noexcept;

    BoardBuilder builder;
    std::unique_ptr<BuiltBoard> current;
    std::unique_ptr<Parallel> pool;
    int wantedWorkers = -1;
    PoolMaker poolMaker;
    mutable std::mutex recipeMutex; // message thread only
    BoardRecipe lastRecipe;

    Published<Status> published;

    // The machine's state exchange: its holder (the audio thread for a block, or a direct access)
    // owns the machine; loads come in by loadBox, the RAM goes out by ramBox.
    struct MachineBytes
    {
        std::vector<unsigned char> bytes = std::vector<unsigned char> (Machine::kStateSize);
        std::uint64_t load = 0; // the load request the bytes follow
    };
    std::atomic<bool> machineBusy { false };
    std::atomic<bool> live { false };       // blocks may run: from a prepare until a release
    Published<MachineBytes> loadBox;        // message side writes (under stateMutex), holder takes
    Published<MachineBytes> ramBox;         // holder publishes, message side reads (under stateMutex)
    std::mutex stateMutex;                  // message side only
    std::uint64_t postedLoad = 0;           // under stateMutex
    std::vector<unsigned char> postedBytes; // under stateMutex
    std::uint64_t appliedLoad = 0;          // holder
    bool blockMachine = false;              // audio thread: the block owns the machine and a ROM runs
    ProbeRings rings;
    mutable std::mutex probeMutex; // message thread only
    std::array<std::string, 2> probeNames;
    std::array<std::atomic<int>, 2> probeKinds {}; // -1 off, 0 the board's, 2 TP2, 3 TP3
    std::array<std::atomic<std::uint64_t>, 2> wantedEditions {}; // board probe changes asked for
    std::array<std::atomic<bool>, kVoiceCount> cables {};
    std::atomic<bool> power { true };
    std::atomic<std::uint64_t> coldGeneration { 0 }; // the request made at the last power-off

    // Audio thread.
    double sampleRate = 48000.0;
    bool rateOk = true;
    int latency = 0;
    int maxChunk = 512;
    TempoClock tempoClock;
    std::array<double, 4> lastTrims {};
    bool boardFresh = true; // a new board: every setting is applied again
    std::int32_t lastStrobes = 0;
    bool midiEdge = false;
    bool wasPowered = true;
    bool awaitingCold = false;
    bool tapKey = false;
    bool wasSynced = false;
    bool synced = false;
    bool ownClock = true;
    double ownBpm = 120.0;
    double blockBpm = 120.0;
    double ppq = 0.0;
    bool blockPowered = true;
    std::array<float*, kVoiceCount> voiceOuts {};
    std::array<int, 2> kinds {};
    std::array<std::uint64_t, 2> boardEditions {}; // the probe changes the board has taken
    std::array<bool, 2> probePending {};          // the board does not probe the channel's name yet
    std::unique_ptr<BuiltBoard> heldPlan;         // a plan for a board not taken yet
    bool probeActive = false;
    // The piece's trigger-line changes, and the lines as the last change left them.
    std::array<VoiceBoard::LineChange, 2 * 512 + 2> changes {};
    int changeCount = 0;
    bool appliedMono = false;
    std::uint16_t appliedLines = 0;
    int nextNote = 0;
    std::array<std::array<float, 512>, 2> testPoints {};
    double tpPhase = 0.0;
};

} // namespace tr808::engine
