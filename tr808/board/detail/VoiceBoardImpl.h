#pragma once

// The voice board's private side: its topology and render state with the functions that build,
// render, probe and put it to sleep; VoiceBoard forwards to it. The same threading as VoiceBoard: its
// caller serialises every call; during a render the board pass's circuits, the voice jobs and the mix
// pass run on the pool, each on its own copy of the signals and its own rows of the buffers.

#include "tr808/board/BoardBlock.h"
#include "tr808/board/BoardCircuits.h"
#include "tr808/board/BoardRenderState.h"
#include "tr808/board/BoardRequests.h"
#include "tr808/board/BoardSwitches.h"
#include "tr808/board/BoardTopology.h"
#include "tr808/board/BoardUnit.h"
#include "tr808/board/NetlistTexts.h"
#include "tr808/circuit/Circuit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tr808
{
class VoiceBoard;
} // namespace tr808

namespace tr808::board
{

/** The noise circuit's gain from "nz" to TP4. */
constexpr double kNoiseGain = 9793.650432135631;

/** The board's private side. The public operations are VoiceBoard's, which forwards to them (its
    own readers of the settings read them here directly); everything else is the render's, the
    probes', the sleep logic's and the prepare's own. */
class VoiceBoardImpl : Topology, RenderState
{
public:
    // VoiceBoard's operations, as documented there.
    void prepare (double rate);
    void render (float* out, int n, float* const* multi, const LineChange* changes, int count, bool interleaved);
    void setLines (bool mono, std::uint16_t word);
    void setControls (const Controls& controls);
    void setTrims (double tm1Hz, double tm2Hz, double noiseRms, double cpOffset);
    void setPlugged (Voice v, bool plugged);
    bool setProbe (int channel, const std::string& name);
    std::unique_ptr<ProbePlan> planProbes (const std::array<std::string, 2>& names,
                                           const std::vector<std::string>& previous);
    bool applyProbes (ProbePlan& plan) noexcept;
    const float* probeSamples (int channel) const;
    const std::uint16_t* gateSamples() const;
    /** True while the whole board sleeps (always when it is not prepared). */
    bool sleeping() const { return ready ? asleep() : true; }
    void coldStart();
    void reset();

private:
    friend class tr808::VoiceBoard;
    friend class Inspection;

    static constexpr int kMaracas = circuitNamed ("ma")->unit;
    static constexpr int kJobSamples = 4096; // internal samples of a render's piece: the job buffers' length
    // Internal samples between the points where a render tests whether the whole board sleeps.
    static constexpr std::int64_t kPauseGrid = 4096;
    static constexpr int kHats = circuitNamed ("hats")->unit;
    // Job row to unit number.
    static constexpr std::array<int, kJobCount> kJobs = jobUnits();
    // The voices whose jacks are made at the group rate, in the order of the jack decimators, and those
    // made at the internal rate.
    static constexpr auto kGroupVoices = voiceList<unitJacks (Rate::Group).size()> (unitJacks (Rate::Group));
    static constexpr auto kBaseVoices = voiceList<unitJacks (Rate::Internal).size()> (unitJacks (Rate::Internal));
    // The units stepped at the internal rate.
    static constexpr auto kBaseUnits = unitsAt<unitCount (Rate::Internal)> (Rate::Internal);
    static_assert (kGroupVoices.size() == std::tuple_size_v<decltype (jackDecimators)>);
    static constexpr int kProbeSamples = 8192; // per host sample, the probe buffers' length from prepare on
    static constexpr int kPoolJobs = kJobCount + 2;

    // Build (VoiceBoardBlocks.cpp).
    void build (const Calibration& calibration, bool poleBackwardEuler);

    // A render in pieces (VoiceBoardPieces.cpp).
    struct Changes;
    // Fills the outputs with silence and returns true when there is nothing to render.
    bool silent (float* out, int n, float* const* multi);
    void renderPiece (float* out, int n, float* const* multi, Changes& changes, int probeBase);
    void renderInterleavedPiece (float* out, int n, float* const* multi, Changes& changes, int probeBase);
    // A piece while the board is paused: the sample count moves on, every signal holds.
    void renderPausedPiece (float* out, int n, float* const* multi);
    // Host sample h of the master and the MULTI OUT signals from the buffers of its internal samples.
    void hostOutputs (float* out, int h, float* const* multi);
    // True when the host decimators hold the buffers of the last host sample.
    bool hostOutputsHold (float* const* multi) const;
    /** The monostable and mute of one internal sample; true on an edge, which then wakes the board's
        trigger circuits (wakeBoardForEdge) before their step. Sets muteEnded. */
    bool boardLines (double* values, bool& muteEnded);
    // The mix pass of a piece and its host outputs, on the signals in values; with `alongside`, each
    // internal sample waits until every voice job has passed it.
    void mixPiece (float* out, int n, float* const* multi, double* values, bool quiet, bool still, bool alongside);

    // The passes (VoiceBoardRender.cpp).
    /** The internal samples every voice job has finished. */
    int jobsDone() const;
    /** Returns once every voice job has finished `need` internal samples, sleeping on the slowest job until
        it is kFollowStretch samples on or done. */
    void awaitJobs (int need) noexcept;
    /** Job index 0: the board pass; 1 to kJobCount: the rows; kJobCount + 1: the mix pass. */
    static void runPoolJob (void* impl, int index) noexcept;
    /** The board pass's circuits over the render, on boardSignals, after the lines of every sample are known. */
    void boardPass() noexcept;
    /** Returns the board pass's progress once it has finished `need` internal samples. */
    int awaitBoard (int need) noexcept;
    void growJobs (int samples);
    void runJob (int row) noexcept;
    /** imports false: the mix sleeps through the render and its imports keep the board pass's values. */
    void mixFromJobs (int sample, double* values, float* master, bool imports);
    void stepGroup (double* values, bool withMix, float* master);
    void wakeBoardForEdge();
    void wakeVoicesForEdge (double* values);
    /** "acc" and the voices' "data." signals from the line word, which holds for a whole render. */
    void lineSignals (double* values) const { lineSignals (values, lines); }
    void lineSignals (double* values, std::uint16_t word) const;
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
    Unit& clapUnit() { return units[static_cast<size_t> (maracas ? kMaracas : 6)]; }
    const Unit& clapUnit() const { return units[static_cast<size_t> (maracas ? kMaracas : 6)]; }

    // Probes (VoiceBoardProbes.cpp).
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
    bool asleep() const;
    /** True when a render may pause here: the board sleeps, no pulse is due and nothing is probed. */
    bool mayPause() const { return ready && ! probing && ! monostableActive && asleep(); }

    // Controls (VoiceBoardControls.cpp).
    /** Binds them to the circuits just built, then applies them all. */
    void bindControls (const Controls& controls, const Calibration& calibration);
    /** Handle h of `to` to `control` on every circuit that drives voice v's jack. */
    void bindVoice (ControlBindings& to, size_t h, Voice v, const std::string& control);
    /** Handle h of `to` to `control` on the board circuits that have it. */
    void bindBoard (ControlBindings& to, size_t h, const std::string& control);
    /** The knobs and switches that differ from `before` (all of them when it is null). */
    void applyControls (const Controls& controls, const Controls* before) noexcept;
    void applyPlug (int voice, bool plugged) noexcept;
    void setOscillators (const Calibration& calibration, double rate, bool all);
    void setNoiseScale (double noiseRms, double rate);
};

struct ProbePlan::Parts
{
    // A block's circuit with its probe outputs, and a copy that steps once to give a sleeping block's
    // probed values; the state vectors are sized for the copy from the running circuit.
    struct Change
    {
        Block* block = nullptr;
        std::vector<int> nodes;
        circuit::Circuit circuit;
        circuit::Circuit ahead;
        circuit::Circuit::State state;
    };
    std::array<Probe, 2> probes;
    std::array<int, 2> wantedKinds {};
    std::vector<Change> changes;
};

} // namespace tr808::board
