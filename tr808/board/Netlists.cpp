/*
 * Finds embedded netlist texts by a linear scan of the entry table; an unknown key gives nullptr
 * or size 0.
 */
#include "tr808/board/Netlists.h"

namespace tr808
{

namespace
{
const Netlists::Entry* find (std::string_view key) noexcept
{
    // entryCount must leave out the closing entry, as comparing with its null key would read
    // through a null pointer.
    for (std::size_t i = 0; i < Netlists::entryCount; ++i)
        if (key == Netlists::entries[i].key)
            return &Netlists::entries[i];
    return nullptr;
}
} // namespace

const char* Netlists::embedded (std::string_view key) noexcept
{
    const Entry* e = find (key);
    return e != nullptr ? e->text : nullptr;
}

std::size_t Netlists::size (std::string_view key) noexcept
{
    const Entry* e = find (key);
    return e != nullptr ? e->size : 0;
}

std::vector<std::string_view> Netlists::keys()
{
    std::vector<std::string_view> result;
    result.reserve (entryCount);
    // The views point into the table and keep its order.
    for (std::size_t i = 0; i < entryCount; ++i)
        result.emplace_back (entries[i].key);
    return result;
}

} // namespace tr808
