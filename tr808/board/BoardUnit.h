#pragma once

// One voice circuit: its blocks (one per partition of its netlist) and the unit's own sleep state.
// The same threading as its blocks: one render thread steps it, others read it between renders.

#include "tr808/board/BoardBlock.h"

#include <map>
#include <string>
#include <vector>

namespace tr808::board
{

/** One voice circuit: one block per partition of its netlist, with the unit's own sleep state. */
struct Unit
{
    std::vector<Block> blocks;
    std::vector<int> jackSignals;
    double floor = 1e-5;
    double capThreshold = 0.005;
    int quiet = 0;
    std::vector<double> jackReference;
    std::vector<double> jackSum; // the jacks over the quiet stretch, whose mean a sleeping unit holds
    std::vector<double> capSnapshot;
    bool awake = true;

    /** Completes a unit after its blocks are loaded: jacks, ignored outputs, partition floors. */
    void finish (Signals& signals, const std::vector<std::string>& jackNames);
    /** One step of every block plus the unit's quiet test over window steps. */
    void stepOnce (double* signals, int window) noexcept;
    /** The unit's DC operating point: one pass for one block, else eight; wakes the unit. */
    void settle (double* signals);
    void wake()
    {
        awake = true;
        quiet = 0;
        for (Block& b : blocks)
            b.wake();
    }
    /** Wakes the unit for a trigger edge: every circuit takes the edge path. */
    void wakeForEdge (int group);
    /** True when the control changed on any block; the unit then wakes whole. */
    bool set (const char* name, double value);
};

/** Builds a unit's blocks from a netlist text (partitions, or one block). */
void loadUnit (Unit& unit, Signals& signals, const char* text, const char* unitName,
               const std::map<std::string, double>& overrides);

} // namespace tr808::board
