// The circuit table: every row's netlist loads, every voice has a jack, every owner's probe names
// resolve, and the job rows and rate groups cover the voices once.

#include "tr808/board/BoardCircuits.h"
#include "tr808/board/Netlists.h"
#include "tr808/board/VoiceBoard.h"
#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace
{
using tr808::Voice;
using tr808::VoiceBoard;
using tr808::board::CircuitRow;
using tr808::board::kCircuits;

// Builds the board on the first call and hands the same one to every later caller, so a probe or
// other setting left by one test is still there for the next test in the process.
VoiceBoard& preparedBoard()
{
    static const std::unique_ptr<VoiceBoard> board = []
    {
        auto b = std::make_unique<VoiceBoard>();
        b->setCalibration (tr808::unitCalibration());
        return b;
    }();
    return *board;
}

TEST (BoardCircuits, EveryRowsNetlistLoads)
{
    // The models go in front of each netlist's text, and the newline at the join keeps their last
    // line from running into the netlist's first.
    const std::string models = tr808::Netlists::embedded ("models");
    for (const CircuitRow& row : kCircuits)
    {
        const char* text = tr808::Netlists::embedded (row.netlist);
        // Stops on null, since appending a null pointer to a string below would be undefined.
        ASSERT_NE (text, nullptr) << row.netlist;
        EXPECT_NO_THROW ((void) tr808::circuit::Netlist::parse (models + "\n" + text, {})) << row.netlist;
    }
}

TEST (BoardCircuits, EveryVoicesJackIsDrivenAndProbes)
{
    VoiceBoard& board = preparedBoard();
    for (int v = 0; v < tr808::kVoiceCount; ++v)
    {
        // Counts the rows whose jack set holds this voice; more than one is accepted here.
        int drivers = 0;
        for (const CircuitRow& row : kCircuits)
            drivers += row.jacks.contains (Voice (v)) ? 1 : 0;
        EXPECT_GE (drivers, 1) << tr808::kVoiceNames[v];
        EXPECT_TRUE (board.setProbe (0, std::string ("jack.") + tr808::kVoiceNames[v])) << tr808::kVoiceNames[v];
        EXPECT_NE (board.probeSamples (0), nullptr) << tr808::kVoiceNames[v];
    }
    EXPECT_TRUE (board.setProbe (0, ""));
}

// Each owner's first part pin is a node of that owner's circuit: its probe name resolves.
TEST (BoardCircuits, EveryOwnersProbeNamesResolve)
{
    VoiceBoard& board = preparedBoard();
    std::set<std::string> owners;
    for (const CircuitRow& row : kCircuits)
    {
        EXPECT_TRUE (owners.insert (row.owner).second) << row.owner;
        const VoiceBoard::Part* first = nullptr;
        // Keeps the first part in table order that has this owner and at least one pin; later
        // matches leave it alone.
        for (const VoiceBoard::Part& p : VoiceBoard::parts())
            if (first == nullptr && p.owner == row.owner && ! p.pins.empty())
                first = &p;
        ASSERT_NE (first, nullptr) << row.owner;
        for (const auto& [pin, node] : first->pins)
            EXPECT_TRUE (board.setProbe (1, node)) << node;
    }
    EXPECT_TRUE (board.setProbe (1, ""));
}

TEST (BoardCircuits, JobRowsAndRatesCoverTheVoicesOnce)
{
    const auto units = tr808::board::jobUnits();
    std::set<int> seen;
    for (int u : units)
    {
        ASSERT_NE (tr808::board::unitRow (u), nullptr) << u;
        EXPECT_TRUE (seen.insert (u).second) << u;
    }
    for (const CircuitRow& row : kCircuits)
    {
        // These three checks split the rows into two kinds: either unit and row are set, block is
        // negative and ports are given, or unit and row are negative, block is set and ports are
        // null.
        EXPECT_EQ (row.unit >= 0, row.row >= 0) << row.owner;
        EXPECT_EQ (row.unit < 0, row.block >= 0) << row.owner;
        EXPECT_EQ (row.unit < 0, row.ports == nullptr) << row.owner;
        if (row.block >= 0)
            EXPECT_EQ (tr808::board::blockRow (row.block), &row) << row.owner;
    }
    const auto group = tr808::board::unitJacks (tr808::board::Rate::Group);
    const auto internal = tr808::board::unitJacks (tr808::board::Rate::Internal);
    // The sum alone would let a voice in both groups hide one that is in neither; with the union
    // equally large, the two sets cannot overlap.
    EXPECT_EQ (group.size() + internal.size(), static_cast<size_t> (tr808::kVoiceCount));
    EXPECT_EQ ((group | internal).size(), static_cast<size_t> (tr808::kVoiceCount));
}

} // namespace
