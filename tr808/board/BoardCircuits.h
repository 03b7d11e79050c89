#pragma once

// The voice board's circuits, one row each: the netlist it is built from, where it steps,
// its job row, the jacks it drives, its probe and parts-list owner and its service-menu caption.
// Everything else that names a board circuit derives from this table.
// Constant data and constexpr functions; safe from any thread.

#include "tr808/panel/VoiceSet.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tr808::board
{

/** Where a circuit steps; its probe channel reads on that pass. */
enum class Pass : int
{
    Board = 1, // the board pass at the internal rate
    Metal = 2, // the board pass at the group rate
    Job = 3,   // a voice job
    Mix = 4,   // the mix pass
};

enum class Rate
{
    Internal, // one step per internal sample
    Group,    // one step per group-rate sample
};

struct CircuitRow
{
    const char* owner;   // probe and parts-list owner: "bd", "oh" (the hats), "mix"
    const char* netlist; // netlist key
    const char* ports;   // the name its ports are wired under; null for a board block
    const char* partsOn; // the board its parts sit on: "main" or "voicing"
    const char* title;   // its caption in the service view's probe menu
    int block;           // board block slot (kAccent .. kMix), or -1 for a unit
    int unit;            // unit number, or -1 for a board block
    int row;             // job row of a unit, or -1
    Pass pass;
    Rate rate;
    VoiceSet jacks;              // the voices whose jacks it drives
    const char* calibratedAs;    // the key its part values are calibrated under, or null
    double toleranceScale = 1.0; // its Newton and linear-mode tolerances over the board's
    bool poleTrap = false;       // its poles take the trapezoidal rule unless backward Euler is asked for
    double quietFloor = 1e-5;    // the unit's quiet test floor
    double partFloor = 3e-4;     // the floor of its partitions that sleep alone
    double capThreshold = 0.005; // the unit's capacitor change that counts as not quiet
};

// Board block slots.
inline constexpr int kAccent = 0, kMtrig = 1, kNoise = 2, kMetal = 3, kMix = 4;
inline constexpr int kBoardBlockCount = 5;

// Every circuit solves to the board's tolerances but these, whose errors the circuit carries on: the snare's
// accented attack amplifies its solve's about ten thousand times (a thousandth of the tolerances keeps it
// 60 dB within a tight solve), the toms' resonators turn theirs into a drift of phase, and the clap's bursts
// move by a sample (a tenth each).
// In the order of the parts list.
inline constexpr auto kCircuits = std::to_array<CircuitRow> ({
    // clang-format off
    // owner, netlist, ports, parts on, title, block, unit, job row, pass, rate, jacks, calibrated as,
    //     tolerance scale, pole trap, quiet floor, partition floor, cap threshold
    { "accent", "accent", nullptr, "main", "ACCENT, COMMON TRIG", kAccent, -1, -1, Pass::Board, Rate::Internal,
      {}, nullptr },
    { "noise", "noise", nullptr, "main", "NOISE GENERATOR", kNoise, -1, -1, Pass::Board, Rate::Internal,
      {}, "noise" },
    { "bd", "bd", "bd", "main", "BD", -1, 0, 3, Pass::Job, Rate::Internal, { Voice::Bd }, "bd" },
    { "sd", "sd", "sd", "main", "SD", -1, 1, 6, Pass::Job, Rate::Group, { Voice::Sd }, "sd",
      1e-3, false, 0.001, 0.001 },
    { "lt", "lt", "lt", "main", "LT/LC", -1, 2, 7, Pass::Job, Rate::Internal, { Voice::Lt }, "lt", 0.1 },
    { "mt", "mt", "mt", "main", "MT/MC", -1, 3, 8, Pass::Job, Rate::Internal, { Voice::Mt }, "mt", 0.1 },
    { "ht", "ht", "ht", "main", "HT/HC", -1, 4, 9, Pass::Job, Rate::Internal, { Voice::Ht }, "ht", 0.1 },
    { "rs", "rs", "rs", "main", "RS/CL", -1, 5, 5, Pass::Job, Rate::Internal, { Voice::Rs }, "rs",
      1.0, true },
    { "cp", "cp", "cp", "main", "CP", -1, 6, 2, Pass::Job, Rate::Group, { Voice::Cp }, "cp",
      0.1, false, 0.001, 0.001 },
    { "ma", "ma", "cp", "main", "MA", -1, 11, 2, Pass::Job, Rate::Group, { Voice::Cp }, "cp",
      1.0, false, 0.001, 0.001 },
    { "mtrig", "mtrig", nullptr, "voicing", "IC2a, THE NARROWED TRIG", kMtrig, -1, -1, Pass::Board, Rate::Internal,
      {}, "mtrig" },
    { "metal", "metal", nullptr, "voicing", "IC3, THE METAL SOURCE", kMetal, -1, -1, Pass::Metal, Rate::Group,
      {}, nullptr },
    { "cb", "cb", "cb", "voicing", "CB", -1, 7, 4, Pass::Job, Rate::Group, { Voice::Cb }, "cb",
      1.0, false, 0.001, 0.001, 0.025 },
    { "cy", "cy", "cy", "voicing", "CY", -1, 8, 0, Pass::Job, Rate::Group, { Voice::Cy }, "cy",
      1.0, false, 1e-4 },
    { "oh", "hats", "oh", "voicing", "OH, CH", -1, 9, 1, Pass::Job, Rate::Group, { Voice::Oh, Voice::Ch }, "oh",
      1.0, false, 1e-4 },
    { "mix", "mix", nullptr, "voicing", "MIXER, JACK BOARD B", kMix, -1, -1, Pass::Mix, Rate::Group,
      {}, "mix" },
    // clang-format on
});

inline constexpr int kUnitCount = 12; // unit numbers; 10 has no circuit (the closed hat is the hats' unit)
inline constexpr int kJobCount = 10;

/** The row of a unit number, or null. */
constexpr const CircuitRow* unitRow (int unit)
{
    for (const CircuitRow& r : kCircuits)
        if (r.unit == unit && unit >= 0)
            return &r;
    return nullptr;
}

/** The row of a board block slot, or null. */
constexpr const CircuitRow* blockRow (int block)
{
    for (const CircuitRow& r : kCircuits)
        if (r.block == block && block >= 0)
            return &r;
    return nullptr;
}

/** The row whose owner or netlist key is `name`, or null. */
constexpr const CircuitRow* circuitNamed (std::string_view name)
{
    for (const CircuitRow& r : kCircuits)
        if (name == r.owner || name == r.netlist)
            return &r;
    return nullptr;
}

/** Job row to unit number: the first unit of the row in unit order (the clap before the maracas). */
constexpr std::array<int, kJobCount> jobUnits()
{
    std::array<int, kJobCount> units {};
    for (int row = 0; row < kJobCount; ++row)
    {
        units[static_cast<std::size_t> (row)] = -1;
        for (int u = 0; u < kUnitCount && units[static_cast<std::size_t> (row)] < 0; ++u)
            for (const CircuitRow& r : kCircuits)
                if (r.unit == u && r.row == row)
                    units[static_cast<std::size_t> (row)] = u;
    }
    return units;
}

/** The voices whose jacks the units of one rate drive. */
constexpr VoiceSet unitJacks (Rate rate)
{
    VoiceSet set;
    for (const CircuitRow& r : kCircuits)
        if (r.unit >= 0 && r.rate == rate)
            set = set | r.jacks;
    return set;
}

/** How many rows `take` takes. */
template <typename Take>
constexpr std::size_t rowCount (Take take)
{
    std::size_t n = 0;
    for (const CircuitRow& r : kCircuits)
        n += take (r) ? 1 : 0;
    return n;
}

/** The numbers `number` gives the rows `take` takes (unit numbers or block slots), ascending, as a
    list of fixed length. */
template <std::size_t N, typename Take, typename Number>
constexpr std::array<int, N> numbersOf (Take take, Number number)
{
    std::array<int, N> list {};
    std::size_t n = 0;
    for (int x = 0; x < int (kCircuits.size()) && n < N; ++x)
        for (const CircuitRow& r : kCircuits)
            if (take (r) && number (r) == x && n < N)
                list[n++] = x;
    return list;
}

/** How many units step at one rate. */
constexpr std::size_t unitCount (Rate rate)
{
    return rowCount ([rate] (const CircuitRow& r) { return r.unit >= 0 && r.rate == rate; });
}

/** The units stepped at one rate, in unit order, as a list of fixed length. */
template <std::size_t N>
constexpr std::array<int, N> unitsAt (Rate rate)
{
    return numbersOf<N> ([rate] (const CircuitRow& r) { return r.unit >= 0 && r.rate == rate; },
                         [] (const CircuitRow& r) { return r.unit; });
}

/** How many board blocks step on one pass. */
constexpr std::size_t blockCount (Pass pass)
{
    return rowCount ([pass] (const CircuitRow& r) { return r.block >= 0 && r.pass == pass; });
}

/** The board block slots stepped on one pass, in slot order, as a list of fixed length. */
template <std::size_t N>
constexpr std::array<int, N> blocksOn (Pass pass)
{
    return numbersOf<N> ([pass] (const CircuitRow& r) { return r.block >= 0 && r.pass == pass; },
                         [] (const CircuitRow& r) { return r.block; });
}

/** Per unit number: stepped at the group rate. */
inline constexpr std::array<bool, kUnitCount> kGroupRateUnits = []
{
    std::array<bool, kUnitCount> group {};
    for (const CircuitRow& r : kCircuits)
        if (r.unit >= 0)
            group[static_cast<std::size_t> (r.unit)] = r.rate == Rate::Group;
    return group;
}();

/** True for a unit stepped at the group rate. */
constexpr bool groupRateUnit (int unit)
{
    return unit >= 0 && unit < kUnitCount && kGroupRateUnits[static_cast<std::size_t> (unit)];
}

} // namespace tr808::board
