#pragma once

// One simulated circuit: load a netlist, set its rate and controls, prepare it, then step it sample by sample.
// Threading: one thread at a time. load, build, prepare and solveDc run off the audio thread; after prepare,
// the per-sample calls (setControl, markInputEdge, stepSample, the inputs and outputs) neither allocate nor
// throw. A copy keeps its vectors' capacities, so a copied prepared circuit steps without allocating too.

#include "tr808/circuit/Netlist.h"
#include "tr808/circuit/StepResult.h"
#include "tr808/circuit/detail/CircuitCore.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tr808::circuit
{

namespace testing
{
struct CircuitAccess;
}

class Circuit
{
public:
    /** What a circuit needs to continue from a point in time. */
    using State = CircuitCore::State;

    /** Size bounds of an assembled circuit, besides the netlist's own; load refuses larger ones. */
    static constexpr int kMaxPorts = CircuitCore::kMaxPorts;
    static constexpr int kMaxUnknowns = CircuitCore::kMaxUnknowns;

    /** The solver's statistics since load: only ever increased. */
    struct Counters
    {
        std::int64_t steps = 0;            // samples stepped
        std::int64_t newtonIterations = 0; // Newton updates taken
        std::int64_t failedSteps = 0;      // samples whose last attempt failed
        std::int64_t factorCount = 0;      // Newton matrix factorisations
        std::int64_t evaluations = 0;      // device evaluations by the Newton iteration
        std::int64_t linearSteps = 0;      // samples taken by the linear model
        std::int64_t cellSteps = 0;        // full steps solved by the switching cell
        std::int64_t cellFallbacks = 0;    // full steps the cell handed to the plain Newton iteration
        std::int64_t cellFolds = 0;        // follower folds made while stepping
    };

    /** Assembles a newly constructed circuit from a netlist; throws a runtime_error naming what it refuses. */
    void load (const Netlist& source) { core.load (source); }
    /** Stamps the nodal matrices and builds the full-step level; throws a runtime_error when the circuit's
        matrix is singular. */
    void build() { core.build(); }
    /** Builds everything a step may need, so that the per-sample step neither throws nor allocates; call it
        after load or a rate change. Throws a runtime_error when the circuit's matrix is singular. */
    void prepare() { core.prepare(); }
    /** Finds and loads the DC operating point; false when none was found. */
    [[nodiscard]] bool solveDc() { return core.solveDc(); }

    void setName (std::string name) { core.settings.name = std::move (name); }
    void setRate (double rate) { core.setRate (rate); }
    /** Damps the op-amps' fast poles where a circuit rings at its rate. */
    void setPoleTrap (bool on) { core.setPoleTrap (on); }
    /** Newton tolerance; a new circuit has TR808_TOL (read at start-up) when it is a positive finite number,
        else 1e-5. */
    void setTolerance (double tolerance) { core.settings.tolerance = tolerance; }
    /** Scales the Newton tolerance and linear mode's tolerance by `factor`, a circuit's own share of the
        board's; the reference solve (TR808_REFERENCE) keeps every circuit at the board's. */
    void scaleTolerances (double factor);

    const Netlist& netlist() const noexcept { return core.settings.netlist; }
    const std::string& name() const noexcept { return core.settings.name; }
    double rate() const noexcept { return core.settings.rate; }
    bool poleTrap() const noexcept { return core.settings.poleTrap; }
    double tolerance() const noexcept { return core.settings.tolerance; }
    double toleranceScale() const noexcept { return core.settings.toleranceScale; }
    const std::vector<double>& controlValues() const noexcept { return core.settings.controlValues; }
    int capCount() const noexcept { return core.sizes.capCount; }
    int portCount() const noexcept { return core.sizes.portCount; }
    /** Capacitance of capacitor q, in farads. */
    double capValue (int q) const noexcept { return core.matrix.capValue[static_cast<size_t> (q)]; }

    /** The netlist's inputs, in its order: write them before a step. */
    std::span<double> inputs() noexcept
    {
        return { core.history.sourceValues.data() + core.sizes.constantSourceCount,
                 static_cast<size_t> (core.sizes.sourceCount - core.sizes.constantSourceCount) };
    }
    /** The netlist's outputs after the last step, in its order. */
    const std::vector<double>& outputValues() const noexcept { return core.history.outputValues; }
    /** The same to overwrite: a silenced circuit's, or a copy's that goes on from another. */
    std::span<double> writableOutputs() noexcept { return core.history.outputValues; }

    void setControl (int index, double value) { core.setControl (index, value); }
    /** Marks an input edge before the next sample: that sample jumps to the new inputs in sixteen short steps,
        and the samples after it are stepped in quarter steps until `holdSamples` samples have passed, the first
        `eulerGroups` quarter periods in backward Euler. Never shortens a hold or a group count already due;
        negative counts count as 0. For a circuit at a higher rate, multiply both by the rate's factor. */
    void markInputEdge (int holdSamples = CircuitCore::kEdgeHoldSamples,
                        int eulerGroups = CircuitCore::kEdgeEulerGroups) noexcept
    {
        core.markInputEdge (holdSamples, eulerGroups);
    }
    /** Takes over the input edge still due in another circuit of the same netlist. */
    void takeEdgeFrom (const Circuit& other) noexcept
    {
        core.schedule.edgePending = other.core.schedule.edgePending;
        core.schedule.edgeGroups = other.core.schedule.edgeGroups;
        core.schedule.splitHold = other.core.schedule.splitHold;
    }
    /** The per-sample step: advances one sample at the inputs by whichever path the circuit's state calls for,
        writes the outputs and counts the sample. Never throws; after prepare it does not allocate, a control
        change included. */
    [[nodiscard]] StepResult stepSample() noexcept { return core.stepSample(); }

    State state() const { return core.state(); }
    void setState (const State& s) { core.setState (s); }
    /** Brings capHistory and capDelta up to date; call it before reading them. */
    void syncCaps() const { core.syncCaps(); }
    /** Each capacitor's voltage and last change, as the last syncCaps left them. */
    const std::vector<double>& capHistory() const noexcept { return core.history.capHistory; }
    const std::vector<double>& capDelta() const noexcept { return core.history.capDelta; }
    const std::vector<double>& portVoltages() const noexcept { return core.history.portVoltages; }
    /** Every source's value: the constant sources, then the inputs. */
    const std::vector<double>& sourceValues() const noexcept { return core.history.sourceValues; }

    Counters counters() const noexcept
    {
        return { core.stats.stepCount,   core.stats.newtonIterations, core.stats.failedSteps,
                 core.stats.factorCount, core.stats.evaluations,      core.stats.linearSteps,
                 core.stats.cellSteps,   core.stats.cellFallbacks,    core.stats.cellFolds };
    }

private:
    friend struct testing::CircuitAccess;
    CircuitCore core;
};

} // namespace tr808::circuit
