#include "tr808/board/VoiceBoard.h"
#include "tr808/board/detail/VoiceBoardImpl.h"
#include "tr808/switches/SwitchReader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tr808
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
    return std::sqrt (energy) * std::sqrt (rate * 0.5) * (1.0 / board::kNoiseGain);
}
} // namespace

VoiceBoard::VoiceBoard() : impl (std::make_unique<Impl>())
{
    impl->board = this;
}

VoiceBoard::~VoiceBoard() = default;

void VoiceBoard::prepare (double rate)
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        throw std::invalid_argument ("the host rate must be a positive number of hertz");
    Impl& m = *impl;
    hostRate = rate;
    // The board's switches are read at every build, never while it renders.
    const switches::Reader environment;
    int wanted = rate < 80000.0 ? 2 : 1;
    if (const auto f = environment.whole (switches::Id::factor))
        wanted = std::max (*f, 1);
    int factor = 1;
    while (factor * 2 <= std::min (wanted, kMaxFactor))
        factor *= 2;
    samplesPerHost = factor;
    internalRate = rate * factor;

    int group = internalRate < 150000.0 ? 2 : 1;
    if (const auto g = environment.whole (switches::Id::group))
        group = *g >= 2 ? 2 : 1;
    const int octaves = factor == 1 ? 0 : factor == 2 ? 1 : factor == 4 ? 2 : 3;
    masterDecimator.setStages (std::min (octaves + (group == 2 ? 1 : 0), 3), 32);
    if (group == 2 && octaves == 3)
        group = 1;
    m.group = group;
    masterBuffer.assign (static_cast<size_t> (samplesPerHost * group), 0.0f);
    for (Decimator& d : multiDecimators)
        d.setStages (octaves, 32);
    multiBuffer.assign (static_cast<size_t> (kVoiceCount * samplesPerHost), 0.0f);

    m.ready = false;
    // The blocks are rebuilt: the probes point at them again at the end.
    m.probes = {};
    m.rowProbed.fill (false);
    m.probing = false;
    try
    {
        m.build (calibration, environment.on (switches::Id::poleBackwardEuler));
        for (board::Block* b : { &m.accentBlock, &m.mtrigBlock, &m.noiseBlock })
            b->circuit.setRate (internalRate);
        m.metalBlock.circuit.setRate (internalRate * group);
        m.mixBlock.circuit.setRate (internalRate * group);
        for (int u = 0; u < Impl::kUnitCount; ++u)
            for (board::Block& b : m.units[static_cast<size_t> (u)].blocks)
                b.circuit.setRate (Impl::groupRateUnit (u) ? internalRate * group : internalRate);
        // Everything a step may need is built here, so that rendering neither throws nor allocates.
        m.forEachBlock ([] (board::Block& b) { b.circuit.prepare(); });
    }
    catch (const std::exception& e)
    {
        m.error = e.what();
        throw;
    }

    for (Decimator& d : m.jackDecimators)
        d.setStages (group == 2 ? 1 : 0, kInterpolatorTaps);
    m.noiseInterpolator.design (kInterpolatorTaps);
    for (Interpolator& i : m.jackInterpolators)
        i.design (kInterpolatorTaps);
    for (auto& line : m.delayLines)
        line.assign (kDelayLength, 0.0);

    m.setOscillators (calibration, internalRate, true);
    m.noNoise = environment.on (switches::Id::noNoise);
    m.setNoiseScale (calibration.noiseRms, internalRate);
    m.tp4PerNoise = measureNoise (m.noiseBlock.circuit, internalRate);
    m.quietWindow = int (internalRate * 0.1);
    m.parallelOk = m.checkJobs() && ! environment.on (switches::Id::interleaved);
    for (auto& copy : m.jobSignals)
        copy.assign (m.signals.values.size(), 0.0);
    m.mixSignals.assign (m.signals.values.size(), 0.0);
    m.boardSignals.assign (m.signals.values.size(), 0.0);
    m.growJobs (Impl::kJobSamples);
    m.growProbes (Impl::kProbeSamples * samplesPerHost);
    m.board = this;
    m.error.clear();
    m.ready = true;
    m.bindControls (appliedControls, calibration);
    static std::atomic<std::uint64_t> builds { 0 };
    m.buildId = ++builds;
    m.forEachBlock (
        [] (board::Block& b)
        {
            const circuit::Circuit& c = b.circuit;
            b.plain = { c.netlist(), c.name(), c.rate(), c.poleTrap(), c.tolerance(), c.toleranceScale(), c.controlValues() };
        });
    setProbe (0, m.probeNames[0]);
    setProbe (1, m.probeNames[1]);
    reset();
}

const board::Topology& VoiceBoard::topology() const
{
    return *impl;
}

const board::RenderState& VoiceBoard::renderState() const
{
    return *impl;
}

void VoiceBoard::setCalibration (const Calibration& c)
{
    calibration = c;
    prepare (hostRate);
}

void VoiceBoard::setParallel (Parallel* pool)
{
    impl->pool = pool;
}

bool VoiceBoard::asleep() const
{
    return impl->ready ? impl->asleep() : true;
}

void VoiceBoard::coldStart()
{
    if (impl->ready)
        impl->coldStart();
}

void VoiceBoard::reset()
{
    if (impl->ready)
        impl->reset (*this);
}

std::uint64_t VoiceBoard::buildNumber() const
{
    return impl->buildId;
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
    int failed = 0;
    impl->forEachBlock ([&] (const board::Block& b) { failed += b.failed ? 1 : 0; });
    return failed;
}

} // namespace tr808
