#pragma once

namespace tr808
{

// The eleven voices, in the order of the MULTI OUT jacks, the outputs and the trigger-line bits.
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

inline constexpr int kVoiceCount = 11;

// Short names in Voice order ("data." and "jack." signals, probe names).
inline constexpr const char* kVoiceNames[kVoiceCount] = {"bd", "sd", "lt", "mt", "ht", "rs",
                                                         "cp", "cb", "cy", "oh", "ch"};

} // namespace tr808
