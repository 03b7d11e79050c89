#pragma once

#include <array>
#include <string_view>

namespace tr808::engine
{

// The status's texts of why there is no sound, as one sentence in a fixed array (no allocation).
// Any thread.

// "No sound: " and the reason on one line, ended with a full stop; cut at a word with "..." when long.
void writeSentence (std::array<char, 256>& out, std::string_view reason) noexcept;
// That `count` circuits could not follow a change and are silent (the rest plays).
void writeSilencedSentence (std::array<char, 256>& out, int count) noexcept;

} // namespace tr808::engine
