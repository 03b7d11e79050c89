/*
 * Builds voice boards and probe plans on a worker thread and passes each kind through its own
 * atomic slot, so the taking side never waits on the mutex. Requests sit in shared fields under
 * the mutex, where a later one replaces an earlier one still waiting. Finished boards carry a
 * generation number that decides whether they are still wanted. Boards given back through retire
 * travel the other way and are deleted by the worker, or by whoever stops it.
 */
#include "tr808/engine/BoardBuilder.h"

#include "tr808/engine/ErrorSentence.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace tr808::engine
{

BoardBuilder::BoardBuilder()
{
    start();
}

BoardBuilder::~BoardBuilder()
{
    // The worker must be joined first: it uses both slots and the retired queue emptied below.
    stop();
    delete ready.exchange (nullptr);
    delete readyPlan.exchange (nullptr);
    freeRetired();
    for (BuiltBoard*& b : held)
    {
        delete b;
        b = nullptr;
    }
}

std::unique_ptr<BuiltBoard> BoardBuilder::build (const BoardRecipe& recipe, std::string& error)
{
    auto built = std::make_unique<BuiltBoard>();
    built->board = std::make_unique<VoiceBoard>();
    VoiceBoard& b = *built->board;
    error.clear();
    try
    {
        b.setControls (recipe.controls);
        b.prepare (recipe.hostRate, recipe.calibration);
        for (int v = 0; v < kVoiceCount; ++v)
            if (recipe.plugged[static_cast<size_t> (v)])
                b.setPlugged (Voice (v), true);
        for (int c = 0; c < 2; ++c)
            b.setProbe (c, recipe.probes[static_cast<size_t> (c)]);
        if (recipe.coldStart)
            b.coldStart();
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    catch (...)
    {
        error = "the voice board could not be prepared";
    }
    // A failed build still returns an object. The exception's text comes first, then the board's
    // own error, then the fixed sentence.
    built->failed = ! error.empty() || ! b.prepared();
    if (built->failed && error.empty())
        error = b.error();
    if (built->failed)
        writeSentence (built->sentence, error.empty() ? "the voice board could not be prepared" : error);
    built->coldStarted = recipe.coldStart;
    built->probes = recipe.probes;
    built->probeEditions = recipe.probeEditions;
    return built;
}

std::unique_ptr<BuiltBoard> BoardBuilder::buildNow (const BoardRecipe& recipe)
{
    std::uint64_t g = 0;
    {
        // Outdates the request waiting and the one being built.
        const std::lock_guard<std::mutex> lock (mutex);
        g = ++generation;
        pending = false;
        builtNow = g;
    }
    std::string text;
    auto built = build (recipe, text);
    built->generation = g;
    const std::lock_guard<std::mutex> lock (mutex);
    error = text;
    // A plain pointer that owns nothing: the caller has the board, and freeRetired clears this
    // before deleting it.
    newest = built->failed ? nullptr : built->board.get();
    newestProbes = recipe.probes;
    return built;
}

std::uint64_t BoardBuilder::request (const BoardRecipe& recipe)
{
    std::uint64_t g = 0;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        wanted = recipe;
        g = ++generation;
        // The same number ends up in the built board's generation, so the caller can match the
        // two.
        wantedGeneration = g;
        pending = true;
    }
    wake.notify_all();
    return g;
}

void BoardBuilder::requestProbes (const std::array<std::string, 2>& names, const std::array<std::uint64_t, 2>& editions)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // No generation is drawn here, so asking for probes outdates no board.
        wantedProbes = names;
        wantedEditions = editions;
        probesPending = true;
    }
    wake.notify_all();
}

std::unique_ptr<BuiltBoard> BoardBuilder::takePlan() noexcept
{
    return std::unique_ptr<BuiltBoard> (readyPlan.exchange (nullptr, std::memory_order_acq_rel));
}

std::unique_ptr<BuiltBoard> BoardBuilder::take() noexcept
{
    // One exchange empties the slot and takes ownership; null means nothing is ready. Its acquire
    // half makes the worker's writes to the board visible here.
    return std::unique_ptr<BuiltBoard> (ready.exchange (nullptr, std::memory_order_acq_rel));
}

void BoardBuilder::retire (std::unique_ptr<BuiltBoard> old) noexcept
{
    // Boards that found the queue full earlier go first, which frees their places for the one
    // arriving now.
    for (BuiltBoard*& b : held)
        if (b != nullptr && retired.push (b))
            b = nullptr;
    if (old == nullptr)
        return;
    BuiltBoard* p = old.release();
    if (retired.push (p))
        return;
    for (BuiltBoard*& b : held)
        if (b == nullptr)
        {
            b = p;
            return;
        }
    // Every place is taken: the board is left unfreed rather than freed on the audio thread.
}

std::string BoardBuilder::lastError() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return error;
}

void BoardBuilder::waitIdle()
{
    std::unique_lock<std::mutex> lock (mutex);
    // Stopping also ends the wait, as a request still pending then is not built.
    idle.wait (lock, [this] { return stopping || (! pending && ! probesPending && ! busy); });
}

void BoardBuilder::start()
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (thread.joinable())
        return;
    // Cleared before the thread exists, or its loop would end at once.
    stopping = false;
    thread = std::thread ([this] { loop(); });
}

void BoardBuilder::stop()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (! thread.joinable())
            return;
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        stopping = true;
    }
    wake.notify_all();
    idle.notify_all();
    // Joined without the mutex, which the loop needs in order to finish.
    thread.join();
    freeRetired();
    const std::lock_guard<std::mutex> lock (mutex);
    newest = nullptr; // it may be gone before the next start: plans wait for the next board
}

void BoardBuilder::freeRetired()
{
    BuiltBoard* b = nullptr;
    while (retired.pop (b))
    {
        if (b->board != nullptr)
        {
            // A board the audio thread passed over may be the newest: no plan is made for it then.
            const std::lock_guard<std::mutex> lock (mutex);
            // Runs on the worker itself or after its join, so a board cannot be deleted here while
            // plan is using it unlocked.
            if (newest == b->board.get())
                newest = nullptr;
        }
        delete b;
    }
}

void BoardBuilder::loop()
{
    std::unique_lock<std::mutex> lock (mutex);
    while (! stopping)
    {
        // The audio thread never signals: retired boards are collected on a short timeout.
        wake.wait_for (lock, std::chrono::milliseconds (20), [this] { return stopping || pending || probesPending; });
        // freeRetired locks the mutex itself, and it is not recursive.
        lock.unlock();
        freeRetired();
        lock.lock();
        if (stopping)
            continue;
        if (pending)
        {
            const BoardRecipe recipe = wanted;
            const std::uint64_t g = wantedGeneration;
            // Cleared before unlocking, so a request arriving during the build sets it again and
            // gets the next round.
            pending = false;
            busy = true;
            lock.unlock();

            std::string text;
            auto built = build (recipe, text);
            built->generation = g;
            BuiltBoard* replaced = nullptr;
            lock.lock();
            // If request 5 is being built when buildNow draws 6, then 5 > 6 fails and the board is
            // dropped; a later request 7 passes.
            if (g > builtNow)
            {
                newest = built->failed ? nullptr : built->board.get();
                newestProbes = recipe.probes;
                error = text;
                // What comes back was never taken, so it is still the worker's to delete.
                replaced = ready.exchange (built.release(), std::memory_order_acq_rel);
            }
            lock.unlock();
            delete replaced;
            built.reset(); // outdated by a board built on the caller's thread meanwhile
            lock.lock();
            busy = false;
        }
        // After the build, so probes wanted together with a new board are planned for that board.
        if (probesPending && ! stopping)
            plan (lock);
        if (! pending && ! probesPending)
            idle.notify_all();
    }
    idle.notify_all();
}

// Plans the wanted probes for the newest board, taking off what it may still probe: the names it
// was built or last planned with, and those of a plan the audio thread has not taken.
void BoardBuilder::plan (std::unique_lock<std::mutex>& lock)
{
    const auto names = wantedProbes;
    const auto editions = wantedEditions;
    const VoiceBoard* board = newest;
    std::vector<std::string> unprobe (newestProbes.begin(), newestProbes.end());
    newestProbes = names;
    probesPending = false;
    busy = true;
    lock.unlock();

    // An untaken plan's removals never reached the board, so they carry over: probes a, b with
    // untaken removals b, d give a, b, d.
    std::unique_ptr<BuiltBoard> untaken (readyPlan.exchange (nullptr, std::memory_order_acq_rel));
    if (untaken != nullptr)
        unprobe.insert (unprobe.end(), untaken->unprobe.begin(), untaken->unprobe.end());
    // unique drops only neighbouring duplicates, hence the sort.
    std::sort (unprobe.begin(), unprobe.end());
    unprobe.erase (std::unique (unprobe.begin(), unprobe.end()), unprobe.end());
    std::unique_ptr<VoiceBoard::ProbePlan> made;
    try
    {
        if (board != nullptr)
            made = board->planProbes (names, unprobe);
    }
    catch (const std::exception&)
    {
        made = nullptr; // out of memory: the channels keep what they probe
    }
    if (made != nullptr)
    {
        auto out = std::make_unique<BuiltBoard>();
        out->plan = std::move (made);
        out->probeEditions = editions;
        out->unprobe = std::move (unprobe);
        delete readyPlan.exchange (out.release(), std::memory_order_acq_rel);
    }
    untaken.reset();
    lock.lock();
    busy = false;
}

} // namespace tr808::engine
