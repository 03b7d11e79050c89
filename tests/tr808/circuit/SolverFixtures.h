#pragma once

// Small circuits and helpers shared by the solver's tests.

#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/Netlist.h"

#include <string>
#include <vector>

namespace tr808::circuit::testing
{

/** Reads, loads and builds a circuit at the given rate. */
inline Circuit makeCircuit (const std::string& text, double rate = 96000.0)
{
    Circuit c;
    c.load (Netlist::parse (text, {}));
    c.setRate (rate);
    c.build();
    return c;
}

/** Sets the one input of a circuit and takes a full step at the given row. */
inline bool stepWith (Circuit& c, double input, int row = 0)
{
    c.sourceValues[(size_t) c.constantSourceCount] = input;
    return c.advance (row, c.sourceValues.data());
}

/** A ladder of `ports` diodes: the input drives each node through its own resistor, neighbouring
    nodes are coupled, each node has a capacitor to ground. One junction port per diode. */
inline std::string diodeLadder (int ports)
{
    std::string t = "VS in 0 input s\n.model dm D(IS=1e-12 N=1.5)\n";
    for (int k = 0; k < ports; ++k)
    {
        const std::string n = "n" + std::to_string (k);
        t += "R" + std::to_string (k) + " in " + n + " " + std::to_string (1000 + 100 * k) + "\n";
        t += "C" + std::to_string (k) + " " + n + " 0 " + std::to_string (10 + k) + "n\n";
        t += "D" + std::to_string (k) + " " + n + " 0 dm\n";
        if (k > 0)
            t += "RX" + std::to_string (k) + " n" + std::to_string (k - 1) + " " + n + " 4.7k\n";
    }
    t += ".output out n0\n";
    return t;
}

} // namespace tr808::circuit::testing
