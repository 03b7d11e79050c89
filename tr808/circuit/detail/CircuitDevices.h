#pragma once

// The circuit's nonlinear devices as the solver visits them: every device with its model and ports, the
// transistors and diodes in condensed form, the rest by index, and the switching cell's shape.
// Plain data; internal to the solver.
// Threading: written by load, off the audio thread; read only after.

#include "tr808/circuit/Netlist.h"

#include <vector>

namespace tr808::circuit
{

struct CircuitDevices
{
    static constexpr double kVt = 0.025864186; // thermal voltage kT/q at 27 degrees C, in volts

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

    std::vector<Device> all;
    std::vector<PortBlock> portBlocks; // the devices with ports, in device order
    std::vector<Bjt> bjts;
    std::vector<Diode> diodes;
    std::vector<int> otherDevices;
    CellShape cell;
};

namespace solver
{

/** Port currents and Jacobian blocks (rows of `portCount`) of every device at the port voltages v, a
    comparator's at the present step's share of a sample. */
void deviceCurrents (const CircuitDevices& devices, int portCount, double stepDivisor, const double* v, double* i,
                     double* jac);

} // namespace solver

} // namespace tr808::circuit
