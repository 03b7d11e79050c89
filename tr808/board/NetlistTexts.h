#pragma once

// The netlist texts the board builds from: the embedded ones or a replacement folder's. Safe from
// any thread (one lock around the cache); never called while rendering.

#include <optional>
#include <string>

namespace tr808::board
{

/** The text of a netlist key: the embedded text, or the file key + ".cir" of the replacement folder
    (TR808_NETLISTS) when there is one and it can be read. The text lives as long as the process.
    Safe to call from several threads. */
const char* netlistText (const char* name, const char* embedded);
/** The embedded text of a key, through netlistText. */
const char* netlistText (const char* name);
/** Replaces the replacement folder read from TR808_NETLISTS (nullopt: none); for tests. Texts
    handed out before stay valid. */
void setReplacementFolder (std::optional<std::string> folder);

} // namespace tr808::board
