#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace tr808
{

// Fork-join pool for the voice jobs of a render. The caller publishes a batch through atomics (no lock,
// no allocation) and takes jobs from the same counter as the workers. Once none is left it spins, with the
// processor's pause hint, until the jobs in progress are done: it never sleeps, and it makes no system call
// except the one that wakes sleeping workers. A worker spins for kWorkerSpinMicroseconds after a batch, so
// that a batch that follows soon finds it awake, then sleeps on the batch counter (a futex wait).
class Parallel
{
public:
    // Jobs run on the pool's threads, where an exception would end the program: they must not throw.
    using Job = void (*)(void* user, int index) noexcept;

    // Starts `workers` threads (none for 0 or less). `start` runs first on each worker thread;
    // `epoch` runs on a worker before its first batch and before the first batch after each
    // change of `epoch`. Throws std::system_error("thread constructor failed") if a thread
    // cannot be started.
    Parallel(int workers, std::function<void(int)> start = {}, std::function<void(int)> epoch = {});
    ~Parallel();

    Parallel(const Parallel&) = delete;
    Parallel& operator=(const Parallel&) = delete;

    // Runs job(user, i) for every i in 0..n-1, each exactly once, and returns when all have
    // returned. One caller at a time.
    void run(int n, Job job, void* user);

    int workerCount() const { return int(workers.size()); }

    // True on the thread inside run (the caller) while it runs jobs or waits.
    static bool onCaller() noexcept;

    // A spin-wait hint to the processor.
    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    // Spins while busy() holds, for at most `microseconds`; returns busy()'s last answer.
    template <typename Busy>
    static bool spinWhile(Busy&& busy, int microseconds) noexcept
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
        for (;;)
        {
            for (int k = 0; k < 16; ++k)
            {
                if (!busy())
                    return false;
                pause();
            }
            if (std::chrono::steady_clock::now() >= end)
                return busy();
        }
    }

    // Spins while busy() holds, with the pause hint: for a wait on jobs already running.
    template <typename Busy>
    static void spinUntilDone(Busy&& busy) noexcept
    {
        while (busy())
            pause();
    }

    // Sleeps while `word` holds `value`: returns after a wake, when the word has moved, or after at most
    // kSleepBoundMicroseconds, so that a missed wake costs no more than that. Takes no lock and allocates nothing.
    // For worker threads only: the caller never sleeps.
    static void sleepWhile(const std::atomic<int>& word, int value) noexcept;
    // Wakes every thread sleeping on `word`.
    static void wake(std::atomic<int>& word) noexcept;
    static constexpr int kSleepBoundMicroseconds = 250;
    // How long a worker waiting inside a batch (for the board pass, or the mix for the slowest job) spins
    // before it sleeps. With more threads than cores the audio thread may be waiting for the core a worker
    // spins on: a worker never spins for long.
    static constexpr int kSpinMicroseconds = 60;
    // How long a worker spins for the next batch before it sleeps.
    static constexpr int kWorkerSpinMicroseconds = 100;

    // Raised by the owner when the audio workgroup changes; the pool only reads it.
    std::atomic<int> epoch{0};

    // Worker count for this machine: TR808_WORKERS when set, else from the hardware threads. Reads the
    // environment: never on the audio thread.
    static int defaultWorkerCount();
    // The same rule for a given hardware thread count and TR808_WORKERS count (nullopt when unset).
    static int workerCountFor(unsigned hardwareThreads, std::optional<int> setting);

    // Start hook: raises the calling thread's scheduling priority where the system allows it. A worker
    // raised so takes, from then on, the priority of the thread that hands it jobs when that thread runs
    // real-time: it neither outranks the audio thread (whose core a spinning worker would take) nor
    // falls behind it.
    static void raisePriority(int worker);
    // Epoch hook: the framework this build uses hands the pool no audio workgroup, so there is
    // nothing to join yet; the hook keeps the place where a joining layer goes.
    static void joinWorkgroup(int worker);

    // Starts one worker thread running body. Tests put in one that fails.
    using ThreadStarter = std::thread (*)(std::function<void()> body);
    static std::thread startThread(std::function<void()> body);
    static inline ThreadStarter threadStarter = &Parallel::startThread;

    // What raisePriority managed for the calling thread.
    enum class Priority
    {
        Unchanged,
        Nice,     // a lower nice value
        Realtime, // SCHED_FIFO (or the system's user-interactive class)
    };
    static Priority raiseCallingThreadPriority();

private:
    struct Batch
    {
        std::uint32_t tag;
        int total;
        Job job;
        void* user;
        std::uintptr_t caller;
    };

    void workerLoop(int index);
    // Runs jobs of the batch until none is left. A worker passes the caller whose priority it took last.
    void claim(const Batch& batch, std::uintptr_t* matched);
    // The calling thread's identity (its pthread_t where there is one).
    static std::uintptr_t callerId() noexcept;
    // Gives the calling worker the real-time priority of the thread `callerThread`, if it runs real-time.
    static void matchCallerPriority(std::uintptr_t callerThread) noexcept;
    void stopAndJoin();

    std::vector<std::thread> workers;
    std::function<void(int)> startHook;
    std::function<void(int)> epochHook;
    std::atomic<bool> stop { false };
    // Each word the threads spin on or race for has a cache line of its own.
    // Raised once per batch (and at the stop); the workers wait for it to move.
    alignas(64) std::atomic<std::uint32_t> generation { 0 };
    // The batch's tag (its generation) in the high half and the next index in the low half, so a
    // claim made late can never take an index of a later batch.
    alignas(64) std::atomic<std::uint64_t> next{kParked};
    alignas(64) std::atomic<int> remaining{0};
    // Workers asleep on the generation: the caller makes the wake-up call only when there are any.
    alignas(64) std::atomic<int> sleepers{0};
    std::atomic<int> total{0};
    std::atomic<Job> job { nullptr };
    std::atomic<void*> user { nullptr };
    std::atomic<std::uintptr_t> caller { 0 };

    static constexpr std::uint64_t kParked = 0x40000000;
};

} // namespace tr808
