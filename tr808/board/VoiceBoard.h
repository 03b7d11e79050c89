#pragma once

#include "tr808/board/BoardRequests.h"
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
class Inspection;
class VoiceBoardImpl;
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
    /** The same with calibration c, taken only when the rate is a positive number. */
    void prepare (double hostRate, const Calibration& c);
    /** Takes a calibration and prepares again at the current host rate. */
    void setCalibration (const Calibration& c);
    /** The worker pool of the voice jobs; null runs them on the calling thread. */
    void setParallel (Parallel* pool);

    using LineChange = board::LineChange;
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
    using ProbePlan = board::ProbePlan;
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

    /** The settings the board runs under: the host rate of the last prepare, the internal rate and
        internal samples per host sample (1, 2, 4 or 8), the calibration with its trims, the knob and
        switch settings last applied and whether a cable is in voice v's MULTI OUT jack. */
    double hostRate() const;
    double internalRate() const;
    int samplesPerHost() const;
    const Calibration& calibration() const;
    const Controls& appliedControls() const;
    bool plugged (Voice v) const;
    /** The filter that brings the master down to the host rate (its delay is the board's latency). */
    const Decimator& masterDecimator() const;

private:
    // Tests and benchmarks look inside through board::Inspection (tr808/board/BoardInspection.h).
    friend class board::Inspection;
    std::unique_ptr<board::VoiceBoardImpl> impl;
};

} // namespace tr808
