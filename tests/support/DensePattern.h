#pragma once

// The dense pattern that the accuracy guard and the board, processor and worst-block benchmarks play:
// four bars of sixteenth notes at 120 BPM. Closed hat on every step, bass drum on the beats, snare on 4
// and 12, clap on 12, open hat on 14, cowbell on 6 (and 10 in odd bars), cymbal on 0 in even bars;
// accents on steps 0 and 8. Beside it the all-voice pattern, which adds every other voice to it. Plain C++,
// no test framework.

#include "tr808/panel/PanelTable.h"
#include "tr808/panel/Voice.h"

#include <cstdint>

namespace tr808::test::dense
{

inline constexpr int kBars = 4;
inline constexpr int kSteps = 16; // per bar
inline constexpr double kStepSeconds = 60.0 / 120.0 / 4.0;
inline constexpr std::uint16_t kAccent = kAccentBit;

/** The trigger-line word of a step: bits 0 to 10 the voices in Voice order, bit 11 accent. */
constexpr std::uint16_t lines (int bar, int step)
{
    const auto bit = [] (Voice v) { return std::uint16_t (1u << int (v)); };
    std::uint16_t w = bit (Voice::Ch);
    if (step % 4 == 0)
        w |= bit (Voice::Bd);
    if (step == 4 || step == 12)
        w |= bit (Voice::Sd);
    if (step == 14)
        w |= bit (Voice::Oh);
    if (step == 12)
        w |= bit (Voice::Cp);
    if (step == 6 || (bar % 2 == 1 && step == 10))
        w |= bit (Voice::Cb);
    if (step == 0 && bar % 2 == 0)
        w |= bit (Voice::Cy);
    if (step == 0 || step == 8)
        w |= kAccent;
    return w;
}

/** The all-voice pattern's trigger-line word: the dense pattern's step with the toms (high on 3, mid on 7,
    low on 10, and a low, mid and high run on 9 to 11 in odd bars), the rim shot on 2 and 13 and an accent on
    step 4 too, so that its snare is accented. */
constexpr std::uint16_t allVoiceLines (int bar, int step)
{
    const auto bit = [] (Voice v) { return std::uint16_t (1u << int (v)); };
    std::uint16_t w = lines (bar, step);
    if (step == 3)
        w |= bit (Voice::Ht);
    if (step == 7)
        w |= bit (Voice::Mt);
    if (step == 10)
        w |= bit (Voice::Lt);
    if (bar % 2 == 1 && step == 9)
        w |= bit (Voice::Lt);
    if (bar % 2 == 1 && step == 11)
        w |= bit (Voice::Ht) | bit (Voice::Mt);
    if (step == 2 || step == 13)
        w |= bit (Voice::Rs);
    if (step == 4)
        w |= kAccent;
    return w;
}

/** MIDI velocities that do and do not set the accent. */
inline constexpr int kAccentedVelocity = 110;
inline constexpr int kPlainVelocity = 90;

/** Calls add(offset, note, velocity) for each note of the steps that start in host samples
    [start, start + n), the pattern repeating every four bars; offset is the note's sample in that stretch. */
template <typename Add>
void notesIn (long long start, int n, double rate, Add&& add)
{
    const auto stepSamples = (long long) (rate * kStepSeconds);
    for (long long s = (start + stepSamples - 1) / stepSamples * stepSamples; s < start + n; s += stepSamples)
    {
        const long long index = s / stepSamples;
        const std::uint16_t w = lines (int ((index / kSteps) % kBars), int (index % kSteps));
        const int velocity = (w & kAccent) != 0 ? kAccentedVelocity : kPlainVelocity;
        for (const VoiceRow& row : kVoiceTable)
            if ((w & row.triggerBit) != 0)
                add (int (s - start), row.notes[0], velocity);
    }
}

} // namespace tr808::test::dense
