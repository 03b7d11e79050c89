#include "tr808/engine/BoardBuilder.h"

#include "tr808/engine/ErrorSentence.h"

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
    stop();
    delete ready.exchange (nullptr);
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
        b.calibration = recipe.calibration;
        b.setControls (recipe.controls);
        b.prepare (recipe.hostRate);
        for (int v = 0; v < kVoiceCount; ++v)
            if (recipe.plugged[size_t (v)])
                b.setPlugged (Voice (v), true);
        for (int c = 0; c < 2; ++c)
            b.setProbe (c, recipe.probes[size_t (c)]);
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
    built->failed = ! error.empty() || ! b.prepared();
    if (built->failed && error.empty())
        error = b.error();
    if (built->failed)
        writeSentence (built->sentence, error.empty() ? "the voice board could not be prepared" : error);
    built->coldStarted = recipe.coldStart;
    built->probes = recipe.probes;
    return built;
}

std::unique_ptr<BuiltBoard> BoardBuilder::buildNow (const BoardRecipe& recipe)
{
    const std::uint64_t g = ++generation;
    std::string text;
    auto built = build (recipe, text);
    built->generation = g;
    noteError (text);
    return built;
}

std::uint64_t BoardBuilder::request (const BoardRecipe& recipe)
{
    std::uint64_t g = 0;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        wanted = recipe;
        g = ++generation;
        wantedGeneration = g;
        pending = true;
    }
    wake.notify_all();
    return g;
}

std::unique_ptr<BuiltBoard> BoardBuilder::take() noexcept
{
    return std::unique_ptr<BuiltBoard> (ready.exchange (nullptr, std::memory_order_acq_rel));
}

void BoardBuilder::retire (std::unique_ptr<BuiltBoard> old) noexcept
{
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

void BoardBuilder::noteError (const std::string& text)
{
    const std::lock_guard<std::mutex> lock (mutex);
    error = text;
}

void BoardBuilder::waitIdle()
{
    std::unique_lock<std::mutex> lock (mutex);
    idle.wait (lock, [this] { return stopping || (! pending && ! busy); });
}

void BoardBuilder::start()
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (thread.joinable())
        return;
    stopping = false;
    thread = std::thread ([this] { loop(); });
}

void BoardBuilder::stop()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (! thread.joinable())
            return;
        stopping = true;
    }
    wake.notify_all();
    idle.notify_all();
    thread.join();
    freeRetired();
}

bool BoardBuilder::threadRunning() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return thread.joinable();
}

void BoardBuilder::freeRetired()
{
    BuiltBoard* b = nullptr;
    while (retired.pop (b))
        delete b;
}

void BoardBuilder::loop()
{
    std::unique_lock<std::mutex> lock (mutex);
    while (! stopping)
    {
        // The audio thread never signals: retired boards are collected on a short timeout.
        wake.wait_for (lock, std::chrono::milliseconds (20), [this] { return stopping || pending; });
        lock.unlock();
        freeRetired();
        lock.lock();
        if (stopping || ! pending)
            continue;
        const BoardRecipe recipe = wanted;
        const std::uint64_t g = wantedGeneration;
        pending = false;
        busy = true;
        lock.unlock();

        std::string text;
        auto built = build (recipe, text);
        built->generation = g;
        delete ready.exchange (built.release(), std::memory_order_acq_rel);

        lock.lock();
        error = text;
        busy = false;
        if (! pending)
            idle.notify_all();
    }
    idle.notify_all();
}

} // namespace tr808::engine
