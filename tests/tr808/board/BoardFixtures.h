#pragma once

// Shared set-up of the voice board's tests.

#include "tr808/board/VoiceBoard.h"
#include "tr808/circuit/Circuit.h"

#include "CircuitAccess.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tr808::test
{

/** Renders host samples in blocks of `block` until the board sleeps or `most` samples have passed;
    returns the samples rendered. */
inline int renderUntilAsleep (VoiceBoard& board, int most, int block = 256)
{
    std::vector<float> out (static_cast<size_t> (block));
    int done = 0;
    while (done < most && ! board.asleep())
    {
        board.render (out.data(), block, nullptr);
        done += block;
    }
    return done;
}

/** Renders n host samples in one block, appending each MULTI OUT signal to `multi` (one vector per voice) and
    the master to `master` when given. */
inline void renderInto (VoiceBoard& board, int n, std::vector<std::vector<float>>& multi,
                        std::vector<float>* master = nullptr)
{
    std::vector<float> out (static_cast<size_t> (n));
    std::vector<std::vector<float>> block (tr808::kVoiceCount, std::vector<float> (static_cast<size_t> (n)));
    std::vector<float*> pointers;
    for (auto& m : block)
        pointers.push_back (m.data());
    board.render (out.data(), n, pointers.data());
    if (master != nullptr)
        master->insert (master->end(), out.begin(), out.end());
    multi.resize (block.size());
    for (size_t v = 0; v < block.size(); ++v)
        multi[v].insert (multi[v].end(), block[v].begin(), block[v].end());
}

/** Strikes the voices of a line word: a trigger of 1.2 ms at 48 kHz (57 host samples), rendered one
    host sample at a time as the processor does. */
inline void strike (VoiceBoard& board, std::uint16_t lines, std::vector<float>* master = nullptr)
{
    const int pulse = int (board.hostRate() * 0.0012);
    float x = 0.0f;
    board.setLines (true, lines);
    for (int i = 0; i < pulse; ++i)
    {
        board.render (&x, 1, nullptr);
        if (master != nullptr)
            master->push_back (x);
    }
    board.setLines (false, 0);
}

/** A board at 48 kHz with the fitted unit's calibration and the given knobs, settled to sleep. */
struct UnitBoard
{
    VoiceBoard board;

    explicit UnitBoard (const Controls& controls = {})
    {
        board.setControls (controls);
        board.setCalibration (unitCalibration());
        renderUntilAsleep (board, 48000);
    }
};

// Puts a constant source on an input's node: the circuit's next rebuild finds a loop of sources
// and the step reports a circuit it cannot build.
inline void breakCircuit (circuit::Circuit& c)
{
    auto& core = circuit::testing::CircuitAccess::core (c);
    auto& elements = core.settings.netlist.elements;
    const auto input =
        std::find_if (elements.begin(), elements.end(), [] (const auto& e) { return e.kind == 'V' && e.input >= 0; });
    const auto supply =
        std::find_if (elements.begin(), elements.end(), [] (const auto& e) { return e.kind == 'V' && e.input < 0; });
    ASSERT_NE (input, elements.end());
    ASSERT_NE (supply, elements.end());
    supply->nodes = input->nodes;
    core.settings.dirty = true;
}

} // namespace tr808::test
