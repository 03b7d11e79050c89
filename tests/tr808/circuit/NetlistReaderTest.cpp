/*
 * Checks how Netlist::parse turns text and a map of overrides into nodes, elements, models,
 * controls, inputs and outputs, and which message comes back when it fails. The expected results
 * show it working in passes over the whole text: .param lines are gathered first, references are
 * then replaced as text, the lines are read in order, and model names are looked up last.
 * Successful reads are compared field by field, while the error tables go through parseError and
 * compare the whole message. The tests share no state and can run in any order.
 */
#include "NetlistFixtures.h"

#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using tr808::circuit::DeviceKind;
using tr808::circuit::Netlist;
using tr808::circuit::testing::parseError;

namespace
{
using Overrides = std::map<std::string, double>;

// The message is compared in full, so a change of wording, letter case or trailing blanks breaks a
// row. A text that should read without fault expects "(no error)".
struct ErrorCase
{
    std::string text;
    std::string message;
};

TEST (NetlistLines, CommentsContinuationsAndBlankLines)
{
    // Node 0 is ground and exists even when the text is empty, so named nodes are numbered from 1.
    EXPECT_EQ (Netlist::parse ("", {}).nodes, (std::vector<std::string> { "0" }));

    // Blanks or a tab before "*" still leave a comment, so R9 adds neither an element nor the
    // nodes a and b.
    const Netlist quiet = Netlist::parse ("* title\n\n   ; note\n\t* R9 a b 1k\n", {});
    EXPECT_EQ (quiet.nodes, (std::vector<std::string> { "0" }));
    EXPECT_TRUE (quiet.elements.empty());
    EXPECT_TRUE (quiet.models.empty() && quiet.inputs.empty() && quiet.controls.empty() && quiet.outputs.empty());

    // A "+" line continues R1 across a comment and a blank line; ";" cuts a comment off any line.
    const Netlist net = Netlist::parse ("  R1 a ; first node\n* note\n\n+ b 1k ; load\r\nR2 b 0 2k", {});
    ASSERT_EQ (net.elements.size(), 2u);
    EXPECT_EQ (net.elements[0].name, "r1");
    // b stands on the continuation line yet gets number 2, right after a, because the joined line
    // is read as one.
    EXPECT_EQ (net.elements[0].nodes, (std::vector<int> { 1, 2 }));
    EXPECT_DOUBLE_EQ (net.elements[0].value, 1000);
    EXPECT_DOUBLE_EQ (net.elements[1].value, 2000); // a last line without a line feed counts

    // Lines of brackets and commas only are passed over.
    EXPECT_TRUE (Netlist::parse ("( , )\n", {}).elements.empty());
}

TEST (NetlistParameters, SubstitutionAndPrecedence)
{
    struct Case
    {
        std::string text;
        Overrides overrides;
        std::vector<double> values;
    };
    // A later .param wins even for lines above it, so both {x} rows read 2. An override beats
    // both, and its key matches in any letter case. References are replaced as text before numbers
    // are read: {a}{b} with 1 and 2 gives "12", and {r}k with 10 gives "10k", or 10000. The
    // printed value keeps twelve significant digits, which shortens 0.333333333333333 to
    // 0.333333333333, while 1e15 still comes through whole.
    const std::vector<Case> cases = {
        { ".param r=10k\nR1 a b {r}", {}, { 10000 } },
        { ".param r=10k\nR1 a b {r}", { { "r", 22000 } }, { 22000 } },
        { ".param r=10k\nR1 a b {r}", { { "R", 22000 } }, { 22000 } },
        { "R1 a b {x}\n.param x=1\nR2 a b {x}\n.param x=2", {}, { 2, 2 } },
        { "R1 a b {R106}\n.param r106=10k", {}, { 10000 } },
        { "R1 a b {only}", { { "Only", 3 } }, { 3 } },   // an override needs no .param
        { ".param r=10\nR1 a b {r}k", {}, { 10000 } },   // text around a reference stays
        { ".param c=0.027u\nC1 a b {c}", {}, { 2.7e-8 } },
        { ".param a=1 b=2\nR1 a b {a}{b}", {}, { 12 } }, // several references on one line
        { ".PARAM A=5\nR1 a b {a} }", {}, { 5 } },       // a lone "}" is left alone
        { ".param t=0.333333333333333\nR1 a b {t}", {}, { 0.333333333333 } },
        { ".param t=1e15\nR1 a b {t}", {}, { 1e15 } },
    };
    for (const auto& c : cases)
    {
        const Netlist net = Netlist::parse (c.text, c.overrides);
        // Stops before the loop below can index past the elements; it also ends the test, so later
        // rows do not run.
        ASSERT_EQ (net.elements.size(), c.values.size()) << c.text;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_DOUBLE_EQ (net.elements[i].value, c.values[i]) << c.text;
    }
}

TEST (NetlistParameters, NodeNamesMayComeFromParameters)
{
    // The number 127 must be printed without a decimal point or exponent, or it would name another
    // node. With the override the same field becomes "0", which puts both ends of R1 on ground.
    const Netlist net = Netlist::parse (".param n=127\nR1 {n} 0 1k\nR2 a {n} 1k", {});
    EXPECT_EQ (net.nodes, (std::vector<std::string> { "0", "127", "a" }));
    const Netlist grounded = Netlist::parse (".param n=127\nR1 {n} 0 1k", { { "n", 0 } });
    EXPECT_EQ (grounded.elements[0].nodes, (std::vector<int> { 0, 0 }));
}

TEST (NetlistDirectives, ModelsControlsInputsAndOutputs)
{
    const Netlist net = Netlist::parse (".model q npn(bf=300 bf=200 VA=50 bogus=1 gm=7)\n"
                                        ".model Q1 NPN(bf=300)\n.model q1 npn(br=6)\n"
                                        ".MODEL dm D(IS=2.52n N=1.752 RS=0.568)\n"
                                        ".model j njf(vto=-0.9 beta=2.5e-3 lambda=0.01)\n"
                                        ".model p pnp\n.model pj pjf\n"
                                        "P1 a w b 10k level\n.control LEVEL 0.8\n.control level 0.3\n"
                                        ".control other 1\n"
                                        ".input trig\n.input TRIG\n"
                                        ".output out top\n.output diff top bot\n.output more top bot extra\n"
                                        ".end\nR1 a b 1k\n",
                                        {});
    // Seven .model lines leave six records, because Q1 and q1 fold to one key.
    ASSERT_EQ (net.models.size(), 6u);
    const auto& q = net.models.at ("q");
    EXPECT_EQ (q.type, DeviceKind::npn);
    EXPECT_DOUBLE_EQ (q.bf, 200);
    EXPECT_DOUBLE_EQ (q.vaf, 50);
    EXPECT_DOUBLE_EQ (q.gm, 1); // B-line keys are ignored on .model lines
    EXPECT_DOUBLE_EQ (net.models.at ("q1").bf, 100); // redefinition replaces the whole record
    EXPECT_DOUBLE_EQ (net.models.at ("q1").br, 6);
    const auto& d = net.models.at ("dm");
    EXPECT_EQ (d.type, DeviceKind::diode);
    EXPECT_DOUBLE_EQ (d.is, 2.52e-9);
    EXPECT_DOUBLE_EQ (d.n, 1.752);
    EXPECT_DOUBLE_EQ (d.rs, 0.568);
    // A record has the same fields whatever its type, so a diode still carries the default bf.
    EXPECT_DOUBLE_EQ (d.bf, 100);
    EXPECT_EQ (net.models.at ("j").type, DeviceKind::njf);
    EXPECT_DOUBLE_EQ (net.models.at ("j").vto, -0.9);
    EXPECT_DOUBLE_EQ (net.models.at ("j").beta, 2.5e-3);
    EXPECT_DOUBLE_EQ (net.models.at ("j").lambda, 0.01);
    EXPECT_EQ (net.models.at ("p").type, DeviceKind::pnp);
    EXPECT_EQ (net.models.at ("pj").type, DeviceKind::pjf);
    EXPECT_DOUBLE_EQ (net.models.at ("p").ne, 1.5);

    // P1 registers level before its .control lines are reached, and both spellings fold to that
    // entry. The later default, 0.3, replaces 0.8 in the slot with the same index, so the two
    // vectors stay parallel.
    EXPECT_EQ (net.controls, (std::vector<std::string> { "level", "other" }));
    EXPECT_EQ (net.controlDefaults, (std::vector<double> { 0.3, 1 }));
    EXPECT_EQ (net.inputs, (std::vector<std::string> { "trig" }));

    ASSERT_EQ (net.outputs.size(), 3u);
    EXPECT_EQ (net.outputs[0].name, "out");
    EXPECT_EQ (net.outputs[0].node, net.node ("top"));
    // An output without a second node is measured against ground.
    EXPECT_EQ (net.outputs[0].reference, 0);
    EXPECT_EQ (net.outputs[1].node, net.node ("top"));
    EXPECT_EQ (net.outputs[1].reference, net.node ("bot"));
    EXPECT_EQ (net.outputs[2].reference, net.node ("bot"));
    EXPECT_EQ (net.node ("extra"), -1); // fields beyond the reference are ignored

    EXPECT_EQ (net.elements.size(), 2u); // reading goes on after .end
    // This is an index into controls, where level comes first.
    EXPECT_EQ (net.elements[0].control, 0);
}

TEST (NetlistDirectives, PotControlDefaultsToOneHalf)
{
    const Netlist net = Netlist::parse ("P1 a w b 10k level", {});
    EXPECT_EQ (net.controls, (std::vector<std::string> { "level" }));
    EXPECT_EQ (net.controlDefaults, (std::vector<double> { 0.5 }));
}

TEST (NetlistNumbering, NodesInputsAndControlsInOrderOfFirstMention)
{
    const Netlist net = Netlist::parse (".output o top\n"
                                        "V1 in 0 input trig\n"
                                        "P1 e1 wiper e2 10k vol\n"
                                        "S1 e2 sw !plug\n"
                                        "Q1 c b e qm\n"
                                        "C1 e2 x 1u da=0.1\n"
                                        "X1 p n o opamp 1meg\n"
                                        ".model qm npn\n",
                                        {});
    // The .output line comes first, so top is node 1. The output's own name makes no node: o
    // enters later, through X1. Internal nodes follow the named nodes of their element: C1 adds x
    // as 10, then its four #da nodes as 11 to 14, and X1 adds p, n and o as 15 to 17, then #a and
    // #b as 18 and 19.
    EXPECT_EQ (net.nodes, (std::vector<std::string> { "0", "top", "in", "e1", "wiper", "e2", "sw", "c", "b", "e", "x",
                                                      "c1#da0", "c1#da1", "c1#da2", "c1#da3", "p", "n", "o", "x1#a",
                                                      "x1#b" }));
    EXPECT_EQ (net.inputs, (std::vector<std::string> { "trig" }));
    // The "!" before plug is not part of the control's name.
    EXPECT_EQ (net.controls, (std::vector<std::string> { "vol", "plug" }));
}

TEST (NetlistErrors, MessagesNameTheFaultAndQuoteTheLine)
{
    // Quoted lines have lost their comment and carry substituted values, so {a} with 1k shows as
    // 1000. A .param value may not itself hold a reference. An unknown model key is ignored, but
    // its value must still be a number. A "+" with no line before it is read as an element. With
    // several missing models, the first element in line order is named, here q7 before d1.
    const std::vector<ErrorCase> cases = {
        { ".param r", "bad .param: .param r" },
        { ".param a={b}", "not a number: {b}" },
        { ".param a=1 b", "bad .param: .param a=1 b" },
        { "R1 a b {abc", "unclosed {: R1 a b {abc" },
        { ".param abc=1\nR1 a b {abc", "unclosed {: R1 a b {abc" },
        { ".param a=1k\nR1 {a} b {zz}", "no parameter zz: R1 1000 b {zz}" },
        { "R1 a b {ZZ}", "no parameter zz: R1 a b {ZZ}" },
        { ".model q", "too few fields: .model q" },
        { ".control k", "too few fields: .control k" },
        { ".input", "too few fields: .input" },
        { ".output o", "too few fields: .output o" },
        { ".model q triode", "unknown model type: .model q triode" },
        { ".model q npn(bf)", "bad model parameter: .model q npn(bf)" },
        { ".model q npn(xx=abc)", "not a number: abc" },
        { ".control k high", "not a number: high" },
        { ".foo", "unknown directive: .foo" },
        { ".models x y z", "unknown directive: .models x y z" },
        { "  + R1 a b 1k ; note", "unknown element: + R1 a b 1k " },
        { "D1 a k DMOD", "no model dmod for d1" },
        { "R1 a b 1k\nQ7 c b e Missing\nD1 a k dm", "no model missing for q7" },
        { ".model dmod d\nD1 a k DMOD\nJ1 d g s jm\n.model JM njf", "(no error)" },
        { "D1 a k DMOD\n.model dmod d", "(no error)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseError (c.text), c.message) << c.text;
}

TEST (NetlistErrors, EarlierPassesWinOverLaterLines)
{
    // Each row but the last holds two faults, and the expected message shows which pass meets its
    // fault first. In the fourth row D1 lacks a model, yet the zero resistor is reported, since
    // models are looked up after all lines are read.
    const std::vector<ErrorCase> cases = {
        // A bad .param on the last line beats a bad element on the first.
        { "K1 a b 1\n.param x", "bad .param: .param x" },
        // An undefined parameter anywhere beats every reading fault.
        { "K1 a b 1\nR1 a b {nope}", "no parameter nope: R1 a b {nope}" },
        // An unclosed brace is found before a later line's missing parameter.
        { "R1 a b {x\nR2 a b {y}", "unclosed {: R1 a b {x" },
        // Reading faults come in line order, before the model check.
        { "D1 a b nomodel\nR1 a b 0", "value must be positive: R1 a b 0" },
        // The quoted line carries the substitutions made so far.
        { ".param a=2\nR1 a b {a} {b", "unclosed {: R1 a b 2 {b" },
        // Overrides cannot rescue an unreadable .param value.
        { ".param r=abc\nR1 a b {r}", "not a number: abc" },
    };
    // The override r goes to all rows but matters just to the last, where the .param value is
    // still read and rejected.
    for (const auto& c : cases)
        EXPECT_EQ (parseError (c.text, { { "r", 1 } }), c.message) << c.text;
}
} // namespace
