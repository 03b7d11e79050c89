// The voice board with threads: boards preparing at once, voice jobs on workers, a failing block,
// a worker that cannot start.

#include "tr808/board/Netlists.h"
#include "tr808/board/Parallel.h"
#include "tr808/board/BoardInspection.h"
#include "tr808/board/NetlistTexts.h"
#include "VoluntarySwitches.h"

#include "tests/tr808/board/BoardFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unistd.h>

using tr808::board::Inspection;

namespace
{
using tr808::Parallel;
using tr808::VoiceBoard;

std::vector<std::string> circuitNames (const VoiceBoard& board)
{
    std::vector<std::string> names;
    Inspection (board).forEachBlock ([&] (const tr808::board::Block& b) { names.push_back (b.circuit.name()); });
    return names;
}

TEST (VoiceBoardThreads, TwoBoardsPrepareAtOnceWithSharedTextsAndSerials)
{
    // A replacement folder makes both boards go through the shared text cache.
    const auto folder = std::filesystem::temp_directory_path() / ("tr808-threads-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    std::ofstream (folder / "mtrig.cir") << tr808::Netlists::embedded ("mtrig");
    tr808::board::setReplacementFolder (folder.string());

    VoiceBoard a, b;
    std::thread other ([&] { a.prepare (48000.0); });
    b.prepare (44100.0);
    other.join();
    tr808::board::setReplacementFolder (std::nullopt);
    std::filesystem::remove_all (folder);

    ASSERT_TRUE (a.prepared());
    ASSERT_TRUE (b.prepared());
    std::set<std::string> serials;
    for (const VoiceBoard* board : { &a, &b })
        for (const std::string& name : circuitNames (*board))
            if (name.rfind ("board:", 0) == 0)
            {
                EXPECT_TRUE (serials.insert (name).second) << name << " given twice";
            }
    EXPECT_EQ (serials.size(), 10u);
}

// Strikes every voice and renders 1024 host samples with or without the workers; with probes on
// the cymbal's and the bass drum's job rows (or the given nodes), their samples follow the output,
// and with multi every voice's MULTI OUT signal follows them.
std::vector<float> strikeAndRender (Parallel* pool, bool interleaved, bool probes = false,
                                    const char* probe0 = "cy.out", const char* probe1 = "bd.out", bool multi = false)
{
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    board.setParallel (pool);
    if (probes)
    {
        EXPECT_TRUE (board.setProbe (0, probe0));
        EXPECT_TRUE (board.setProbe (1, probe1));
    }
    std::vector<float> out (1024), traces;
    std::vector<std::vector<float>> multiOut (tr808::kVoiceCount, std::vector<float> (1024));
    float x = 0.0f;
    board.setLines (true, 0xfff);
    for (int i = 0; i < 57; ++i)
        board.render (&x, 1, nullptr);
    board.setLines (false, 0);
    const size_t samples = static_cast<size_t> (256 * board.samplesPerHost());
    for (int block = 0; block < 4; ++block)
    {
        float* at = out.data() + block * 256;
        float* voices[tr808::kVoiceCount];
        for (int v = 0; v < tr808::kVoiceCount; ++v)
            voices[v] = multiOut[static_cast<size_t> (v)].data() + block * 256;
        if (interleaved)
            board.renderInterleaved (at, 256, multi ? voices : nullptr);
        else
            board.render (at, 256, multi ? voices : nullptr);
        for (int c = 0; probes && c < 2; ++c)
            traces.insert (traces.end(), board.probeSamples (c), board.probeSamples (c) + samples);
    }
    out.insert (out.end(), traces.begin(), traces.end());
    for (int v = 0; multi && v < tr808::kVoiceCount; ++v)
        out.insert (out.end(), multiOut[static_cast<size_t> (v)].begin(), multiOut[static_cast<size_t> (v)].end());
    return out;
}

float peakOf (const std::vector<float>& v, size_t from)
{
    float peak = 0.0f;
    for (size_t i = from; i < v.size(); ++i)
        peak = std::max (peak, std::fabs (v[i]));
    return peak;
}

void expectSame (const std::vector<float>& alone, const std::vector<float>& shared)
{
    ASSERT_EQ (alone.size(), shared.size());
    EXPECT_EQ (std::memcmp (alone.data(), shared.data(), alone.size() * sizeof (float)), 0);
}

TEST (VoiceBoardThreads, WorkersRenderWhatTheCallingThreadRenders)
{
    Parallel pool (3);
    const std::vector<float> alone = strikeAndRender (nullptr, true);
    expectSame (alone, strikeAndRender (&pool, false));
    EXPECT_GT (peakOf (alone, 0), 0.05f);
}

TEST (VoiceBoardThreads, ProbesOnTwoJobRowsRecordOnWorkersAsOnTheCallingThread)
{
    Parallel pool (3);
    const std::vector<float> alone = strikeAndRender (nullptr, true, true);
    expectSame (alone, strikeAndRender (&pool, false, true));
    EXPECT_GT (peakOf (alone, 1024), 0.1f); // the probed nodes move
}

// The board pass's circuits run as a job of their own, which the voices follow: a node of the metallic
// source and the accent circuit's trigger record on a worker as on the calling thread.
TEST (VoiceBoardThreads, TheBoardPassBesideTheJobsRecordsWhatTheCallingThreadRecords)
{
    Parallel pool (3);
    const std::vector<float> alone = strikeAndRender (nullptr, true, true, "metal.hi", "trig");
    expectSame (alone, strikeAndRender (&pool, false, true, "metal.hi", "trig"));
    const size_t traces = 1024;
    EXPECT_GT (peakOf (alone, traces), 0.01f); // the probed nodes move
}

// The mix pass runs beside the voice jobs: the master, a node of the mix, a mix input and every
// MULTI OUT signal are those of the calling thread alone.
TEST (VoiceBoardThreads, TheMixBesideTheJobsRendersWhatTheCallingThreadRenders)
{
    Parallel pool (3);
    const std::vector<float> alone = strikeAndRender (nullptr, true, true, "mix.sum", "mix.cy", true);
    expectSame (alone, strikeAndRender (&pool, false, true, "mix.sum", "mix.cy", true));
    EXPECT_GT (peakOf (alone, 1024), 0.05f);
    EXPECT_GT (peakOf (alone, alone.size() - 1024), 0.0f); // the closed hat's MULTI OUT moves
}

// The calling thread is the audio thread: while the workers render the voices and the mix it spins for
// them and never sleeps, at a period of 128 samples with every voice struck again and again.
TEST (VoiceBoardThreads, TheCallingThreadWaitsForTheJobsWithoutSleeping)
{
    if (! tolvo::test::kSwitchesMeasureTheCode)
        GTEST_SKIP() << "the sanitizer's runtime blocks on its own locks";
    Parallel pool (3);
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    board.setParallel (&pool);
    std::vector<float> block (128);
    const VoiceBoard::LineChange strike[] = { { 0, true, 0xfff }, { 1, false, 0xfff }, { 57, false, 0 } };
    long switches = 0;
    for (int i = 0; i < 300; ++i)
    {
        const long before = tolvo::test::voluntarySwitches();
        board.render (block.data(), 128, nullptr, strike, i % 20 == 0 ? 3 : 0);
        if (i >= 20)
            switches += tolvo::test::voluntarySwitches() - before;
    }
    EXPECT_EQ (switches, 0);
    EXPECT_GT (peakOf (block, 0), 0.0f);
}

// A board made ready on another thread while one plays, then handed over: the way a new board is built
// off the audio thread and swapped in.
std::vector<float> readyAndPlay (Parallel& pool, bool elsewhere)
{
    auto ready = [] (VoiceBoard& b)
    {
        b.setCalibration (tr808::unitCalibration());
        EXPECT_TRUE (b.setProbe (0, "cy.out"));
        b.coldStart();
        EXPECT_TRUE (b.setProbe (1, "bd.out"));
    };
    VoiceBoard built;
    if (elsewhere)
    {
        VoiceBoard playing;
        playing.setCalibration (tr808::unitCalibration());
        playing.setParallel (&pool);
        std::thread builder ([&] { ready (built); });
        std::vector<float> block (512);
        const VoiceBoard::LineChange strike[] = { { 0, true, 0xfff }, { 1, false, 0xfff }, { 57, false, 0 } };
        for (int i = 0; i < 20; ++i)
            playing.render (block.data(), 512, nullptr, strike, i % 4 == 0 ? 3 : 0);
        builder.join();
    }
    else
        ready (built);
    built.setParallel (&pool);
    std::vector<float> out (4096), traces;
    const VoiceBoard::LineChange strike[] = { { 100, true, 0x7ff }, { 101, false, 0x7ff }, { 157, false, 0 } };
    built.render (out.data(), 4096, nullptr, strike, 3);
    for (int c = 0; c < 2; ++c)
        traces.insert (traces.end(), built.probeSamples (c), built.probeSamples (c) + 4096 * built.samplesPerHost());
    out.insert (out.end(), traces.begin(), traces.end());
    return out;
}

TEST (VoiceBoardThreads, ABoardMadeReadyOnAnotherThreadPlaysAsOneMadeReadyHere)
{
    Parallel pool (2);
    const std::vector<float> here = readyAndPlay (pool, false);
    expectSame (here, readyAndPlay (pool, true));
    EXPECT_GT (peakOf (here, 4096), 0.01f); // the probed nodes move under the muted output
}

TEST (VoiceBoardThreads, ACircuitThatCannotBeRebuiltIsSilencedAndCountedOnAWorker)
{
    Parallel pool (2);
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    board.setParallel (&pool);
    auto& bassDrum = tr808::board::Inspection::unitToBreak (board, 0);
    tr808::test::breakCircuit (bassDrum.blocks[0].circuit);
    bassDrum.wake();

    std::vector<float> out (2048);
    board.setLines (true, 0x3);
    board.render (out.data(), 64, nullptr); // in parallel: 128 internal samples
    board.setLines (false, 0);
    board.render (out.data(), int (out.size()), nullptr);
    EXPECT_EQ (board.failedBlocks(), 1);
    EXPECT_TRUE (bassDrum.blocks[0].failed);
    float peak = 0.0f;
    for (float y : out)
    {
        ASSERT_TRUE (std::isfinite (y));
        peak = std::max (peak, std::fabs (y));
    }
    EXPECT_GT (peak, 0.01f); // the snare still plays
    board.prepare (48000.0);
    EXPECT_EQ (board.failedBlocks(), 0);
}

TEST (ParallelFailures, JobsThatMayThrowAreNoJobs)
{
    // A job runs on a worker thread, where nothing could catch what it throws.
    static_assert (! std::is_convertible_v<void (*) (void*, int), Parallel::Job>);
    static_assert (std::is_convertible_v<void (*) (void*, int) noexcept, Parallel::Job>);
}

TEST (ParallelFailures, AWorkerThatCannotStartStopsTheOthersAndThrows)
{
    static std::atomic<int> started { 0 };
    started = 0;
    const auto saved = Parallel::threadStarter;
    Parallel::threadStarter = [] (std::function<void()> body) -> std::thread
    {
        if (started.fetch_add (1) == 2)
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
        return std::thread (std::move (body));
    };
    std::atomic<int> hooks { 0 };
    try
    {
        Parallel pool (4, [&] (int) { hooks.fetch_add (1); });
        ADD_FAILURE() << "no error";
    }
    catch (const std::system_error& e)
    {
        EXPECT_NE (std::string (e.what()).find ("thread constructor failed"), std::string::npos) << e.what();
        EXPECT_EQ (e.code(), std::errc::resource_unavailable_try_again);
    }
    Parallel::threadStarter = saved;
    // The two that started were joined (a joinable thread left behind would have ended the program).
    EXPECT_LE (hooks.load(), 2);
    EXPECT_EQ (started.load(), 3);

    Parallel pool (2);
    std::atomic<int> sum { 0 };
    pool.run (
        10, [] (void* user, int i) noexcept { static_cast<std::atomic<int>*> (user)->fetch_add (i); }, &sum);
    EXPECT_EQ (sum.load(), 45);
}
} // namespace
