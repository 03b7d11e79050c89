#pragma once

// Bounded checks of saved-state bytes from hosts, files and the standalone wrapper's Load menu,
// run before the framework's readers see them: its binary value-tree reader trusts counts and
// lengths, and its XML reader expands entities and recurses without a bound. Plain C++.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tolvo::state
{
inline constexpr std::size_t kMaxStateBytes = 16u << 20; // larger states are refused
inline constexpr int kMaxDepth = 32;                      // nesting of trees, arrays or elements
// The framework's property sets are searched linearly, so a tree with very many properties takes
// quadratic time; a real state has about 130 properties in all.
inline constexpr int kMaxProperties = 1024;    // properties of one tree, attributes of one element
inline constexpr int kMaxChildren = 4096;      // children of one tree or element
inline constexpr int kMaxItems = 16384;        // trees, elements, properties and attributes in all
// The framework's XML reader re-measures an attribute value for each entity reference in it: the
// references of each value times its length, summed, stay below this.
inline constexpr std::size_t kMaxEntityWork = static_cast<std::size_t>(1) << 33;

// Whether the bytes hold one value tree in the framework's binary stream form whose every count
// and length fits in the bytes that follow it, nested at most kMaxDepth deep, within the counts above.
bool isSafeValueTree(const void* data, std::size_t size);

// Decodes the framework's text form of a memory block ("size.digits", base64 digits in its own
// order) the way its decoder does, when the size is plain decimal digits of at most maxBytes; false
// otherwise (its decoder would allocate whatever size the text claims).
bool decodeBlockText(std::string_view text, std::size_t maxBytes, std::vector<unsigned char>& out);

// Valid UTF-8: shortest forms, no surrogates, nothing above U+10FFFF, no NUL.
bool isUtf8(const void* data, std::size_t size);

// Whether an XML text is valid UTF-8, free of DTDs, entity declarations, CDATA and processing instructions
// (a leading XML declaration aside), uses only the five predefined entities and character
// references, and nests elements at most kMaxDepth deep, within the counts and the entity work above.
bool isSafeXml(std::string_view text);

// A decimal number the framework's number readers take without overflow: an optional sign, digits
// with at most one point, and an optional exponent of at most three significant digits (the
// readers add up an exponent's digits in an int).
bool isPlainNumber(std::string_view text);
}
