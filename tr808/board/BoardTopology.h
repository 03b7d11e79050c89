#pragma once

// The voice board's topology: what a prepare builds and rendering leaves in place. The blocks and
// units, the board's signal table, the job exchange (who writes and reads which signal), where
// the probe channels read and the settings it was built and bound under. Only the board's private
// side (and the tests' inspection) reaches the data. Prepare, setProbe and applyProbes write it on
// the caller's thread, never during a render; a render steps the circuits and writes the signal
// values in place and changes nothing else. Others read it between renders only.

#include "tr808/board/BoardBlock.h"
#include "tr808/board/BoardCircuits.h"
#include "tr808/board/BoardUnit.h"
#include "tr808/board/Calibration.h"
#include "tr808/board/ControlBindings.h"
#include "tr808/panel/Controls.h"
#include "tr808/panel/PanelTable.h"
#include "tr808/panel/Voice.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tr808
{
class Parallel;
} // namespace tr808

namespace tr808::board
{

/** Where a probe channel reads: a block's added output or a board signal. */
struct Probe
{
    int kind = 0;           // 0 none, else the Pass it is recorded on: 1 board pass, 2 metallic source, 3 a job, 4 mix
    Block* block = nullptr; // null for a signal probe
    int output = -1;        // the block's circuit output that carries the node
    int signal = -1;        // the board signal, for a signal probe
    int row = -1;           // the voice job's row, for kind 3
};

class Inspection;

class Topology
{
    friend class Inspection;

protected:
    Signals signals; // names fixed by the prepare; the values are the board pass's present voltages
    std::array<Block, kBoardBlockCount> boardBlocks; // by board block slot (kAccent .. kMix)
    std::array<Unit, kUnitCount> units;

    int muteSignal = -1;
    int monoSignal = -1, accSignal = -1, nzSignal = -1;
    int wnSignal = -1, wnUpSignal = -1;
    std::array<int, 6> oscillatorSignals {};
    std::array<int, kVoiceCount> dataSignals {};
    std::array<int, kVoiceCount> jackSignals {};
    std::array<int, kVoiceCount> mixinSignals {};
    int group = 1;            // group-rate samples per internal sample: 1 or 2
    int quietWindow = 9600;   // internal samples of the quiet tests
    bool noNoise = false;     // TR808_NONOISE at the last prepare: the white noise source is silent
    double tp4PerNoise = 0.0; // measured at the last prepare

    // The job exchange: which pass owns each signal and what each unit and the mix import.
    bool parallelOk = false;
    std::vector<int> exports, groupExports;
    std::array<std::vector<std::pair<int, int>>, kUnitCount> unitImports, unitGroupImports;
    std::vector<std::pair<int, int>> mixImports, mixGroupImports;
    std::array<std::vector<int>, kUnitCount> writeLists;
    std::vector<int> mixWriteList; // the signals the mix pass writes

    Parallel* pool = nullptr;

    std::array<std::string, 2> probeNames;
    std::array<Probe, 2> probes;
    std::array<bool, kJobCount> rowProbed {};
    bool probing = false;

    // Whether the last prepare built the whole board, and its error when it did not.
    bool ready = false;
    std::string error;
    std::uint64_t buildId = 0; // buildNumber

    // The panel's controls bound to the circuits: the knobs in knob table order with their curves, the
    // voice switches, the cables by voice, the clap's offset. Written only while ready.
    ControlBindings knobBindings, switchBindings, plugBindings, offsetBinding;
    std::array<std::array<double, 3>, kKnobTable.size()> knobCurves {};

    // The settings: the calibration with its trims, the knobs and switches last applied and the
    // cables in the MULTI OUT jacks.
    Calibration calibration;
    Controls appliedControls;
    std::array<bool, kVoiceCount> pluggedJacks {};

    // The board blocks stepped on the board pass at the internal rate.
    static constexpr auto kBoardRateBlocks = blocksOn<blockCount (Pass::Board)> (Pass::Board);

    /** The board block in a slot of the circuit table (kAccent .. kMix). */
    Block& boardBlock (int slot) { return boardBlocks[static_cast<size_t> (slot)]; }
    const Block& boardBlock (int slot) const { return boardBlocks[static_cast<size_t> (slot)]; }

    /** Computes the job exchange from the wiring; false when two passes write one signal or a pass
        reads what it may not. */
    bool checkJobs();

    template <typename F>
    void forEachBlock (F&& f)
    {
        for (Block& b : boardBlocks)
            f (b);
        for (Unit& u : units)
            for (Block& b : u.blocks)
                f (b);
    }
    template <typename F>
    void forEachBlock (F&& f) const
    {
        for (const Block& b : boardBlocks)
            f (b);
        for (const Unit& u : units)
            for (const Block& b : u.blocks)
                f (b);
    }
};

} // namespace tr808::board
