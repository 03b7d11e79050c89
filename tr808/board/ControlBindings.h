#pragma once

// Named circuit controls resolved once, by name, to the blocks and indices they write, so that a
// change writes them by index. Bound on the preparing thread; write runs on the render thread and
// allocates nothing.

#include <cstddef>
#include <vector>

namespace tr808::board
{

struct Block;
struct Unit;

/** Handles, each writing one value into the controls bound to it. */
class ControlBindings
{
public:
    /** count handles, each bound to nothing. */
    void reset (std::size_t count);
    /** Handle h also writes control `index` of `block`; `unit` (null for a board block) holds it and
        wakes whole when the control changes. */
    void add (std::size_t h, Unit* unit, Block& block, int index);
    /** The handles. */
    std::size_t size() const { return targets.size(); }
    /** The controls bound to handle h. */
    std::size_t reach (std::size_t h) const;
    /** value into every control bound to handle h (none: nothing); a block whose control changes
        wakes, and with it its unit. */
    void write (std::size_t h, double value) const noexcept;

private:
    struct Target
    {
        Unit* unit;
        Block* block;
        int index;
    };
    std::vector<std::vector<Target>> targets;
};

} // namespace tr808::board
