// The board blocks' and the drums' netlist texts: their interfaces, parameters,
// partitions and the wiring other code relies on.
#include "NetlistContract.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using tr808::circuit::Netlist;
using tr808::test::NetlistContract;
using tr808::test::readNetlist;

// One contract row per netlist text, found by its key. The function-local static is built on first
// use, so the suite instantiation below can read it during static initialisation, and the returned
// reference stays valid for the whole run.
const std::vector<NetlistContract>& rows()
{
    // A row lists the key, inputs, outputs, controls with defaults, parameters with defaults, and
    // partitions. An output pairs its name with its node, so { "res", "w" } in the bd row stands
    // for ".output res w". A partition holds its name, the nodes it imports and an optional sleep
    // flag. Values are in plain units: r177=82k in the text is 82e3 here. Keep the order of the bd
    // partitions, since a row change further down picks "res" by index 1.
    static const std::vector<NetlistContract> table {
        { "accent", { "mono", "acc" }, { { "trig", "trig" } }, { { "accent", 0.5 } }, {}, {} },
        { "mtrig", { "trig" }, { { "ntrig", "ntrig" } }, {}, { { "ntsat", 12.8 } }, {} },
        { "noise",
          { "nz" },
          { { "wn", "1" }, { "pn", "pn" } },
          { { "tm4", 0.5 } },
          { { "r131", 100e3 }, { "c202a", 2 }, { "c202b", 1 }, { "n200", 0 }, { "n127", 0 } },
          {} },
        { "metal", { "o1", "o2", "o3", "o4", "o5", "o6" }, { { "hi", "hi" }, { "lo", "lo" } }, {}, {}, {} },
        { "mix",
          { "bd", "sd", "lt", "mt", "ht", "rs", "cp", "oh", "ch", "cb", "cy", "mute", "trig" },
          { { "out", "out" }, { "lo", "lo" } },
          { { "volume", 0.7 }, { "plug_bd", 0 }, { "plug_sd", 0 }, { "plug_lt", 0 }, { "plug_mt", 0 }, { "plug_ht", 0 },
            { "plug_rs", 0 }, { "plug_cp", 0 }, { "plug_cb", 0 }, { "plug_cy", 0 }, { "plug_oh", 0 }, { "plug_ch", 0 } },
          { { "rtk3", 1e15 }, { "ctk3", 0.534e-15 } },
          {},
          { { "mute", "mutea" } } },
        { "bd",
          { "trig", "data" },
          { { "out", "out" }, { "res", "w" } },
          { { "plug", 0 }, { "tone", 0.5 }, { "decay", 0.5 }, { "level", 0.8 } },
          { { "r154", 10e3 }, { "r177", 82e3 }, { "r170", 470e3 }, { "p6", 500e3 } },
          { { "trig", { "q43b", "m" } }, { "res", { "t", "p", "q" } } } },
        { "sd",
          { "trig", "data", "wn" },
          { { "out", "out" } },
          { { "plug", 0 }, { "tone", 0.5 }, { "snappy", 0.5 }, { "level", 0.8 } },
          { { "c58", 0.027e-6 }, { "c61", 0.0068e-6 }, { "r191", 8.2e3 }, { "r200", 47e3 }, { "r182", 10e3 }, { "r194", 2.2e6 } },
          { { "trig", { "e2" } }, { "res", { "t", "s" } }, { "snap", { "e1", "s" }, true }, { "out", { "tw", "r205a" } } } },
        { "lt",
          { "trig", "data", "pn" },
          { { "out", "out" } },
          { { "plug", 0 }, { "tuning", 0.5 }, { "conga", 0 }, { "level", 0.8 } },
          { { "r213", 10e3 }, { "c76", 0.056e-6 }, { "c78", 0.012e-6 }, { "c77", 0.047e-6 }, { "r230", 820e3 }, { "p11", 500 } },
          { { "trig", { "f" } }, { "res", { "b" } }, { "noise", { "e", "s" }, true }, { "out", { "o15b", "noise" } } } },
        { "mt",
          { "trig", "data", "pn" },
          { { "out", "out" } },
          { { "plug", 0 }, { "tuning", 0.5 }, { "conga", 0 }, { "level", 0.8 } },
          { { "r242", 10e3 }, { "c90", 0.027e-6 }, { "c92", 0.012e-6 }, { "c91", 0.027e-6 }, { "c89", 0.0082e-6 }, { "r259", 820e3 }, { "p13", 500 } },
          { { "trig", { "f" } }, { "res", { "b" } }, { "noise", { "e", "s" }, true }, { "out", { "o17b", "noise" } } } },
        { "ht",
          { "trig", "data", "pn" },
          { { "out", "out" } },
          { { "plug", 0 }, { "tuning", 0.5 }, { "conga", 0 }, { "level", 0.8 } },
          { { "r268", 10e3 }, { "c103", 0.027e-6 }, { "c105", 0.0056e-6 }, { "c104", 0.022e-6 }, { "r286", 820e3 }, { "p15", 500 } },
          { { "trig", { "f" } }, { "res", { "b" } }, { "noise", { "e", "s" }, true }, { "out", { "o18b", "noise" } } } },
    };
    return table;
}

class NetlistInterface : public ::testing::TestWithParam<NetlistContract>
{
};

// Names each test case after its key, so a failure shows "bd" instead of an index. The test
// framework needs these names to be unique and made of letters, digits or underscores, which
// limits what a new key may look like.
std::string rowName (const ::testing::TestParamInfo<NetlistContract>& info)
{
    return info.param.key;
}
} // namespace

TEST_P (NetlistInterface, MatchesItsContract)
{
    // Only the row is passed, so its key selects the text to check; the tests below call
    // expectNetlistText instead, which takes the text as an argument and so can be given an
    // altered one.
    tr808::test::expectNetlistContract (GetParam());
}

INSTANTIATE_TEST_SUITE_P (BoardAndDrums, NetlistInterface, ::testing::ValuesIn (rows()), rowName);

namespace
{
// One deliberate edit of the bass drum text, together with the message the contract check has to
// produce for it.
struct Fault
{
    const char* what;
    // Must occur in the text exactly as written; only the first occurrence is replaced.
    std::string from;   // text to replace in the bass drum's netlist
    std::string to;
    std::string report; // expected in one of the failure messages
    // Optional change to the expected row, for edits that would otherwise also differ from the
    // contract. It lets the row agree with the edited text, so that the intended check has to
    // catch the problem. Left empty, it tests false and is skipped.
    std::function<void (NetlistContract&)> rowChange {};
};

// Returns a copy, so a row change cannot leak into the shared table or the next fault. The search
// result is dereferenced unchecked, so the table must keep a "bd" row.
NetlistContract bdRow()
{
    return *std::find_if (rows().begin(), rows().end(), [] (const auto& r) { return r.key == "bd"; });
}
} // namespace

// The contract check itself must notice the faults a netlist text is prone to.
TEST (NetlistContractCheck, ReportsTheFaultsOfABrokenText)
{
    // Each edit is kept small enough to aim at one check. Renaming q to mm on R161, for example,
    // leaves mm with a single terminal. The r999 case declares the parameter in both text and row,
    // so the declarations match and only its lack of effect is left to report. The zz case
    // likewise adds the import to both sides, leaving only the missing driver.
    const std::vector<Fault> faults {
        { "misspelt node", "R161 q m 1meg", "R161 q mm 1meg", "has one terminal" },
        { "input on the wrong node", "VDATA data 0 input data", "VDATA dat 0 input data", "input data drives" },
        { "supply off its rail", "VB2 b2 0 15", "VB2 b2 0 12", "supply vb2" },
        { "output on the wrong node", ".output res w", ".output res v", "outputs" },
        { "wrong control default", ".control level 0.8", ".control level 0.7", "controls" },
        { "wrong parameter default", "r177=82k", "r177=8.2k", "parameter r177 defaults" },
        { "parameter nothing uses", ".param r154=10k", ".param r999=1k r154=10k", "parameter r999 changes nothing",
          [] (NetlistContract& r) { r.parameters["r999"] = 1e3; } },
        { "partition import missing", ".part trig in=q43b,m", ".part trig in=q43b", "partImports" },
        { "sleep flag missing", ".part res in=t,p,q", ".part res in=t,p,q sleep", "sleep" },
        { "import that nothing drives", ".part res in=t,p,q", ".part res in=t,p,q,zz", "imports @zz that no other partition",
          [] (NetlistContract& r) { r.partitions[1].in.push_back ("zz"); } },
        { "boundary element on one side only", "SMIX R159 Q43 R161", "SMIX R159 Q43", "node q has one terminal" },
        { "text that does not parse", "R170 z m {r170}", "R170 z m {r171}", "does not parse" },
    };
    const std::string good = tr808::test::netlistText ("bd");
    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.what);
        std::string text = good;
        const auto at = text.find (fault.from);
        // Catches an edit that no longer matches after the netlist was reworded; replace would
        // throw on npos. The assertion leaves the whole test, so the later faults do not run
        // either.
        ASSERT_NE (at, std::string::npos);
        text.replace (at, fault.from.size(), fault.to);
        NetlistContract row = bdRow();
        if (fault.rowChange)
            fault.rowChange (row);

        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter (::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            // While the reporter is alive, failures raised on this thread go into results instead
            // of failing this test. The inner scope must end before the expectation on found, or
            // that failure would be captured too and go unnoticed.
            tr808::test::expectNetlistText (row, text);
        }
        bool found = false;
        // One matching message is enough, since a single edit may trip several checks at once;
        // additional failures are accepted.
        for (int i = 0; i < results.size(); ++i)
            if (std::string (results.GetTestPartResult (i).message()).find (fault.report) != std::string::npos)
                found = true;
        EXPECT_TRUE (found) << "no failure mentions \"" << fault.report << "\" among " << results.size();
    }
}

// Counterpart to the fault test: a check that reported failures for every text could satisfy that
// one, but not this one, which demands no failure at all for the unedited text and row.
TEST (NetlistContractCheck, PassesTheIntactText)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter (::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        tr808::test::expectNetlistText (bdRow(), tr808::test::netlistText ("bd"));
    }
    EXPECT_EQ (results.size(), 0);
}
