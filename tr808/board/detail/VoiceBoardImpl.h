#pragma once

// The voice board's private state: blocks, units, the signal table and the job exchange.

#include "tr808/board/CounterNoise.h"
#include "tr808/board/Interpolator.h"
#include "tr808/board/Oscillator.h"
#include "tr808/board/Parallel.h"
#include "tr808/board/VoiceBoard.h"
#include "tr808/circuit/Circuit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tr808::board
{

/** Process-wide switches of the board: read from the environment on first use, settable by tests
    before any board steps. */
struct Switches
{
    int edgeBackwardEuler = 8; // TR808_EDGEBE: backward-Euler step groups after a trigger edge
    bool sleepDebug = false;   // TR808_SLEEPDEBUG: sleep decisions on standard error
    bool noPartSleep = false;  // TR808_NOPARTSLEEP: partitions marked sleep do not sleep alone
};
Switches& switches();

/** The text of a netlist key: the embedded text, or the file key + ".cir" of the replacement folder
    (TR808_NETLISTS) when there is one and it can be read. The text lives as long as the process.
    Safe to call from several threads. */
const char* netlistText (const char* name, const char* embedded);
/** The embedded text of a key, through netlistText. */
const char* netlistText (const char* name);
/** Replaces the replacement folder read from TR808_NETLISTS (nullopt: none); for tests. Texts
    handed out before stay valid. */
void setReplacementFolder (std::optional<std::string> folder);

/** The board's named voltages. */
struct Signals
{
    std::map<std::string, int> names;
    std::vector<double> values;

    /** The signal's index, added with value 0 when new. */
    int index (const std::string& name);
    /** The signal's index, or -1. */
    int find (const std::string& name) const;
};

/** The signal a netlist input or output reaches; unitName is null for a board block. */
std::string signalName (const std::string& port, const char* unitName);

/** One simulated circuit wired to the board's signals, with its own sleep state. */
struct Block
{
    circuit::Circuit circuit;
    std::vector<std::pair<int, int>> inputWiring;  // (netlist input, signal)
    std::vector<std::pair<int, int>> outputWiring; // (netlist output, signal)
    std::map<std::string, int> controlIndex;
    bool awake = true;
    bool maySleep = true;
    bool ownSleep = false;
    std::vector<int> wakeSignals;
    std::vector<unsigned char> boundaryOutputs;
    std::vector<unsigned char> ignoredOutputs;
    std::vector<double> wakeSnapshot;
    double floor = 1e-5;
    int quiet = 0;
    std::vector<double> capSnapshot;
    std::vector<double> outputReference;
    std::vector<int> probeNodes;
    // What the circuit is built from, fixed by the prepare (probe plans read it on other threads).
    struct Plain
    {
        circuit::Netlist netlist; // without probe outputs
        std::string name;
        double rate = 0.0;
        bool poleTrap = false;
        double tolerance = 0.0;
        std::vector<double> controls;
    };
    Plain plain;

    std::vector<int> watchedCaps; // capacitors of 0.1 uF or more, the only ones the quiet tests read
    bool failed = false;          // its circuit could not be rebuilt: silenced until a rebuild succeeds

    /** Reads and assembles models + text, names the circuit and wires it to the signals. */
    void load (const char* text, const char* unitName, Signals& signals,
               const std::map<std::string, double>& overrides);
    /** One sample with the block's quiet test over window samples. */
    void step (double* signals, int window) noexcept;
    /** Sets a netlist control; true when its value changed (the block then wakes). */
    bool set (const char* name, double value);
    /** Inputs from signals, DC operating point, outputs to signals; wakes the block. */
    void settle (double* signals);
    /** Capacitor voltages into to (capCount entries). */
    void capVoltages (double* to) const;
    void wake()
    {
        awake = true;
        quiet = 0;
    }
    void readInputs (const double* signals)
    {
        double* sources = circuit.inputs().data();
        for (const auto& [input, signal] : inputWiring)
            sources[input] = signals[signal];
    }
    void writeOutputs (double* signals) const
    {
        for (const auto& [output, signal] : outputWiring)
            signals[signal] = circuit.outputValues()[static_cast<size_t> (output)];
    }

    /** Blocks loaded so far in this process, over every board. */
    static std::atomic<int> serial;

private:
    const char* identifier() const;
    void silence (double* signals) noexcept;
};

/** One voice circuit: one block per partition of its netlist, with the unit's own sleep state. */
struct Unit
{
    std::vector<Block> blocks;
    std::vector<int> jackSignals;
    double floor = 1e-5;
    double capThreshold = 0.005;
    int quiet = 0;
    std::vector<double> jackReference;
    std::vector<double> capSnapshot;
    bool awake = true;

    /** Completes a unit after its blocks are loaded: jacks, ignored outputs, partition floors. */
    void finish (Signals& signals, const std::vector<std::string>& jackNames);
    /** One step of every block plus the unit's quiet test over window steps. */
    void stepOnce (double* signals, int window) noexcept;
    /** The unit's DC operating point: one pass for one block, else eight; wakes the unit. */
    void settle (double* signals);
    void wake()
    {
        awake = true;
        quiet = 0;
        for (Block& b : blocks)
            b.wake();
    }
    /** Wakes the unit for a trigger edge: every circuit takes the edge path. */
    void wakeForEdge (int group);
    /** True when the control changed on any block; the unit then wakes whole. */
    bool set (const char* name, double value);
};

/** The noise circuit's gain from "nz" to TP4. */
constexpr double kNoiseGain = 9793.650432135631;

/** Builds a unit's blocks from a netlist text (partitions, or one block). */
void loadUnit (Unit& unit, Signals& signals, const char* text, const char* unitName,
               const std::map<std::string, double>& overrides);

} // namespace tr808::board

namespace tr808
{

struct VoiceBoard::Impl
{
    using Block = board::Block;
    using Unit = board::Unit;

    static constexpr int kUnitCount = 12;
    static constexpr int kJobCount = 10;
    static constexpr int kMaracas = 11;
    static constexpr int kJobSamples = 4096; // internal samples of a render's piece: the job buffers' length
    // Internal samples between the points where a render tests whether the whole board sleeps.
    static constexpr std::int64_t kPauseGrid = 4096;
    static constexpr int kHats = 9;
    // Job row to unit number.
    static constexpr std::array<int, kJobCount> kJobs = { 8, 9, 6, 0, 7, 5, 1, 2, 3, 4 };
    // The voices whose jacks are made at the group rate, in the order of the jack decimators.
    static constexpr std::array<int, 6> kGroupJacks = { 7, 8, 9, 10, 1, 6 };
    static constexpr std::array<int, 5> kBaseVoices = { 0, 2, 3, 4, 5 };
    // Owners in the job test.
    static constexpr int kNobody = -1;
    static constexpr int kBoardPass = -2;
    static constexpr int kMixOwner = -3;

    board::Signals signals;
    Block accentBlock, mtrigBlock, noiseBlock, metalBlock, mixBlock;
    std::array<Unit, kUnitCount> units;
    std::array<Oscillator, 6> oscillators;
    CounterNoise noise;
    std::int64_t noiseIndex = 0; // the board pass's internal samples so far: the index of the next noise value
    // Nothing steps, sources included, from a grid point where the board slept until a line change
    // or anything that wakes a circuit.
    bool paused = false;
    double noiseScale = 0.0;
    bool noNoise = false; // TR808_NONOISE at the last prepare: the white noise source is silent
    bool monoInput = false;
    double monostableLeft = 0.0;
    double muteLeft = 0.0;
    int muteSignal = -1;
    std::uint16_t lines = 0;
    bool monostableActive = false;
    int quietWindow = 9600;
    int monoSignal = -1, accSignal = -1, nzSignal = -1;
    std::array<int, 6> oscillatorSignals {};
    std::array<int, kVoiceCount> dataSignals {};
    std::array<int, kVoiceCount> jackSignals {};
    int group = 1;
    std::array<Decimator, 6> jackDecimators;
    Interpolator noiseInterpolator;
    int wnSignal = -1, wnUpSignal = -1;
    std::array<Interpolator, kVoiceCount> jackInterpolators;
    std::array<std::vector<double>, kVoiceCount> delayLines;
    int delayPos = 0;
    std::array<double, kVoiceCount> jackLevels {};
    std::array<int, kVoiceCount> mixinSignals {};
    Parallel* pool = nullptr;
    bool parallelOk = false;
    std::vector<int> exports, groupExports;
    std::array<std::vector<std::pair<int, int>>, kUnitCount> unitImports, unitGroupImports;
    std::vector<std::pair<int, int>> mixImports, mixGroupImports;
    std::vector<double> exportValues, groupExportValues;
    std::vector<unsigned char> edgeAt, mixWakeAt;
    std::vector<std::uint16_t> linesAt;     // the line word of each internal sample of a render
    std::array<bool, kJobCount> rowEdge {}; // an edge of this render hits the row's voice
    std::array<std::vector<double>, kJobCount> jobSignals;
    std::array<bool, kJobCount> jobRan {};
    std::array<std::vector<unsigned char>, kJobCount> jobAwake;
    std::array<std::vector<double>, kVoiceCount> jackStreams;
    std::array<std::vector<double>, std::tuple_size_v<decltype (oscillators)>> oscillatorValues; // per group-rate sample of a render
    std::array<std::vector<int>, kUnitCount> writeLists;
    int jobLength = 0;
    bool anyEdge = false;
    // The mix pass runs as one more pool job beside the voice jobs, on its own copy of the signals,
    // following the jobs' progress.
    struct alignas (64) Progress
    {
        static constexpr int kNobodyWaits = 0x7fffffff;
        std::atomic<int> samples { 0 };            // internal samples of the render the job has finished
        std::atomic<int> wakeAt { kNobodyWaits }; // the mix sleeps on samples until it reaches this

        /** The job's report of the samples it has done; wakes the mix when it sleeps until this count. */
        void publish (int done) noexcept
        {
            // Ordered with the mix's wakeAt: either the mix sees this count or this sees its target.
            samples.store (done);
            if (wakeAt.load() <= done)
                Parallel::wake (samples);
        }
    };
    static constexpr int kProgressStep = 16; // internal samples between a job's progress reports
    // The mix sleeps until the slowest job is this many samples on; it does not spin first, as the long
    // jobs take far longer than a short spin for their kProgressStep samples.
    static constexpr int kFollowStretch = 64;
    std::array<Progress, kJobCount> progress;
    struct MixJob
    {
        float* out = nullptr;
        int n = 0;
        float* const* multi = nullptr;
        bool quiet = false;
    } mixJob;
    std::vector<double> mixSignals;
    std::vector<int> mixWriteList; // the signals the mix pass writes
    /** The internal samples every voice job has finished. */
    int jobsDone() const;
    /** Returns once every voice job has finished `need` internal samples, sleeping on the slowest job until
        it is kFollowStretch samples on or done. */
    void awaitJobs (int need) noexcept;
    /** Job index below kJobCount: that row; kJobCount: the mix pass. */
    static void runPoolJob (void* impl, int index) noexcept;
    VoiceBoard* board = nullptr;
    std::array<std::string, 2> probeNames;

    /** Where a probe channel reads: a block's added output or a board signal. */
    struct Probe
    {
        int kind = 0;            // 0 none, 1 board pass, 2 metallic source (group rate), 3 a voice job, 4 mix
        Block* block = nullptr;  // null for a signal probe
        int output = -1;         // the block's circuit output that carries the node
        int signal = -1;         // the board signal, for a signal probe
        int row = -1;            // the voice job's row, for kind 3
    };
    static constexpr int kProbeSamples = 8192; // per host sample, the probe buffers' length from prepare on
    std::array<Probe, 2> probes;
    std::array<bool, kJobCount> rowProbed {};
    bool probing = false;
    std::array<std::vector<float>, 2> probeBuffers;
    std::vector<std::uint16_t> gateBuffer;
    double tp4PerNoise = 0.0;

    // Whether the last prepare built the whole board, and its error when it did not.
    bool ready = false;
    std::string error;
    // The controls the job rows run under during a render (the maracas swap).
    bool maracas = false;
    // The group-rate jacks' two values of the current internal sample, kGroupJacks order.
    std::array<std::array<float, 2>, 6> groupJackPairs {};
    // Base-rate voices' jacks brought to the group rate, by voice.
    std::array<std::array<double, 2>, kVoiceCount> baseJackUp {};
    std::array<double, 2> noiseUp {};

    // Build (VoiceBoardBlocks.cpp).
    void build (const Calibration& calibration, bool poleBackwardEuler);
    bool checkJobs();

    // Rendering (VoiceBoardRender.cpp).
    void growJobs (int samples);
    void runJob (int row) noexcept;
    /** imports false: the mix sleeps through the render and its imports keep the board pass's values. */
    void mixFromJobs (int sample, double* values, float* master, bool imports);
    void stepGroup (double* values, bool withMix, float* master);
    /** The monostable and mute of one internal sample; true on an edge. Sets muteEnded. */
    bool boardLines (double* values, bool& muteEnded);
    void wakeVoicesForEdge (double* values);
    /** "acc" and the voices' "data." signals from the line word, which holds for a whole render. */
    void lineSignals (double* values) const;
    /** True when a job of this render steps its unit; else each job only fills its streams, which
        costs less than waking the workers. */
    bool anyJobSteps() const;
    /** True when the mix is asleep and has no input that could wake it. */
    bool mixStaysAsleep() const;
    /** True when every voice and the mix sleep through the render, whatever it brings. */
    bool quietRender() const;
    /** True when no voice, probe or board block can read "wn.up" during this render. */
    bool noiseUpUnread() const;
    void upsampleNoise (double wn);
    void upsampleBaseJacks (const double* values, bool fromStreams, int sample);
    void setMixins (double* values, int k, bool fromStreams, int groupSample);
    void stepMix (double* values, int window, float* master, int k);
    void finishGroupJacks();
    /** True when the mix sleeps and the jack filters and delay lines hold the jobs' constant streams,
        so that another internal sample of the mix pass would change nothing. */
    bool mixPassHolds() const;
    /** What `samples` more internal samples of a holding mix pass leave behind: the delay position
        and the mix's imports at the render's last sample. */
    void repeatMixPass (int samples, double* values, bool imports);
    void recordGroupJack (int slot, int k, double x);
    int unitOfRow (int row) const { return row == 2 && maracas ? kMaracas : kJobs[static_cast<size_t> (row)]; }
    bool rowHit (int row) const { return rowHit (row, lines); }
    bool rowHit (int row, std::uint16_t word) const;
    /** setLines: a rise of the trigger input starts the monostable. */
    void applyLines (bool mono, std::uint16_t word);
    /** The next white-noise value at "nz". */
    double nextNoise() { return noise.at (noiseIndex++) * noiseScale; }
    static bool groupRateUnit (int unit) { return ! (unit == 0 || unit == 2 || unit == 3 || unit == 4 || unit == 5); }
    Unit& clapUnit() { return units[static_cast<size_t> (maracas ? kMaracas : 6)]; }
    const Unit& clapUnit() const { return units[static_cast<size_t> (maracas ? kMaracas : 6)]; }

    // Probes (VoiceBoardProbes.cpp).
    std::uint64_t buildId = 0; // buildNumber
    bool resolveProbe (const std::string& name, Probe& probe, int& node);
    /** A plan for `names` that also gives the blocks in `unprobe` their plain circuits; with
        liveControls the circuits take the blocks' present controls (render thread only), else the
        prepare's. */
    std::unique_ptr<ProbePlan> planProbes (const std::array<std::string, 2>& names, const std::vector<Block*>& unprobe,
                                           bool liveControls);
    bool applyProbes (ProbePlan::Parts& plan) noexcept;
    void growProbes (int samples);
    static double probeValue (const Probe& p, const double* values)
    {
        return p.block != nullptr ? p.block->circuit.outputValues()[static_cast<size_t> (p.output)]
                                  : values[p.signal];
    }
    int probeBase = 0; // where the probe samples of the present piece of a render start
    /** Sample i of the channels of one kind (0: every channel) from values. */
    void recordProbes (int kind, int i, const double* values)
    {
        for (size_t c = 0; c < probes.size(); ++c)
            if (probes[c].kind != 0 && (kind == 0 || probes[c].kind == kind))
                probeBuffers[c][static_cast<size_t> (probeBase + i)] = float (probeValue (probes[c], values));
    }
    /** Samples from..to-1 of the channels on a job row. */
    void recordRowProbes (int row, size_t from, size_t to, const double* values)
    {
        for (size_t c = 0; c < probes.size(); ++c)
            if (probes[c].kind == 3 && probes[c].row == row)
                std::fill (probeBuffers[c].begin() + ptrdiff_t (probeBase) + ptrdiff_t (from),
                           probeBuffers[c].begin() + ptrdiff_t (probeBase) + ptrdiff_t (to),
                           float (probeValue (probes[c], values)));
    }
    /** The gate word of internal sample i: the twelve line bits while the trigger pulse runs. */
    void recordGate (int i)
    {
        gateBuffer[static_cast<size_t> (probeBase + i)] =
            monostableActive ? std::uint16_t (lines & 0xfffu) : std::uint16_t (0);
    }

    // Sleep (VoiceBoardSleep.cpp).
    void reset (VoiceBoard& owner);
    void coldStart();
    bool asleep() const;
    /** True when a render may pause here: the board sleeps, no pulse is due and nothing is probed. */
    bool mayPause() const { return ready && ! probing && ! monostableActive && asleep(); }

    // Controls (VoiceBoardControls.cpp).
    void applyControls (const Controls& controls, const Calibration& calibration);
    void applyPlug (int voice, bool plugged);
    void setOscillators (const Calibration& calibration, double rate, bool all);
    void setNoiseScale (double noiseRms, double rate);

    template <typename F>
    void forEachBlock (F&& f)
    {
        for (Block* b : { &accentBlock, &mtrigBlock, &noiseBlock, &metalBlock, &mixBlock })
            f (*b);
        for (Unit& u : units)
            for (Block& b : u.blocks)
                f (b);
    }
    template <typename F>
    void forEachBlock (F&& f) const
    {
        for (const Block* b : { &accentBlock, &mtrigBlock, &noiseBlock, &metalBlock, &mixBlock })
            f (*b);
        for (const Unit& u : units)
            for (const Block& b : u.blocks)
                f (b);
    }
};

} // namespace tr808

namespace tr808
{

struct VoiceBoard::ProbePlan::Parts
{
    // A block's circuit with its probe outputs, and a copy that steps once to give a sleeping block's
    // probed values; the state vectors are sized for the copy from the running circuit.
    struct Change
    {
        board::Block* block = nullptr;
        std::vector<int> nodes;
        circuit::Circuit circuit;
        circuit::Circuit ahead;
        circuit::Circuit::State state;
    };
    std::array<Impl::Probe, 2> probes;
    std::array<int, 2> wantedKinds {};
    std::vector<Change> changes;
};

} // namespace tr808
