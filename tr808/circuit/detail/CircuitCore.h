#pragma once

// The solver's circuit, in records by role: settings, sizes, the linear network and its step levels, the
// nonlinear devices and their ports, the history in time, the step schedule, working storage, linear mode
// and the statistics. Each record is plain data in its own header, which states its threading rules; the
// core holds them and the operations that span them. Internal to the solver: users hold a Circuit
// (Circuit.h).
// Threading: one thread at a time; build and prepare off the audio thread, the per-sample step on it.

#include "tr808/circuit/StepResult.h"
#include "tr808/circuit/detail/CircuitDevices.h"
#include "tr808/circuit/detail/CircuitHistory.h"
#include "tr808/circuit/detail/CircuitMatrix.h"
#include "tr808/circuit/detail/CircuitPorts.h"
#include "tr808/circuit/detail/CircuitSchedule.h"
#include "tr808/circuit/detail/CircuitScratch.h"
#include "tr808/circuit/detail/CircuitSettings.h"
#include "tr808/circuit/detail/CircuitSizes.h"
#include "tr808/circuit/detail/CircuitStatistics.h"
#include "tr808/circuit/detail/SolverActive.h"
#include "tr808/circuit/detail/LinearModel.h"

namespace tr808::circuit
{

/** One simulated circuit with everything the solver keeps for it. */
struct CircuitCore
{
    using Level = StepLevel;
    using Device = CircuitDevices::Device;
    using PortBlock = CircuitDevices::PortBlock;
    using Bjt = CircuitDevices::Bjt;
    using Diode = CircuitDevices::Diode;
    using CellShape = CircuitDevices::CellShape;
    using State = CircuitHistory::State;
    using Linear = LinearModel;
    using BuildScratch = CircuitMatrix::BuildScratch;

    static constexpr double kVt = CircuitDevices::kVt;

    /** Size bounds of an assembled circuit, besides the netlist's own; load refuses larger ones. */
    static constexpr int kMaxPorts = 256;     // nonlinear device ports
    static constexpr int kMaxUnknowns = 1500; // nodes and branch currents of the nodal matrix

    /** Samples stepped in quarter steps after an input edge, the edge sample included. */
    static constexpr int kEdgeHoldSamples = 8;
    /** Quarter-sample periods stepped in backward Euler after an input edge. */
    static constexpr int kEdgeEulerGroups = 8;

    // The small records every step reads or counts come first, so that they share the object's first cache
    // lines; the records of vectors follow.
    CircuitSizes sizes;
    CircuitStatistics stats;
    CircuitSchedule schedule;
    CircuitSettings settings;
    CircuitPorts ports;
    CircuitHistory history;
    CircuitScratch scratch;
    CircuitDevices devices;
    CircuitMatrix matrix;
    LinearModel linear;

    CircuitCore() noexcept { settings.tolerance = defaultTolerance(); }

    /** Newton tolerance of a new circuit: TR808_TOL (read at start-up) when it is a positive finite number,
        else 1e-5. */
    static double defaultTolerance();

    /** Assembles a newly constructed circuit from a netlist; leaves it dirty. */
    void load (const Netlist& source);
    /** Stamps the nodal matrices, sets the level steps and builds the full-step trapezoidal level;
        throws a runtime_error when the circuit's matrix is singular. */
    void build();
    /** Builds everything a step may need (the matrices and every level of both rule sets) so that the
        per-sample step neither throws nor allocates; call it off the audio thread after load or a rate
        change. Throws a runtime_error when the circuit's matrix is singular. */
    void prepare();
    /** build and a level build without the throw: false when the matrix is singular. */
    bool restamp();
    bool makeLevel (Level& level, bool backwardEuler);
    /** Sizes buildScratch for the present counts. */
    void sizeBuildScratch();

    State state() const;
    void setState (const State& s);
    void setRate (double newRate);
    void setPoleTrap (bool on);
    void setControl (int index, double value);

    /** Ends linear mode, handing its latest port state back; returns the new countdown. */
    int leaveLinear();
    /** Brings capHistory and capDelta up to date with the capacitor ring. */
    void syncCaps() const;
    /** Port currents and Jacobian blocks of every device at the given port voltages. */
    void deviceCurrents (const double* v, double* i, double* jac) const
    {
        solver::deviceCurrents (devices, sizes.portCount, settings.stepDivisor, v, i, jac);
    }

    /** Chooses the active ports of the Newton matrix and factorises it into the level.
        N is the port count (1 to 11, 13, 16, 20), or 0 to read it from portCount. */
    template <int N>
    bool factor (Level& level)
    {
        return solver::factorActive<N> (level, devices, scratch.jacobian.data(), sizes.portCount);
    }
    /** Turns a residual into the Newton step of every port with the level's factorisation. */
    template <int N>
    void solveActive (const Level& level, double* x) const
    {
        solver::solveActive<N> (level, scratch.activeRhs.data(), x);
    }

    /** Newton iteration on the port equation v = open + P i(v) of a level; true when converged. */
    bool newton (Level& level, const double* openVoltages, double* v, double* i, int maxIterations);
    /** One time step at level row 0..3 of the set backwardEulerLevels selects; false when it failed. */
    bool advance (int row, const double* sources);
    /** Drops the predictor's history; for whoever replaces the port voltages (a restored state). */
    void forgetPredictor();
    /** One step of depth 0..3, split into four of the next depth when it fails. */
    bool advanceSplit (int depth, const double* from, const double* to);
    /** One sample in sixteen steps at the new sources: an input edge taken as a jump. */
    bool advanceEdge (const double* sources);
    /** Replaces the circuit by its tangent model around the present port voltages; false when refused. */
    bool linearize();
    /** Sizes the linear model's vectors for the present counts so that linearize does not allocate. */
    void reserveLinear();
    /** One sample of the linear model; false when a port left its window. */
    bool linearStep (const double* sources);
    /** linearStep with every port checked against its window. */
    bool checkedLinearStep (const double* sources);
    /** The ring's current row's port voltages where the linear step left them out. */
    void fillLinearPorts();
    /** Marks an input edge before the next sample: that sample jumps to the new inputs in sixteen short steps,
        and the samples after it are stepped in quarter steps until `holdSamples` samples have passed, the first
        `eulerGroups` quarter periods in backward Euler. Never shortens a hold or a group count already due;
        negative counts count as 0. For a circuit at a higher rate, multiply both by the rate's factor. */
    void markInputEdge (int holdSamples = kEdgeHoldSamples, int eulerGroups = kEdgeEulerGroups) noexcept;
    /** The per-sample step: advances one sample at sourceValues by whichever path the circuit's state calls
        for (the linear model while nothing is pending), writes outputValues and counts the sample. Never
        throws; after prepare it does not allocate, a control change included. */
    [[nodiscard]] StepResult stepSample() noexcept;
    StepResult stepOnce();
    /** Finds and loads the DC operating point; false when none was found. */
    [[nodiscard]] bool solveDc();
};

} // namespace tr808::circuit
