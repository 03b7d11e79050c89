/*
 * Checks the bass drum netlist and its device models, as kept in the source tree, against expected
 * tables. The models text goes in front of the drum text because its models and parameters serve
 * what is read behind it. The same pair is read whole, with parameter overrides, and cut into two
 * partitions that exchange node voltages through inputs and outputs whose names begin with "@". A
 * change to either netlist file has to be matched in the tables here.
 */
#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using tr808::circuit::DeviceKind;
using tr808::circuit::Netlist;

namespace
{
// Keeps a missing file (nullopt) apart from an empty one (an empty string), so that SetUp skips
// just for the first.
std::optional<std::string> sourceText (const std::string& relative)
{
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    if (! in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Loads both texts afresh for each test, since GoogleTest builds a new fixture object every time.
class VoiceNetlist : public ::testing::Test
{
protected:
    void SetUp() override
    {
        models = sourceText ("tr808/board/netlists/models.cir");
        bd = sourceText ("tr808/board/netlists/bd.cir");
        // A skip in SetUp keeps the test body from running, which is what lets the bodies
        // dereference models and bd without a check.
        if (! models || ! bd)
            GTEST_SKIP() << "models.cir or bd.cir is not in the source tree yet";
    }

    std::optional<std::string> models, bd;
};

TEST_F (VoiceNetlist, ModelsTextDefinesEveryDeviceModel)
{
    const Netlist net = Netlist::parse (*models, {});
    // Ground exists even in a netlist without elements.
    EXPECT_EQ (net.nodes, (std::vector<std::string> { "0" }));
    EXPECT_TRUE (net.elements.empty());

    struct Case
    {
        const char* name;
        DeviceKind type;
        double is, n, rs, bf, br, vaf, ise, vto, beta, lambda;
    };
    // Columns that do not concern a device still get checked, and hold one value across such rows:
    // bf is 100 and br is 1 for the diodes and njf devices, and vto is -2 for all but the njf
    // devices.
    const std::vector<Case> cases = {
        { "2sc945", DeviceKind::npn, 1.1e-14, 1, 0, 300, 6, 110, 1e-14, -2, 1e-4, 0 },
        { "2sa733", DeviceKind::pnp, 1.2e-14, 1, 0, 280, 6, 90, 2e-14, -2, 1e-4, 0 },
        { "2sa1015", DeviceKind::pnp, 1.0e-14, 1, 0, 300, 6, 90, 2e-14, -2, 1e-4, 0 },
        { "1s2473", DeviceKind::diode, 2.52e-9, 1.752, 0.568, 100, 1, 0, 0, -2, 1e-4, 0 },
        { "1s188fm", DeviceKind::diode, 2e-7, 1.3, 10, 100, 1, 0, 0, -2, 1e-4, 0 },
        { "2sk30ay", DeviceKind::njf, 1e-14, 1, 0, 100, 1, 0, 0, -0.9, 2.5e-3, 0.01 },
        { "2sk30agr", DeviceKind::njf, 1e-14, 1, 0, 100, 1, 0, 0, -1.5, 2.2e-3, 0.01 },
    };
    // Equal counts, together with finding each name below, mean that the text defines no further
    // model.
    ASSERT_EQ (net.models.size(), cases.size());
    for (const auto& c : cases)
    {
        // Stops here with the model's name; at() would otherwise throw on a missing one.
        ASSERT_EQ (net.models.count (c.name), 1u) << c.name;
        const auto& m = net.models.at (c.name);
        EXPECT_EQ (m.type, c.type) << c.name;
        EXPECT_DOUBLE_EQ (m.is, c.is) << c.name;
        EXPECT_DOUBLE_EQ (m.n, c.n) << c.name;
        EXPECT_DOUBLE_EQ (m.rs, c.rs) << c.name;
        EXPECT_DOUBLE_EQ (m.bf, c.bf) << c.name;
        EXPECT_DOUBLE_EQ (m.br, c.br) << c.name;
        EXPECT_DOUBLE_EQ (m.vaf, c.vaf) << c.name;
        EXPECT_DOUBLE_EQ (m.ise, c.ise) << c.name;
        EXPECT_DOUBLE_EQ (m.vto, c.vto) << c.name;
        EXPECT_DOUBLE_EQ (m.beta, c.beta) << c.name;
        EXPECT_DOUBLE_EQ (m.lambda, c.lambda) << c.name;
    }

    // Its parameters reach a netlist read behind it.
    const Netlist opamp = Netlist::parse (*models + "\nX1 p n o opamp {gbw} 1e5 {opsat} {sr}\n", {});
    // The op-amp X1 is expanded into simpler elements, and its output stage gets a generated model
    // named after it in lower case. The limit arrives through {opsat}.
    EXPECT_DOUBLE_EQ (opamp.models.at ("#bx1_out").vsat, 13.5);
    // Index 2 is the pole capacitor, third of the four elements an op-amp becomes. Gain 1e5 and
    // gbw 3e6 put the pole at 3e6 / 1e5 = 30 Hz, and with 1000 ohms that takes 1 / (2 pi * 1000 *
    // 30), about 5.3e-6.
    EXPECT_DOUBLE_EQ (opamp.elements[2].value, 1e5 / (6.28318530717958 * 3e6 * 1000));
}

TEST_F (VoiceNetlist, BassDrumReadsElementByElement)
{
    const Netlist net = Netlist::parse (*models + "\n" + *bd, {});

    EXPECT_EQ (net.inputs, (std::vector<std::string> { "trig", "data" }));
    ASSERT_EQ (net.outputs.size(), 2u);
    EXPECT_EQ (net.outputs[net.output ("out")].node, net.node ("out"));
    // An output's name need not be that of its node: res is taken from w.
    EXPECT_EQ (net.outputs[net.output ("res")].node, net.node ("w"));
    EXPECT_EQ (net.outputs[0].reference, 0);

    struct Control
    {
        const char* name;
        double value;
    };
    ASSERT_EQ (net.controls.size(), 4u);
    for (const Control& c : { Control { "plug", 0 }, Control { "tone", 0.5 }, Control { "decay", 0.5 }, Control { "level", 0.8 } })
    {
        const int index = net.control (c.name);
        // Has to stop on -1 before the cast below turns it into a huge index.
        ASSERT_GE (index, 0) << c.name;
        EXPECT_DOUBLE_EQ (net.controlDefaults[static_cast<std::size_t> (index)], c.value) << c.name;
    }

    struct Row
    {
        const char* name;
        std::vector<const char*> nodes;
        double value;
        const char* extra; // model, or control for P and S
    };
    // In reading order, which the loop below relies on. Each op-amp line fills four rows (input,
    // slew, pole, output) and adds two internal nodes, such as x12a#a and x12a#b. Transistors and
    // diodes carry 0 as value because their numbers are in the model.
    const std::vector<Row> rows = {
        { "vb2", { "b2", "0" }, 15, "" },
        { "vnb2", { "nb2", "0" }, -15, "" },
        { "vtrig", { "trig", "0" }, 0, "trig" },
        { "vdata", { "data", "0" }, 0, "data" },
        { "r152", { "data", "q39b" }, 22e3, "" },
        { "r153", { "q39b", "0" }, 10e3, "" },
        { "q39", { "q39c", "q39b", "0" }, 0, "2sc945" },
        { "r154", { "q40b", "q39c" }, 10e3, "" },
        { "r155", { "trig", "q40b" }, 4.7e3, "" },
        { "q40", { "t", "q40b", "trig" }, 0, "2sa733" },
        { "r157", { "t", "q41b" }, 8.2e3, "" },
        { "r158", { "q41b", "0" }, 2.7e3, "" },
        { "q41", { "q42b", "q41b", "0" }, 0, "2sc945" },
        { "r156", { "b2", "q42b" }, 1e6, "" },
        { "c38", { "q42b", "0" }, 0.1e-6, "" },
        { "q42", { "p", "q42b", "0" }, 0, "2sc945" },
        { "r160", { "b2", "p" }, 22e3, "" },
        { "c39", { "p", "q" }, 0.033e-6, "" },
        { "d52", { "q", "0" }, 0, "1s2473" },
        { "r161", { "q", "m" }, 1e6, "" },
        { "r159", { "p", "q43b" }, 100e3, "" },
        { "q43", { "u", "q43b", "0" }, 0, "2sc945" },
        { "c40", { "t", "n" }, 0.015e-6, "" },
        { "r163", { "t", "n" }, 100e3, "" },
        { "r162", { "n", "0" }, 4.7e3, "" },
        { "d53", { "0", "n" }, 0, "1s2473" },
        { "ex12a_in", { "x12a#a", "0", "n", "v" }, 1, "" },
        { "bx12a_slew", { "x12a#a", "x12a#b" }, 1000, "#bx12a_slew" },
        { "cx12a_pole", { "x12a#b", "0" }, 1e5 / (6.28318530717958 * 3e6 * 1000), "" },
        { "bx12a_out", { "x12a#b", "w" }, 0, "#bx12a_out" },
        { "c41", { "v", "m" }, 0.015e-6, "" },
        { "c42", { "m", "w" }, 0.015e-6, "" },
        { "r166", { "m", "u" }, 6.8e3, "" },
        { "r165", { "u", "0" }, 47e3, "" },
        { "r167", { "v", "w" }, 1e6, "" },
        { "r164", { "w", "y" }, 47e3, "" },
        { "r169", { "y", "z" }, 47e3, "" },
        { "p6", { "c43", "c43", "y" }, 500e3, "decay" },
        { "c43", { "c43", "z" }, 33e-6, "" },
        { "r168", { "y12p", "0" }, 22e3, "" },
        { "ex12b_in", { "x12b#a", "0", "y12p", "y" }, 1, "" },
        { "bx12b_slew", { "x12b#a", "x12b#b" }, 1000, "#bx12b_slew" },
        { "cx12b_pole", { "x12b#b", "0" }, 1e5 / (6.28318530717958 * 3e6 * 1000), "" },
        { "bx12b_out", { "x12b#b", "z" }, 0, "#bx12b_out" },
        { "r170", { "z", "m" }, 470e3, "" },
        { "r171", { "w", "k" }, 220, "" },
        { "p5", { "k", "l", "l" }, 10e3, "tone" },
        { "r172", { "k", "l" }, 10e3, "" },
        { "c45", { "l", "0" }, 0.1e-6, "" },
        { "c47", { "l", "lv" }, 0.47e-6, "" },
        { "p4", { "lv", "lw", "0" }, 100e3, "level" },
        { "c49", { "lw", "q44i" }, 0.47e-6, "" },
        { "r176", { "q44b", "0" }, 100e3, "" },
        { "r177", { "q44i", "q44b" }, 82e3, "" },
        { "q44", { "b2", "q44b", "e44" }, 0, "2sc945" },
        { "r173", { "e44", "nb2" }, 6.8e3, "" },
        { "c48", { "e44", "0" }, 220e-12, "" },
        { "c50", { "e44", "o50" }, 1e-6, "" },
        { "r174", { "o50", "0" }, 100e3, "" },
        { "r175", { "o50", "out" }, 1e3, "" },
        { "smix", { "out", "0" }, 0, "plug" },
    };
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ (net.elements.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const Row& row = rows[i];
        const auto& e = net.elements[i];
        EXPECT_EQ (e.name, row.name);
        std::vector<int> nodes;
        // Names are turned into indices by the netlist's own lookup, so the table does not depend
        // on node numbering. A name it lacks becomes -1 and cannot match a valid node.
        for (const char* n : row.nodes)
            nodes.push_back (net.node (n));
        EXPECT_EQ (e.nodes, nodes) << row.name;
        // The tolerance is relative: 22e3 may be off by 2.2e-8. For a row value of 0 it is 0 too,
        // so the element must hold exactly 0.
        EXPECT_NEAR (e.value, row.value, std::abs (row.value) * 1e-12) << row.name;
        const std::string extra = row.extra;
        // The kind decides which field the extra column is compared with. A source with an empty
        // entry must have input -1, and a resistor or capacitor an empty model name.
        switch (e.kind)
        {
            case 'V': EXPECT_EQ (e.input, extra.empty() ? -1 : net.input (extra)) << row.name; break;
            case 'P':
            case 'S': EXPECT_EQ (e.control, net.control (extra)) << row.name; break;
            default: EXPECT_EQ (e.model, extra) << row.name; break;
        }
    }

    // Indices count the rows above from 0: 46 is p5 (tone), 50 is p4 (level) and 37 is p6 (decay).
    // A row added or removed ahead of them shifts these numbers.
    const auto& tone = net.elements[static_cast<std::size_t> (46)];
    EXPECT_DOUBLE_EQ (tone.taper, 0.85);
    EXPECT_DOUBLE_EQ (net.elements[50].taper, 0.15);
    EXPECT_DOUBLE_EQ (net.elements[37].taper, 0.5);
    const auto& smix = net.elements.back();
    EXPECT_TRUE (smix.invert);
    // The switch keeps its two resistances in fields of their own, which is why its row has the
    // value 0.
    EXPECT_DOUBLE_EQ (smix.rOn, 22e3);
    EXPECT_DOUBLE_EQ (smix.rOff, 100e3);
}

TEST_F (VoiceNetlist, BassDrumParametersTakeOverrides)
{
    // The overrides mix a pot, a resistor written in capitals and a parameter that the models text
    // uses, to show that case does not matter and that both texts are reached.
    const Netlist net = Netlist::parse (*models + "\n" + *bd, { { "p6", 250e3 }, { "R154", 4.7e3 }, { "gbw", 1e6 } });
    const auto valueOf = [&] (const std::string& name) {
        for (const auto& e : net.elements)
            if (e.name == name)
                return e.value;
        // Marks a name that was not found; none of the expected values is negative.
        return -1.0;
    };
    EXPECT_DOUBLE_EQ (valueOf ("p6"), 250e3);
    EXPECT_DOUBLE_EQ (valueOf ("r154"), 4.7e3);
    // Not overridden, so it must keep the value from the netlist.
    EXPECT_DOUBLE_EQ (valueOf ("r170"), 470e3);
    // Lowering gbw from 3e6 to 1e6 makes the pole capacitor three times as large, about 1.6e-5
    // instead of 5.3e-6.
    EXPECT_DOUBLE_EQ (valueOf ("cx12a_pole"), 1e5 / (6.28318530717958 * 1e6 * 1000));
}

TEST_F (VoiceNetlist, BassDrumPartitionsReadOnTheirOwn)
{
    const auto parts = Netlist::partitions (*bd);
    ASSERT_EQ (parts.size(), 2u);
    EXPECT_EQ (parts[0].name, "trig");
    EXPECT_EQ (parts[1].name, "res");
    EXPECT_FALSE (parts[0].sleep);
    EXPECT_FALSE (parts[1].sleep);

    // The partition text comes from the drum alone, so the models go in front of it again, just as
    // for the whole netlist.
    const Netlist trig = Netlist::parse (*models + "\n" + parts[0].text, {});
    const Netlist res = Netlist::parse (*models + "\n" + parts[1].text, {});
    // After its own two inputs, a partition lists the nodes it takes from the other one. What one
    // reads as "@m" the other must offer as an output of that name, and the checks below follow
    // both directions.
    EXPECT_EQ (trig.inputs, (std::vector<std::string> { "trig", "data", "@q43b", "@m" }));
    EXPECT_EQ (res.inputs, (std::vector<std::string> { "@t", "@p", "@q" }));
    for (const char* name : { "@t", "@p", "@q" })
    {
        ASSERT_GE (trig.output (name), 0) << name;
        // name + 1 skips the "@", which leaves the plain node name that the output has to point
        // at.
        EXPECT_EQ (trig.outputs[static_cast<std::size_t> (trig.output (name))].node, trig.node (name + 1));
    }
    for (const char* name : { "@q43b", "@m", "out", "res" })
        EXPECT_GE (res.output (name), 0) << name;
    EXPECT_EQ (trig.output ("out"), -1);
    // A partition holds only the controls of its own pots and switches, with their defaults.
    EXPECT_TRUE (trig.controls.empty());
    // The order is that in which the partition's pots and switch are read: p6, p5, p4, then smix.
    // The defaults below follow the same order.
    EXPECT_EQ (res.controls, (std::vector<std::string> { "decay", "tone", "level", "plug" }));
    EXPECT_EQ (res.controlDefaults, (std::vector<double> { 0.5, 0.5, 0.8, 0 }));

    // Elements listed in both partitions have a copy in each.
    for (const char* shared : { "c40", "r163", "r162", "d53", "r159", "r161" })
    {
        const auto has = [&] (const Netlist& n) {
            for (const auto& e : n.elements)
                if (e.name == shared)
                    return true;
            return false;
        };
        // Both copies are needed because each partition is read, and has to be complete, without
        // the other.
        EXPECT_TRUE (has (trig) && has (res)) << shared;
    }
}
} // namespace
