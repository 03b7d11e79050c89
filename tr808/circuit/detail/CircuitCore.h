#pragma once

// The solver's circuit: netlist, nodal system, devices, step levels, state and linear model, all open to the
// solver's own sources, its tests and its benchmarks. Internal to the solver: users hold a Circuit (Circuit.h).
// Threading: one thread at a time; build and prepare off the audio thread, the per-sample step on it.

#include "tr808/circuit/Netlist.h"
#include "tr808/circuit/StepResult.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tr808::circuit
{

/** A vector whose copy keeps the capacity of its source, so that a copied circuit can go on filling it
    without allocating. */
template <typename T>
struct KeptVector : std::vector<T>
{
    using std::vector<T>::vector;
    using std::vector<T>::operator=;
    KeptVector() = default;
    KeptVector (const KeptVector& other) : std::vector<T>()
    {
        this->reserve (other.capacity());
        this->assign (other.begin(), other.end());
    }
    KeptVector& operator= (const KeptVector& other)
    {
        if (this != &other)
        {
            this->reserve (other.capacity());
            this->assign (other.begin(), other.end());
        }
        return *this;
    }
    KeptVector (KeptVector&&) noexcept = default;
    KeptVector& operator= (KeptVector&&) noexcept = default;
    ~KeptVector() = default;
};

/** A matrix stored column by column, each column padded with a zero to an even length. */
struct ColumnMatrix
{
    int rows = 0;
    int cols = 0;
    int stride = 0;           // rows rounded up to even
    KeptVector<double> data; // entry (i, j) at j * stride + i

    double& at (size_t i, size_t j) { return data[j * static_cast<size_t> (stride) + i]; }
    double at (size_t i, size_t j) const { return data[j * static_cast<size_t> (stride) + i]; }
};


/** One simulated circuit with everything the solver keeps for it. */
struct CircuitCore
{
    using ColumnMatrix = tr808::circuit::ColumnMatrix;

    static constexpr double kVt = 0.025864186; // thermal voltage kT/q at 27 degrees C, in volts

    /** Size bounds of an assembled circuit, besides the netlist's own; load refuses larger ones. */
    static constexpr int kMaxPorts = 256;     // nonlinear device ports
    static constexpr int kMaxUnknowns = 1500; // nodes and branch currents of the nodal matrix

    /** Samples stepped in quarter steps after an input edge, the edge sample included. */
    static constexpr int kEdgeHoldSamples = 8;
    /** Quarter-sample periods stepped in backward Euler after an input edge. */
    static constexpr int kEdgeEulerGroups = 8;

    /** Everything one step of a fixed length and integration rule needs, condensed onto the ports. */
    struct Level
    {
        double step = 0.0;
        bool built = false;
        std::vector<unsigned char> capEuler;
        std::vector<double> capConductance;
        std::vector<double> capVoltageFactor;
        std::vector<double> capByCap;
        std::vector<double> capBySource;
        std::vector<double> capByPort;
        std::vector<double> portByCap;
        std::vector<double> portBySource;
        std::vector<double> portByPort;
        std::vector<double> outputByCap;
        std::vector<double> outputBySource;
        std::vector<double> outputByPort;
        std::vector<double> updateOffset;
        ColumnMatrix portDriveColumns;
        ColumnMatrix updateColumns;
        ColumnMatrix portByPortColumns;
        std::vector<double> portMatrix;
        std::vector<double> portOffset;
        std::vector<double> capOffset;
        std::vector<double> outputOffset;
        std::vector<double> lu;
        std::vector<int> pivots;
        bool luValid = false;
        std::vector<double> coupling;
        std::vector<int> activePorts;
        std::vector<int> portSlot;
        int activeCount = 0;
        std::vector<double> portScale;
        /** The switching cell's folded transfer at this level: the folded ports (an op-amp's or a follower's)
            taken into the linear part with fixed slopes. */
        struct CellFold
        {
            bool ready = false;
            std::array<double, 9> slopes {};      // the folded ports' slopes it was made with, row-major
            std::array<double, 36> admittance {}; // -P'^-1 on the junction ports, row-major
            std::array<double, 18> reduce {};     // junction residual per folded port's residual
            std::array<double, 9> foldInverse {}; // folded ports' own update per their residual
            std::array<double, 18> back {};       // folded ports' update per junction current change
            std::array<double, 36> factors {};    // the last factors of Y + Jc, for a chord step
            std::array<int, 6> pivots {};
            bool factored = false;
            bool exchanged = false; // the factors took row exchanges (pivots)
        };
        CellFold cell;
    };

    /** One nonlinear device ("D", "Q", "J" or "B" element). */
    struct Device
    {
        Netlist::Model model;
        int firstPort = 0;
        int portCount = 0;
        double polarity = 1.0;
    };

    /** One device's ports, for the loops that visit them device by device. */
    struct PortBlock
    {
        int first = 0;
        int count = 0;
        bool slew = false; // a slew limiter, whose port stays active while it couples at all
    };

    struct Bjt
    {
        int firstPort = 0;
        double polarity = 1.0;
        double is = 0.0;
        double invNfVt = 0.0;
        double invNrVt = 0.0;
        double invNeVt = 0.0;
        double invNcVt = 0.0;
        double ise = 0.0;
        double isc = 0.0;
        double invVaf = 0.0;
        double invBf = 0.0;
        double invBr = 0.0;
    };

    struct Diode
    {
        int firstPort = 0;
        double is = 0.0;
        double invNVt = 0.0;
    };

    /** A switching cell: diodes and transistors on the first `junctions` ports, then the `folded` ports that
        the cell's solve takes into the linear part: one op-amp's slew port and output stage while they stay
        inside their windows, or an emitter follower's two ports at the slopes of the last fold, made again
        when they drift. junctions 0: the circuit is no cell. */
    struct CellShape
    {
        static constexpr int kMostJunctions = 6;
        int junctions = 0;
        int folded = 0;
        int slew = -1;     // device index of the op-amp's slew limiter
        int limiter = -1;  // ... and of its output stage
        int follower = -1; // device index of the emitter follower
    };

    /** What a circuit needs to continue from a point in time. */
    struct State
    {
        std::vector<double> capHistory;
        std::vector<double> capDelta;
        std::vector<double> portVoltages;
        std::vector<double> sourceValues;
    };

    /** Affine model of the whole circuit around an operating point, with its scheduling. */
    struct Linear
    {
        bool active = false;
        int countdown = 0;
        int backoff = 8;
        std::int64_t runLength = 0;
        KeptVector<double> portFromCaps;
        KeptVector<double> portFromInputs;
        KeptVector<double> portBase;
        KeptVector<double> capFromCaps;
        KeptVector<double> capFromInputs;
        KeptVector<double> capBase;
        KeptVector<double> outputFromCaps;
        KeptVector<double> outputFromInputs;
        KeptVector<double> outputBase;
        ColumnMatrix stepColumns;
        KeptVector<double> stepOffset;
        KeptVector<double> windowLow;
        KeptVector<double> windowHigh;
        KeptVector<double> pointVoltages;
        KeptVector<double> pointCurrents;
        KeptVector<double> pointConductance;
        KeptVector<double> latestPorts;
        KeptVector<double> reducedLu;
        KeptVector<double> currentOffset;
        KeptVector<double> solveScratch;
        KeptVector<double> currentFromCaps;
        KeptVector<double> currentFromInputs;
        KeptVector<double> currentBase;
        KeptVector<int> reducedPivots;
        KeptVector<double> loadedTransfer; // port voltages per current put into each port, tangents included
        bool transferReady = false;        // loadedTransfer belongs to the present tangents
        int retangents = 0;                // device tangents replaced since the last linearisation
        KeptVector<double> portResponse;   // port currents per current put into one port
        KeptVector<double> response;       // ring rows per current put into a device's ports
        KeptVector<double> shift;          // that current per step-map column, offset last
        KeptVector<double> heldOffset;     // stepOffset with the inputs' columns at heldInputs added
        KeptVector<double> heldInputs;
        bool heldValid = false;
        KeptVector<double> boundFrom;   // history the last checked step started from
        KeptVector<double> boundWeight; // per history entry: the most it moves a port, in shares of the margin
        KeptVector<double> boundScratch;
        bool boundValid = false; // boundFrom and boundWeight belong to the present map and held inputs
        bool portsStale = false; // the ring's current row lacks its port voltages
    };

    Netlist netlist;
    std::string name;
    double rate = 96000.0;
    bool poleTrap = false;
    std::vector<double> controlValues;
    bool dirty = true;

    int matrixSize = 0;
    int capCount = 0;
    int portCount = 0;
    int sourceCount = 0;
    int outputCount = 0;
    int constantSourceCount = 0;

    std::vector<int> capElement;
    std::vector<double> capValue;
    std::vector<unsigned char> capEuler;
    std::vector<Device> devices;
    std::vector<PortBlock> portBlocks; // the devices with ports, in device order
    std::vector<Bjt> bjts;
    std::vector<Diode> diodes;
    std::vector<int> otherDevices;
    std::vector<int> portPlus;
    std::vector<int> portMinus;
    std::vector<PortKind> portKind;
    std::vector<double> portLimit; // junction ports: the junction voltage n Vt; 0 elsewhere
    std::vector<double> portCritical;
    std::vector<double> portSign;
    std::vector<double> portWeight;
    std::vector<int> plainPorts;
    std::vector<int> comparatorPorts;
    std::vector<int> tanhPorts;
    std::vector<int> junctionPorts;
    CellShape cell;

    std::vector<double> nodalMatrix;
    std::vector<double> capIncidence;
    std::vector<double> sourceMatrix;
    std::vector<double> portIncidence;

    /** Working storage of a level build, sized at load so that a rebuild writes into existing storage. */
    struct BuildScratch
    {
        std::vector<double> matrix;   // the level's nodal matrix, then its LU factors
        std::vector<int> pivots;
        std::vector<double> byCap;    // node responses to each capacitor column
        std::vector<double> bySource; // ... to each source column
        std::vector<double> byPort;   // ... to each port column
    };
    BuildScratch buildScratch;

    std::array<std::array<Level, 4>, 2> levels; // [0] own rules, [1] backward Euler; depth 0..3
    bool backwardEulerLevels = false;
    int edgeGroups = 0;
    bool edgePending = false;

    mutable std::vector<double> capHistory;
    mutable std::vector<double> capDelta;
    std::vector<double> portVoltages;
    std::vector<double> portCurrents;
    std::vector<double> sourceValues;
    std::vector<double> prevSourceValues;
    std::vector<double> outputValues;
    std::vector<double> capRing;
    int ringStride = 0;
    int ringPortColumn = 0;
    int ringCurrent = 0;
    int ringNext = 1;
    int ringPrevious = 2;
    bool ringFresh = false;
    mutable bool capsStale = false;
    int splitHold = 0;
    bool currentsFresh = false;
    bool prevPortsValid = false;
    bool extrapolate = false;
    bool predictorTrial = false;
    std::int64_t windowSteps = 0;
    std::int64_t windowIterations = 0;
    double baselineIterations = 1e9;
    double tolerance = defaultTolerance();
    double toleranceScale = 1.0; // linear mode's tolerance over the switches' (a circuit's own share)
    double stepDivisor = 1.0;

    std::vector<double> stepDrive;
    std::vector<double> residual;
    std::vector<double> linearPorts;
    std::vector<double> newtonStep;
    std::vector<double> prevPortVoltages;
    std::vector<double> jacobian;
    std::vector<double> savedPortVoltages;
    std::vector<double> savedPortCurrents;
    std::vector<double> quarterFrom;
    std::vector<double> quarterTo;
    std::array<std::vector<double>, 4> splitTo;
    std::array<std::vector<double>, 4> splitFrom;
    mutable std::vector<double> activeRhs;
    std::int64_t stepCount = 0;
    Linear linear;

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
    void deviceCurrents (const double* v, double* i, double* jac) const;

    /** Chooses the active ports of the Newton matrix and factorises it into the level.
        N is the port count (1 to 11, 13, 16, 20), or 0 to read it from portCount. */
    template <int N>
    bool factor (Level& level);
    /** Turns a residual into the Newton step of every port with the level's factorisation. */
    template <int N>
    void solveActive (const Level& level, double* x) const;

    // Transient solver
    // Statistics: only ever increased; the solver itself reads only stepCount and newtonIterations.
    std::int64_t newtonIterations = 0; // Newton updates taken
    std::int64_t splitSteps = 0;       // samples stepped as an edge jump or in quarter steps
    std::int64_t failedSteps = 0;      // samples whose last attempt failed
    std::int64_t factorCount = 0;      // Newton matrix factorisations
    std::int64_t evaluations = 0;      // device evaluations by the Newton iteration
    std::int64_t linearSteps = 0;      // linear steps accepted
    std::int64_t linearizations = 0;   // successful linearisations
    std::int64_t retangentCount = 0;   // single-device tangents replaced within a linear run
    std::int64_t deepRescues = 0;      // deepest substeps saved by widening the comparators
    std::int64_t reversalCount = 0;    // full steps at which a port reversed its direction (TR808_NYQ)
    std::int64_t cellSteps = 0;        // full steps solved by the switching cell
    std::int64_t cellFallbacks = 0;    // full steps the cell handed to the plain Newton iteration
    std::int64_t cellFolds = 0;        // follower folds made while stepping
    std::int64_t cellExchanges = 0;    // cell factorisations that needed row exchanges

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
