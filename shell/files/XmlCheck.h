#pragma once

#include <juce_core/juce_core.h>

namespace tolvo
{
// A strict reader of XML bytes from outside, run before the framework's XML reader sees them. It
// accepts only well-formed documents of the plain kind: a leading XML declaration, elements with
// quoted attributes, text, the five predefined entities and character references, and (when
// allowed) comments and CDATA sections; no other declaration and no processing instruction. The
// bytes must be valid UTF-8 without NUL (a leading byte-order mark is allowed), and size, nesting,
// element and attribute counts stay within bounds. On text that passes, the framework's reader
// opens exactly the elements counted here. The framework keeps an element's attributes in a list it
// walks from the start for each one asked for by name or index, and re-measures an attribute value
// for each entity reference in it, so both are bounded here.
struct XmlCheck
{
    size_t maxBytes = 1 << 20;
    int maxDepth = 32;
    juce::int64 maxElements = 1000;
    bool allowComments = false;   // comments and CDATA sections
    int maxAttributes = 64;       // of one element
    juce::int64 maxAllAttributes = 100000;
    // Entity and character references in an attribute value times the value's length, summed: at
    // the bound the framework's reader spends a few tenths of a second re-measuring.
    juce::int64 maxEntityWork = juce::int64 (1) << 33;

    bool accepts(const void* data, size_t size) const;

    // Valid UTF-8: shortest forms, no surrogates, nothing above U+10FFFF, no NUL.
    static bool isUtf8(const void* data, size_t size);

    // The bytes after a leading UTF-8 byte-order mark.
    static size_t byteOrderMarkSize(const void* data, size_t size);
};
}
