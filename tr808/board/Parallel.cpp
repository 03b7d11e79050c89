#include "tr808/board/Parallel.h"
#include "tr808/switches/SwitchReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#if defined(__linux__)
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#endif

namespace tr808
{

namespace
{
constexpr int kRealtimePriority = 10;
constexpr int kNiceValue = -10;
thread_local bool insideRun = false;
// Set on a worker whose start hook raised its priority: it then takes the priority of a real-time caller.
thread_local bool followsCaller = false;

#if defined(__linux__)
// The kernel's futex works on the word itself.
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

int* futexWord(const std::atomic<int>& word)
{
    return reinterpret_cast<int*>(const_cast<std::atomic<int>*>(&word));
}
#endif
} // namespace

bool Parallel::onCaller() noexcept
{
    return insideRun;
}

void Parallel::sleepWhile(const std::atomic<int>& word, int value) noexcept
{
#if defined(__linux__)
    const timespec bound{0, long(kSleepBoundMicroseconds) * 1000L};
    syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, value, &bound, nullptr, 0);
#else
    if (word.load() == value)
        std::this_thread::yield();
#endif
}

void Parallel::wake(std::atomic<int>& word) noexcept
{
#if defined(__linux__)
    syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0);
#else
    (void)word;
#endif
}

Parallel::Parallel(int count, std::function<void(int)> start, std::function<void(int)> epochChanged)
    : startHook(std::move(start)), epochHook(std::move(epochChanged))
{
    if (count <= 0)
        return;
    workers.reserve(static_cast<size_t>(count));
    try
    {
        for (int i = 0; i < count; ++i)
            workers.push_back(threadStarter([this, i] { workerLoop(i); }));
    }
    catch (const std::system_error& e)
    {
        stopAndJoin();
        throw std::system_error(e.code(), "thread constructor failed");
    }
}

std::thread Parallel::startThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

Parallel::~Parallel()
{
    stopAndJoin();
}

void Parallel::stopAndJoin()
{
    stop.store (true);
    generation.fetch_add (1);
    generation.notify_all();
    for (std::thread& t : workers)
        if (t.joinable())
            t.join();
}

void Parallel::claim(const Batch& batch, std::uintptr_t* matched)
{
    const std::uint64_t tag = std::uint64_t(batch.tag) << 32;
    std::uint64_t v = next.load();
    for (;;)
    {
        if ((v & ~std::uint64_t(0xffffffff)) != tag)
            return; // the counter belongs to another batch
        const std::uint64_t index = v & 0xffffffff;
        if (index >= std::uint64_t(batch.total))
            return;
        if (!next.compare_exchange_weak(v, v + 1))
            continue;
        // The caller waits in run until this job is done, so its thread is there to be asked.
        if (matched != nullptr && *matched != batch.caller)
        {
            *matched = batch.caller;
            matchCallerPriority(batch.caller);
        }
        batch.job(batch.user, int(index));
        remaining.fetch_sub(1);
        v = next.load();
    }
}

void Parallel::run(int n, Job jobFunction, void* userPointer)
{
    if (n < 1)
        return;
    if (n == 1 || workers.empty())
    {
        for (int i = 0; i < n; ++i)
            jobFunction(userPointer, i);
        return;
    }

    // A worker that reads the generation late may read this batch's job with an older tag; its claim
    // then fails, as the counter carries this batch's tag or the parked index.
    const Batch batch { generation.load() + 1, n, jobFunction, userPointer, callerId() };
    caller.store (batch.caller);
    job.store (jobFunction);
    user.store (userPointer);
    total.store (n);
    remaining.store (n);
    next.store (std::uint64_t (batch.tag) << 32);
    generation.store (batch.tag);
    // Ordered with a worker's count of sleepers: either it sees this batch or this sees it asleep.
    if (sleepers.load() > 0)
        generation.notify_all();

    insideRun = true;
    claim(batch, nullptr);
    spinUntilDone([this] { return remaining.load() > 0; });
    insideRun = false;

    next.store((std::uint64_t(batch.tag) << 32) | kParked);
}

void Parallel::workerLoop(int index)
{
    if (startHook)
        startHook(index);

    int lastEpoch = -1;
    std::uint32_t seen = 0;
    std::uintptr_t matched = 0; // the caller whose priority this worker took
    for (;;)
    {
        // A batch that follows soon finds the worker awake; one that comes later, asleep.
        if (spinWhile([&] { return generation.load() == seen; }, kWorkerSpinMicroseconds))
        {
            sleepers.fetch_add(1);
            generation.wait(seen);
            sleepers.fetch_sub(1);
        }
        if (stop.load())
            return;
        seen = generation.load();
        const Batch batch { seen, total.load(), job.load(), user.load(), caller.load() };

        const int e = epoch.load();
        if (e != lastEpoch)
        {
            if (epochHook)
                epochHook(index);
            lastEpoch = e;
        }

        claim (batch, followsCaller ? &matched : nullptr);
    }
}

int Parallel::workerCountFor(unsigned hardwareThreads, std::optional<int> setting)
{
    if (setting)
        return *setting;
    if (hardwareThreads < 2)
        return 0;
    return int(std::min(hardwareThreads, 6u)) - 2;
}

int Parallel::defaultWorkerCount()
{
    return workerCountFor(std::thread::hardware_concurrency(), switches::Reader().whole(switches::Id::workers));
}

Parallel::Priority Parallel::raiseCallingThreadPriority()
{
#if defined(__linux__)
    int policy = 0;
    sched_param param{};
    const int wanted = std::clamp(kRealtimePriority, sched_get_priority_min(SCHED_FIFO),
                                  sched_get_priority_max(SCHED_FIFO));
    // A thread that already runs real-time at this level or above keeps what it has.
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR)
        && param.sched_priority >= wanted)
        return Priority::Realtime;
    param = sched_param{};
    param.sched_priority = wanted;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return Priority::Realtime;
    // Linux applies a thread id's nice value to that thread alone.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, id_t(gettid()));
    if (errno == 0 && current <= kNiceValue)
        return Priority::Nice;
    if (setpriority(PRIO_PROCESS, id_t(gettid()), kNiceValue) == 0)
        return Priority::Nice;
    return Priority::Unchanged;
#elif defined(__APPLE__)
    return pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0) == 0 ? Priority::Realtime
                                                                            : Priority::Unchanged;
#else
    return Priority::Unchanged;
#endif
}

void Parallel::raisePriority(int)
{
    followsCaller = true;
    raiseCallingThreadPriority();
}

std::uintptr_t Parallel::callerId() noexcept
{
#if defined(__linux__)
    static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));
    return std::uintptr_t(pthread_self());
#else
    return 0;
#endif
}

void Parallel::matchCallerPriority(std::uintptr_t callerThread) noexcept
{
#if defined(__linux__)
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_t(callerThread), &policy, &param) != 0)
        return;
    // A caller that does not run real-time is outranked as before: the workers keep their own priority.
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        pthread_setschedparam(pthread_self(), policy, &param);
#else
    (void)callerThread;
#endif
}

void Parallel::joinWorkgroup(int)
{
}

} // namespace tr808
