// A board's drilled holes and a plausible copper pattern over them: a minimum spanning forest that links holes
// of different parts, each link one 45-degree leg and one straight leg, in one of three widths.
#include "tr808/view/Boards.h"

#include "tr808/view/PanelDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <tuple>

namespace tr808
{
namespace
{
struct Hole
{
    juce::Point<float> position;
    int owner = 0; // index in Boards::parts, or ~index of the hole itself
    int kind = 0;
};

// A possible link between two holes, with a the lower index. Comparing the indices after the
// length gives links of equal length a fixed order, so the pattern is repeatable.
struct Edge
{
    float length = 0;
    int a = 0, b = 0;

    bool operator<(const Edge& other) const
    {
        return std::tie(length, a, b) < std::tie(other.length, other.a, other.b);
    }
};

// Distances are in panel millimetres: how near a pad centre a hole must be to belong to that part,
// and how long a link may be. kNeighbours limits the candidate links a hole proposes.
constexpr float kOwnerReach = 0.6f;
constexpr float kLinkReach = 16.0f;
constexpr int kNeighbours = 4;

// One step of a linear congruential generator; the unsigned arithmetic wraps at 32 bits by design
// of the language.
std::uint32_t lcg(std::uint32_t s)
{
    return s * 1664525u + 1013904223u;
}

// Takes the top 24 bits, which a float holds exactly, so the result is at least 0 and below 1.
float unit(std::uint32_t r)
{
    return static_cast<float>(r >> 8) * (1.0f / 16777216.0f);
}

// Finds the set's representative and shortens the path on the way: in the chain 3, 2, 1, 0 a
// search from 3 makes 3 point to 1.
int findRoot(std::vector<int>& parent, int i)
{
    while (parent[static_cast<std::size_t>(i)] != i)
    {
        auto& up = parent[static_cast<std::size_t>(i)];
        up = parent[static_cast<std::size_t>(up)];
        i = up;
    }
    return i;
}
} // namespace

// Appends to the board's paths, so a second call on the same model would draw everything twice.
void makeCopper(Boards& model, int boardIndex, const juce::var& description)
{
    auto& board = model.boards[static_cast<std::size_t>(boardIndex)];

    std::vector<std::pair<juce::Point<float>, int>> pads;
    for (int p = 0; p < static_cast<int>(model.parts.size()); ++p)
        if (model.parts[static_cast<std::size_t>(p)].board == boardIndex)
            for (const auto& pad : model.parts[static_cast<std::size_t>(p)].pads)
                pads.emplace_back(pad, p);

    std::vector<Hole> holes;
    if (const auto* entries = description["pads"][board.id.toRawUTF8()].getArray())
        for (int k = 0; k < entries->size(); ++k)
        {
            const auto& entry = entries->getReference(k);
            Hole hole;
            hole.position = {static_cast<float>(static_cast<double>(panel::at(entry, 0))),
                             static_cast<float>(static_cast<double>(panel::at(entry, 1))) + board.yOffset};
            hole.kind = static_cast<int>(panel::at(entry, 2));
            // Negative and different for every hole, so it matches no part index, and two holes
            // without a part may still be linked.
            hole.owner = ~k;
            float best = kOwnerReach;
            for (const auto& [centre, part] : pads)
            {
                const float d = std::hypotf(centre.x - hole.position.x, centre.y - hole.position.y);
                // The nearest pad within reach wins; on a tie the earlier one stays.
                if (d < best)
                {
                    best = d;
                    hole.owner = part;
                }
            }
            holes.push_back(hole);
        }

    for (const auto& hole : holes)
    {
        // Kind 1 is widened and kind 2 heightened to 2.2; other kinds are round, 1.8 across.
        const float w = hole.kind == 1 ? 2.2f : 1.8f;
        const float h = hole.kind == 2 ? 2.2f : 1.8f;
        board.holes.addEllipse(hole.position.x - w / 2, hole.position.y - h / 2, w, h);
    }

    const int count = static_cast<int>(holes.size());
    std::vector<Edge> edges;
    edges.reserve(static_cast<std::size_t>(count) * kNeighbours);
    for (int a = 0; a < count; ++a)
    {
        // The nearest holes of other owners, sorted by distance. The last slot is the farthest, so
        // a closer hole replaces it and the slots are sorted again. Slots never filled keep index
        // -1.
        std::pair<float, int> slots[kNeighbours];
        std::fill(std::begin(slots), std::end(slots), std::pair<float, int>(1e9f, -1));
        const auto& from = holes[static_cast<std::size_t>(a)];
        for (int b = 0; b < count; ++b)
        {
            const auto& to = holes[static_cast<std::size_t>(b)];
            if (b == a || to.owner == from.owner)
                continue;
            const float d = std::hypotf(to.position.x - from.position.x, to.position.y - from.position.y);
            if (d < slots[kNeighbours - 1].first)
            {
                slots[kNeighbours - 1] = {d, b};
                std::sort(std::begin(slots), std::end(slots));
            }
        }
        for (const auto& [d, b] : slots)
            if (b >= 0 && d < kLinkReach)
                edges.push_back({d, std::min(a, b), std::max(a, b)});
    }
    std::sort(edges.begin(), edges.end());

    std::vector<int> parent(static_cast<std::size_t>(count));
    std::iota(parent.begin(), parent.end(), 0);
    // The seed depends only on the board index, so a board gets the same pattern on each run.
    auto state = static_cast<std::uint32_t>(boardIndex + 808);
    for (const auto& edge : edges)
    {
        const int ra = findRoot(parent, edge.a);
        const int rb = findRoot(parent, edge.b);
        // Shortest links come first, and one whose ends are already connected would close a loop,
        // so it is left out.
        if (ra == rb)
            continue;
        parent[static_cast<std::size_t>(ra)] = rb;

        // Two numbers are drawn per accepted link only; changing that would alter the later traces
        // too.
        const std::uint32_t r1 = lcg(state);
        const std::uint32_t r2 = lcg(r1);
        state = r2;
        const float u1 = unit(r1);
        const int width = static_cast<int>(unit(r2) * 3.0f) % 3;

        const auto from = holes[static_cast<std::size_t>(edge.a)].position;
        const auto to = holes[static_cast<std::size_t>(edge.b)].position;
        const auto d = to - from;
        // The shorter side sets the diagonal leg. From (0, 0) to (5, -2), m is 2 and the corner is
        // (2, -2) with the diagonal first, or (3, 0) with it last.
        const float m = std::min(std::abs(d.x), std::abs(d.y));
        const juce::Point<float> diagonal(d.x >= 0 ? m : -m, d.y >= 0 ? m : -m);
        const auto corner = u1 < 0.5f ? from + diagonal : to - diagonal;
        auto& trace = board.traces[static_cast<std::size_t>(width)];
        trace.startNewSubPath(from);
        trace.lineTo(corner);
        trace.lineTo(to);
    }
}

} // namespace tr808
