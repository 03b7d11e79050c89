// The rim shot, clap, maracas, cowbell, cymbal and hi-hat netlist texts: their
// interfaces, parameters, partitions and the names other code relies on, and
// the DC paths of their partitions.
#include "NetlistContract.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using tr808::circuit::DeviceKind;
using tr808::circuit::Netlist;
using tr808::test::NetlistContract;
using tr808::test::readNetlist;

const std::vector<NetlistContract>& voiceRows()
{
    static const std::vector<NetlistContract> table {
        { "rs",
          { "trig", "data" },
          { { "out", "out" } },
          { { "plug", 0 }, { "claves", 0 }, { "level", 0.8 } },
          { { "r298", 10e3 }, { "r324", 150e3 }, { "r313", 390e3 }, { "c117", 0.0022e-6 }, { "c119", 0.0022e-6 },
            { "c113", 0.047e-6 }, { "r305", 1e6 }, { "r318", 220e3 }, { "r320", 22e3 }, { "c118", 0.0022e-6 } },
          { { "trig", { "o19", "d63a" } }, { "res", { "t", "e1", "rs", "cl" } }, { "out", { "e63", "o20b", "g" } } } },
        { "cp",
          { "trig", "data", "wn" },
          { { "out", "out" } },
          { { "plug", 0 }, { "offset", 0.5 }, { "level", 0.8 } },
          { { "r106", 10e3 }, { "r346", 680 }, { "r332", 27e3 }, { "c140", 0.027e-6 }, { "c144", 0.47e-6 },
            { "r200cp", 1e12 }, { "cmpvg", 0.5e-3 }, { "c128", 0.0047e-6 }, { "c129", 0.0047e-6 }, { "c138", 0.047e-6 } },
          { { "noise", {} },
            { "trig", { "q70b", "q71b" } },
            { "env", { "tcp", "q72b" } },
            { "exp", { "q73c", "e3", "pin1" } },
            { "vca", { "o21", "e1", "mix" }, true },
            { "ota", { "o21", "abc", "mix" }, true },
            { "out", { "c152", "c150" } } } },
        { "ma",
          { "trig", "data", "wn" },
          { { "out", "out" } },
          { { "plug", 0 }, { "level", 0.8 } },
          { { "r106", 10e3 } },
          { { "trig", { "x" } }, { "noise", { "m3", "s19" } }, { "out", { "c151" } } } },
        { "cb",
          { "ntrig", "data", "o1", "o2" },
          { { "out", "out" } },
          { { "plug", 0 }, { "level", 0.8 } },
          { { "c9", 0.47e-6 }, { "c34", 1e-6 }, { "r82", 33e3 }, { "r28", 100e3 }, { "r29", 100e3 } },
          { { "env", { "v1", "v2" } }, { "vca", { "env" } } } },
        { "cy",
          { "ntrig", "data", "hi", "lo" },
          { { "out", "out" } },
          { { "plug", 0 }, { "decay", 0.5 }, { "tone", 0.5 }, { "level", 0.8 } },
          { { "p2", 2e6 }, { "c41", 1e-6 }, { "r93", 470e3 }, { "c45", 2.2e-6 }, { "r125", 2.2e3 }, { "c37", 2.2e-6 },
            { "c39", 0.47e-6 }, { "c38", 1e-6 }, { "c40", 1e-6 }, { "r87", 22e3 }, { "r88", 33e3 } },
          { { "env", { "b1n", "b2n", "l0" } },
            { "hi", { "a1" }, true },
            { "mid", { "c39", "j" }, true },
            { "lo", { "c45" }, true },
            { "out", { "o5a", "o5b", "e25" } } } },
        { "hats",
          { "ntrig", "dataoh", "datach", "hi" },
          { { "oh", "oh" }, { "ch", "ch" } },
          { { "plug_oh", 0 }, { "plug_ch", 0 }, { "decay", 0.5 }, { "levelo", 0.8 }, { "levelc", 0.8 } },
          { { "p3", 2e6 }, { "r132", 100e3 }, { "c60", 10e-6 }, { "c62", 0.47e-6 }, { "r139", 1e6 } },
          { { "gates", { "q24b", "q28b" } },
            { "ohenv", { "q7c", "ech", "noh", "q28c" } },
            { "chenv", { "q8c", "s3", "nch", "q23b" } },
            { "oh", { "e29" }, true },
            { "ch", { "ech" }, true } } },
    };
    return table;
}

class VoiceNetlist : public ::testing::TestWithParam<NetlistContract>
{
};

std::string voiceRowName (const ::testing::TestParamInfo<NetlistContract>& info)
{
    return info.param.key;
}

const Netlist::Element* findElement (const Netlist& n, const std::string& name)
{
    for (const auto& e : n.elements)
        if (e.name == name)
            return &e;
    return nullptr;
}
/** The nodes with a DC path through resistors, pots and switches to ground or to
    a node that a source or an op-amp output drives. */
std::set<std::string> anchoredNodes (const Netlist& n)
{
    std::vector<std::vector<int>> links (n.nodes.size());
    std::vector<int> anchors { 0 };
    auto link = [&links] (int a, int b) {
        links[static_cast<size_t> (a)].push_back (b);
        links[static_cast<size_t> (b)].push_back (a);
    };
    for (const auto& e : n.elements)
    {
        if (e.kind == 'R' || e.kind == 'S')
            link (e.nodes[0], e.nodes[1]);
        else if (e.kind == 'P')
        {
            link (e.nodes[0], e.nodes[1]);
            link (e.nodes[1], e.nodes[2]);
        }
        else if (e.kind == 'V' || e.kind == 'E')
            anchors.push_back (e.nodes[0]);
        else if (e.kind == 'B' && n.models.at (e.model).type == DeviceKind::outputLimiter)
            anchors.push_back (e.nodes[1]);
    }
    std::vector<bool> seen (n.nodes.size(), false);
    std::function<void (int)> visit = [&] (int node) {
        if (seen[static_cast<size_t> (node)])
            return;
        seen[static_cast<size_t> (node)] = true;
        for (int next : links[static_cast<size_t> (node)])
            visit (next);
    };
    for (int a : anchors)
        visit (a);
    std::set<std::string> result;
    for (std::size_t i = 0; i < n.nodes.size(); ++i)
        if (seen[i])
            result.insert (n.nodes[i]);
    return result;
}
} // namespace

TEST_P (VoiceNetlist, MatchesItsContract)
{
    tr808::test::expectNetlistContract (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Voices, VoiceNetlist, ::testing::ValuesIn (voiceRows()), voiceRowName);

// The board builds override maps from the unit's calibration, the revision
// portion flags and the service notes' revisions; each key must reach a
// parameter of the text read under that prefix ("cp." reads the clap and the
// maracas, "oh." the hats), or the calibration silently does nothing.
TEST (VoiceNetlistOverrides, EveryCalibrationAndRevisionKeyIsADeclaredParameter)
{
    struct Row
    {
        const char* key;
        std::vector<const char*> parameters;
    };
    const std::vector<Row> rows {
        // unit calibration and the R313 field; revision R298
        { "rs", { "r313", "c117", "c119", "c113", "r318", "c118", "r324", "r298" } },
        // portion flag r200cp; calibration; revisions R346, R332, R106
        { "cp", { "r200cp", "c128", "c129", "c138", "c144", "r346", "r332", "r106" } },
        // read as "cp": the gate revision reaches it too
        { "ma", { "r106" } },
        { "cb", { "c34" } },
        { "cy", { "p2", "c41", "r125" } },
        // read as "oh"
        { "hats", { "p3", "r132", "c60" } },
    };
    for (const auto& row : rows)
    {
        const auto declared = tr808::test::declaredParameters (tr808::test::netlistText (row.key));
        for (const char* parameter : row.parameters)
            EXPECT_EQ (declared.count (parameter), 1u) << row.key << " does not declare " << parameter;
    }
}

// Each jack's normal contact is the voice's mix resistor while no cable is in,
// and the cable's 100k load when one is.
TEST (VoiceNetlistJacks, MixResistorSwitchesToTheCableLoad)
{
    struct Row
    {
        const char* key;
        const char* element;
        const char* node;
        const char* control;
        double mixOhms;
    };
    const std::vector<Row> rows {
        { "rs", "smix", "out", "plug", 33e3 },  { "cp", "smix", "out", "plug", 33e3 },
        { "ma", "smix", "out", "plug", 33e3 },  { "cb", "smix", "out", "plug", 47e3 },
        { "cy", "smix", "out", "plug", 47e3 },  { "hats", "smix", "oh", "plug_oh", 56e3 },
        { "hats", "smixch", "ch", "plug_ch", 47e3 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.key) + " " + row.element);
        const Netlist n = readNetlist (row.key);
        const auto* e = findElement (n, row.element);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->kind, 'S');
        ASSERT_EQ (e->nodes.size(), 2u);
        EXPECT_EQ (n.nodes[static_cast<size_t> (e->nodes[0])], row.node);
        EXPECT_EQ (e->nodes[1], 0);
        ASSERT_GE (e->control, 0);
        EXPECT_EQ (n.controls[static_cast<size_t> (e->control)], row.control);
        EXPECT_TRUE (e->invert) << "closed while the jack is empty";
        EXPECT_DOUBLE_EQ (e->rOn, row.mixOhms);
        EXPECT_DOUBLE_EQ (e->rOff, 100e3);
    }
}

// Nodes that the scope, the trimmer procedure and the parts list name, each
// in the partition that must hold it.
TEST (VoiceNetlistNodes, NamedNodesSitInTheirPartitions)
{
    struct Row
    {
        const char* key;
        const char* partition;
        const char* node;
    };
    const std::vector<Row> rows {
        { "cp", "out", "o19" },    // TP5, probed by the C.P. OFFSET procedure
        { "cp", "ota", "pin1" },   // IC22's control current input
        { "hats", "ohenv", "eoh" }, // the open hat's envelope
        { "hats", "chenv", "ech" }, // the closed hat's envelope
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.key) + "." + row.node);
        const Netlist whole = readNetlist (row.key);
        EXPECT_GT (whole.node (row.node), 0);
        bool found = false;
        for (const auto& part : Netlist::partitions (tr808::test::netlistText (row.key)))
            if (part.name == row.partition)
            {
                found = true;
                EXPECT_GT (tr808::test::parseWithModels (part.text).node (row.node), 0);
            }
        EXPECT_TRUE (found) << "no partition " << row.partition;
    }
}

// The clap's comparators, OTA and buffer are written exactly as the board's
// other code expects: IC22's control input, its supply and the buffer's input.
TEST (VoiceNetlistClap, ComparatorsOtaAndBufferLines)
{
    std::set<std::string> lines;
    for (const auto& line : tr808::test::logicalLines (tr808::test::netlistText ("cp")))
        lines.insert (line);
    EXPECT_EQ (lines.count ("B22 pin1 nb8 ota_p ota_n ota6 ota rs=450"), 1u);
    EXPECT_EQ (lines.count ("E22 ota8 0 ota6 0 1"), 1u);

    const Netlist n = readNetlist ("cp");
    for (const char* name : { "bc23a", "bc23b", "bc23c", "bc23d" })
    {
        SCOPED_TRACE (name);
        const auto* e = findElement (n, name);
        ASSERT_NE (e, nullptr);
        ASSERT_EQ (e->nodes.size(), 4u);
        EXPECT_EQ (n.nodes[static_cast<size_t> (e->nodes[3])], "nb8");
        const auto& m = n.models.at (e->model);
        EXPECT_EQ (m.type, DeviceKind::comparator);
        EXPECT_DOUBLE_EQ (m.vg, 0.5e-3);
        EXPECT_DOUBLE_EQ (m.vcm, -1.5);
        EXPECT_DOUBLE_EQ (m.vos, -2e-3);
    }
    // the comparator's transition width follows the cmpvg parameter
    const Netlist wide = readNetlist ("cp", { { "cmpvg", 0.01 } });
    EXPECT_DOUBLE_EQ (wide.models.at ("#bc23a").vg, 0.01);
}

// A partition hands its nodes to the others one sample late; a node it exports
// must rest where the whole circuit holds it, so the partition keeps every DC
// path that node has in the whole netlist (a load left in another partition
// would leave it floating there).
TEST (VoiceNetlistPartitions, ExportedNodesKeepTheirDcPaths)
{
    for (const char* key : { "rs", "cp", "ma", "cb", "cy", "hats" })
    {
        const std::string text = tr808::test::netlistText (key);
        const auto whole = anchoredNodes (tr808::test::parseWithModels (text));
        for (const auto& part : Netlist::partitions (text))
        {
            const Netlist n = tr808::test::parseWithModels (part.text);
            const auto anchored = anchoredNodes (n);
            for (const auto& o : n.outputs)
            {
                if (o.name.empty() || o.name[0] != '@')
                    continue;
                const std::string node = n.nodes[static_cast<size_t> (o.node)];
                if (whole.count (node) != 0)
                {
                    EXPECT_EQ (anchored.count (node), 1u) << key << ":" << part.name << " exports " << node
                                                          << " without its DC path";
                }
            }
        }
    }
}
