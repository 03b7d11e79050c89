/*
 * Loads small netlists into a CircuitCore and compares the resulting tables with values worked out
 * by hand. Netlist text is parsed, or elements are added one at a time, and load then turns the
 * result into unknowns, devices, ports, sizes and starting state, adding helper resistors and
 * capacitors where the circuit needs them. Further tests check that load refuses unusable values
 * with a given message, and that copies and moves carry the whole state. Most comparisons are
 * exact, so an expected value has to be computed in the same order of operations as the code that
 * fills the field.
 */
#include "SolverFixtures.h"
#include "ScopedEnv.h"

#include "tr808/circuit/detail/CircuitCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

using namespace tr808::circuit;
using tr808::circuit::testing::addElement;
using tr808::circuit::testing::loaded;
using tr808::circuit::testing::nodeOf;

namespace
{
// Stops after parsing and leaves load to the caller, so a test can still change the netlist in
// between.
Netlist parse (const std::string& text)
{
    return Netlist::parse (text, {});
}

// Returns the first element with exactly this name, or -1. Callers check the result before casting
// it to size_t, where -1 would turn into a huge index.
int elementIndex (const Netlist& n, const std::string& name)
{
    for (size_t i = 0; i < n.elements.size(); ++i)
        if (n.elements[i].name == name)
            return static_cast<int> (i);
    return -1;
}

// Has to match the constant used by load to the last digit, because products and logarithms of it
// are compared with EXPECT_EQ.
constexpr double kVt = 0.025864186;
constexpr double kSqrt2 = 1.4142135623730951;
} // namespace

TEST (CircuitRecord, NewCircuitHasTheDefaults)
{
    const CircuitCore c;
    // Ground is already present as node 0, so named nodes get indices from 1 and a node index of 0
    // can mean ground throughout.
    EXPECT_EQ (c.settings.netlist.nodes, std::vector<std::string> { "0" });
    EXPECT_TRUE (c.settings.netlist.elements.empty());
    EXPECT_EQ (c.settings.rate, 96000.0);
    // A circuit begins dirty, and prepare clears the flag once its matrices are built.
    EXPECT_TRUE (c.settings.dirty);
    EXPECT_FALSE (c.settings.poleTrap);
    EXPECT_EQ (c.settings.stepDivisor, 1.0);
    EXPECT_EQ (c.linear.backoff, 8);
    EXPECT_EQ (c.linear.countdown, 0);
    EXPECT_FALSE (c.linear.active);
    // The three ring positions must stay a permutation of 0, 1 and 2, since two roles sharing a
    // slot would overwrite each other's history.
    EXPECT_EQ (c.history.ringCurrent, 0);
    EXPECT_EQ (c.history.ringNext, 1);
    EXPECT_EQ (c.history.ringPrevious, 2);
    EXPECT_EQ (c.schedule.baselineIterations, 1e9);
    EXPECT_EQ (c.stats.stepCount, 0);
    EXPECT_EQ (c.settings.tolerance, CircuitCore::defaultTolerance());
    for (const auto& set : c.matrix.levels)
        for (const auto& level : set)
        {
            // Levels start without a step size or matrices, and the flags say so, which keeps a
            // default level from passing for a built one.
            EXPECT_EQ (level.step, 0.0);
            EXPECT_FALSE (level.built);
            EXPECT_FALSE (level.luValid);
            EXPECT_EQ (level.portByPortColumns.stride, 0);
        }
}

// TR808_TOL, read at start-up, sets a new circuit's tolerance when it is a positive finite number.
TEST (CircuitLoad, ToleranceFromTheEnvironmentPositiveFiniteValuesOnly)
{
    // Every rejected text falls back to 1e-5. The C number parsers accept nan and inf, and 1e999
    // is too large for a double, so a check that the text is a number would not be enough to turn
    // these down.
    const std::pair<const char*, double> cases[] = { { "2e-6", 2e-6 }, { "0", 1e-5 },   { "-1e-6", 1e-5 }, { "abc", 1e-5 },
                                                     { "nan", 1e-5 },  { "inf", 1e-5 }, { "1e999", 1e-5 } };
    for (const auto& [text, expected] : cases)
    {
        // The lookup answers for one variable and returns null for the others, so the real
        // environment has no influence here. The init capture is needed because a lambda cannot
        // capture a structured binding directly before C++20.
        const solver::Switches read = solver::readSwitches ([text = text] (const char* name) -> const char* {
            return std::string (name) == "TR808_TOL" ? text : nullptr;
        });
        // The parsed switches are put in force first, then the real variable is set to 3e-3. That
        // value is in none of the rows, so reading the environment again at this point would fail
        // both checks.
        const tr808::circuit::testing::ScopedSwitches scoped (read);
        const tr808::test::ScopedEnv later ("TR808_TOL", "3e-3"); // read at start-up only
        EXPECT_EQ (CircuitCore::defaultTolerance(), expected) << "TR808_TOL=" << text;
        EXPECT_EQ (CircuitCore().settings.tolerance, expected) << "TR808_TOL=" << text;
    }
}

// One netlist with each device kind, so that numbering which runs across devices is tested
// together: a miscounted port in one device shifts the ports of all later ones.
TEST (CircuitLoad, UnknownsDevicesAndPortsFollowTheElements)
{
    const CircuitCore c = loaded (".model dd D(is=2n n=1.5)\n"
                              ".model qn npn(is=1f nf=1.2 nr=1.1 vaf=50 bf=200 br=3)\n"
                              ".model qp pnp\n"
                              ".model jn njf(n=1.3)\n"
                              ".input trig\n"
                              "V1 vcc 0 12\n"
                              "V2 in 0 input trig\n"
                              "R1 vcc c 10k\n"
                              "D1 in a dd\n"
                              "R2 a 0 1k\n"
                              "Q1 c a e qn\n"
                              "R3 e 0 100\n"
                              "Q2 e c vcc qp\n"
                              "J1 vcc c e jn\n"
                              "E1 o 0 c e 2\n"
                              "X1 p q o opamp\n"
                              "R4 p 0 1k\n"
                              "R5 q 0 1k\n"
                              "C1 c 0 1u\n"
                              "B1 a c e vcc o ota\n"
                              "B2 a c o e comparator\n"
                              ".output out o\n");
    const Netlist& n = c.settings.netlist;
    // Nodes: vcc in c a e o p q (8 without ground); branches V1 V2 E1 X1.
    EXPECT_EQ (c.sizes.matrixSize, 8 + 4);
    EXPECT_EQ (c.sizes.capCount, 1);
    // V1 has a fixed value while V2 follows the input trig, so one of the two sources is constant.
    EXPECT_EQ (c.sizes.constantSourceCount, 1);
    EXPECT_EQ (c.sizes.sourceCount, 2);
    EXPECT_EQ (c.sizes.outputCount, 1);
    // The devices are D1, Q1, Q2, J1, B1 and B2. E1 and the op-amp X1, given without parameters,
    // are linear: each adds a branch unknown to the matrix and no port.
    ASSERT_EQ (c.devices.all.size(), 6u);
    // In device order: one port for the diode, two for each transistor and the JFET, three each
    // for the OTA and the comparator, 13 in all.
    EXPECT_EQ (c.sizes.portCount, 1 + 2 + 2 + 2 + 3 + 3);

    const int vcc = n.node ("vcc"), in = n.node ("in"), cc = n.node ("c"), a = n.node ("a"), e = n.node ("e"),
              o = n.node ("o");
    // D1 (in, a); Q1 c a e; Q2 e c vcc; J1 vcc c e; B1 a c e vcc o ota; B2 a c o e comparator.
    const std::vector<int> plus { in, a, a, cc, cc, cc, cc, a, e, o, a, cc, o };
    // Plus and minus are read in pairs. A transistor gives base-emitter, then base-collector: Q1 c
    // a e becomes (a, e), (a, c). The JFET gives gate-source, then gate-drain: J1 vcc c e becomes
    // (c, e), (c, vcc). The OTA's first port spans its two inputs and its last goes from output to
    // ground. The comparator senses each input against ground, and its output port ends at its
    // fourth node, (o, e).
    const std::vector<int> minus { a, e, cc, vcc, e, e, vcc, cc, vcc, 0, 0, 0, e };
    EXPECT_EQ (c.ports.portPlus, plus);
    EXPECT_EQ (c.ports.portMinus, minus);

    std::vector<int> firsts;
    for (const auto& d : c.devices.all)
        firsts.push_back (d.firstPort);
    // Each entry is the running sum of the port counts before it: 0, then 0+1, 1+2, 3+2, 5+2 and
    // 7+3.
    EXPECT_EQ (firsts, (std::vector<int> { 0, 1, 3, 5, 7, 10 }));
    EXPECT_EQ (c.devices.all[2].polarity, -1.0);
    EXPECT_EQ (c.devices.all[1].polarity, 1.0);
    EXPECT_EQ (c.devices.all[1].model.bf, 200.0);

    // The diode and transistor lists hold compact records in device order, with firstPort linking
    // each one back to the shared port arrays.
    ASSERT_EQ (c.devices.bjts.size(), 2u);
    EXPECT_EQ (c.devices.bjts[0].firstPort, 1);
    EXPECT_EQ (c.devices.bjts[0].is, 1e-15);
    // The gains and the Early voltage are kept as reciprocals. This lets a transistor without an
    // Early voltage be written as 0, the value an infinite one would give.
    EXPECT_EQ (c.devices.bjts[0].invBf, 1.0 / 200.0);
    EXPECT_EQ (c.devices.bjts[0].invVaf, 1.0 / 50.0); // Q1
    EXPECT_EQ (c.devices.bjts[1].invVaf, 0.0);        // Q2: no Early voltage
    EXPECT_EQ (c.devices.bjts[0].invBr, 1.0 / 3.0);
    EXPECT_EQ (c.devices.bjts[1].polarity, -1.0);
    ASSERT_EQ (c.devices.diodes.size(), 1u);
    EXPECT_EQ (c.devices.diodes[0].is, 2e-9);
    EXPECT_EQ (c.devices.diodes[0].invNVt, 1.0 / (1.5 * kVt));
    // These are indices into devices.all, here J1, B1 and B2: the devices that have no compact
    // list of their own.
    EXPECT_EQ (c.devices.otherDevices, (std::vector<int> { 3, 4, 5 }));

    // Per-port Newton parameters.
    const double vd = 1.5 * kVt, vf = 1.2 * kVt, vr = 1.1 * kVt, vj = 1.3 * kVt;
    // A junction's limit is its emission coefficient times kVt. Q1 has separate values for its two
    // junctions, nf for base-emitter and nr for base-collector; Q2 uses the default coefficient of
    // 1; the JFET uses the same n twice. Ports that are not junctions hold 0.
    const std::vector<double> limit { vd, vf, vr, kVt, kVt, vj, vj, kVt, 0, 0, 0, 0, 0 };
    EXPECT_EQ (c.ports.portLimit, limit);
    // The usual SPICE critical voltage, v * ln(v / (is * sqrt 2)). For D1, v is about 0.0388 V and
    // is 2e-9 A, so the logarithm is about 16.4 and the result about 0.64 V.
    EXPECT_EQ (c.ports.portCritical[0], vd * std::log (vd / (2e-9 * kSqrt2)));
    EXPECT_EQ (c.ports.portCritical[2], vr * std::log (vr / (1e-15 * kSqrt2)));
    // Port 7 is the OTA's differential input, which is limited like a junction although the device
    // is no diode or transistor.
    EXPECT_EQ (c.ports.portCritical[7], kVt * std::log (kVt / (5e-16 * kSqrt2)));
    EXPECT_EQ (c.ports.portCritical[8], 0.0);
    // Only ports 3 and 4 are negative. They belong to Q2, the pnp, whose junctions conduct with
    // the opposite voltage.
    EXPECT_EQ (c.ports.portSign, (std::vector<double> { 1, 1, 1, -1, -1, 1, 1, 1, 1, 1, 1, 1, 1 }));
    // The kind lists divide the ports without overlap: eight junctions, four plain ports and one
    // comparator output make up the 13.
    EXPECT_EQ (c.ports.plainPorts, (std::vector<int> { 8, 9, 10, 11 }));
    EXPECT_EQ (c.ports.comparatorPorts, (std::vector<int> { 12 }));
    EXPECT_TRUE (c.ports.tanhPorts.empty());
    EXPECT_EQ (c.ports.junctionPorts, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ (c.ports.portKind[12], PortKind::sign);
    EXPECT_EQ (c.ports.portKind[8], PortKind::plain);
    EXPECT_EQ (c.ports.portKind[0], PortKind::junction);
}

// An op-amp with parameters is replaced by a small network of limiters and a pole capacitor, in
// contrast to the linear X1 of the test above.
TEST (CircuitLoad, OpAmpLimitersGetTheirPortParameters)
{
    const CircuitCore c = loaded ("X1 p n o opamp 3meg 1e5 13.5 1\nR1 p 0 1k\nR2 n o 1k\nR3 o 0 10k\n");
    ASSERT_EQ (c.devices.all.size(), 2u); // slew block, then output limiter
    EXPECT_EQ (c.devices.all[0].model.type, DeviceKind::slewLimiter);
    EXPECT_EQ (c.devices.all[1].model.type, DeviceKind::outputLimiter);
    // The slew block has a single port, and the output limiter has two: its clamped input and a
    // plain output port.
    EXPECT_EQ (c.ports.portKind, (std::vector<PortKind> { PortKind::clamp, PortKind::clamp, PortKind::plain }));
    const auto& slew = c.devices.all[0].model;
    EXPECT_EQ (c.ports.portCritical[0], slew.gm / slew.is);
    // For a clamp port this field holds slope over limit, not a critical voltage. With a gain of
    // 1e5 and a limit of 13.5 V, an input of 0.135 mV would already reach the limit on the linear
    // slope.
    EXPECT_EQ (c.ports.portCritical[1], 1e5 / 13.5);
    EXPECT_EQ (c.ports.portWeight, (std::vector<double> { 1000, 1e5, 1 }));
    EXPECT_EQ (c.ports.tanhPorts, (std::vector<int> { 0, 1 }));
    // The pole capacitor integrates by backward Euler until the pole trap is on.
    const int pole = elementIndex (c.settings.netlist, "cx1_pole");
    ASSERT_GE (pole, 0);
    // The netlist text contains no capacitor, so the one made for the op-amp's pole is capacitor
    // 0.
    EXPECT_EQ (c.matrix.capElement[0], pole);
    EXPECT_EQ (c.matrix.capEuler[0], 1);
}

TEST (CircuitLoad, SeriesResistanceSitsBetweenFirstTerminalAndJunction)
{
    const CircuitCore c = loaded (".model dr D(rs=10)\n"
                              "D1 a k dr\nR1 a 0 1k\nR2 k 0 1k\n"
                              "B1 a k x y z ota rs=450\nR3 x 0 1\nR4 y 0 1\nR5 z 0 1\n"
                              "B2 a k x y comparator rs=5\n");
    const Netlist& n = c.settings.netlist;
    const int d1a = n.node ("d1#a");
    const int b1a = n.node ("b1#a");
    // A result above 0 rules out both a missing node, which gives -1, and ground.
    ASSERT_GT (d1a, 0);
    ASSERT_GT (b1a, 0);
    // The comparator was also given an rs, but it gets no inner node.
    EXPECT_EQ (n.node ("b2#a"), -1);
    const int rd = elementIndex (n, "rd1_rs");
    const int rb = elementIndex (n, "rb1_rs");
    ASSERT_GE (rd, 0);
    ASSERT_GE (rb, 0);
    EXPECT_EQ (rb, rd + 1); // after the netlist's own elements, in device order
    EXPECT_EQ (n.elements[static_cast<size_t> (rd)].nodes, (std::vector<int> { n.node ("a"), d1a }));
    EXPECT_EQ (n.elements[static_cast<size_t> (rd)].value, 10.0);
    EXPECT_EQ (n.elements[static_cast<size_t> (rb)].value, 450.0);
    // The resistor runs from a to the inner node and the port starts at that inner node, so the
    // junction sees the terminal voltage less the drop across rs. D1 has one port, which makes
    // port 1 the first of B1.
    EXPECT_EQ (c.ports.portPlus[0], d1a);
    EXPECT_EQ (c.ports.portMinus[0], n.node ("k"));
    EXPECT_EQ (c.ports.portPlus[1], b1a);
}

// load keeps the expanded netlist in settings, so feeding that netlist to a second circuit must
// find the helpers already there and leave them alone.
TEST (CircuitLoad, ReloadingAddsNoSecondSeriesResistor)
{
    const CircuitCore first = loaded (".model dr D(rs=10)\nD1 a k dr\nR1 a 0 1k\nD2 k 0 dr\n");
    CircuitCore second;
    second.load (first.settings.netlist);
    EXPECT_EQ (second.settings.netlist.nodes, first.settings.netlist.nodes);
    // Asserted, not merely expected, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ (second.settings.netlist.elements.size(), first.settings.netlist.elements.size());
    for (size_t i = 0; i < first.settings.netlist.elements.size(); ++i)
    {
        EXPECT_EQ (second.settings.netlist.elements[i].name, first.settings.netlist.elements[i].name);
        EXPECT_EQ (second.settings.netlist.elements[i].nodes, first.settings.netlist.elements[i].nodes);
    }
    EXPECT_EQ (second.ports.portPlus, first.ports.portPlus);
    // Node k reaches the rest of the circuit only through diode junctions, so the first load also
    // adds a float capacitor. Equal counts show that it is not added again.
    EXPECT_EQ (second.sizes.capCount, first.sizes.capCount);
}

// A node without a linear path to ground would leave the matrix singular. Nodes joined by linear
// elements form one group, and a single small capacitor to ground is enough for each group that
// floats.
TEST (CircuitLoad, FloatingGroupsGetOneCapacitorAtTheirLowestNode)
{
    const CircuitCore c = loaded (".model dr D(rs=10)\n.model d0 D\n"
                              "V1 s 0 5\n"
                              "D1 s m dr\n"     // d1#a and m reached only through the diode
                              "D2 m n d0\n"     // n too
                              "R1 n m 1k\n"     // m and n are one group
                              "I1 0 f 1m\n"     // f only through a current source
                              "C1 t 0 1n\n"     // t tied by a capacitor
                              "E1 eo 0 s 0 2\n" // eo tied as an E output
                              "X1 s t xo opamp\n"
                              "D3 s n#1 d0\n");   // n#1 only through a diode
    const Netlist& n = c.settings.netlist;
    std::vector<std::string> floats;
    // The length test keeps size() - 6 from wrapping around for short names, and also skips an
    // element called just _float.
    for (const auto& e : n.elements)
        if (e.name.size() > 6 && e.name.compare (e.name.size() - 6, 6, "_float") == 0)
        {
            floats.push_back (e.name);
            // Each of these is 10 pF with its second end at ground.
            EXPECT_EQ (e.value, 1e-11);
            EXPECT_EQ (e.nodes[1], 0);
        }
    // Nodes in order: s m n f t eo xo n#1 d1#a; floating groups {m, n}, {f}, {n#1}; d1#a hangs on s.
    EXPECT_EQ (floats, (std::vector<std::string> { "cm_float", "cf_float", "cn_1_float" }));
    // The float capacitors are appended after everything else. Their names replace the # of a node
    // name with an underscore, so the one for n#1 is cn_1_float.
    const auto& last = n.elements.back();
    EXPECT_EQ (last.nodes[0], n.node ("n#1"));
    // Every float capacitor integrates by backward Euler.
    for (size_t q = 0; q < c.matrix.capElement.size(); ++q)
    {
        // capElement leads from a capacitor's position in the matrix arrays back to its element,
        // and the name is needed because the integration rule depends on it.
        const auto& name = n.elements[static_cast<size_t> (c.matrix.capElement[q])].name;
        EXPECT_EQ (c.matrix.capEuler[q], name == "c1" ? 0 : 1) << name;
    }
}

TEST (CircuitLoad, CapacitorRulesByName)
{
    struct Row
    {
        const char* name;
        bool poleTrap;
        unsigned char euler;
    };
    // A _float suffix means backward Euler whatever the setting, and a _pole suffix means it only
    // while poleTrap is off. A name that consists of the suffix alone counts as an ordinary
    // capacitor and stays trapezoidal.
    const Row rows[] = { { "cx1_pole", false, 1 }, { "cx1_pole", true, 0 }, { "c1", false, 0 },
                         { "c2_float", false, 1 }, { "c2_float", true, 1 }, { "_pole", false, 0 },
                         { "_float", false, 0 } };
    for (const Row& row : rows)
    {
        Netlist n;
        addElement (n, 'C', row.name, { nodeOf (n, "a"), 0 }, 1e-9);
        CircuitCore c;
        // Set before load, because capEuler is filled in there.
        c.settings.poleTrap = row.poleTrap;
        c.load (n);
        ASSERT_EQ (c.matrix.capEuler.size(), 1u);
        EXPECT_EQ (c.matrix.capEuler[0], row.euler) << row.name << " poleTrap " << row.poleTrap;
    }
}

TEST (CircuitLoad, SourcesControlsAndSizes)
{
    const CircuitCore c = loaded (".model d0 D\n.input a\n.input b\n.control level 0.8\n"
                              "V1 x 0 5\nV2 y 0 input b\nI1 x y 2m\nV3 z 0 input a\nV4 w 0 -3\n"
                              "R1 x y 1k\nR2 z w 1k\nP1 x z y 10k level\nD1 x w d0\nC1 x 0 1u\nC2 y 0 1u\nC3 z w 1u\n"
                              ".output o1 x\n.output o2 y z\n");
    EXPECT_EQ (c.sizes.constantSourceCount, 3);
    EXPECT_EQ (c.sizes.sourceCount, 5);
    // Constant sources come first in element order, voltage and current alike, so V4 takes slot 2
    // although V2 and V3 precede it in the text. The two inputs follow and read 0 until they are
    // driven.
    EXPECT_EQ (c.history.sourceValues, (std::vector<double> { 5, 2e-3, -3, 0, 0 }));
    // The earlier values and the split end points start out equal to the present ones, so
    // interpolating between them gives a constant and not a ramp up from zero.
    EXPECT_EQ (c.history.prevSourceValues, c.history.sourceValues);
    EXPECT_EQ (c.scratch.quarterFrom, c.history.sourceValues);
    for (size_t d = 0; d < 4; ++d)
    {
        EXPECT_EQ (c.scratch.splitFrom[d], c.history.sourceValues);
        EXPECT_EQ (c.scratch.splitTo[d], c.history.sourceValues);
    }
    EXPECT_EQ (c.settings.controlValues, (std::vector<double> { 0.8 }));
    EXPECT_EQ (c.history.outputValues, (std::vector<double> { 0, 0 }));
    EXPECT_EQ (c.settings.netlist.outputs[1].reference, c.settings.netlist.node ("z"));

    EXPECT_EQ (c.sizes.capCount, 3);
    EXPECT_EQ (c.sizes.portCount, 1);
    EXPECT_EQ (c.history.ringPortColumn, 6); // 3 + 2, even
    EXPECT_EQ (c.history.ringStride, 8);     // 6 + 1, even
    // Three slots of 8 values each. A slot holds 3 capacitor entries and 2 outputs, padded from 5
    // to 6, then 1 port, padded from 7 to 8.
    EXPECT_EQ (c.history.capRing.size(), 24u);
    // Two inputs, three capacitors and one port. The three constant sources need no entry.
    EXPECT_EQ (c.scratch.stepDrive.size(), 2u + 3u + 1u);
    // With a single port the vectors are still rounded up to two entries, while the Jacobian and
    // its right-hand side below keep the exact size.
    EXPECT_EQ (c.scratch.residual.size(), 2u);
    EXPECT_EQ (c.scratch.linearPorts.size(), 2u);
    EXPECT_EQ (c.scratch.newtonStep.size(), 2u);
    EXPECT_EQ (c.scratch.jacobian.size(), 1u);
    EXPECT_EQ (c.scratch.activeRhs.size(), 1u);
    // Loading alone builds no matrices, so the circuit is still dirty.
    EXPECT_TRUE (c.settings.dirty);
}

TEST (CircuitLoad, NoDevicesMeansNoPorts)
{
    const CircuitCore c = loaded ("V1 a 0 1\nR1 a b 1k\nC1 b 0 1u\n.output o b\n");
    EXPECT_EQ (c.sizes.portCount, 0);
    EXPECT_TRUE (c.ports.portLimit.empty());
    EXPECT_TRUE (c.ports.junctionPorts.empty());
    // One capacitor and one output already make an even 2, and with no ports nothing is added
    // after them.
    EXPECT_EQ (c.history.ringStride, c.history.ringPortColumn);
    EXPECT_EQ (c.history.ringPortColumn, 2);
}

struct LoadError
{
    const char* what;
    const char* text;
    const char* message;                           // prefix of the error text
    // Rows that leave this out get an empty function, which tests false in the loop and is not
    // called.
    std::function<void (Netlist&)> edit = nullptr; // a change no text can make, applied after parsing
};

TEST (CircuitLoadErrors, ThrowTheirMessages)
{
    // Messages name the element or model that load ends up checking, which need not be the one in
    // the text. A bad op-amp value is reported against cx1_pole or bx1_out, the parts X1 expands
    // to, and a block's parameters against the model made for it, such as #b1.
    const LoadError cases[] = {
        { "missing model", ".model dd D\nD1 a 0 dd\n", "unknown model dd: d1", [] (Netlist& n) { n.models.erase ("dd"); } },
        { "D naming a block's model", "B1 a b c d e ota\nD1 a b #b1\n", "model #b1 (type ota) does not suit element: d1" },
        { "Q naming a diode model", ".model dd D\nQ1 a b c dd\n", "model dd (type d) does not suit element: q1" },
        { "J naming a transistor model", ".model qq npn\nJ1 a b c qq\n", "model qq (type npn) does not suit element: j1" },
        { "model redefined to another type", ".model dd D\nD1 a 0 dd\n", "model dd (type ota) does not suit element: d1",
          [] (Netlist& n) { n.models["dd"].type = DeviceKind::ota; } },
        { "op-amp gain-bandwidth zero", "X1 p n o opamp 0\nR1 o 0 1k\n", "value must be positive: cx1_pole" },
        { "op-amp gain-bandwidth negative", "X1 p n o opamp -1meg\nR1 o 0 1k\n", "value must be positive: cx1_pole" },
        { "op-amp gain zero", "X1 p n o opamp 1meg 0\nR1 o 0 1k\n", "value must be positive: cx1_pole" },
        { "op-amp gain negative", "X1 p n o opamp 1meg -10 13.5\nR1 o 0 1k\n", "value must be positive: cx1_pole" },
        { "op-amp output limit zero", "X1 p n o opamp 1meg 1e5 0\nR1 o 0 1k\n", "value must be positive: bx1_out" },
        { "op-amp output limit negative", "X1 p n o opamp 1meg 1e5 -2\nR1 o 0 1k\n", "value must be positive: bx1_out" },
        { "switch on resistance zero", "S1 a 0 sw 0\n", "value must be positive: s1" },
        { "switch off resistance negative", "S1 a 0 sw 1 -5\n", "value must be positive: s1" },
        // non-finite values: the reader takes them as numbers, the circuit must not run on them
        { "resistor of NaN ohms", "R1 a 0 nan\n", "value is not a finite number: r1" },
        { "infinite source", "V1 a 0 inf\nR1 a 0 1k\n", "value is not a finite number: v1" },
        { "NaN source set by hand", "V1 a 0 1\nR1 a 0 1k\n", "value is not a finite number: v1",
          [] (Netlist& n) { n.elements[0].value = std::numeric_limits<double>::quiet_NaN(); } },
        { "pot of infinite ohms", "P1 a w 0 inf level\nR1 a 0 1k\n", "value is not a finite number: p1" },
        { "switch off resistance infinite", "S1 a 0 sw 1 inf\n", "value is not a finite number: s1" },
        { "diode saturation current NaN", ".model dd D(is=nan)\nD1 a 0 dd\n", "model dd: is is not a finite number" },
        { "JFET parameter infinite", ".model jj njf(beta=inf)\nJ1 a b 0 jj\n", "model jj: beta is not a finite number" },
        { "OTA transconductance NaN", "B1 a b c d e ota gm=nan\n", "model #b1: gm is not a finite number" },
        // parameters the device equations divide by
        { "diode emission coefficient zero", ".model dd D(n=0)\nD1 a 0 dd\n", "model dd: n must be positive" },
        { "diode saturation current negative", ".model dd D(is=-1f)\nD1 a 0 dd\n", "model dd: is must be positive" },
        { "transistor forward gain zero", ".model qq npn(bf=0)\nQ1 a b 0 qq\n", "model qq: bf must be positive" },
        { "transistor reverse gain negative", ".model qq pnp(br=-2)\nQ1 a b 0 qq\n", "model qq: br must be positive" },
        { "transistor nf zero", ".model qq npn(nf=0)\nQ1 a b 0 qq\n", "model qq: nf must be positive" },
        { "transistor nr zero", ".model qq npn(nr=0)\nQ1 a b 0 qq\n", "model qq: nr must be positive" },
        { "transistor ne negative", ".model qq npn(ne=-1)\nQ1 a b 0 qq\n", "model qq: ne must be positive" },
        { "transistor nc zero", ".model qq npn(nc=0)\nQ1 a b 0 qq\n", "model qq: nc must be positive" },
        { "JFET emission coefficient zero", ".model jj njf(n=0)\nJ1 a b 0 jj\n", "model jj: n must be positive" },
    };
    for (const LoadError& c : cases)
    {
        // Parsing stays outside the try block, so the expected error has to come from load; one
        // thrown by the parser would fail the test.
        Netlist n = parse (c.text);
        if (c.edit)
            c.edit (n);
        // A new circuit for each row, so a load that failed halfway cannot influence the next one.
        CircuitCore circuit;
        try
        {
            circuit.load (n);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << c.what << ": no error";
        }
        catch (const std::runtime_error& e)
        {
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test: the message may go on with further detail.
            EXPECT_EQ (std::string (e.what()).rfind (c.message, 0), 0u) << c.what << ": " << e.what();
        }
    }
}

TEST (CircuitLoadErrors, UnusedModelsAndOtherElementsMayHoldAnything)
{
    // only the models an element uses are checked; a zero here is no division
    CircuitCore c;
    // The first model has values that would be refused if an element used it. The second is used
    // by D1 and shows that zero is accepted for rs and vaf.
    EXPECT_NO_THROW (c.load (parse (".model unused D(n=0 is=nan)\n.model dd D(rs=0 vaf=0)\nD1 a 0 dd\nR1 a 0 1k\n")));
}

TEST (CircuitCopy, CopiesAndMovesCarryTheirOwnModels)
{
    // Held by pointer so that the source can be destroyed before its copy is read. A copy still
    // pointing into the source's models would then read freed memory.
    auto source = std::make_unique<CircuitCore> (loaded (".model dd D(is=3n)\nD1 a 0 dd\nR1 a 0 1k\nX1 a 0 o opamp 1meg 1e5 12 1\n"));
    const double is = source->devices.all[0].model.is;
    EXPECT_DOUBLE_EQ (is, 3e-9);
    CircuitCore copy (*source);
    source.reset(); // the copy outlives its source
    // The diode comes first, then the slew block and the output limiter of the op-amp, which is
    // why vsat is read from device 2 below.
    ASSERT_EQ (copy.devices.all.size(), 3u);
    EXPECT_EQ (copy.devices.all[0].model.is, is);
    CircuitCore assigned;
    assigned = copy;
    CircuitCore moved (std::move (assigned));
    // Together with the lines above, this sends the same data through copy construction, copy
    // assignment, move construction and move assignment in turn.
    CircuitCore moveAssigned;
    moveAssigned = std::move (moved);
    EXPECT_EQ (moveAssigned.devices.all[0].model.is, is);
    EXPECT_EQ (moveAssigned.devices.all[2].model.vsat, 12.0);
    // and it steps as the copy does
    moveAssigned.history.sourceValues.assign (moveAssigned.history.sourceValues.size(), 0.0);
    copy.history.sourceValues.assign (copy.history.sourceValues.size(), 0.0);
    ASSERT_NE (copy.stepSample(), StepResult::failed);
    ASSERT_NE (moveAssigned.stepSample(), StepResult::failed);
    // Equal state put through the same arithmetic gives identical results, so an exact comparison
    // exposes any value lost on the way.
    EXPECT_EQ (copy.history.portVoltages, moveAssigned.history.portVoltages);
}

TEST (CircuitCopy, CarriesSettingsStateAndCounters)
{
    CircuitCore source = loaded (".model dd D\n.input u\nV1 a 0 input u\nD1 a b dd\nR1 b 0 1k\nC1 b 0 1n\n.output o b\n");
    // Built first so that the level matrices have contents for the comparison at the end.
    source.build();
    source.settings.name = "bd:1";
    source.history.capHistory[0] = 0.25;
    source.history.portVoltages[0] = 0.6;
    // The ring positions are rotated to 2, 0, 1. They remain a valid permutation, but none keeps
    // its default, so a position that was not carried over would show.
    source.history.ringCurrent = 2;
    source.history.ringNext = 0;
    source.history.ringPrevious = 1;
    source.schedule.splitHold = 32;
    source.schedule.edgeGroups = 3;
    source.schedule.extrapolate = true;
    source.schedule.windowIterations = 77;
    source.stats.stepCount = 1000;
    source.stats.newtonIterations = 2500;
    source.stats.splitSteps = 4;
    source.stats.failedSteps = 1;
    source.stats.factorCount = 300;
    source.stats.linearSteps = 900;
    source.stats.linearizations = 2;
    source.stats.deepRescues = 5;
    source.stats.reversalCount = 6;
    // The default is 8, so a backoff that was reset instead of copied would be noticed.
    source.linear.backoff = 512;

    for (int how = 0; how < 4; ++how)
    {
        // Each route starts from its own copy, because a move may leave its source empty while the
        // original is still needed for comparison.
        CircuitCore from = source;
        CircuitCore c;
        // Route 0 copies and then moves from the temporary, routes 1 and 2 are plain copy and move
        // assignment, and route 3 moves first and then copies.
        if (how == 0)
            c = CircuitCore (from);
        else if (how == 1)
            c = from;
        else if (how == 2)
            c = std::move (from);
        else
        {
            CircuitCore moved (std::move (from));
            c = moved;
        }
        EXPECT_EQ (c.settings.name, "bd:1");
        EXPECT_EQ (c.history.capHistory[0], 0.25);
        EXPECT_EQ (c.history.portVoltages[0], 0.6);
        EXPECT_EQ (c.history.ringCurrent, 2);
        EXPECT_EQ (c.history.ringPrevious, 1);
        EXPECT_EQ (c.schedule.splitHold, 32);
        EXPECT_EQ (c.schedule.edgeGroups, 3);
        EXPECT_TRUE (c.schedule.extrapolate);
        EXPECT_EQ (c.schedule.windowIterations, 77);
        EXPECT_EQ (c.stats.stepCount, 1000);
        EXPECT_EQ (c.stats.newtonIterations, 2500);
        EXPECT_EQ (c.stats.splitSteps, 4);
        EXPECT_EQ (c.stats.failedSteps, 1);
        EXPECT_EQ (c.stats.factorCount, 300);
        EXPECT_EQ (c.stats.linearSteps, 900);
        EXPECT_EQ (c.stats.linearizations, 2);
        EXPECT_EQ (c.stats.deepRescues, 5);
        EXPECT_EQ (c.stats.reversalCount, 6);
        EXPECT_EQ (c.linear.backoff, 512);
        EXPECT_TRUE (c.matrix.levels[0][0].built);
        EXPECT_EQ (c.matrix.levels[0][0].portByPort, source.matrix.levels[0][0].portByPort);
        // The device's parameters must agree with the models in the same circuit's netlist, not
        // merely with those of the source.
        EXPECT_EQ (c.devices.all[0].model.is, c.settings.netlist.models.at ("dd").is);
    }
}

