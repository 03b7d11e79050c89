#pragma once

// Write access to a prepared board's topology for tests that break a circuit or a wiring on purpose.
// The board itself is not const, so writing through the view is sound; between renders only.

#include "tr808/board/BoardTopology.h"
#include "tr808/board/VoiceBoard.h"

namespace tr808::test
{

inline board::Topology& topologyToBreak (VoiceBoard& board)
{
    return const_cast<board::Topology&> (board.topology());
}

} // namespace tr808::test
