#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tr808
{

/** The netlist texts of the voice board, compiled into the program from
    tr808/board/netlists/<key>.cir at build time.

    Keys are the file names without ".cir": the sixteen circuits ("accent",
    "mtrig", "noise", "metal", "mix", "bd", "sd", "lt", "mt", "ht", "rs", "cp",
    "ma", "cb", "cy", "hats") and the shared device models ("models"). A reader
    parses the models text, "\n", then the circuit's text. */
struct Netlists
{
    /** The embedded text of a key (case-sensitive), or nullptr when there is none.
        The text lives as long as the program. */
    static const char* embedded (std::string_view key) noexcept;

    /** The byte length of the embedded text of a key, 0 when there is none. */
    static std::size_t size (std::string_view key) noexcept;

    /** Every embedded key in byte-wise order. */
    static std::vector<std::string_view> keys();

    /** One embedded text; the generated table ends with an entry whose key is null. */
    struct Entry
    {
        const char* key;
        const char* text;
        std::size_t size;
    };

    static const Entry entries[];
    static const std::size_t entryCount;
};

} // namespace tr808
