#pragma once

// One simulated circuit wired to the board's named signals, with its own sleep state. Built on the
// thread that prepares the board; stepped by the render that owns it (one thread per block at a
// time); read by others only between renders.

#include "tr808/circuit/Circuit.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tr808::board
{

/** The board's named voltages. */
struct Signals
{
    std::map<std::string, int> names;
    std::vector<double> values;

    /** The signal's index, added with value 0 when new. */
    int index (const std::string& name);
    /** The signal's index, or -1. */
    int find (const std::string& name) const;
};

/** The signal a netlist input or output reaches; unitName is null for a board block. */
std::string signalName (const std::string& port, const char* unitName);

/** One simulated circuit wired to the board's signals, with its own sleep state. */
struct Block
{
    circuit::Circuit circuit;
    std::vector<std::pair<int, int>> inputWiring;  // (netlist input, signal)
    std::vector<std::pair<int, int>> outputWiring; // (netlist output, signal)
    std::map<std::string, int> controlIndex;
    bool awake = true;
    bool maySleep = true;
    bool ownSleep = false;
    std::vector<int> wakeSignals;
    std::vector<unsigned char> boundaryOutputs;
    std::vector<unsigned char> ignoredOutputs;
    std::vector<double> wakeSnapshot;
    double floor = 1e-5;
    int quiet = 0;
    std::vector<double> capSnapshot;
    std::vector<double> outputReference;
    std::vector<int> probeNodes;
    // What the circuit is built from, fixed by the prepare (probe plans read it on other threads).
    struct Plain
    {
        circuit::Netlist netlist; // without probe outputs
        std::string name;
        double rate = 0.0;
        bool poleTrap = false;
        double tolerance = 0.0;
        double toleranceScale = 1.0;
        std::vector<double> controls;
    };
    Plain plain;

    std::vector<int> watchedCaps; // capacitors of 0.1 uF or more, the only ones the quiet tests read
    bool failed = false;          // its circuit could not be rebuilt: silenced until a rebuild succeeds

    /** Reads and assembles models + text, names the circuit and wires it to the signals. */
    void load (const char* text, const char* unitName, Signals& signals,
               const std::map<std::string, double>& overrides);
    /** One sample with the block's quiet test over window samples. */
    void step (double* signals, int window) noexcept;
    /** Sets a netlist control; true when its value changed (the block then wakes). */
    bool set (const char* name, double value);
    /** The same for the control at index (controlIndex's). */
    bool setAt (int index, double value) noexcept;
    /** Inputs from signals, DC operating point, outputs to signals; wakes the block. */
    void settle (double* signals);
    /** Capacitor voltages into to (capCount entries). */
    void capVoltages (double* to) const;
    void wake()
    {
        awake = true;
        quiet = 0;
    }
    void readInputs (const double* signals)
    {
        double* sources = circuit.inputs().data();
        for (const auto& [input, signal] : inputWiring)
            sources[input] = signals[signal];
    }
    void writeOutputs (double* signals) const
    {
        for (const auto& [output, signal] : outputWiring)
            signals[signal] = circuit.outputValues()[static_cast<size_t> (output)];
    }

    /** Blocks loaded so far in this process, over every board. */
    static std::atomic<int> serial;

private:
    const char* identifier() const;
    void silence (double* signals) noexcept;
};

} // namespace tr808::board
