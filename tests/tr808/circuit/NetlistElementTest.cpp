/*
 * Parses short netlist texts and checks the elements, nodes and models that come out, or the
 * message of the error. Simple lines become one element each, while capacitors with leakage or
 * absorption and op-amps with a gain-bandwidth expand into several, with names derived from the
 * original one. Blocks and limiters also add a model of their own under a key that starts with #.
 * Element names are stored in lower case and kinds in upper case, and nodesOf() turns node names
 * into the numbers that elements hold.
 */
#include "NetlistFixtures.h"

#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using tr808::circuit::DeviceKind;
using tr808::circuit::Netlist;
using tr808::circuit::testing::parseError;

namespace
{
std::vector<std::string> namesOf (const Netlist& net)
{
    std::vector<std::string> names;
    for (const auto& e : net.elements)
        names.push_back (e.name);
    return names;
}

std::vector<int> nodesOf (const Netlist& net, std::initializer_list<const char*> names)
{
    std::vector<int> nodes;
    for (const char* n : names)
        nodes.push_back (net.node (n));
    return nodes;
}

// The reference points into net, so callers keep the netlist in a variable or read the field
// within the same expression. EXPECT is used because ASSERT needs a function that returns void;
// front() relies on there being an element.
const Netlist::Element& only (const Netlist& net)
{
    EXPECT_EQ (net.elements.size(), 1u);
    return net.elements.front();
}

TEST (NetlistElements, PlainKindsTakeTheirFields)
{
    // The extra field after the value of R1 is ignored, the dc word is optional, and A and a are
    // one node. V10 and I11 name the same input in different case and share index 0, while a fixed
    // source has input -1.
    const Netlist net = Netlist::parse (".model dm d\n.model qm npn\n.model jm njf\n"
                                        "R1 a b 1k extra\nc2 A B 2u\nD3 a k DM\nQ4 c b e QM\nJ5 d g s jm\n"
                                        "E6 p m ip im 2.5\nV7 a 0 5\nV8 a 0 dc 6\nI9 a 0 1m\nV10 in 0 INPUT Trig\n"
                                        "I11 a 0 input trig\n",
                                        {});
    ASSERT_EQ (net.elements.size(), 11u);
    const auto& e = net.elements;
    EXPECT_EQ (e[0].kind, 'R');
    EXPECT_EQ (e[0].name, "r1");
    EXPECT_EQ (e[0].nodes, nodesOf (net, { "a", "b" }));
    EXPECT_DOUBLE_EQ (e[0].value, 1000);
    EXPECT_EQ (e[1].kind, 'C');
    EXPECT_EQ (e[1].name, "c2");
    EXPECT_DOUBLE_EQ (e[1].value, 2e-6);
    EXPECT_EQ (e[2].model, "dm");
    EXPECT_EQ (e[2].nodes, nodesOf (net, { "a", "k" }));
    EXPECT_EQ (e[3].kind, 'Q');
    EXPECT_EQ (e[3].nodes, nodesOf (net, { "c", "b", "e" }));
    EXPECT_EQ (e[3].model, "qm");
    EXPECT_EQ (e[4].kind, 'J');
    EXPECT_EQ (e[4].model, "jm");
    EXPECT_EQ (e[5].nodes, nodesOf (net, { "p", "m", "ip", "im" }));
    EXPECT_DOUBLE_EQ (e[5].value, 2.5);
    EXPECT_DOUBLE_EQ (e[6].value, 5);
    EXPECT_EQ (e[6].input, -1);
    EXPECT_DOUBLE_EQ (e[7].value, 6);
    EXPECT_EQ (e[8].kind, 'I');
    EXPECT_DOUBLE_EQ (e[8].value, 1e-3);
    EXPECT_EQ (e[9].input, 0);
    EXPECT_DOUBLE_EQ (e[9].value, 0);
    EXPECT_EQ (e[10].input, 0);
    EXPECT_EQ (net.inputs, (std::vector<std::string> { "trig" }));

    // A NaN value is not "0 or less".
    EXPECT_TRUE (std::isnan (only (Netlist::parse ("R1 a b nan", {})).value));
}

TEST (NetlistElements, PotTapersAndSwitches)
{
    struct Case
    {
        std::string taper;
        double value;
    };
    // No taper, lin and b mean 0.5. The number after a is taken as it is, and after c it is
    // subtracted from 1: c0.15 gives 1 - 0.15 = 0.85. Unit suffixes work here too, so a15m is
    // 0.015.
    const std::vector<Case> tapers = {
        { "", 0.5 }, { "lin", 0.5 }, { "LIN", 0.5 }, { "b", 0.5 }, { "B", 0.5 },
        { "a0.15", 0.15 }, { "A0.15", 0.15 }, { "c0.15", 0.85 }, { "a15m", 0.015 },
    };
    for (const auto& c : tapers)
    {
        const Netlist net = Netlist::parse ("P1 a w b 10k level " + c.taper, {});
        const auto& p = only (net);
        EXPECT_DOUBLE_EQ (p.taper, c.value) << c.taper;
        EXPECT_DOUBLE_EQ (p.value, 10000);
        EXPECT_EQ (p.control, 0);
        EXPECT_EQ (p.nodes, nodesOf (net, { "a", "w", "b" }));
    }

    // The ! sets invert and does not become part of the control name.
    const Netlist inverted = Netlist::parse ("S1 a b !Plug 22k 100k", {});
    const auto& s = only (inverted);
    EXPECT_TRUE (s.invert);
    EXPECT_EQ (inverted.controls, (std::vector<std::string> { "plug" }));
    EXPECT_DOUBLE_EQ (s.rOn, 22000);
    EXPECT_DOUBLE_EQ (s.rOff, 100000);

    const Netlist plainNet = Netlist::parse ("S1 a b sw", {});
    const auto& plain = only (plainNet);
    EXPECT_FALSE (plain.invert);
    EXPECT_DOUBLE_EQ (plain.rOn, 0.1);
    EXPECT_DOUBLE_EQ (plain.rOff, 1e9);
    // One number sets rOn alone; rOff keeps its default.
    EXPECT_DOUBLE_EQ (only (Netlist::parse ("S1 a b sw 5", {})).rOff, 1e9);
}

TEST (NetlistElements, CapacitorLeakageAndAbsorptionBranches)
{
    const Netlist leak = Netlist::parse ("C1 a b 1u LEAK=10meg", {});
    EXPECT_EQ (namesOf (leak), (std::vector<std::string> { "rc1#leak", "c1" }));
    EXPECT_EQ (leak.elements[0].kind, 'R');
    EXPECT_DOUBLE_EQ (leak.elements[0].value, 1e7);
    EXPECT_EQ (leak.elements[0].nodes, nodesOf (leak, { "a", "b" }));

    const Netlist da = Netlist::parse ("C1 a b 1u da=0.02", {});
    EXPECT_EQ (namesOf (da), (std::vector<std::string> { "rc1#da0", "cc1#da0", "rc1#da1", "cc1#da1", "rc1#da2", "cc1#da2",
                                                         "rc1#da3", "cc1#da3", "c1" }));
    EXPECT_EQ (da.nodes, (std::vector<std::string> { "0", "a", "b", "c1#da0", "c1#da1", "c1#da2", "c1#da3" }));
    // Each branch is a resistor from a to a new node and a capacitor from there to b. The
    // capacitors share 0.02 * 1u equally, 2e-8 / 4 = 5e-9, and the resistors rise tenfold, so the
    // time constants are 0.01, 0.1, 1 and 10 seconds.
    const double ohms[4] = { 2e6, 2e7, 2e8, 2e9 };
    for (int k = 0; k < 4; ++k)
    {
        const auto& r = da.elements[static_cast<std::size_t> (2 * k)];
        const auto& c = da.elements[static_cast<std::size_t> (2 * k + 1)];
        const int m = da.node ("c1#da" + std::to_string (k));
        EXPECT_EQ (r.kind, 'R');
        EXPECT_EQ (r.nodes, (std::vector<int> { da.node ("a"), m }));
        EXPECT_NEAR (r.value, ohms[k], ohms[k] * 1e-12);
        EXPECT_EQ (c.kind, 'C');
        EXPECT_EQ (c.nodes, (std::vector<int> { m, da.node ("b") }));
        EXPECT_NEAR (c.value, 5e-9, 1e-21);
    }

    // A bare da, a leak of 0 or -1 and a NaN da are accepted and add no branch.
    EXPECT_EQ (namesOf (Netlist::parse ("C1 a b 1u leak=0 da", {})), (std::vector<std::string> { "c1" }));
    EXPECT_EQ (namesOf (Netlist::parse ("C1 a b 1u leak=-1 da=nan", {})), (std::vector<std::string> { "c1" }));
    // A repeated "da" adds four more branches on the same nodes.
    const Netlist twice = Netlist::parse ("C1 a b 1u da=0.02 da=0.02", {});
    // Two times eight branch elements plus c1 make 17, while the inner nodes are found again by
    // name: 0, a, b and the four of them make 7.
    EXPECT_EQ (twice.elements.size(), 17u);
    EXPECT_EQ (twice.nodes.size(), 7u);
}

TEST (NetlistElements, OpAmpForms)
{
    // The pole sits at gbw / gain, here 1e6 / 1e5 = 10 Hz, so with the fixed 1000 ohm resistor the
    // capacitor is gain / (2 pi * gbw * 1000), about 15.9 uF.
    const double cPole = 1e5 / (6.28318530717958 * 1e6 * 1000);

    const Netlist ideal = Netlist::parse ("X1 p n o OPAMP", {});
    EXPECT_EQ (only (ideal).kind, 'X');
    EXPECT_EQ (only (ideal).nodes, nodesOf (ideal, { "p", "n", "o" }));

    const Netlist linear = Netlist::parse ("X1 p n o opamp 1meg", {});
    EXPECT_EQ (namesOf (linear), (std::vector<std::string> { "ex1_in", "rx1_pole", "cx1_pole", "ex1_out" }));
    // The chain runs from the input difference to x1#a with gain 1, through the resistor to the
    // pole at x1#b, and from there to the output with the full gain, which is 1e5 when the line
    // gives none.
    const auto& e = linear.elements;
    EXPECT_EQ (e[0].kind, 'E');
    EXPECT_EQ (e[0].nodes, nodesOf (linear, { "x1#a", "0", "p", "n" }));
    EXPECT_DOUBLE_EQ (e[0].value, 1);
    EXPECT_EQ (e[1].kind, 'R');
    EXPECT_EQ (e[1].nodes, nodesOf (linear, { "x1#a", "x1#b" }));
    EXPECT_DOUBLE_EQ (e[1].value, 1000);
    EXPECT_EQ (e[2].kind, 'C');
    EXPECT_EQ (e[2].nodes, nodesOf (linear, { "x1#b", "0" }));
    EXPECT_DOUBLE_EQ (e[2].value, cPole);
    EXPECT_EQ (e[3].kind, 'E');
    EXPECT_EQ (e[3].nodes, nodesOf (linear, { "o", "0", "x1#b", "0" }));
    EXPECT_DOUBLE_EQ (e[3].value, 1e5);
    EXPECT_TRUE (linear.models.empty());

    EXPECT_DOUBLE_EQ (Netlist::parse ("X1 p n o opamp 1meg 2e5", {}).elements[3].value, 2e5);

    // The last two numbers are the output limit and the slew rate. With a slew rate the pole
    // resistor gives way to a limiter of the same conductance, 1 / 1000 = 0.001, and the output
    // source becomes a limiter that carries the open-loop gain.
    const Netlist limited = Netlist::parse ("X1 p n o opamp 3meg 1e5 13.5 1", {});
    EXPECT_EQ (namesOf (limited), (std::vector<std::string> { "ex1_in", "bx1_slew", "cx1_pole", "bx1_out" }));
    const double cPole3 = 1e5 / (6.28318530717958 * 3e6 * 1000);
    const auto& slew = limited.elements[1];
    EXPECT_EQ (slew.kind, 'B');
    EXPECT_EQ (slew.model, "#bx1_slew");
    EXPECT_EQ (slew.nodes, nodesOf (limited, { "x1#a", "x1#b" }));
    EXPECT_DOUBLE_EQ (slew.value, 1000);
    const auto& slewModel = limited.models.at ("#bx1_slew");
    EXPECT_EQ (slewModel.type, DeviceKind::slewLimiter);
    // The limiter's current bounds how fast the pole can move. A slew field of 1 means 1e6 volts
    // per second at the output, which is 1e6 / 1e5 = 10 volts per second at the pole; times about
    // 5.3 uF that is about 53 uA.
    EXPECT_DOUBLE_EQ (slewModel.is, cPole3 * 1e6 / 1e5);
    EXPECT_DOUBLE_EQ (slewModel.gm, 0.001);
    EXPECT_DOUBLE_EQ (slewModel.vsat, 0.15);
    const auto& out = limited.elements[3];
    EXPECT_EQ (out.kind, 'B');
    EXPECT_EQ (out.model, "#bx1_out");
    EXPECT_EQ (out.nodes, nodesOf (limited, { "x1#b", "o" }));
    const auto& outModel = limited.models.at ("#bx1_out");
    EXPECT_EQ (outModel.type, DeviceKind::outputLimiter);
    EXPECT_DOUBLE_EQ (outModel.gm, 1e5);
    EXPECT_DOUBLE_EQ (outModel.vsat, 13.5);
    EXPECT_DOUBLE_EQ (outModel.is, 1e-14);

    // A slew rate of zero, or none at all, brings the plain resistor back, but the output limiter
    // stays.
    const Netlist noSlew = Netlist::parse ("X1 p n o opamp 3meg 1e5 13.5 0", {});
    EXPECT_EQ (namesOf (noSlew), (std::vector<std::string> { "ex1_in", "rx1_pole", "cx1_pole", "bx1_out" }));
    EXPECT_EQ (noSlew.models.count ("#bx1_slew"), 0u);

    const Netlist onlyLimit = Netlist::parse ("X1 p n o opamp 3meg 1e5 13.5", {});
    EXPECT_EQ (namesOf (onlyLimit), (std::vector<std::string> { "ex1_in", "rx1_pole", "cx1_pole", "bx1_out" }));
}

TEST (NetlistElements, BlocksCarryTheirOwnModels)
{
    const Netlist cmp = Netlist::parse ("B1 a b c d comparator", {});
    EXPECT_EQ (only (cmp).kind, 'B');
    EXPECT_EQ (only (cmp).model, "#b1");
    EXPECT_EQ (only (cmp).nodes, nodesOf (cmp, { "a", "b", "c", "d" }));
    EXPECT_EQ (cmp.models.at ("#b1").type, DeviceKind::comparator);
    EXPECT_DOUBLE_EQ (cmp.models.at ("#b1").is, 1e-14);

    // A parameter given twice keeps the last value, without regard to case, so gm is 3. Those not
    // given keep the defaults of the block's type: is starts at 5e-16 here but at 1e-14 for the
    // comparator.
    const Netlist ota = Netlist::parse ("B1 a b c d e OTA gm=2 GM=3 rs=450", {});
    EXPECT_EQ (only (ota).nodes, nodesOf (ota, { "a", "b", "c", "d", "e" }));
    const auto& m = ota.models.at ("#b1");
    EXPECT_EQ (m.type, DeviceKind::ota);
    EXPECT_DOUBLE_EQ (m.is, 5e-16);
    EXPECT_DOUBLE_EQ (m.gm, 3);
    EXPECT_DOUBLE_EQ (m.rs, 450);
    EXPECT_DOUBLE_EQ (m.bf, 100);

    const Netlist all = Netlist::parse (".param cmpvg=0.5m\n"
                                        "BC23A na o1 o13 nb8 comparator vg={cmpvg} vcm=-1.5 vos=-2m is=1n isink=1m vsat=2\n",
                                        {});
    const auto& c = all.models.at ("#bc23a");
    EXPECT_DOUBLE_EQ (c.vg, 5e-4);
    EXPECT_DOUBLE_EQ (c.vcm, -1.5);
    EXPECT_DOUBLE_EQ (c.vos, -2e-3);
    EXPECT_DOUBLE_EQ (c.is, 1e-9);
    EXPECT_DOUBLE_EQ (c.isink, 1e-3);
    EXPECT_DOUBLE_EQ (c.vsat, 2);
}

TEST (NetlistElements, FaultsNameTheLineOrTheField)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    // Lines are quoted as written, but a parameter name is quoted in lower case, such as bf for
    // BF. V1 a 0 dc has enough fields, so the missing number shows up as dc itself failing to
    // read. A missing model is reported with the element's name instead of its line. The \xC9
    // literal is split because the hex escape would otherwise take in the digit 1.
    const std::vector<Case> cases = {
        { "R1 a b", "too few fields: R1 a b" },
        { "R1 a b 0", "value must be positive: R1 a b 0" },
        { "R1 a b -1k", "value must be positive: R1 a b -1k" },
        { "C1 a b 0u", "value must be positive: C1 a b 0u" },
        { "R1 a b ohm", "not a number: ohm" },
        { "C1 a b 1u esr=1", "unknown capacitor option esr=1: C1 a b 1u esr=1" },
        { "C1 a b 1u ESR", "unknown capacitor option ESR: C1 a b 1u ESR" },
        { "C1 a b 1u esr=x", "not a number: x" }, // the number is read before the key
        { "D1 a b", "too few fields: D1 a b" },
        { "Q1 c b e", "too few fields: Q1 c b e" },
        { "J1 d g s", "too few fields: J1 d g s" },
        { "E1 a b c d", "too few fields: E1 a b c d" },
        { "V1 in 0 input", "too few fields: V1 in 0 input" },
        { "V1 a 0 dc", "not a number: dc" },
        { "I1 a 0", "too few fields: I1 a 0" },
        { "P1 a w b 10k", "too few fields: P1 a w b 10k" },
        { "P1 a w b 10k level log", "unknown taper: P1 a w b 10k level log" },
        { "P1 a w b 10k level Ax1", "not a number: x1" }, // read lower-cased
        { "P1 a w b 10k level a", "not a number: " },
        { "S1 a b", "too few fields: S1 a b" },
        { "S1 a b sw on", "not a number: on" },
        { "X1 p n o", "too few fields: X1 p n o" },
        { "X1 p n o buffer", "only op-amps (X ... opamp [gbw [gain]]): X1 p n o buffer" },
        { "X1 p n o opamp fast", "not a number: fast" },
        { "X1 p n o opamp 3meg 1e5 bad worse", "not a number: worse" }, // field 8 before field 7
        { "B1 a b c d", "B elements are ota or comparator: B1 a b c d" },
        { "B1 a b c d e f", "B elements are ota or comparator: B1 a b c d e f" },
        { "B1 a b c d e ota bf=2", "unknown parameter bf: B1 a b c d e ota bf=2" },
        { "B1 a b c d e ota BF=2", "unknown parameter bf: B1 a b c d e ota BF=2" },
        { "B1 a b c d comparator vg", "bad parameter: B1 a b c d comparator vg" },
        { "B1 a b c d comparator zz=q", "not a number: q" },
        { "K1 a b 1", "unknown element: K1 a b 1" },
        { "\xC9" "1 a b 1", "unknown element: \xC9" "1 a b 1" },
        { "B1 a b c d comparator\nQ1 c b e nomodel", "no model nomodel for q1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseError (c.text), c.message) << c.text;
}
} // namespace
