#include "tr808/board/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#if defined(__linux__)
#include "VoluntarySwitches.h"

#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace
{
using tr808::Parallel;

// Records which thread ran each index, in call order.
struct Recorder
{
    std::vector<int> order;
    std::vector<std::thread::id> threads;
};

void record(void* user, int i) noexcept
{
    auto* r = static_cast<Recorder*>(user);
    r->order.push_back(i);
    r->threads.push_back(std::this_thread::get_id());
}

TEST(ParallelRun, SmallBatchesAndNoWorkersRunOnTheCallerInOrder)
{
    for (int workers : {0, 3})
    {
        Parallel pool(workers);
        Recorder none;
        pool.run(0, record, &none);
        pool.run(-4, record, &none);
        EXPECT_TRUE(none.order.empty());

        Recorder one;
        pool.run(1, record, &one);
        EXPECT_EQ(one.order, std::vector<int>{0});
        EXPECT_EQ(one.threads.front(), std::this_thread::get_id());
    }

    Parallel pool(0);
    Recorder many;
    pool.run(7, record, &many);
    EXPECT_EQ(many.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    for (auto id : many.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

// One batch's bookkeeping; each batch gets its own so a call that strays into another batch
// shows up as a count above one or a call after the batch returned.
struct Batch
{
    int kind = 0;
    std::vector<std::atomic<int>> calls;
    std::atomic<int> finished{0};
    std::atomic<bool> returned{false};
    std::atomic<int> strays{0};
    int spin = 0;

    explicit Batch(int n, int kindIn, int spinIn) : kind(kindIn), calls(static_cast<size_t>(n)), spin(spinIn) {}
};

template <int Kind>
void countingJob(void* user, int i) noexcept
{
    auto* b = static_cast<Batch*>(user);
    if (b->kind != Kind || b->returned.load())
        b->strays.fetch_add(1);
    b->calls[static_cast<size_t>(i)].fetch_add(1);
    // A little work of varying length so workers overlap and arrive late.
    volatile int sink = 0;
    for (int k = 0; k < b->spin * (i % 3); ++k)
        sink = sink + k;
    b->finished.fetch_add(1);
}

TEST(ParallelRun, EveryIndexOfEveryBatchRunsExactlyOnce)
{
    // Sizes that grow and shrink from batch to batch, so an index claimed late in one batch would
    // fall inside the next one.
    const int sizes[] = {10, 3, 17, 2, 40, 5, 1, 64, 10, 9, 11, 2, 33};
    for (int workers : {1, 2, 4, 8})
    {
        std::vector<std::unique_ptr<Batch>> batches; // outlive the pool: a late call lands in its own batch
        {
            Parallel pool(workers);
            for (int round = 0; round < 300; ++round)
            {
                const int n = sizes[static_cast<size_t>(round) % std::size(sizes)];
                batches.push_back(std::make_unique<Batch>(n, round % 2, round % 5 * 20));
                Batch& batch = *batches.back();
                pool.run(n, round % 2 ? countingJob<1> : countingJob<0>, &batch);
                // Every call has returned by the time run returns.
                ASSERT_EQ(batch.finished.load(), n) << workers << " workers, round " << round;
                batch.returned = true;
            }
        }
        // With the workers joined, nothing can still be running: check every batch once more.
        for (size_t b = 0; b < batches.size(); ++b)
        {
            const Batch& batch = *batches[b];
            for (size_t i = 0; i < batch.calls.size(); ++i)
                ASSERT_EQ(batch.calls[i].load(), 1) << workers << " workers, batch " << b << ", index " << i;
            ASSERT_EQ(batch.strays.load(), 0) << workers << " workers, batch " << b;
        }
    }
}

TEST(ParallelRun, WorkersShareTheJobs)
{
    // With jobs long enough to overlap, more than one thread takes part.
    Parallel pool(3);
    struct Threads
    {
        std::atomic<int> started{0};
        std::vector<std::thread::id> ids = std::vector<std::thread::id>(10);
    } t;
    bool shared = false;
    for (int attempt = 0; attempt < 50 && !shared; ++attempt)
    {
        pool.run(10, [](void* user, int i) noexcept {
            auto* u = static_cast<Threads*>(user);
            u->ids[static_cast<size_t>(i)] = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }, &t);
        for (auto id : t.ids)
            shared = shared || id != t.ids.front();
    }
    EXPECT_TRUE(shared);
}

// Hook bookkeeping per worker, written on the workers' own threads.
struct Hooks
{
    static constexpr int kMax = 8;
    std::atomic<int> starts[kMax] = {};
    std::atomic<int> epochs[kMax] = {};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> jobsBeforeEpoch{0};
    Parallel* pool = nullptr;
};

thread_local int tlsWorker = -1;
thread_local int tlsEpochSeen = -1;

TEST(ParallelHooks, StartOnceFirstEpochBeforeEachWorkersNextJobs)
{
    Hooks hooks;
    const int workers = 4;
    auto pool = std::make_unique<Parallel>(
        workers,
        [&hooks](int w) {
            if (tlsWorker != -1)
                hooks.outOfOrder.fetch_add(1);
            tlsWorker = w;
            hooks.starts[w].fetch_add(1);
        },
        [&hooks](int w) {
            if (tlsWorker != w) // the start hook ran first, on this very thread
                hooks.outOfOrder.fetch_add(1);
            hooks.epochs[w].fetch_add(1);
            tlsEpochSeen = hooks.pool->epoch.load();
        });
    hooks.pool = pool.get();

    const auto job = [](void* user, int) noexcept {
        auto* h = static_cast<Hooks*>(user);
        // On a worker, the epoch hook for the current epoch has run before any job.
        if (tlsWorker >= 0 && tlsEpochSeen != h->pool->epoch.load())
            h->jobsBeforeEpoch.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    };

    // Waits (without a time limit on correctness) until every worker has served up to `count` hooks.
    const auto waitForEpochHooks = [&](int count) {
        for (int spin = 0; spin < 20000; ++spin)
        {
            bool all = true;
            for (int w = 0; w < workers; ++w)
                all = all && hooks.epochs[w].load() >= count;
            if (all)
                return;
            pool->run(10, job, &hooks);
        }
    };

    pool->run(10, job, &hooks);
    waitForEpochHooks(1);
    for (int w = 0; w < workers; ++w)
    {
        EXPECT_EQ(hooks.starts[w].load(), 1) << w;
        EXPECT_EQ(hooks.epochs[w].load(), 1) << w;
    }

    // Without an epoch change, more batches call no hook.
    for (int i = 0; i < 20; ++i)
        pool->run(10, job, &hooks);
    for (int w = 0; w < workers; ++w)
        EXPECT_EQ(hooks.epochs[w].load(), 1) << w;

    // A new epoch: every worker calls the hook exactly once more before its next jobs.
    pool->epoch.fetch_add(1);
    pool->run(10, job, &hooks);
    waitForEpochHooks(2);
    for (int i = 0; i < 20; ++i)
        pool->run(10, job, &hooks);
    for (int w = 0; w < workers; ++w)
    {
        EXPECT_EQ(hooks.epochs[w].load(), 2) << w;
        EXPECT_EQ(hooks.starts[w].load(), 1) << w;
    }
    EXPECT_EQ(hooks.outOfOrder.load(), 0);
    EXPECT_EQ(hooks.jobsBeforeEpoch.load(), 0);

    // An idle pool is destroyed and its workers joined.
    pool.reset();
}

TEST(ParallelHooks, PlatformHooksRunJobsAndRaisePriorityWhereAllowed)
{
    // On a throwaway thread: what the start hook manages, and that the thread says the same.
    Parallel::Priority result = Parallel::Priority::Unchanged;
    bool consistent = false;
    std::thread probe([&] {
        result = Parallel::raiseCallingThreadPriority();
#if defined(__linux__)
        int policy = 0;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
        switch (result)
        {
        case Parallel::Priority::Realtime: consistent = policy == SCHED_FIFO || policy == SCHED_RR; break;
        case Parallel::Priority::Nice: consistent = nice <= -10; break;
        case Parallel::Priority::Unchanged: consistent = policy == SCHED_OTHER; break;
        }
#else
        consistent = true;
#endif
    });
    probe.join();
    EXPECT_TRUE(consistent) << int(result);

    // A pool with the platform hooks works like any other.
    Parallel pool(2, Parallel::raisePriority, Parallel::joinWorkgroup);
    std::atomic<int> sum{0};
    for (int i = 0; i < 5; ++i)
        pool.run(10, [](void* user, int index) noexcept { static_cast<std::atomic<int>*>(user)->fetch_add(index); }, &sum);
    EXPECT_EQ(sum.load(), 5 * 45);
}

#if defined(__linux__)
// The scheduling policy and priority of each job's thread, for the jobs that ran on workers.
struct Ranks
{
    std::thread::id caller;
    std::atomic<int> onWorkers{0};
    std::atomic<int> fifoAt3{0};
};

void recordRank(void* user, int) noexcept
{
    auto* r = static_cast<Ranks*>(user);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < end)
        Parallel::pause();
    if (std::this_thread::get_id() == r->caller)
        return;
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    r->onWorkers.fetch_add(1);
    if (policy == SCHED_FIFO && param.sched_priority == 3)
        r->fifoAt3.fetch_add(1);
}

TEST(ParallelHooks, RaisedWorkersTakeTheRealTimePriorityOfTheirCaller)
{
    // A raised worker that outranked a real-time audio thread would take its core while it spins: the
    // workers run the jobs of a caller at real-time priority 3 at that priority.
    Parallel pool(2, Parallel::raisePriority, Parallel::joinWorkgroup);
    Ranks ranks;
    bool realtime = false;
    std::thread audio([&] {
        sched_param param{};
        param.sched_priority = 3;
        realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        ranks.caller = std::this_thread::get_id();
        for (int i = 0; i < 20 && realtime; ++i)
            pool.run(6, recordRank, &ranks);
    });
    audio.join();
    if (!realtime)
        GTEST_SKIP() << "this system gives no real-time priority";
    ASSERT_GT(ranks.onWorkers.load(), 0);
    EXPECT_EQ(ranks.fifoAt3.load(), ranks.onWorkers.load());
}
#endif
} // namespace

namespace
{
#if defined(__linux__)
using tolvo::test::voluntarySwitches;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct LongJob
{
    std::thread::id caller;
    std::atomic<bool> onWorker{false};
    std::atomic<bool> callerMarked{true};
    std::atomic<bool> workerMarked{false};
};

void busyFor(std::chrono::microseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
        Parallel::pause();
}

TEST(ParallelWaiting, TheCallerSpinsWithoutSleepingWhileAWorkerFinishesALongJob)
{
    if (! tolvo::test::kSwitchesMeasureTheCode)
        GTEST_SKIP() << "the sanitizer's runtime blocks on its own locks";
    // Index 0 gives the worker time to wake; index 1 runs 20 ms when the worker runs it, and the caller,
    // done with index 0, has only to wait: it spins through the wait and never gives up its core (no
    // voluntary context switch), and only its own jobs see onCaller.
    Parallel pool(1);
    LongJob user;
    user.caller = std::this_thread::get_id();
    const auto job = [](void* u, int i) noexcept {
        auto* j = static_cast<LongJob*>(u);
        if (std::this_thread::get_id() == j->caller)
            j->callerMarked = j->callerMarked && Parallel::onCaller();
        else
            j->workerMarked = j->workerMarked || Parallel::onCaller();
        if (i == 0)
            busyFor(std::chrono::milliseconds(2));
        if (i == 1 && std::this_thread::get_id() != j->caller)
        {
            j->onWorker = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    bool measured = false;
    for (int attempt = 0; attempt < 50 && !measured; ++attempt)
    {
        user.onWorker = false;
        const auto wallBefore = std::chrono::steady_clock::now();
        const long before = voluntarySwitches();
        pool.run(2, job, &user);
        const long switches = voluntarySwitches() - before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        if (!user.onWorker)
            continue; // the caller took both
        measured = true;
        EXPECT_GE(wall, 0.020) << "run returned before the worker's job";
        EXPECT_EQ(switches, 0) << "the caller slept while waiting";
    }
    EXPECT_TRUE(measured);
    EXPECT_TRUE(user.callerMarked.load());
    EXPECT_FALSE(user.workerMarked.load());
    EXPECT_FALSE(Parallel::onCaller());
}

TEST(ParallelWaiting, IdleWorkersSleepAfterAShortSpinAndWakeForTheNextBatch)
{
    if (! tolvo::test::kSwitchesMeasureTheCode)
        GTEST_SKIP() << "the sanitizer's runtime uses the processor on a thread of its own";
    // Between batches the workers spin for a moment, then sleep: an idle pool of three uses a small part of
    // one core, and a batch after the sleep still reaches them.
    Parallel pool(3);
    std::atomic<int> sum{0};
    const auto add = [](void* user, int index) noexcept {
        busyFor(std::chrono::microseconds(200));
        static_cast<std::atomic<int>*>(user)->fetch_add(index);
    };
    pool.run(8, add, &sum);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the spins end
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double idle = processCpuSeconds() - before;
    EXPECT_LT(idle, 0.05) << "idle workers kept spinning";

    std::vector<std::thread::id> threads(8);
    const auto where = [](void* user, int index) noexcept {
        busyFor(std::chrono::milliseconds(2));
        (*static_cast<std::vector<std::thread::id>*>(user))[size_t(index)] = std::this_thread::get_id();
    };
    pool.run(8, where, &threads);
    pool.run(8, add, &sum);
    EXPECT_EQ(sum.load(), 2 * 28);
    int others = 0;
    for (auto id : threads)
        others += id != std::this_thread::get_id() ? 1 : 0;
    EXPECT_GT(others, 0) << "no worker woke for the batch";
}
#endif
} // namespace
