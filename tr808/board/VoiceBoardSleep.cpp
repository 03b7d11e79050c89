// Block and unit steps with their quiet tests; settling, reset, cold start and the sleep test.

#include "tr808/board/detail/VoiceBoardImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tr808::board
{

namespace
{
// Decides when circuits may stop being stepped and how they start again. A Block sleeps by itself
// once its outputs and watched capacitors have held still for a window, and wakes when a wake
// input moves or a control changes. A Unit steps its blocks in order and sleeps as a whole, judged
// by its jacks and the same capacitors. reset brings the board to its operating point from the
// sources towards the mix, while coldStart begins from discharged capacitors. Both leave the
// units' quiet count to start afresh or to run out by stepping.
constexpr double kWakeMove = 0.02;      // volts at a wake input that wake a sleeping partition
constexpr double kBlockCapMove = 0.005; // volts a watched capacitor may move in a block's window
constexpr double kOwnFloor = 3e-4;
} // namespace

const char* Block::identifier() const
{
    const auto& nodes = circuit.netlist().nodes;
    return nodes.empty() ? "?" : nodes.back().c_str();
}

// Copies the present capacitor voltages; the buffer needs room for capCount() values. The sync
// must come first, as the history is read straight afterwards.
void Block::capVoltages (double* to) const
{
    circuit.syncCaps();
    std::copy (circuit.capHistory().begin(), circuit.capHistory().begin() + circuit.capCount(), to);
}

// Takes a block out of service with its outputs at zero. The failed flag keeps a moving wake input
// from rousing it, so it stays silent until something calls wake(), such as a control change.
void Block::silence (double* signals) noexcept
{
    failed = true;
    awake = false;
    std::fill (circuit.writableOutputs().begin(), circuit.writableOutputs().end(), 0.0);
    writeOutputs (signals);
}

// Steps one sample and runs the sleep test. While asleep it writes nothing, so its outputs keep
// their last values in the signals.
void Block::step (double* signals, int window) noexcept
{
    if (! awake)
    {
        if (wakeSignals.empty() || failed)
            return;
        bool moved = false;
        const size_t n = std::min (wakeSignals.size(), wakeSnapshot.size());
        // Inputs are compared with their values at the moment of falling asleep, not with the
        // previous sample, so a slow drift wakes the block too: at 0.01 V per sample it wakes on
        // the third, at 0.03 V.
        for (size_t i = 0; i < n; ++i)
            if (std::fabs (signals[wakeSignals[i]] - wakeSnapshot[i]) > kWakeMove)
                moved = true;
        if (! moved)
            return;
        wake();
    }
    readInputs (signals);
    // A sample that fails is counted in failedSteps; a circuit that cannot be rebuilt is silenced.
    if (circuit.stepSample() == circuit::StepResult::notBuilt)
    {
        silence (signals);
        return;
    }
    failed = false; // rebuilt after a failure (a knob moved it awake)
    writeOutputs (signals);
    if (! maySleep)
        return;

    // Only the netlist's own outputs count: the probes' added ones never keep a block awake.
    const auto& outputs = circuit.outputValues();
    const size_t own = outputReference.size();
    // The reference is taken at the start of a quiet run and then kept, so a creeping output adds
    // up against it and cannot pass as quiet.
    if (quiet == 0)
        std::copy (outputs.begin(), outputs.begin() + ptrdiff_t (own), outputReference.begin());
    bool loud = false;
    for (size_t k = 0; k < own; ++k)
        if (! (ownSleep && ignoredOutputs[k]) && std::fabs (outputs[k] - outputReference[k]) > floor)
            loud = true;
    if (loud)
    {
        if (switches().sleepDebug && quiet > window / 2)
            std::fprintf (stderr, "%s: output loud after %d quiet samples\n", identifier(), quiet);
        quiet = 0;
        return;
    }
    // The capacitors are recorded once the run has begun and compared when the window is full,
    // which keeps the costlier sync out of the samples between.
    if (quiet == 0)
        capVoltages (capSnapshot.data());
    if (++quiet < window)
        return;
    circuit.syncCaps();
    // Still outputs are not enough: a capacitor may be charging slowly behind them. One that moved
    // 8 mV over the window exceeds the 5 mV limit and starts a new window.
    for (int q : watchedCaps)
    {
        const double moved = circuit.capHistory()[static_cast<size_t> (q)] - capSnapshot[static_cast<size_t> (q)];
        if (std::fabs (moved) > kBlockCapMove)
        {
            if (switches().sleepDebug)
                std::fprintf (stderr, "%s: capacitor %d moved %.3g V\n",
                              circuit.netlist().elements.empty() ? "?" : identifier(), q, moved);
            quiet = 0;
            return;
        }
    }
    // These levels are what the wake test at the top compares against, so they must be taken just
    // before sleeping.
    for (size_t i = 0; i < wakeSignals.size(); ++i)
        wakeSnapshot[i] = signals[wakeSignals[i]];
    awake = false;
}

bool Block::set (const char* name, double value)
{
    const auto it = controlIndex.find (name);
    return it != controlIndex.end() && setAt (it->second, value);
}

// Returns true only if the value changed. Setting the same value again must not wake the block, or
// repeated knob updates would keep it running. The index is used unchecked.
bool Block::setAt (int index, double value) noexcept
{
    if (circuit.controlValues()[static_cast<size_t> (index)] == value)
        return false;
    circuit.setControl (index, value);
    wake();
    return true;
}

// Solves the DC operating point for the inputs now in the signals, so whatever feeds this block
// must be settled first.
void Block::settle (double* signals)
{
    readInputs (signals);
    (void) circuit.solveDc();
    writeOutputs (signals);
    wake();
}

// Steps the unit's blocks once and tests whether the whole unit may sleep. Callers check awake
// first, as a sleeping unit is not filtered out here.
void Unit::stepOnce (double* signals, int window) noexcept
{
    // Blocks run in order on shared signals, so a later block sees this sample's output of an
    // earlier one. Blocks that sleep on their own use a quarter of the window, for example 100 of
    // 400 samples, and can rest before the unit does.
    for (Block& b : blocks)
        b.step (signals, b.ownSleep ? window / 4 : window);

    // A count of zero forces the loud branch, which takes this sample as the new reference and
    // first term of the sum.
    bool loud = quiet == 0;
    for (size_t j = 0; j < jackSignals.size() && ! loud; ++j)
        loud = std::fabs (signals[jackSignals[j]] - jackReference[j]) > floor;
    if (loud)
    {
        for (size_t j = 0; j < jackSignals.size(); ++j)
            jackReference[j] = jackSum[j] = signals[jackSignals[j]];
        quiet = 1;
        // Cleared but not freed, so refilling it on the next quiet sample needs no allocation on
        // the render path.
        capSnapshot.clear();
        return;
    }
    if (capSnapshot.empty())
        for (const Block& b : blocks)
        {
            const size_t at = capSnapshot.size();
            capSnapshot.resize (at
                                + static_cast<size_t> (b.circuit.capCount())); // within the capacity reserved at finish
            b.capVoltages (capSnapshot.data() + at);
        }
    for (size_t j = 0; j < jackSignals.size(); ++j)
        jackSum[j] += signals[jackSignals[j]];
    if (++quiet < window)
        return;
    size_t at = 0;
    for (const Block& b : blocks)
    {
        b.circuit.syncCaps();
        // The snapshot holds the blocks' capacitors one after another: with 3 in the first block,
        // capacitor 2 of the second is at 3 + 2 = 5. Hence at must advance by capCount(), not by
        // the number watched.
        for (int q : b.watchedCaps)
            if (std::fabs (b.circuit.capHistory()[static_cast<size_t> (q)] - capSnapshot[at + static_cast<size_t> (q)])
                > capThreshold)
            {
                quiet = 0;
                return;
            }
        at += static_cast<size_t> (b.circuit.capCount());
    }
    // A jack that still carries a faint tone would hold whatever phase of it the last sample caught: it
    // holds the tone's mean instead.
    for (size_t j = 0; j < jackSignals.size(); ++j)
        signals[jackSignals[j]] = jackSum[j] / quiet;
    awake = false;
}

void Unit::settle (double* signals)
{
    // Several blocks may feed one another, and one pass would solve the earlier ones with stale
    // levels; repeating the passes lets the levels work their way round. A single block needs just
    // one.
    const int passes = blocks.size() == 1 ? 1 : 8;
    for (int pass = 0; pass < passes; ++pass)
        for (Block& b : blocks)
            b.settle (signals);
    // Awake, so that a reset steps it on from its operating point like a freshly built unit.
    awake = true;
    quiet = 0;
}

// Both edge settings are counted in steps, so they scale with the group to span the same time: 8
// steps become 16 at a group of 2.
void Unit::wakeForEdge (int group)
{
    wake();
    for (Block& b : blocks)
        b.circuit.markInputEdge (8 * group, switches().edgeBackwardEuler * group);
}

bool Unit::set (const char* name, double value)
{
    bool changed = false;
    // The call stands before the || so that it is made for every block; the other way round, the
    // first change would skip the rest.
    for (Block& b : blocks)
        changed = b.set (name, value) || changed;
    if (changed)
        wake();
    return changed;
}

// Puts the board in its resting state. The order matters: signals first, then board-rate blocks,
// metal block and units, then the filters that carry the jacks, and at the end the mix that reads
// them.
void VoiceBoardImpl::reset()
{
    double* values = signals.values.data();
    std::fill (signals.values.begin(), signals.values.end(), 0.0);
    values[monoSignal] = 15.0;
    values[muteSignal] = -15.0;
    lines = 0;
    monostableActive = false;
    monoInput = false;
    monostableLeft = 0.0;
    muteLeft = 0.0;
    paused = false;

    for (int v = 0; v < kVoiceCount; ++v)
        applyPlug (v, pluggedJacks[static_cast<size_t> (v)]);
    for (size_t i = 0; i < oscillators.size(); ++i)
    {
        oscillators[i].phase = oscillators[i].duty;
        values[oscillatorSignals[i]] = 0.0;
    }
    for (int slot : kBoardRateBlocks)
        boardBlock (slot).settle (values);
    boardBlock (kMetal).settle (values);
    for (Unit& u : units)
        u.settle (values);

    // Runs these units on until they sleep, without the mix. The bound on the number of calls
    // keeps reset from hanging if one of them does not come to rest.
    const long long most = (long long) (internalRate * 2.0);
    for (long long run = 0; run < most && (units[7].awake || units[8].awake || units[kHats].awake); ++run)
        stepGroup (values, false, nullptr);

    for (int v = 0; v < kVoiceCount; ++v)
    {
        const double x = values[jackSignals[static_cast<size_t> (v)]];
        values[mixinSignals[static_cast<size_t> (v)]] = x;
        jackLevels[static_cast<size_t> (v)] = x;
        jackInterpolators[static_cast<size_t> (v)].reset();
        double pair[2];
        // Feeds the resting level through the interpolators, and fills the delay lines with it, so
        // the first render does not start with a jump from zero at the mixer.
        for (int i = 0; i < 32; ++i)
            jackInterpolators[static_cast<size_t> (v)].process (x, pair);
        std::fill (delayLines[static_cast<size_t> (v)].begin(), delayLines[static_cast<size_t> (v)].end(), x);
    }
    delayPos = 0;
    noiseInterpolator.reset();
    double pair[2];
    for (int i = 0; i < 32; ++i)
        noiseInterpolator.process (values[wnSignal], pair);
    for (size_t j = 0; j < kGroupVoices.size(); ++j)
    {
        const float x = float (values[jackSignals[static_cast<size_t> (kGroupVoices[j])]]);
        const float in[2] = { x, x };
        jackDecimators[j].reset();
        for (int i = 0; i < 64; ++i)
            (void) jackDecimators[j].process (in);
    }
    // Settled after the mixin signals are set, since its operating point depends on them.
    boardBlock (kMix).settle (values);
    masterDecimator.reset();
    for (Decimator& d : multiDecimators)
        d.reset();
}

// Starts from empty capacitors instead of an operating point, so the circuits charge up as they
// are stepped. The mute signal starts at 0 V with 1.5 left on its time, where reset puts it at -15
// V with none.
void VoiceBoardImpl::coldStart()
{
    std::fill (signals.values.begin(), signals.values.end(), 0.0);
    muteLeft = 1.5;
    paused = false;
    signals.values[static_cast<size_t> (muteSignal)] = 0.0;
    monostableLeft = 0.0;
    monostableActive = false;
    signals.values[static_cast<size_t> (monoSignal)] = 15.0;
    forEachBlock (
        [] (Block& b)
        {
            circuit::Circuit::State discharged;
            discharged.capHistory.assign (b.circuit.capHistory().size(), 0.0);
            discharged.capDelta.assign (b.circuit.capDelta().size(), 0.0);
            discharged.portVoltages.assign (b.circuit.portVoltages().size(), 0.0);
            b.circuit.setState (discharged);
            b.wake();
        });
    for (Unit& u : units)
    {
        // Blocks inside a sleeping unit are not stepped, so waking the blocks alone would leave
        // them discharged and idle.
        u.awake = true;
        u.quiet = 0;
    }
}

// True when the parts tested here are at rest and no timer is running. The kNoise and kMetal
// blocks are not asked, so their being awake does not make the answer false.
bool VoiceBoardImpl::asleep() const
{
    if (boardBlock (kAccent).awake || boardBlock (kMtrig).awake || boardBlock (kMix).awake)
        return false;
    if (monostableLeft > 0.0 || muteLeft > 0.0)
        return false;
    for (int u : { 0, 1, 2, 3, 4, 5, 7, 8, kHats })
        if (units[static_cast<size_t> (u)].awake)
            return false;
    return ! clapUnit().awake;
}

} // namespace tr808::board
