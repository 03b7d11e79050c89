#pragma once

#include "tr808/board/Calibration.h"
#include "tr808/board/VoiceBoard.h"
#include "tr808/engine/SpscQueue.h"
#include "tr808/panel/Controls.h"
#include "tr808/panel/Voice.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tr808::engine
{

// Everything a voice board is prepared from.
struct BoardRecipe
{
    double hostRate = 48000.0;
    Calibration calibration;
    Controls controls;
    std::array<bool, kVoiceCount> plugged {};
    std::array<std::string, 2> probes; // board probe names; "" is off
    std::array<std::uint64_t, 2> probeEditions {}; // the probe changes the names follow
    bool coldStart = false;            // after the prepare, the power-on from discharged circuits
};

// A board prepared from a recipe, with the request it answers.
struct BuiltBoard
{
    std::unique_ptr<VoiceBoard> board;
    std::uint64_t generation = 0;
    bool coldStarted = false;
    bool failed = false; // the prepare threw; the board is silent
    std::array<char, 256> sentence {}; // why, as the status shows it
    std::array<std::string, 2> probes;
    std::array<std::uint64_t, 2> probeEditions {};
    // A probe change for a board already handed out, instead of a board (board is then null).
    std::unique_ptr<VoiceBoard::ProbePlan> plan;
    std::vector<std::string> unprobe; // the names the plan takes off
};

// Prepares voice boards on its own thread. The message thread asks for a board; the audio thread
// takes a finished one at a block boundary and hands the one it replaces back, never waiting and
// never freeing: the builder's thread frees it. The thread runs from construction until stop.
class BoardBuilder
{
public:
    BoardBuilder();
    ~BoardBuilder();
    BoardBuilder (const BoardBuilder&) = delete;
    BoardBuilder& operator= (const BoardBuilder&) = delete;

    // Prepares a board on the calling thread; its generation outdates every earlier request (one
    // waiting is dropped, one being built is freed when done).
    std::unique_ptr<BuiltBoard> buildNow (const BoardRecipe& recipe);
    // Asks for a board; a request not yet started is replaced. Returns its generation.
    std::uint64_t request (const BoardRecipe& recipe);
    // Asks for the channels on the names, planned on the builder's thread for the newest board; a
    // change not yet started is replaced.
    void requestProbes (const std::array<std::string, 2>& names, const std::array<std::uint64_t, 2>& editions);
    // The generation of the latest request or buildNow.
    std::uint64_t latestGeneration() const noexcept { return generation.load(); }

    // Audio thread: the finished board, or null.
    std::unique_ptr<BuiltBoard> take() noexcept;
    // Audio thread: the latest probe plan, or null.
    std::unique_ptr<BuiltBoard> takePlan() noexcept;
    // Audio thread: a board (or a result) no longer used, freed later on the builder's thread.
    void retire (std::unique_ptr<BuiltBoard> old) noexcept;

    // The error text of the latest failed prepare; empty once one succeeds.
    std::string lastError() const;
    // Waits until every request has been built (tests and offline renders); returns at once while
    // the thread is stopped.
    void waitIdle();
    // Message thread, while no block runs. stop finishes the build in progress, ends the thread and
    // frees the boards handed back; requests made meanwhile wait for start, which starts it again.
    void start();
    void stop();

    // Prepares one board: never throws; a prepare that fails leaves a silent board and the text.
    static std::unique_ptr<BuiltBoard> build (const BoardRecipe& recipe, std::string& error);

private:
    void loop();
    void plan (std::unique_lock<std::mutex>& lock);
    void freeRetired();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    bool stopping = false;
    bool pending = false;
    bool busy = false;
    BoardRecipe wanted;
    std::uint64_t wantedGeneration = 0;
    std::uint64_t builtNow = 0; // the generation of the last buildNow
    std::string error;
    std::atomic<std::uint64_t> generation { 0 };
    std::atomic<BuiltBoard*> ready { nullptr };
    // Probe changes: the wanted names, and the newest board handed out with the names it probes.
    // Boards are freed on the builder's thread only, so the newest outlives a plan being made.
    bool probesPending = false;
    std::array<std::string, 2> wantedProbes;
    std::array<std::uint64_t, 2> wantedEditions {};
    const VoiceBoard* newest = nullptr;
    std::array<std::string, 2> newestProbes;
    std::atomic<BuiltBoard*> readyPlan { nullptr };
    SpscQueue<BuiltBoard*, 64> retired;
    // Audio thread: boards it could not queue (the queue was full), queued at the next retire.
    std::array<BuiltBoard*, 16> held {};
    std::thread thread;
};

} // namespace tr808::engine
