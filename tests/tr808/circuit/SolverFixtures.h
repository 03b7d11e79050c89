#pragma once

// Small circuits and helpers shared by the solver's tests.

#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/Netlist.h"

#include <sstream>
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

} // namespace tr808::circuit::testing
