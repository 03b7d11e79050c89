#pragma once

// Bounded checks of saved-state bytes from hosts, files and the standalone wrapper's Load menu,
// run before the framework's readers see them: its binary value-tree reader trusts counts and
// lengths, and its XML reader expands entities and recurses without a bound. Plain C++.

#include <cstddef>
#include <string_view>

namespace tolvo::state
{
inline constexpr std::size_t kMaxStateBytes = 16u << 20; // larger states are refused
inline constexpr int kMaxDepth = 32;                      // nesting of trees, arrays or elements

// Whether the bytes hold one value tree in the framework's binary stream form whose every count
// and length fits in the bytes that follow it, nested at most kMaxDepth deep.
bool isSafeValueTree(const void* data, std::size_t size);

// Whether an XML text is free of DTDs, entity declarations and CDATA, uses only the five
// predefined entities and character references, and nests elements at most kMaxDepth deep.
bool isSafeXml(std::string_view text);
}
