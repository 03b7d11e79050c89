/*
 * Builds the board for a host rate and forwards the public calls to the implementation object.
 * VoiceBoardImpl::prepare picks the oversampling factor and the group rate, sizes decimators and
 * buffers from them, rebuilds the circuit blocks, then restores controls and probes before a final
 * reset. Allocation and build errors belong to prepare, not to rendering, and until it has
 * succeeded coldStart and reset do nothing.
 */
#include "tr808/board/VoiceBoard.h"
#include "tr808/board/detail/VoiceBoardImpl.h"
#include "tr808/switches/SwitchReader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tr808::board
{

namespace
{
constexpr int kMaxFactor = 8;
constexpr int kInterpolatorTaps = 8;
constexpr int kDelayLength = 2 * kInterpolatorTaps - 1;

// The white noise's rms at TP4 per volt of noiseRms: a unit impulse at "nz" through a discharged
// copy of the noise circuit.
double measureNoise (const circuit::Circuit& noise, double rate)
{
    // Working on a copy leaves the board's own noise block undisturbed, and zeroed state means
    // that the output comes from the impulse alone.
    circuit::Circuit c = noise;
    circuit::Circuit::State discharged;
    discharged.capHistory.assign (c.capHistory().size(), 0.0);
    discharged.capDelta.assign (c.capDelta().size(), 0.0);
    discharged.portVoltages.assign (c.portVoltages().size(), 0.0);
    c.setState (discharged);
    const int in = c.netlist().input ("nz");
    const int out = c.netlist().output ("wn");
    const int samples = int (rate * 0.05);
    if (in < 0 || out < 0 || samples <= 0)
        return 0.0;
    double energy = 0.0;
    double& source = c.inputs()[static_cast<size_t> (in)];
    for (int i = 0; i < samples; ++i)
    {
        source = i == 0 ? 1.0 : 0.0;
        (void) c.stepSample(); // a failed sample is counted in failedSteps
        energy += c.outputValues()[static_cast<size_t> (out)] * c.outputValues()[static_cast<size_t> (out)];
    }
    // For uncorrelated input samples of unit rms, a linear circuit's output rms is the root of its
    // impulse response's summed squares.
    return std::sqrt (energy) * std::sqrt (rate * 0.5) * (1.0 / kNoiseGain);
}
} // namespace

void VoiceBoardImpl::prepare (double rate)
{
    // Written as a negated comparison so that NaN is refused too. The throw comes before any
    // member changes, so a board prepared earlier stays as it was.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        throw std::invalid_argument ("the host rate must be a positive number of hertz");
    hostRate = rate;
    // The board's switches are read at every build, never while it renders.
    const switches::Reader environment;
    int wanted = rate < 80000.0 ? 2 : 1;
    if (const auto f = environment.whole (switches::Id::factor))
        wanted = std::max (*f, 1);
    // Rounds down to a power of two, at most 8: a setting of 6 gives 4, and 0 has already become
    // 1.
    int factor = 1;
    while (factor * 2 <= std::min (wanted, kMaxFactor))
        factor *= 2;
    samplesPerHost = factor;
    internalRate = rate * factor;

    // At a 48000 Hz host rate with no settings, the factor is 2, the internal rate 96000 Hz and
    // the group 2, so group-rate blocks step at 192000 Hz.
    int group = internalRate < 150000.0 ? 2 : 1;
    if (const auto g = environment.whole (switches::Id::group))
        group = *g >= 2 ? 2 : 1;
    const int octaves = factor == 1 ? 0 : factor == 2 ? 1 : factor == 4 ? 2 : 3;
    masterDecimator.setStages (std::min (octaves + (group == 2 ? 1 : 0), 3), 32);
    // The master decimator has at most three stages. A factor of 8 uses them up, which leaves none
    // to bring a doubled group rate down, so the group falls back to 1. This must precede the
    // buffer sizing and the block rates, which use the final group.
    if (group == 2 && octaves == 3)
        group = 1;
    Topology::group = group;
    // Room for one host sample at the group rate: 4 values with factor 2 and group 2.
    masterBuffer.assign (static_cast<size_t> (samplesPerHost * group), 0.0f);
    for (Decimator& d : multiDecimators)
        d.setStages (octaves, 32);
    multiBuffer.assign (static_cast<size_t> (kVoiceCount * samplesPerHost), 0.0f);

    // Stays false until the build is complete, so an exception on the way leaves a board that
    // counts as unprepared.
    ready = false;
    // The blocks are rebuilt: the probes point at them again at the end.
    probes = {};
    rowProbed.fill (false);
    probing = false;
    try
    {
        build (calibration, environment.on (switches::Id::poleBackwardEuler));
        for (int slot = 0; slot < kBoardBlockCount; ++slot)
            boardBlock (slot).circuit.setRate (blockRow (slot)->rate == Rate::Group ? internalRate * group
                                                                                    : internalRate);
        for (int u = 0; u < kUnitCount; ++u)
            for (Block& b : units[static_cast<size_t> (u)].blocks)
                b.circuit.setRate (groupRateUnit (u) ? internalRate * group : internalRate);
        // Everything a step may need is built here, so that rendering neither throws nor allocates.
        forEachBlock ([] (Block& b) { b.circuit.prepare(); });
    }
    catch (const std::exception& e)
    {
        // The message is kept for error(), and the exception still reaches the caller.
        error = e.what();
        throw;
    }

    // A group of 2 needs one halving to return to the internal rate; a group of 1 needs none.
    for (Decimator& d : jackDecimators)
        d.setStages (group == 2 ? 1 : 0, kInterpolatorTaps);
    noiseInterpolator.design (kInterpolatorTaps);
    for (Interpolator& i : jackInterpolators)
        i.design (kInterpolatorTaps);
    for (auto& line : delayLines)
        line.assign (kDelayLength, 0.0);

    setOscillators (calibration, internalRate, true);
    noNoise = environment.on (switches::Id::noNoise);
    setNoiseScale (calibration.noiseRms, internalRate);
    tp4PerNoise = measureNoise (boardBlock (kNoise).circuit, internalRate);
    // A tenth of a second in internal samples, 9600 at 96000 Hz.
    quietWindow = int (internalRate * 0.1);
    parallelOk = checkJobs() && ! environment.on (switches::Id::interleaved);
    // Sized from signals.values, so this has to follow the build.
    for (auto& copy : jobSignals)
        copy.assign (signals.values.size(), 0.0);
    mixSignals.assign (signals.values.size(), 0.0);
    boardSignals.assign (signals.values.size(), 0.0);
    growJobs (kJobSamples);
    growProbes (kProbeSamples * samplesPerHost);
    error.clear();
    ready = true;
    // Binds the controls already applied to the new blocks, so a rebuild keeps the current
    // settings.
    bindControls (appliedControls, calibration);
    // One counter serves the boards of the whole process, so two builds never share a number, even
    // on different boards.
    static std::atomic<std::uint64_t> builds { 0 };
    buildId = ++builds;
    forEachBlock (
        [] (Block& b)
        {
            // Reads the control values, so it must stay after bindControls.
            const circuit::Circuit& c = b.circuit;
            b.plain = { c.netlist(), c.name(), c.rate(), c.poleTrap(), c.tolerance(), c.toleranceScale(), c.controlValues() };
        });
    // The names outlive the clearing of probes above and are looked up again among the new blocks.
    // A false result is ignored and does not fail the build.
    setProbe (0, probeNames[0]);
    setProbe (1, probeNames[1]);
    reset();
}

} // namespace tr808::board

namespace tr808
{

VoiceBoard::VoiceBoard() : impl (std::make_unique<board::VoiceBoardImpl>()) {}

// Defined here because unique_ptr needs the complete VoiceBoardImpl type to delete it.
VoiceBoard::~VoiceBoard() = default;

void VoiceBoard::prepare (double rate)
{
    impl->prepare (rate);
}

void VoiceBoard::prepare (double rate, const Calibration& c)
{
    // Stores the calibration only if the rate will be accepted; otherwise prepare throws and the
    // old calibration stays.
    if (rate > 0.0 && std::isfinite (rate))
        impl->calibration = c;
    impl->prepare (rate);
}

void VoiceBoard::setCalibration (const Calibration& c)
{
    // A full rebuild at the present host rate: it allocates, resets the board and can throw, so
    // keep it off the rendering thread.
    prepare (impl->hostRate, c);
}

void VoiceBoard::setParallel (Parallel* pool)
{
    // Only the pointer is stored. The caller keeps ownership and must keep the pool alive for as
    // long as the board may use it.
    impl->pool = pool;
}

void VoiceBoard::render (float* out, int n, float* const* multi)
{
    // The three render calls share one implementation and differ only in the line changes passed
    // and the last argument, which is true for renderInterleaved alone.
    impl->render (out, n, multi, nullptr, 0, false);
}

void VoiceBoard::render (float* out, int n, float* const* multi, const LineChange* changes, int changeCount)
{
    impl->render (out, n, multi, changes, changeCount, false);
}

void VoiceBoard::renderInterleaved (float* out, int n, float* const* multi)
{
    impl->render (out, n, multi, nullptr, 0, true);
}

void VoiceBoard::setLines (bool mono, std::uint16_t lines)
{
    impl->setLines (mono, lines);
}

void VoiceBoard::setControls (const Controls& controls)
{
    impl->setControls (controls);
}

void VoiceBoard::setTrims (double tm1Hz, double tm2Hz, double noiseRms, double cpOffset)
{
    impl->setTrims (tm1Hz, tm2Hz, noiseRms, cpOffset);
}

void VoiceBoard::setPlugged (Voice v, bool plugged)
{
    impl->setPlugged (v, plugged);
}

bool VoiceBoard::setProbe (int channel, const std::string& name)
{
    return impl->setProbe (channel, name);
}

// The caller owns the returned plan; applyProbes takes it by reference and does not free it.
std::unique_ptr<VoiceBoard::ProbePlan> VoiceBoard::planProbes (const std::array<std::string, 2>& names,
                                                               const std::vector<std::string>& previous) const
{
    return impl->planProbes (names, previous);
}

bool VoiceBoard::applyProbes (ProbePlan& plan) noexcept
{
    return impl->applyProbes (plan);
}

std::uint64_t VoiceBoard::buildNumber() const
{
    return impl->buildId;
}

const float* VoiceBoard::probeSamples (int channel) const
{
    return impl->probeSamples (channel);
}

const std::uint16_t* VoiceBoard::gateSamples() const
{
    return impl->gateSamples();
}

double VoiceBoard::voiceOut (Voice v) const
{
    return impl->jackLevels[static_cast<size_t> (v)];
}

bool VoiceBoard::asleep() const
{
    return impl->sleeping();
}

void VoiceBoard::coldStart()
{
    if (impl->ready)
        impl->coldStart();
}

void VoiceBoard::reset()
{
    if (impl->ready)
        impl->reset();
}

double VoiceBoard::tp4PerNoiseRms() const
{
    return impl->tp4PerNoise;
}

bool VoiceBoard::prepared() const
{
    return impl->ready;
}

const std::string& VoiceBoard::error() const
{
    return impl->error;
}

int VoiceBoard::failedBlocks() const
{
    // Counted afresh on each call by visiting the blocks, so the result reflects their present
    // flags.
    int failed = 0;
    impl->forEachBlock ([&] (const board::Block& b) { failed += b.failed ? 1 : 0; });
    return failed;
}

double VoiceBoard::hostRate() const
{
    return impl->hostRate;
}

double VoiceBoard::internalRate() const
{
    return impl->internalRate;
}

int VoiceBoard::samplesPerHost() const
{
    return impl->samplesPerHost;
}

const Calibration& VoiceBoard::calibration() const
{
    return impl->calibration;
}

const Controls& VoiceBoard::appliedControls() const
{
    return impl->appliedControls;
}

bool VoiceBoard::plugged (Voice v) const
{
    // The range test comes first, so a value cast from outside the eleven voices gives false
    // instead of reading past the array.
    return int (v) >= 0 && int (v) < kVoiceCount && impl->pluggedJacks[static_cast<size_t> (v)];
}

const Decimator& VoiceBoard::masterDecimator() const
{
    return impl->masterDecimator;
}

} // namespace tr808
