// Preparing: rates that are not positive finite numbers, broken replacement netlists, the latency
// the board's filters add, and a later good prepare that plays again.

#include "EngineRig.h"

#include "tr808/board/BoardInspection.h"

#include "EngineAccess.h"
#include "ReplacementFolder.h"
#include "tr808/engine/ErrorSentence.h"

#include <cctype>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <unistd.h>

using tr808::board::Inspection;

namespace
{
using tr808::test::EngineRig;
using tr808::test::peak;

TEST (EnginePrepare, ARateThatIsNoPositiveNumberGivesSilenceAndAnErrorUntilAGoodOne)
{
    for (const double bad :
         { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        EngineRig r;
        EXPECT_NO_THROW (r.e->prepare (bad, r.settings)) << bad;
        EXPECT_FALSE (r.e->error().empty()) << bad;
        const auto out = r.run (4800, 480, { { 10, 36, 127 } });
        EXPECT_EQ (peak (out), 0.0f) << bad;
        EXPECT_TRUE (r.e->status().failed) << bad;

        r.e->prepare (48000.0, r.settings);
        EXPECT_TRUE (r.e->error().empty()) << bad;
        EXPECT_GT (peak (r.run (4800, 480, { { 10, 36, 127 } })), 0.02f) << bad;
        EXPECT_FALSE (r.e->status().failed) << bad;
    }
}

using tr808::test::ReplacementFolder;

TEST (EnginePrepare, ABrokenReplacementNetlistGivesSilenceAndAnErrorNotAnException)
{
    std::unique_ptr<EngineRig> r;
    {
        ReplacementFolder folder;
        folder.write ("bd", "* broken\nR1 a b notanumber\n");
        EXPECT_NO_THROW (r = std::make_unique<EngineRig>());
        EXPECT_FALSE (r->e->error().empty());
        EXPECT_EQ (peak (r->run (4800, 480, { { 10, 36, 127 } })), 0.0f);
        EXPECT_TRUE (r->e->status().failed);
    }
    // The embedded netlists again: a prepare plays.
    r->e->prepare (48000.0, r->settings);
    EXPECT_TRUE (r->e->error().empty());
    EXPECT_GT (peak (r->run (4800, 480, { { 10, 36, 127 } })), 0.02f);
}

// The latency is where a click through the board's filters comes out: an impulse through the
// master decimator peaks that many host samples late.
TEST (EnginePrepare, LatencyIsTheDecimatorsDelayAtTheRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        EngineRig r (nullptr, rate);
        tr808::VoiceBoard board;
        board.prepare (rate);
        tr808::Decimator d = board.masterDecimator();
        d.reset();
        const int k = board.samplesPerHost() * (Inspection (board).group());
        std::vector<float> in (static_cast<size_t> (k), 0.0f);
        int peakAt = -1;
        float best = 0.0f;
        for (int h = 0; h < 200; ++h)
        {
            std::fill (in.begin(), in.end(), 0.0f);
            if (h == 0)
                in[0] = 1.0f;
            const float y = std::abs (d.process (in.data()));
            if (y > best)
            {
                best = y;
                peakAt = h;
            }
        }
        EXPECT_NEAR (r.e->latencySamples(), peakAt, 1) << rate;
        if (rate < 80000.0)
        {
            EXPECT_GT (r.e->latencySamples(), 0) << rate;
        }
    }
}
} // namespace

namespace
{
// The status's error text: one sentence on one line, empty while sound plays.
void expectOneSentence (const char* text)
{
    const std::string s (text);
    ASSERT_FALSE (s.empty());
    EXPECT_EQ (s.find ('\n'), std::string::npos) << s;
    EXPECT_TRUE (std::isupper ((unsigned char) s.front())) << s;
    EXPECT_EQ (s.back(), '.') << s;
    EXPECT_EQ (s.find (". "), std::string::npos) << s;
}

int threadCount()
{
    return int (std::distance (std::filesystem::directory_iterator ("/proc/self/task"),
                               std::filesystem::directory_iterator()));
}
} // namespace

TEST (EnginePrepare, TheStatusCarriesTheBoardsFiguresBeforeTheFirstBlock)
{
    EngineRig r;
    EXPECT_GT (r.e->status().tp4PerNoiseRms, 0.0);
    EXPECT_EQ (r.e->status().internalRate, 96000.0);
    EXPECT_STREQ (r.e->status().errorText(), "");
}

TEST (EnginePrepare, AFailedPrepareShowsItsReasonAsOneSentence)
{
    {
        EngineRig r;
        r.e->prepare (0.0, r.settings);
        EXPECT_TRUE (r.e->status().failed);
        expectOneSentence (r.e->status().errorText());
        r.run (480, 480);
        expectOneSentence (r.e->status().errorText());
        EXPECT_NE (std::string (r.e->status().errorText()).find ("rate"), std::string::npos);
        r.e->prepare (48000.0, r.settings);
        EXPECT_STREQ (r.e->status().errorText(), "");
    }
    {
        ReplacementFolder folder;
        folder.write ("bd", "* broken\nR1 a b notanumber\n");
        EngineRig r;
        r.run (480, 480);
        EXPECT_TRUE (r.e->status().failed);
        expectOneSentence (r.e->status().errorText());
    }
}

TEST (EnginePrepare, SentencesStayOneLineAndEndAtAWholeWord)
{
    std::array<char, 256> out {};
    tr808::engine::writeSentence (out, "bd.cir: line 2:\nno value.\n");
    EXPECT_STREQ (out.data(), "No sound: bd.cir: line 2: no value.");
    std::string words;
    for (int i = 0; i < 100; ++i)
        words += "word   ";
    tr808::engine::writeSentence (out, words);
    const std::string cut (out.data());
    EXPECT_LT (cut.size(), out.size());
    EXPECT_EQ (cut.substr (cut.size() - 7), "word...");
    EXPECT_EQ (cut.find ("  "), std::string::npos);
    tr808::engine::writeSilencedSentence (out, 2);
    expectOneSentence (out.data());
    EXPECT_NE (std::string (out.data()).find (" 2 circuits "), std::string::npos);
}

// A pool that cannot start its threads is tried again with one worker fewer, down to none.
TEST (EnginePrepare, WorkersThatCannotStartGiveFewer)
{
    int asked = 0;
    EngineRig some (nullptr, 48000.0, 4, [&] (int n) -> std::unique_ptr<tr808::Parallel> {
        ++asked;
        if (n > 2)
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
        return std::make_unique<tr808::Parallel> (n);
    });
    EXPECT_EQ (some.e->workerCount(), 2);
    EXPECT_EQ (asked, 3);

    EngineRig none (nullptr, 48000.0, 3, [] (int) -> std::unique_ptr<tr808::Parallel> {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    });
    EXPECT_EQ (none.e->workerCount(), 0);
}

// A released engine (a machine the shell retired) keeps no thread running; a prepare starts them.
TEST (EnginePrepare, ReleaseStopsTheBuildersThreadAndPrepareStartsIt)
{
    EngineRig r (nullptr, 48000.0, 2);
    const int running = threadCount();
    r.e->release();
    EXPECT_EQ (threadCount(), running - 3) << "two workers and the board builder";
    r.e->setProbe (0, "wn"); // waits for the next prepare
    r.e->waitForBoards();
    r.e->prepare (48000.0, r.settings);
    EXPECT_EQ (threadCount(), running);
    r.e->waitForBoards();
    EXPECT_GT (tr808::engine::testing::EngineAccess::boardRequests (*r.e), 0u);
}

// A board asked for before a prepare (here while the engine was released) never replaces the board
// the prepare made for its new rate.
TEST (EnginePrepare, ABoardAskedForBeforeAPrepareDoesNotReplaceItsBoard)
{
    EngineRig r;
    r.e->release();
    r.e->rebuild (tr808::test::defaultRecipe());
    r.e->prepare (44100.0, r.settings);
    r.e->waitForBoards();
    r.run (441, 441);
    EXPECT_EQ (r.e->status().internalRate, 88200.0);
}
