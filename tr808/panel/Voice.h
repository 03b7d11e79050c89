#pragma once

namespace tr808
{

// The eleven voices, in the order of the MULTI OUT jacks, the outputs and the trigger-line bits; their
// names and codes are in the voice table (PanelTable.h).
enum class Voice : int
{
    Bd = 0,
    Sd,
    Lt,
    Mt,
    Ht,
    Rs,
    Cp,
    Cb,
    Cy,
    Oh,
    Ch,
};

inline constexpr int kVoiceCount = static_cast<int> (Voice::Ch) + 1;

} // namespace tr808
