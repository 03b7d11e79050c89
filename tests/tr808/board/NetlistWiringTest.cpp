// How the board blocks' and the drums' netlists are wired where other code or
// the revisions depend on it, and that every one of them assembles into a circuit.
#include "NetlistContract.h"

#include "tr808/circuit/Circuit.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
using tr808::circuit::Circuit;
using tr808::circuit::Netlist;
using tr808::test::netlistText;
using tr808::test::parseWithModels;
using tr808::test::readNetlist;

const std::vector<std::string> kKeys { "accent", "mtrig", "noise", "metal", "mix", "bd", "sd", "lt", "mt", "ht" };

const Netlist::Element& element (const Netlist& n, const std::string& name)
{
    for (const auto& e : n.elements)
        if (e.name == name)
            return e;
    throw std::runtime_error ("no element " + name);
}

std::vector<std::string> nodeNames (const Netlist& n, const Netlist::Element& e)
{
    std::vector<std::string> names;
    for (int node : e.nodes)
        names.push_back (n.nodes[static_cast<size_t> (node)]);
    return names;
}

// The node an op-amp drives: its output limiter's second node, or its output stage's first.
std::string opAmpOutput (const Netlist& n, const std::string& name)
{
    for (const auto& e : n.elements)
    {
        if (e.name == "b" + name + "_out")
            return n.nodes[static_cast<size_t> (e.nodes[1])];
        if (e.name == "e" + name + "_out")
            return n.nodes[static_cast<size_t> (e.nodes[0])];
    }
    return {};
}

std::string outputNode (const Netlist& n, const std::string& output)
{
    const int o = n.output (output);
    return o < 0 ? std::string() : n.nodes[static_cast<size_t> (n.outputs[static_cast<size_t> (o)].node)];
}

using Names = std::vector<std::string>;
} // namespace

// Overrides that calibration, the revision flags and the serial-number revisions
// write must reach a declared parameter, or they would silently do nothing.
TEST (NetlistOverrides, EveryNamedOverrideIsADeclaredParameter)
{
    const std::vector<std::string> keys {
        // calibration
        "mtrig.ntsat", "mix.rtk3", "mix.ctk3", "bd.p6",
        "lt.c76", "lt.c78", "lt.c77", "lt.r230", "lt.p11",
        "mt.c90", "mt.c92", "mt.c91", "mt.r259", "mt.p13",
        "ht.c103", "ht.c105", "ht.c104", "ht.r286", "ht.p15",
        // the snare's revision portion
        "sd.c58", "sd.c61", "sd.r191", "sd.r200",
        // serial-number revisions
        "noise.r131", "noise.c202a", "noise.c202b", "noise.n200", "noise.n127",
        "bd.r154", "sd.r182", "lt.r213", "mt.r242", "ht.r268",
    };
    for (const auto& key : keys)
    {
        SCOPED_TRACE (key);
        const auto dot = key.find ('.');
        const std::string netlist = key.substr (0, dot), parameter = key.substr (dot + 1);
        const auto declared = tr808::test::declaredParameters (netlistText (netlist));
        EXPECT_EQ (declared.count (parameter), 1u);
    }
}

TEST (NetlistRevisions, NoiseGeneratorBeforeAndAfterItsRevision)
{
    struct Case
    {
        const char* what;
        std::map<std::string, double> overrides;
        Names c202, c200, r127;
        double r131;
    };
    const std::vector<Case> cases {
        { "later units (defaults)", {}, { "2", "1" }, { "tm4b", "0" }, { "0", "0" }, 100e3 },
        { "early units",
          { { "c202a", 0 }, { "c202b", 0 }, { "n200", 127 }, { "n127", 127 }, { "r131", 300e3 } },
          { "0", "0" }, { "tm4b", "127" }, { "127", "0" }, 300e3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Netlist n = readNetlist ("noise", c.overrides);
        EXPECT_EQ (nodeNames (n, element (n, "c202")), c.c202);
        EXPECT_EQ (nodeNames (n, element (n, "c200")), c.c200);
        EXPECT_EQ (nodeNames (n, element (n, "r127")), c.r127);
        EXPECT_DOUBLE_EQ (element (n, "r131").value, c.r131);
        // Nodes 1 and 2 are IC24a's output and inverting input.
        EXPECT_EQ (opAmpOutput (n, "x24a"), "1");
        EXPECT_EQ (nodeNames (n, element (n, "ex24a_in"))[3], "2");
        EXPECT_EQ (outputNode (n, "wn"), "1");
    }
}

TEST (NetlistWiring, BassDrumResonanceOutputIsTheResonatorNotTheJack)
{
    const Netlist n = readNetlist ("bd");
    EXPECT_EQ (outputNode (n, "res"), "w");
    EXPECT_EQ (opAmpOutput (n, "x12a"), "w");
    EXPECT_EQ (outputNode (n, "out"), "out");
    EXPECT_NE (n.node ("w"), n.node ("out"));
}

// A cable in a voice's MULTI OUT jack opens its normal contact: the mix loses
// the voice, and the voice drives the cable's 100k instead of its mix resistor.
TEST (NetlistWiring, MixTakesEachVoiceThroughItsJackContact)
{
    struct Row
    {
        const char* input;
        const char* designator;
        double closed;
    };
    const std::vector<Row> rows {
        { "bd", "sr5", 22e3 }, { "sd", "sr4", 33e3 }, { "lt", "sr2", 33e3 }, { "mt", "sr1", 33e3 },
        { "ht", "sr3", 33e3 }, { "rs", "sr6", 33e3 }, { "cp", "sr7", 33e3 }, { "cb", "sr8", 47e3 },
        { "cy", "sr9", 47e3 }, { "oh", "sr10", 56e3 }, { "ch", "sr11", 47e3 },
    };
    const Netlist n = readNetlist ("mix");
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.input);
        const auto& e = element (n, r.designator);
        EXPECT_EQ (nodeNames (n, e), (Names { r.input, "sum" }));
        EXPECT_EQ (n.controls[static_cast<size_t> (e.control)], std::string ("plug_") + r.input);
        EXPECT_TRUE (e.invert);
        EXPECT_DOUBLE_EQ (e.rOn, r.closed);
        EXPECT_DOUBLE_EQ (e.rOff, 1e15);
    }
}

TEST (NetlistWiring, VoiceOutputEndsInItsJackContact)
{
    const std::vector<std::pair<std::string, double>> rows {
        { "bd", 22e3 }, { "sd", 33e3 }, { "lt", 33e3 }, { "mt", 33e3 }, { "ht", 33e3 },
    };
    for (const auto& [key, closed] : rows)
    {
        SCOPED_TRACE (key);
        const Netlist n = readNetlist (key);
        const auto& e = element (n, "smix");
        EXPECT_EQ (nodeNames (n, e), (Names { "out", "0" }));
        EXPECT_EQ (n.controls[static_cast<size_t> (e.control)], "plug");
        EXPECT_TRUE (e.invert);
        EXPECT_DOUBLE_EQ (e.rOn, closed);
        EXPECT_DOUBLE_EQ (e.rOff, 100e3);
    }
}

// Level and volume pots are audio taper, the bass drum's tone pot reverse audio, the rest linear.
TEST (NetlistWiring, PotTapersFollowTheirRole)
{
    for (const auto& key : kKeys)
    {
        SCOPED_TRACE (key);
        const Netlist n = readNetlist (key);
        for (const auto& e : n.elements)
        {
            if (e.kind != 'P')
                continue;
            const std::string control = n.controls[static_cast<size_t> (e.control)];
            double taper = 0.5;
            if (control == "level" || control == "volume")
                taper = 0.15;
            else if (key == "bd" && control == "tone")
                taper = 0.85;
            EXPECT_DOUBLE_EQ (e.taper, taper) << e.name << " (" << control << ")";
        }
    }
}

// Every op-amp takes the shared gain-bandwidth; one with an output limit takes the
// shared gain, limit and slew rate (the narrowed trigger its own limit).
TEST (NetlistWiring, OpAmpLinesUseTheSharedParameters)
{
    const std::regex shortForm (R"(^X\w+ \S+ \S+ \S+ opamp \{gbw\}\s*$)", std::regex::icase);
    const std::regex limited (R"(^X\w+ \S+ \S+ \S+ opamp \{gbw\} 1e5 \{(opsat|ntsat)\} \{sr\}\s*$)", std::regex::icase);
    for (const auto& key : kKeys)
    {
        SCOPED_TRACE (key);
        int opamps = 0;
        for (const auto& line : tr808::test::logicalLines (netlistText (key)))
        {
            if (line[0] != 'X' && line[0] != 'x')
                continue;
            ++opamps;
            std::smatch m;
            const bool isLimited = std::regex_match (line, m, limited);
            EXPECT_TRUE (std::regex_match (line, shortForm) || isLimited) << line;
            if (isLimited)
            {
                EXPECT_EQ (m[1].str(), key == "mtrig" ? "ntsat" : "opsat") << line;
            }
        }
        if (key != "accent")
        {
            EXPECT_GT (opamps, 0);
        }
    }
}

// Each netlist and each of its partitions assembles into a circuit whose matrix can be
// solved, with the controls at their defaults and at both ends of their travel.
TEST (NetlistCircuits, EveryNetlistAndPartitionAssembles)
{
    for (const auto& key : kKeys)
    {
        std::vector<std::pair<std::string, std::string>> texts { { key, netlistText (key) } };
        for (const auto& part : Netlist::partitions (netlistText (key)))
            texts.emplace_back (key + ":" + part.name, part.text);
        for (const auto& [name, text] : texts)
        {
            SCOPED_TRACE (name);
            const Netlist n = parseWithModels (text);
            for (int setting : { -1, 0, 1 })
            {
                SCOPED_TRACE ("controls at " + std::to_string (setting));
                Circuit c;
                try
                {
                    c.load (n);
                    if (setting >= 0)
                        for (std::size_t i = 0; i < n.controls.size(); ++i)
                            c.setControl (static_cast<int> (i), setting);
                    c.build();
                }
                catch (const std::exception& e)
                {
                    ADD_FAILURE() << e.what();
                }
            }
        }
    }
}
