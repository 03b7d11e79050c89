/*
 * Keeps a list of blocks and control indices per handle, filled by reset and then add, so that
 * write can send one value to all of them.
 */
#include "tr808/board/ControlBindings.h"

#include "tr808/board/BoardUnit.h"

namespace tr808::board
{

void ControlBindings::reset (std::size_t count)
{
    targets.assign (count, {});
}

void ControlBindings::add (std::size_t h, Unit* unit, Block& block, int index)
{
    // The block's address is stored, so a unit's block vector must not reallocate after binding.
    targets.at (h).push_back ({ unit, &block, index });
}

std::size_t ControlBindings::reach (std::size_t h) const
{
    return h < targets.size() ? targets[h].size() : 0;
}

void ControlBindings::write (std::size_t h, double value) const noexcept
{
    if (h >= targets.size())
        return;
    for (const Target& t : targets[h])
        if (t.block->setAt (t.index, value) && t.unit != nullptr)
            t.unit->wake();
}

} // namespace tr808::board
