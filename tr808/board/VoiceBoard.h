#pragma once

#include "tr808/board/Calibration.h"
#include "tr808/board/Decimator.h"
#include "tr808/panel/Controls.h"
#include "tr808/panel/Voice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tr808
{

class Parallel;
namespace board
{
struct RenderState;
struct Topology;
} // namespace board

/** The TR-808's voice board: every circuit simulated from its netlist at an internal rate of one,
    two, four or eight times the host rate (some circuits at twice that), brought down to the host
    rate by decimators. Outputs are volts divided by ten.

    Calling order: construct, setCalibration (prepares at 48 kHz), setParallel; prepare at the
    device's rate; then per block setTrims / setControls / setPlugged and render (with its line
    changes, or setLines between renders).
    The board has no locks: its caller serialises every call, and prepare, setCalibration,
    setProbe and coldStart never overlap a render. */
class VoiceBoard
{
public:
    /** One part of the service view's parts list. */
    struct Part
    {
        std::string designator; // as printed on the board: R152, IC12a, VR4, TM3
        std::string owner;      // the probe owner of its netlist: "bd", "oh" (the hats), "mix" ...
        std::string board;      // "main", "voicing" or "jackb"
        std::string value;      // as printed, the device model, or "op-amp", "OTA", "comparator"
        std::vector<std::pair<std::string, std::string>> pins; // (pin label, "owner.node")
    };

    VoiceBoard();
    ~VoiceBoard();
    VoiceBoard (const VoiceBoard&) = delete;
    VoiceBoard& operator= (const VoiceBoard&) = delete;

    /** Sets the rates and filter stages for a host rate, rebuilds every circuit and settles the
        board. Throws the netlist reader's error for a replacement netlist that cannot be read or
        assembled; the board then renders silence until a later prepare succeeds, and error()
        keeps the text. A rate that is not a positive number throws std::invalid_argument and
        changes nothing. */
    void prepare (double hostRate);
    /** Takes a calibration and prepares again at the current host rate. */
    void setCalibration (const Calibration& c);
    /** The worker pool of the voice jobs; null runs them on the calling thread. */
    void setParallel (Parallel* pool);

    /** A change of the trigger input and the trigger-line word (as setLines takes them) before host
        sample `at` of a render. */
    struct LineChange
    {
        int at = 0;
        bool mono = false;
        std::uint16_t lines = 0;
    };

    /** n host samples of the master into out and, when multi is not null, of each voice's MULTI OUT
        signal into every multi[v] that is not null. */
    void render (float* out, int n, float* const* multi);
    /** The same with line changes inside the block: the audio is that of rendering it sample by
        sample with setLines called before each change's sample. Changes apply in their order; one
        earlier than the change before it applies at that one's sample, one below 0 at sample 0, and
        one at n or later after the last sample (it holds for the next render). Allocates nothing. */
    void render (float* out, int n, float* const* multi, const LineChange* changes, int changeCount);
    /** The same as render without changes, on the calling thread only. */
    void renderInterleaved (float* out, int n, float* const* multi);

    /** The trigger input (its rise fires the trigger monostable) and the trigger-line word: bits 0
        to 10 the voices in Voice order, bit 11 accent. */
    void setLines (bool mono, std::uint16_t lines);
    /** The knobs and switches: each that differs from appliedControls is written into its circuits'
        controls, bound at prepare. Allocates nothing. */
    void setControls (const Controls& controls);
    /** The cowbell's oscillators in Hz, the white noise at TP4 in V rms, the C.P. OFFSET trimmer
        0 to 1; applied in place, without a rebuild. */
    void setTrims (double tm1Hz, double tm2Hz, double noiseRms, double cpOffset);
    /** A cable is (true) or is not in voice v's MULTI OUT jack. */
    void setPlugged (Voice v, bool plugged);

    /** Points probe channel 0 or 1 at "owner.node" (the partition that computes the node) or a board
        signal name; "", "owner.0" and "owner.gnd" switch it off. False for another channel or a name
        that resolves to nothing (the channel is then off). Rebuilds the circuits whose probed nodes
        changed, keeping their state; never during a render. Prepare resolves the names again. */
    bool setProbe (int channel, const std::string& name);
    /** A change of both probe channels made ready away from the renders: the circuits it rebuilds,
        built by planProbes on any thread, then taken by applyProbes between renders. */
    struct ProbePlan
    {
        ProbePlan();
        ~ProbePlan();
        std::array<std::string, 2> names; // the names the channels take
        std::array<bool, 2> resolved {};  // each name resolved (or is off)
        std::uint64_t build = 0;          // the prepare it was made after (buildNumber)
        struct Parts;
        std::unique_ptr<Parts> parts;
    };
    /** Plans pointing the channels at `names`. `previous` holds names the channels may still probe,
        whose circuits get their plain form back. Reads only what the last prepare fixed, so it may
        run on another thread while renders go on (not during a prepare). Null before a prepare
        succeeded. */
    std::unique_ptr<ProbePlan> planProbes (const std::array<std::string, 2>& names,
                                           const std::vector<std::string>& previous) const;
    /** Between renders: points the channels as planned, each rebuilt circuit keeping its state, so the
        sound goes on unchanged; the plan keeps the circuits it replaced. Allocates and frees nothing.
        False, changing nothing, for a plan made after another prepare or another board's. */
    bool applyProbes (ProbePlan& plan) noexcept;
    /** A number no other prepare of any board in the process shares; 0 before the first. */
    std::uint64_t buildNumber() const;
    /** The channel's samples of the last render (one per internal sample), or null when off. A render
        of more than 8192 host samples while a channel is on grows these buffers. */
    const float* probeSamples (int channel) const;
    /** The trigger-line word per internal sample of the last render while probing, else null. */
    const std::uint16_t* gateSamples() const;

    /** Voice v's jack voltage at the last internal sample. */
    double voiceOut (Voice v) const;
    /** True while every voice, the trigger circuits and the mix sleep and no pulse or mute runs. A
        render tests it every 4096 internal samples of the board's own count; from such a point on
        nothing steps, the noise and metallic sources included, until a line change or anything that
        wakes a circuit. The outputs hold their values through their filters meanwhile. */
    bool asleep() const;
    /** Power-on from discharged circuits, the output muted for 1.5 s. */
    void coldStart();
    /** Settles everything to its operating point. */
    void reset();
    /** White-noise rms at TP4 per volt of noiseRms, measured at the last prepare (0 before). */
    double tp4PerNoiseRms() const;

    /** The service view's parts list, built once per process. */
    static const std::vector<Part>& parts();
    /** A part's value as printed: kind 'C' in farads (220p, 0.047u), 'R' in ohms (680, 4.7k, 1M),
        'P' in ohms with its taper ((A) below 0.5, (B) at 0.5, (C) above). */
    static std::string partValue (char kind, double value, double taper = 0.5);

    /** True after a prepare that succeeded; false before the first and after a failed one. */
    bool prepared() const;
    /** The error text of the last failed prepare; empty after one that succeeded. */
    const std::string& error() const;
    /** Circuits that could not be rebuilt since the last prepare (after a control change); each was
        silenced. */
    int failedBlocks() const;

    /** What the last prepare built and the render state, read-only, for tests, benchmarks and
        diagnostics (tr808/board/BoardTopology.h, BoardRenderState.h); between renders only. */
    const board::Topology& topology() const;
    const board::RenderState& renderState() const;

    Controls appliedControls;                      // the knob and switch settings last applied
    std::array<bool, kVoiceCount> pluggedJacks {}; // cables in the MULTI OUT jacks
    Calibration calibration;
    double hostRate = 48000.0;
    double internalRate = 96000.0;
    int samplesPerHost = 2; // internal samples per host sample: 1, 2, 4 or 8
    Decimator masterDecimator;
    std::vector<float> masterBuffer; // one host sample's master values
    std::array<Decimator, kVoiceCount> multiDecimators;
    std::vector<float> multiBuffer; // voice v's values start at v * samplesPerHost

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    // Fills the outputs with silence and returns true when there is nothing to render.
    bool silent (float* out, int n, float* const* multi);
    // Renders in pieces that fit the job buffers, applying the changes at their samples.
    void renderPieces (float* out, int n, float* const* multi, const LineChange* changes, int count, bool interleaved);
    struct Changes;
    void renderPiece (float* out, int n, float* const* multi, Changes& changes, int probeBase);
    void renderInterleavedPiece (float* out, int n, float* const* multi, Changes& changes, int probeBase);
    // A piece while the board is paused: the sample count moves on, every signal holds.
    void renderPausedPiece (float* out, int n, float* const* multi);
    // Host sample h of the master and the MULTI OUT signals from the buffers of its internal samples.
    void hostOutputs (float* out, int h, float* const* multi);
    // True when the host decimators hold the buffers of the last host sample.
    bool hostOutputsHold (float* const* multi) const;
    // The mix pass of a piece and its host outputs, on the signals in values; with `alongside`, each
    // internal sample waits until every voice job has passed it.
    void mixPiece (float* out, int n, float* const* multi, double* values, bool quiet, bool still, bool alongside);
};

} // namespace tr808
