// The rim shot, clap, maracas, cowbell, cymbal and hi-hat netlist texts: their
// interfaces, parameters, partitions and the names other code relies on, and
// how they sound when the solver steps them.
#include "NetlistContract.h"
#include "NetlistMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>

namespace
{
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
        links[static_cast<std::size_t> (a)].push_back (b);
        links[static_cast<std::size_t> (b)].push_back (a);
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
        else if (e.kind == 'B' && n.models.at (e.model).type == 7)
            anchors.push_back (e.nodes[1]);
    }
    std::vector<bool> seen (n.nodes.size(), false);
    std::function<void (int)> visit = [&] (int node) {
        if (seen[static_cast<std::size_t> (node)])
            return;
        seen[static_cast<std::size_t> (node)] = true;
        for (int next : links[static_cast<std::size_t> (node)])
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
        EXPECT_EQ (n.nodes[static_cast<std::size_t> (e->nodes[0])], row.node);
        EXPECT_EQ (e->nodes[1], 0);
        ASSERT_GE (e->control, 0);
        EXPECT_EQ (n.controls[static_cast<std::size_t> (e->control)], row.control);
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
        EXPECT_EQ (n.nodes[static_cast<std::size_t> (e->nodes[3])], "nb8");
        const auto& m = n.models.at (e->model);
        EXPECT_EQ (m.type, 6);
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
                const std::string node = n.nodes[static_cast<std::size_t> (o.node)];
                if (whole.count (node) != 0)
                {
                    EXPECT_EQ (anchored.count (node), 1u) << key << ":" << part.name << " exports " << node
                                                          << " without its DC path";
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The voices stepped by the solver.

namespace
{
using tr808::test::decayTime;
using tr808::test::NetlistRig;
using tr808::test::peakAbs;
using tr808::test::rmsAc;
using tr808::test::spectralPeak;

constexpr double kRate = 96000.0;
constexpr double kTrig = 4.34;        // the common trigger without accent
constexpr double kNarrowTrig = 7.0;   // the narrowed trigger without accent
constexpr double kNoiseRms = 0.13;    // white noise at TP4
constexpr double kCowbellHz[2] = { 540.5405405405405, 800.0 };
constexpr double kMetalHz[6] = { 540.5405405405405, 800.0, 522.7, 304.4, 369.6, 205.3 };

double square (double hz, double t)
{
    const double phase = hz * t - std::floor (hz * t);
    return phase < 0.47 ? 4.7 : 0.0;
}

// The metallic source's two bands from the six square waves: a tenth of a
// second of them, played over and over.
const std::vector<std::vector<double>>& metalBands()
{
    static const std::vector<std::vector<double>> bands = [] {
        NetlistRig rig (tr808::test::netlistText ("metal"), kRate);
        rig.settle();
        const char* const inputs[6] = { "o1", "o2", "o3", "o4", "o5", "o6" };
        std::vector<std::vector<double>> hiLo (2);
        for (int i = 0; i < static_cast<int> (0.1 * kRate); ++i)
        {
            const double t = i / kRate;
            for (int k = 0; k < 6; ++k)
                rig.set (inputs[k], square (kMetalHz[k], t));
            rig.step();
            hiLo[0].push_back (rig.output ("hi"));
            hiLo[1].push_back (rig.output ("lo"));
        }
        return hiLo;
    }();
    return bands;
}

struct Hit
{
    std::string key;
    double seconds = 0.2;
    std::map<std::string, double> controls {};
    std::map<std::string, double> overrides {};
    bool partitioned = false;
    std::vector<std::string> probes {}; // nodes read besides the jack
    std::string line = "data";          // the data line that fires at 2 ms
    double closedHatAt = -1.0;          // a closed-hat hit at this time (hats)
};

// Data up at 2 ms for 1.5 ms with the trigger's 1 ms pulse from 2.5 ms; the jack
// ("out", or "oh" and "ch") and the probes, sampled from 2 ms on.
std::map<std::string, std::vector<double>> play (const Hit& hit)
{
    std::string text = tr808::test::netlistText (hit.key);
    for (const auto& node : hit.probes)
        text += "\n.output " + node + " " + node + "\n";
    NetlistRig rig (text, kRate, hit.overrides, hit.partitioned);
    for (const auto& [name, value] : hit.controls)
        rig.control (name, value);
    rig.set ("datach", 0.0);
    // The cowbell's VCAs are biased through C32 and C33: with the square waves
    // running they rest on the waves' mean, which the board's reset reaches by
    // running the oscillators.
    rig.set ("o1", 0.47 * 4.7);
    rig.set ("o2", 0.47 * 4.7);
    rig.settle();

    std::vector<std::string> outputs = hit.key == "hats" ? std::vector<std::string> { "oh", "ch" } : std::vector<std::string> { "out" };
    outputs.insert (outputs.end(), hit.probes.begin(), hit.probes.end());
    std::map<std::string, std::vector<double>> result;
    std::mt19937 random (7);
    std::normal_distribution<double> noise (0.0, kNoiseRms);
    const double trig = hit.key == "cb" || hit.key == "cy" || hit.key == "hats" ? kNarrowTrig : kTrig;
    const auto n = static_cast<std::size_t> ((hit.seconds + 0.002) * kRate);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        const bool first = t >= 0.002 && t < 0.0035;
        const double u = t - hit.closedHatAt;
        const bool second = hit.closedHatAt >= 0.0 && u >= 0.002 && u < 0.0035;
        rig.set (hit.line, first ? 5.0 : 0.0);
        if (second)
            rig.set ("datach", 5.0);
        else if (hit.line != "datach")
            rig.set ("datach", 0.0);
        const bool pulse = (first && t >= 0.0025) || (second && u >= 0.0025);
        rig.set ("trig", pulse ? trig : 0.0);
        rig.set ("ntrig", pulse ? trig : 0.0);
        rig.set ("wn", noise (random));
        rig.set ("o1", square (kCowbellHz[0], t));
        rig.set ("o2", square (kCowbellHz[1], t));
        const auto& bands = metalBands();
        rig.set ("hi", bands[0][i % bands[0].size()]);
        rig.set ("lo", bands[1][i % bands[1].size()]);
        rig.step();
        if (t >= 0.002)
            for (const auto& o : outputs)
                result[o].push_back (rig.output (o));
    }
    return result;
}

double seconds (const std::vector<double>& x, double dropDb = 20.0)
{
    return decayTime (x, kRate, dropDb, 96);
}

// The fitted unit's clap: its offset trimmer, the later units' R200 and its part values.
const std::map<std::string, double> kUnitClap { { "r200cp", 1e4 }, { "c138", 5.64e-8 }, { "c144", 4e-7 },
                                                { "c128", 5.64e-9 }, { "c129", 5.05e-9 } };
} // namespace

// Every voice rests at its DC operating point: the jack at 0 V and nothing drifting, so it can sleep.
TEST (VoiceNetlistSound, EveryVoiceRestsStill)
{
    for (const char* key : { "rs", "cp", "ma", "cb", "cy", "hats" })
    {
        SCOPED_TRACE (key);
        NetlistRig rig (tr808::test::netlistText (key), kRate);
        rig.settle();
        const auto n = tr808::test::readNetlist (key);
        std::map<std::string, double> rest;
        for (const auto& o : n.outputs)
        {
            rest[o.name] = rig.output (o.name);
            EXPECT_NEAR (rest[o.name], 0.0, 1e-3) << "jack " << o.name << " rests away from 0 V";
        }
        double drift = 0.0;
        for (int i = 0; i < 2400; ++i)
        {
            rig.step();
            for (const auto& [name, value] : rest)
                drift = std::max (drift, std::abs (rig.output (name) - value));
        }
        EXPECT_LT (drift, 1e-6);
    }
}

// The rim shot's two bridged-Ts at about 455 Hz and 1.7 kHz make a click of a few
// milliseconds; the claves' IC20a rings at about 2.5 kHz, longer.
TEST (VoiceNetlistSound, RimShotAndClavesRingAtTheirPitches)
{
    const auto rim = play ({ .key = "rs", .seconds = 0.1, .probes = { "o21", "o20" } });
    EXPECT_NEAR (spectralPeak (rim.at ("o21"), kRate, 200, 1000), 455.0, 455.0 * 0.05);
    EXPECT_NEAR (spectralPeak (rim.at ("o20"), kRate, 1000, 4000), 1700.0, 1700.0 * 0.08);
    const double rimPeak = peakAbs (rim.at ("out"));
    EXPECT_GT (rimPeak, 0.5);
    EXPECT_LT (rimPeak, 5.0);
    EXPECT_LT (seconds (rim.at ("out")), 0.02);

    const auto claves = play ({ .key = "rs", .seconds = 0.1, .controls = { { "claves", 1 } }, .overrides = { { "r313", 500e3 } } });
    EXPECT_NEAR (spectralPeak (claves.at ("out"), kRate, 1000, 4000), 2500.0, 2500.0 * 0.06);
    const double clavesDecay = seconds (claves.at ("out"));
    EXPECT_GT (clavesDecay, 0.01);
    EXPECT_LT (clavesDecay, 0.08);
}

// Within the gate of about 30 ms the sawtooth resets C144 about every 10 ms, each
// reset a burst of band-passed noise; the reverb tail follows.
TEST (VoiceNetlistSound, ClapBurstsThenTails)
{
    const auto clap = play ({ .key = "cp", .seconds = 0.3, .controls = { { "offset", 0.37 } }, .overrides = kUnitClap,
                              .probes = { "s", "o21" } });
    const auto& s = clap.at ("s");
    std::vector<double> resets; // seconds after the trigger
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i] < -13.0 && s[i - 1] >= -13.0)
            resets.push_back (static_cast<double> (i) / kRate - 0.0005);
    ASSERT_EQ (resets.size(), 4u);
    EXPECT_LT (resets[0], 0.002);
    for (std::size_t k = 1; k < 3; ++k)
    {
        EXPECT_GT (resets[k] - resets[k - 1], 0.008);
        EXPECT_LT (resets[k] - resets[k - 1], 0.014);
    }
    EXPECT_GT (resets[3], 0.025) << "the last burst comes as the gate closes";
    EXPECT_LT (resets[3], 0.04);

    EXPECT_NEAR (spectralPeak (clap.at ("o21"), kRate, 300, 3000), 1100.0, 250.0) << "the noise band-pass";
    const auto& out = clap.at ("out");
    EXPECT_GT (peakAbs (out), 0.5);
    EXPECT_LT (peakAbs (out), 5.0);
    const double tail = seconds (out);
    EXPECT_GT (tail, 0.05);
    EXPECT_LT (tail, 0.25);
}

// The maracas: a burst of noise in the window of about 25 ms that C134 and C135 open.
TEST (VoiceNetlistSound, MaracasShakeOnce)
{
    const auto out = play ({ .key = "ma", .seconds = 0.1 }).at ("out");
    const double peak = peakAbs (out);
    EXPECT_GT (peak, 0.5);
    EXPECT_LT (peak, 5.0);
    const auto at = [] (double t) { return static_cast<std::size_t> (t * kRate); };
    EXPECT_GT (peakAbs (out, at (0.01), at (0.02)), 0.3 * peak) << "open at 10 to 20 ms";
    EXPECT_LT (peakAbs (out, at (0.05)), 0.02 * peak) << "closed after 50 ms";
}

// The cowbell: both square waves through the band-pass, a fast first drop, then the long tail.
TEST (VoiceNetlistSound, CowbellDropsThenRingsOn)
{
    const auto out = play ({ .key = "cb", .seconds = 0.3 }).at ("out");
    const auto at = [] (double t) { return static_cast<std::size_t> (t * kRate); };
    EXPECT_NEAR (spectralPeak (out, kRate, 450, 650, 0, at (0.1)), kCowbellHz[0], 10.0);
    EXPECT_NEAR (spectralPeak (out, kRate, 700, 950, 0, at (0.1)), kCowbellHz[1], 10.0);
    const double first = peakAbs (out, 0, at (0.005));
    EXPECT_GT (first, 0.5);
    EXPECT_LT (first, 5.0);
    EXPECT_LT (peakAbs (out, at (0.03), at (0.035)), 0.4 * first) << "the first drop";
    EXPECT_GT (peakAbs (out, at (0.1), at (0.105)), 0.03 * first) << "the tail";
    EXPECT_LT (peakAbs (out, at (0.28)), 0.02 * first);
}

// The closed hat short, the open hat as long as its DECAY lets it; a closed hat
// chokes the open one, and each sounds only at its own jack.
TEST (VoiceNetlistSound, HatsLastAsTheirEnvelopesAndChoke)
{
    const auto at = [] (double t) { return static_cast<std::size_t> (t * kRate); };
    // the last moment the jack is above a tenth of its peak
    const auto lasts = [] (const std::vector<double>& x) {
        const double limit = 0.1 * peakAbs (x);
        for (std::size_t i = x.size(); i-- > 0;)
            if (std::abs (x[i]) > limit)
                return static_cast<double> (i) / kRate;
        return 0.0;
    };

    const auto closed = play ({ .key = "hats", .seconds = 0.08, .line = "datach" });
    const auto open = play ({ .key = "hats", .seconds = 0.2, .controls = { { "decay", 0.1 } }, .line = "dataoh" });
    const auto shortOpen = play ({ .key = "hats", .seconds = 0.12, .controls = { { "decay", 0 } }, .line = "dataoh" });
    for (const auto* x : { &open.at ("oh"), &closed.at ("ch") })
    {
        EXPECT_GT (peakAbs (*x), 0.5);
        EXPECT_LT (peakAbs (*x), 6.0);
    }
    EXPECT_LT (peakAbs (open.at ("ch")), 1e-3) << "an open hat sounds only at its own jack";
    EXPECT_LT (peakAbs (closed.at ("oh")), 1e-3) << "a closed hat sounds only at its own jack";
    const double ch = lasts (closed.at ("ch")), oh = lasts (open.at ("oh")), ohShort = lasts (shortOpen.at ("oh"));
    EXPECT_GT (ch, 0.01);
    EXPECT_LT (ch, 0.07);
    EXPECT_GT (ohShort, 0.03);
    EXPECT_LT (ohShort, 0.11);
    EXPECT_GT (oh, 1.4 * ohShort) << "DECAY holds the open hat";
    EXPECT_LT (oh, 0.19);

    const auto choked = play ({ .key = "hats", .seconds = 0.12, .controls = { { "decay", 0.1 } }, .line = "dataoh", .closedHatAt = 0.05 });
    const double before = peakAbs (choked.at ("oh"), at (0.04), at (0.05));
    EXPECT_NEAR (before, peakAbs (open.at ("oh"), at (0.04), at (0.05)), 0.05 * before);
    EXPECT_LT (peakAbs (choked.at ("oh"), at (0.1), at (0.12)), 0.3 * peakAbs (open.at ("oh"), at (0.1), at (0.12)))
        << "the closed hat chokes the open one";

}

// The cymbal rings on; its low band, after Q25's high-pass, swells as C45 charges
// and lasts as C41 and DECAY let it.
TEST (VoiceNetlistSound, CymbalLowBandFollowsDecay)
{
    const auto at = [] (double t) { return static_cast<std::size_t> (t * kRate); };
    const auto longCymbal = play ({ .key = "cy", .seconds = 0.2, .controls = { { "decay", 1 } }, .probes = { "e25" } });
    const auto shortCymbal = play ({ .key = "cy", .seconds = 0.2, .controls = { { "decay", 0 } }, .probes = { "e25" } });
    const auto& cymbal = longCymbal.at ("out");
    EXPECT_GT (peakAbs (cymbal), 0.5);
    EXPECT_LT (peakAbs (cymbal), 6.0);
    EXPECT_GT (peakAbs (cymbal, at (0.15), at (0.2)), 0.1 * peakAbs (cymbal)) << "still ringing";
    EXPECT_GT (rmsAc (longCymbal.at ("e25"), at (0.15), at (0.2)), 1.2 * rmsAc (shortCymbal.at ("e25"), at (0.15), at (0.2)));
}

// Each LEVEL pot sets its voice's loudness.
TEST (VoiceNetlistSound, LevelKnobsSetTheLoudness)
{
    struct Row
    {
        const char* key;
        const char* control;
        const char* jack;
        std::string line;
    };
    const std::vector<Row> rows {
        { "rs", "level", "out", "data" }, { "cp", "level", "out", "data" },     { "ma", "level", "out", "data" },
        { "cb", "level", "out", "data" }, { "cy", "level", "out", "data" },     { "hats", "levelo", "oh", "dataoh" },
        { "hats", "levelc", "ch", "datach" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::string (r.key) + " " + r.control);
        const double quiet = rmsAc (play ({ .key = r.key, .seconds = 0.02, .controls = { { r.control, 0.3 } }, .line = r.line }).at (r.jack));
        const double loud = rmsAc (play ({ .key = r.key, .seconds = 0.02, .controls = { { r.control, 1.0 } }, .line = r.line }).at (r.jack));
        EXPECT_GT (loud / quiet, 4.0);
    }
}

// Partitions trade their boundary nodes a sample late; each voice must sound as it does whole.
TEST (VoiceNetlistSound, PartitionedVoiceSoundsAsTheWholeOne)
{
    struct Row
    {
        Hit hit;
        const char* jack;
    };
    const std::vector<Row> rows {
        { { .key = "rs", .seconds = 0.04 }, "out" },
        { { .key = "cp", .seconds = 0.1, .controls = { { "offset", 0.37 } }, .overrides = kUnitClap }, "out" },
        { { .key = "ma", .seconds = 0.05 }, "out" },
        { { .key = "cb", .seconds = 0.1 }, "out" },
        { { .key = "cy", .seconds = 0.1 }, "out" },
        { { .key = "hats", .seconds = 0.12, .line = "dataoh", .closedHatAt = 0.06 }, "oh" },
        { { .key = "hats", .seconds = 0.06, .line = "datach" }, "ch" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.hit.key + " " + r.jack + (r.hit.controls.empty() ? "" : " " + r.hit.controls.begin()->first));
        Hit split = r.hit;
        split.partitioned = true;
        const auto whole = play (r.hit).at (r.jack);
        const auto parts = play (split).at (r.jack);
        ASSERT_EQ (whole.size(), parts.size());
        // loudness in 10 ms stretches
        const std::size_t block = static_cast<std::size_t> (0.01 * kRate);
        const double loudest = rmsAc (whole, 0, block * 2);
        for (std::size_t from = 0; from + block <= whole.size(); from += block)
        {
            const double w = rmsAc (whole, from, from + block), p = rmsAc (parts, from, from + block);
            EXPECT_NEAR (p, w, 0.1 * w + 0.01 * loudest) << "at " << static_cast<double> (from) / kRate << " s";
        }
    }
}
