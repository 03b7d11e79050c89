// Rendering: both paths and every worker count and block size give the same audio; no allocation.

#include "tr808/board/Parallel.h"
#include "tr808/board/detail/VoiceBoardImpl.h"

#include "AllocationCounter.h"
#include "BoardFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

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

TEST (BoardRender, ZeroSamplesRenderNothing)
{
    VoiceBoard board;
    board.prepare (48000.0);
    const auto before = board.impl->signals.values;
    float x = 7.0f;
    board.render (&x, 0, nullptr);
    board.renderInterleaved (&x, 0, nullptr);
    EXPECT_EQ (x, 7.0f);
    EXPECT_EQ (board.impl->signals.values, before);
}

TEST (BoardRender, AMissingMultiOutLeavesItsDecimatorAlone)
{
    VoiceBoard board;
    board.prepare (48000.0);
    tr808::test::strike (board, 1u << 1);
    std::vector<float> out (256), snare (256);
    std::vector<float*> pointers (tr808::kVoiceCount, nullptr);
    const auto before = board.multiDecimators[1].halfBands[0].evenHistory;
    board.render (out.data(), 256, pointers.data());
    EXPECT_EQ (board.multiDecimators[1].halfBands[0].evenHistory, before);
    pointers[1] = snare.data();
    board.render (out.data(), 256, pointers.data());
    EXPECT_NE (board.multiDecimators[1].halfBands[0].evenHistory, before);
}
} // namespace
