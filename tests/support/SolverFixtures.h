#pragma once

// Small circuits and helpers shared by the solver's tests.

#include "tr808/circuit/detail/CircuitCore.h"
#include "tr808/circuit/Netlist.h"
#include "tr808/circuit/detail/CircuitSteps.h"
#include "tr808/circuit/detail/SolverSwitches.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace tr808::circuit::testing
{

/** Puts the solver's switches in force for the life of the object; the previous ones come back after. */
class ScopedSwitches
{
public:
    explicit ScopedSwitches (const solver::Switches& s) : saved (solver::switches) { solver::switches = s; }
    ~ScopedSwitches() { solver::switches = saved; }
    ScopedSwitches (const ScopedSwitches&) = delete;
    ScopedSwitches& operator= (const ScopedSwitches&) = delete;

private:
    solver::Switches saved;
};

/** Reads and loads a circuit, not yet built. */
inline CircuitCore loaded (const std::string& text)
{
    CircuitCore c;
    c.load (Netlist::parse (text, {}));
    return c;
}

/** Reads, loads and builds a circuit at the given rate. */
inline CircuitCore makeCircuit (const std::string& text, double rate = 96000.0)
{
    CircuitCore c = loaded (text);
    c.setRate (rate);
    c.build();
    return c;
}

/** True when both hold the same doubles to the bit (NaNs and signed zeros included). */
inline bool sameBits (const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0;
}

/** The number of a node of a netlist built by hand, appended lower-cased when it is new. */
inline int nodeOf (Netlist& n, const std::string& name)
{
    const int found = n.node (name);
    if (found >= 0)
        return found;
    n.nodes.push_back (name);
    for (char& ch : n.nodes.back())
        ch = static_cast<char> (std::tolower (static_cast<unsigned char> (ch)));
    return static_cast<int> (n.nodes.size()) - 1;
}

/** Appends an element to a netlist built by hand. */
inline void addElement (Netlist& n, char kind, std::string name, std::vector<int> nodes, double value)
{
    Netlist::Element e;
    e.kind = kind;
    e.name = std::move (name);
    e.nodes = std::move (nodes);
    e.value = value;
    n.elements.push_back (std::move (e));
}

/** Sets the one input of a circuit and takes a full step at the given row. */
inline bool stepWith (CircuitCore& c, double input, int row = 0)
{
    c.history.sourceValues[static_cast<size_t> (c.sizes.constantSourceCount)] = input;
    return c.advance (row, c.history.sourceValues.data());
}

/** Takes `samples` per-sample steps at the present sources; returns how many of them failed. */
inline int stepSamples (CircuitCore& c, int samples)
{
    int failed = 0;
    for (int n = 0; n < samples; ++n)
        failed += c.stepSample() == StepResult::failed ? 1 : 0;
    return failed;
}

/** Within linear mode, replaces the tangent of device `device` by the one at its port voltages `at`, the other
    devices keeping theirs; false when the device is outside its linear regime there. */
inline bool retangent (CircuitCore& c, int device, const double* at)
{
    return c.linear.active && device >= 0 && device < static_cast<int> (c.devices.all.size())
           && solver::replaceTangent (c, c.devices.all[static_cast<size_t> (device)], at);
}

/** One sample of the linear model at the present sources; leaves linear mode when a port left its window. */
inline bool linearSample (CircuitCore& c)
{
    if (! c.linearStep (c.history.sourceValues.data()))
    {
        c.leaveLinear();
        return false;
    }
    solver::keepInputs (c);
    return true;
}

/** A ladder of `ports` diodes: the input drives each node through its own resistor, neighbouring
    nodes are coupled, each node has a capacitor to ground. One junction port per diode. */
inline std::string diodeLadder (int ports)
{
    std::ostringstream t;
    t << "VS in 0 input s\n.model dm D(IS=1e-12 N=1.5)\n";
    for (int k = 0; k < ports; ++k)
    {
        t << "R" << k << " in n" << k << " " << 1000 + 100 * k << "\n";
        t << "C" << k << " n" << k << " 0 " << 10 + k << "n\n";
        t << "D" << k << " n" << k << " 0 dm\n";
        if (k > 0)
            t << "RX" << k << " n" << k - 1 << " n" << k << " 4.7k\n";
    }
    t << ".output out n0\n";
    return t.str();
}

/** An inverting op-amp stage with output limit and slew rate into a comparator against 1 V that
    switches a transistor: input "s" (idle at -1 V), outputs "out" (the collector) and "amp". */
inline const char* mixedDevices()
{
    return "VS in 0 input s\nVP vp 0 15\nVN vn 0 -15\nR1 in a 10k\nC1 a o 1n\nR2 a o 22k\n"
           "X1 0 a o opamp 3meg 1e5 13.5 1\nR3 vp r 14k\nR4 r 0 1k\nB1 o r k vn comparator\nR5 vp k 10k\n"
           "R6 k b 47k\nR7 b 0 10k\nQ1 c b 0 qn\nR8 vp c 4.7k\nC2 c 0 10n\n"
           ".model qn NPN(IS=1e-14 BF=200)\n.output out c\n.output amp o\n";
}

} // namespace tr808::circuit::testing
