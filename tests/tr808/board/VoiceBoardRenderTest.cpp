// Rendering: both paths and every worker count and block size give the same audio; no allocation.

#include "tr808/board/Parallel.h"
#include "tr808/board/BoardInspection.h"

#include "AllocationCounter.h"
#include "BoardFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

using tr808::board::Inspection;

namespace
{
using tr808::Parallel;
using tr808::VoiceBoard;

// The master and the eleven MULTI OUT signals of a run.
struct Take
{
    std::vector<float> master;
    std::vector<std::vector<float>> multi = std::vector<std::vector<float>> (tr808::kVoiceCount);
};

enum class Path
{
    interleaved,
    parallel,
};

// A prepared board rendered by one path in host blocks of `block` samples, its outputs kept in a take.
struct Session
{
    VoiceBoard board;
    Path path;
    int block;
    Take take;
    std::vector<float> out;
    std::vector<std::vector<float>> multi;
    std::vector<float*> pointers;

    Session (Path p, int b, Parallel* pool)
        : path (p), block (b), out (static_cast<size_t> (b)),
          multi (tr808::kVoiceCount, std::vector<float> (static_cast<size_t> (b)))
    {
        board.setCalibration (tr808::unitCalibration());
        board.setParallel (pool);
        for (auto& m : multi)
            pointers.push_back (m.data());
    }
    // n host samples in blocks of at most `block` (of 1 while the trigger pulse runs).
    void renderFor (int left, int most)
    {
        for (; left > 0; left -= most)
        {
            const int n = std::min (most, left);
            if (path == Path::interleaved)
                board.renderInterleaved (out.data(), n, pointers.data());
            else
                board.render (out.data(), n, pointers.data());
            take.master.insert (take.master.end(), out.begin(), out.begin() + n);
            for (int v = 0; v < tr808::kVoiceCount; ++v)
                if (pointers[static_cast<size_t> (v)] != nullptr)
                    take.multi[static_cast<size_t> (v)].insert (take.multi[static_cast<size_t> (v)].end(),
                                                                multi[static_cast<size_t> (v)].begin(),
                                                                multi[static_cast<size_t> (v)].begin() + n);
        }
    }
    void renderFor (int left) { renderFor (left, block); }
    void strike (std::uint16_t word, std::uint16_t after)
    {
        board.setLines (true, word);
        renderFor (57, 1);
        board.setLines (false, after);
    }
};

// Two strikes with different voices and accent, each followed by host blocks of `block` samples.
Take play (Path path, int block, Parallel* pool)
{
    Session s (path, block, pool);
    const std::uint16_t words[] = { 0xfff, 0x2c3 };
    for (std::uint16_t word : words)
    {
        s.strike (word, word & 0x0f0); // lines still set at the pulse's end
        s.renderFor (4096 - 57);
    }
    return s.take;
}

// A board left to fall asleep, struck (snare and closed hi-hat) and left to fall asleep again, in host
// blocks of `block` samples; asleepTwice tells whether it slept before the strike and at the end.
Take playIdle (Path path, int block, Parallel* pool, bool& asleepTwice)
{
    Session s (path, block, pool);
    s.pointers[4] = nullptr; // a jack without a cable
    s.renderFor (24000);
    asleepTwice = s.board.asleep();
    s.strike ((1u << 1) | (1u << 10), 0);
    s.renderFor (40000);
    asleepTwice = asleepTwice && s.board.asleep();
    s.renderFor (4000);
    return s.take;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}

void expectSameTake (const Take& a, const Take& b, const std::string& what)
{
    EXPECT_TRUE (sameBits (a.master, b.master)) << what << ": master";
    for (int v = 0; v < tr808::kVoiceCount; ++v)
        EXPECT_TRUE (sameBits (a.multi[static_cast<size_t> (v)], b.multi[static_cast<size_t> (v)]))
            << what << ": " << tr808::kVoiceNames[v];
}

const Take& reference()
{
    static const Take take = play (Path::interleaved, 512, nullptr);
    return take;
}

TEST (BoardRender, TheReferenceTakeSoundsOnEveryOutput)
{
    const Take& take = reference();
    auto peak = [] (const std::vector<float>& s)
    {
        float p = 0.0f;
        for (float x : s)
            p = std::max (p, std::fabs (x));
        return p;
    };
    EXPECT_GT (peak (take.master), 0.1f);
    for (int v = 0; v < tr808::kVoiceCount; ++v)
        EXPECT_GT (peak (take.multi[static_cast<size_t> (v)]), 0.01f) << tr808::kVoiceNames[v];
}

TEST (BoardRender, WorkersDoNotChangeTheAudio)
{
    expectSameTake (reference(), play (Path::parallel, 512, nullptr), "no pool");
    for (int workers : { 1, 2, 4 })
    {
        Parallel pool (workers);
        expectSameTake (reference(), play (Path::parallel, 512, &pool), std::to_string (workers) + " workers");
    }
}

TEST (BoardRender, HostBlockSizesDoNotChangeTheAudio)
{
    Parallel pool (2);
    for (int block : { 1, 7, 8, 64, 4096 })
        expectSameTake (reference(), play (Path::parallel, block, &pool), std::to_string (block) + " samples");
}

TEST (BoardRender, AnIdleBoardSoundsAsTheInterleavedPathDoes)
{
    bool slept = false;
    const Take reference = playIdle (Path::interleaved, 512, nullptr, slept);
    EXPECT_TRUE (slept) << "the take must reach the idle board twice";
    Parallel pool (2);
    for (int block : { 8, 100, 4096 })
    {
        expectSameTake (reference, playIdle (Path::parallel, block, nullptr, slept), std::to_string (block) + " samples");
        EXPECT_TRUE (slept);
    }
    expectSameTake (reference, playIdle (Path::parallel, 512, &pool, slept), "2 workers");
}

TEST (BoardRender, NothingIsAllocatedWhileRendering)
{
    Parallel pool (2);
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    board.setParallel (&pool);
    std::vector<float> out (2048);
    std::vector<std::vector<float>> multi (tr808::kVoiceCount, std::vector<float> (2048));
    std::vector<float*> pointers;
    for (auto& m : multi)
        pointers.push_back (m.data());
    tr808::Controls turned;
    turned.bdDecay = 0.9;
    turned.cyTone = 0.1;
    turned.volume = 0.5;
    const auto render = [&] {
        board.setControls (turned); // the circuits rebuild their matrices at their next step
        board.setLines (true, 0xfff);
        for (int i = 0; i < 57; ++i)
            board.render (out.data(), 1, pointers.data());
        board.setLines (false, 0);
        board.render (out.data(), 2048, pointers.data()); // 4096 internal samples
        board.render (out.data(), 0, pointers.data());
        board.renderInterleaved (out.data(), 100, pointers.data());
    };
    EXPECT_EQ (tr808::test::allocation::during (render, true), 0) << "on any thread, the pool's workers too";
}

using Change = VoiceBoard::LineChange;
constexpr int kPulse = 57; // the processor's 1.2 ms trigger in host samples

// A board at 48 kHz with short decays, so that a take reaches sleep soon.
std::unique_ptr<VoiceBoard> quickBoard (Parallel* pool)
{
    auto board = std::make_unique<VoiceBoard>();
    board->setCalibration (tr808::unitCalibration());
    tr808::Controls c;
    c.bdDecay = c.cyDecay = c.ohDecay = 0.0;
    board->setControls (c);
    board->setParallel (pool);
    return board;
}

// Output buffers for blocks of up to `most` host samples, appended to a take.
struct Outputs
{
    std::vector<float> out;
    std::vector<std::vector<float>> multi;
    std::vector<float*> pointers;
    Take take;
    explicit Outputs (int most)
        : out (static_cast<size_t> (most)), multi (tr808::kVoiceCount, std::vector<float> (static_cast<size_t> (most)))
    {
        for (auto& m : multi)
            pointers.push_back (m.data());
    }
    void keep (int n)
    {
        take.master.insert (take.master.end(), out.begin(), out.begin() + n);
        for (size_t v = 0; v < multi.size(); ++v)
            take.multi[v].insert (take.multi[v].end(), multi[v].begin(), multi[v].begin() + n);
    }
};

// The processor's way: stretches in blocks of `block`, the samples of a pulse one host sample per render,
// each change through setLines before its sample.
Take renderSampleBySample (VoiceBoard& board, const std::vector<Change>& changes, int total, int block)
{
    Outputs o (block);
    int t = 0, single = 0;
    auto stretch = [&] (int until)
    {
        while (t < until)
        {
            const int n = t < single ? 1 : std::min (until - t, block - t % block);
            board.render (o.out.data(), n, o.pointers.data());
            o.keep (n);
            t += n;
        }
    };
    for (const Change& c : changes)
    {
        stretch (c.at);
        board.setLines (c.mono, c.lines);
        single = c.at + kPulse;
    }
    stretch (total);
    return o.take;
}

// One render per host block with its line changes; the blocks' sizes cycle through `sizes`. `slept`
// tells whether the board was asleep after some block.
Take renderSegments (VoiceBoard& board, const std::vector<Change>& changes, int total, const std::vector<int>& sizes,
                     bool* slept = nullptr)
{
    Outputs o (*std::max_element (sizes.begin(), sizes.end()));
    std::vector<Change> inBlock;
    size_t next = 0;
    for (int t = 0, b = 0; t < total; ++b)
    {
        const int n = std::min (total - t, sizes[static_cast<size_t> (b) % sizes.size()]);
        inBlock.clear();
        for (; next < changes.size() && changes[next].at < t + n; ++next)
            inBlock.push_back ({ changes[next].at - t, changes[next].mono, changes[next].lines });
        board.render (o.out.data(), n, o.pointers.data(), inBlock.data(), int (inBlock.size()));
        o.keep (n);
        if (slept != nullptr && board.asleep())
            *slept = true;
        t += n;
    }
    return o.take;
}

// The line changes of a trigger pulse at `at`: `lines` through the pulse, `after` once it ends.
std::vector<Change> pulse (int at, std::uint16_t lines, std::uint16_t after = 0)
{
    return { { at, true, lines }, { at + 1, false, lines }, { at + kPulse, false, after } };
}

// Quick voices with accent; a pulse that a second one joins (its lines change inside the pulse); a pulse
// across a block edge; a rest long enough for the board to sleep; then every voice, and the noise voices
// once more.
std::vector<Change> takeChanges()
{
    std::vector<Change> all;
    auto add = [&] (const std::vector<Change>& more) { all.insert (all.end(), more.begin(), more.end()); };
    add (pulse (100, 0x883, 1u << 7)); // bd, sd, cb, accent; cb's line stays up after the pulse
    const std::uint16_t sdOh = (1u << 1) | (1u << 9), joined = sdOh | (1u << 0) | (1u << 11);
    add ({ { 1000, true, sdOh },
           { 1001, false, sdOh },
           { 1030, true, joined },
           { 1031, false, joined },
           { 1087, false, 0 } });
    add (pulse (4090, 1u << 10));
    add (pulse (52000, 0xfff));
    add (pulse (52300, (1u << 1) | (1u << 6) | (1u << 10)));
    return all;
}
constexpr int kTakeLength = 76000;

const Take& sampleBySampleTake()
{
    static const Take take = []
    {
        auto board = quickBoard (nullptr);
        return renderSampleBySample (*board, takeChanges(), kTakeLength, 512);
    }();
    return take;
}

TEST (BoardSegments, ABlockWithItsLineChangesSoundsAsRenderingItSampleBySample)
{
    struct Case
    {
        const char* what;
        std::vector<int> sizes;
        int workers;
    };
    const Case cases[] = {
        { "blocks of 512, no workers", { 512 }, 0 },
        { "blocks of 4096, 4 workers", { 4096 }, 4 },
        { "blocks of 1, 7, 64, 333 and 1000, 4 workers", { 1, 7, 64, 333, 1000 }, 4 },
        { "blocks of 5000, no workers", { 5000 }, 0 },
    };
    for (const Case& c : cases)
    {
        Parallel pool (c.workers);
        auto board = quickBoard (&pool);
        bool slept = false;
        expectSameTake (sampleBySampleTake(), renderSegments (*board, takeChanges(), kTakeLength, c.sizes, &slept),
                        c.what);
        EXPECT_TRUE (slept) << c.what << ": the take must reach the sleeping board";
    }
}

TEST (BoardSegments, ChangesOutOfOrderOrOutsideTheBlockApplyAtTheNearestSample)
{
    struct Case
    {
        const char* what;
        std::vector<Change> given;    // in one block of 600
        std::vector<Change> expected; // the same, in order and inside the block
        std::vector<Change> next;     // applied at the start of the following block
    };
    const Case cases[] = {
        { "below 0", { { -5, true, 0x002 }, { 57, false, 0 } }, { { 0, true, 0x002 }, { 57, false, 0 } }, {} },
        { "earlier than the one before",
          { { 100, true, 0x001 }, { 40, false, 0x001 }, { 157, false, 0 } },
          { { 100, true, 0x001 }, { 100, false, 0x001 }, { 157, false, 0 } },
          {} },
        { "at the block's end",
          { { 580, true, 0x400 }, { 600, false, 0x400 } },
          { { 580, true, 0x400 } },
          { { 0, false, 0x400 } } },
        { "far beyond", { { 10, true, 0x040 }, { 5000, false, 0 } }, { { 10, true, 0x040 } }, { { 0, false, 0 } } },
        { "at the ends of int",
          { { std::numeric_limits<int>::min(), true, 0x002 }, { std::numeric_limits<int>::max(), false, 0 } },
          { { 0, true, 0x002 } },
          { { 0, false, 0 } } },
    };
    for (const Case& c : cases)
    {
        Take takes[2];
        for (int k = 0; k < 2; ++k)
        {
            auto board = quickBoard (nullptr);
            Outputs o (600);
            const auto& first = k == 0 ? c.given : c.expected;
            board->render (o.out.data(), 600, o.pointers.data(), first.data(), int (first.size()));
            o.keep (600);
            const auto& second = k == 0 ? std::vector<Change> {} : c.next;
            board->render (o.out.data(), 600, o.pointers.data(), second.data(), int (second.size()));
            o.keep (600);
            takes[k] = o.take;
        }
        expectSameTake (takes[1], takes[0], c.what);
    }
}

TEST (BoardSegments, AnUnpreparedBoardKeepsTheLinesOfItsChanges)
{
    VoiceBoard board;
    float out[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    const VoiceBoard::LineChange changes[] = { { 1, true, 0x0ff } };
    board.render (out, 4, nullptr, changes, 1);
    EXPECT_EQ (out[3], 0.0f);
    const Inspection look (board);
    EXPECT_EQ (look.lines(), 0x0ff);
    EXPECT_TRUE (look.monoInput());
}

TEST (BoardRender, NoBlockSizeAllocates)
{
    Parallel pool (2);
    auto board = quickBoard (&pool);
    Outputs o (10000);
    ASSERT_TRUE (board->setProbe (1, "bd.out"));
    for (int n : { 1, 57, 4096, 5000, 10000 })
    {
        const VoiceBoard::LineChange changes[] = { { 0, true, 0x7ff }, { 1, false, 0x7ff }, { 57, false, 0 } };
        const int count = n >= 57 ? 3 : 1;
        const auto render = [&] { board->render (o.out.data(), n, o.pointers.data(), changes, count); };
        // A probe's buffers hold 8192 host samples from prepare on; a longer block while probing grows them.
        if (n > 8192)
            board->setProbe (1, "");
        EXPECT_EQ (tr808::test::allocation::during (render, true), 0) << n << " samples, on any thread";
    }
}

TEST (BoardRender, ProbeSamplesOfABlockInPiecesFollowOneAnother)
{
    // 4096 host samples at 48 kHz are 8192 internal samples: two pieces of the job buffers.
    std::vector<float> whole, parts;
    for (int pieces : { 1, 8 })
    {
        auto board = quickBoard (nullptr);
        ASSERT_TRUE (board->setProbe (0, "wn"));
        ASSERT_TRUE (board->setProbe (1, "bd.out"));
        auto& trace = pieces == 1 ? whole : parts;
        Outputs o (4096);
        const VoiceBoard::LineChange strike[] = { { 0, true, 0x001 }, { 1, false, 0x001 }, { 57, false, 0 } };
        for (int p = 0; p < pieces; ++p)
        {
            const int n = 4096 / pieces;
            board->render (o.out.data(), n, o.pointers.data(), strike, p == 0 ? 3 : 0);
            for (int c : { 0, 1 })
                trace.insert (trace.end(), board->probeSamples (c),
                              board->probeSamples (c) + n * board->samplesPerHost());
        }
        if (pieces == 1)
        {
            // channel by channel, as the pieces give them
            std::vector<float> byPiece;
            const int m = 512 * board->samplesPerHost();
            for (int p = 0; p < 8; ++p)
                for (int c : { 0, 1 })
                    byPiece.insert (byPiece.end(), whole.begin() + c * 8 * m + p * m,
                                    whole.begin() + c * 8 * m + (p + 1) * m);
            whole = byPiece;
        }
    }
    EXPECT_TRUE (sameBits (whole, parts));
}

TEST (BoardRender, ZeroSamplesRenderNothing)
{
    VoiceBoard board;
    board.prepare (48000.0);
    const Inspection look (board);
    const auto before = look.signals().values;
    float x = 7.0f;
    board.render (&x, 0, nullptr);
    board.renderInterleaved (&x, 0, nullptr);
    EXPECT_EQ (x, 7.0f);
    EXPECT_EQ (look.signals().values, before);
}

TEST (BoardRender, AMissingMultiOutLeavesItsDecimatorAlone)
{
    VoiceBoard board;
    board.prepare (48000.0);
    tr808::test::strike (board, 1u << 1);
    std::vector<float> out (256), snare (256);
    std::vector<float*> pointers (tr808::kVoiceCount, nullptr);
    const Inspection look (board);
    const auto before = look.multiDecimators()[1].halfBands[0].evenHistory;
    board.render (out.data(), 256, pointers.data());
    EXPECT_EQ (look.multiDecimators()[1].halfBands[0].evenHistory, before);
    pointers[1] = snare.data();
    board.render (out.data(), 256, pointers.data());
    EXPECT_NE (look.multiDecimators()[1].halfBands[0].evenHistory, before);
}
} // namespace
