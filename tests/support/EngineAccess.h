#pragma once

// What tests read of an engine's private parts: how many boards it has asked its builder for. Test code only;
// call it where the engine's own threads are not changing it (after waitForBoards, or between blocks).

#include "tr808/engine/Engine.h"

#include <cstdint>

namespace tr808::engine::testing
{

struct EngineAccess
{
    /** Boards asked for so far, prepares included. */
    static std::uint64_t boardRequests (const Engine& e) noexcept { return e.builder.latestGeneration(); }
};

} // namespace tr808::engine::testing
