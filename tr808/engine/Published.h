#pragma once

#include <array>
#include <atomic>

namespace tr808::engine
{

// A value one thread publishes and one other thread reads, neither waiting for the other: three
// copies, the writer's, the reader's and the latest, traded by one atomic exchange.
template <typename T>
class Published
{
public:
    Published() = default;
    explicit Published (const T& initial) { slots.fill (initial); }

    // Writer: makes value the latest.
    void publish (const T& value) noexcept
    {
        slots[static_cast<size_t> (back)] = value;
        commit();
    }
    // Writer: its own copy, to fill in place before commit makes it the latest.
    T& writable() noexcept { return slots[static_cast<size_t> (back)]; }
    void commit() noexcept { back = middle.exchange (back | kFresh, std::memory_order_acq_rel) & kIndex; }

    // Reader: the latest value published (the last one read when nothing new came).
    const T& read() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & kFresh) != 0)
            front = middle.exchange (front, std::memory_order_acq_rel) & kIndex;
        return slots[static_cast<size_t> (front)];
    }
    // Reader: the latest value when it was published after the last read or take, else null.
    const T* take() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & kFresh) == 0)
            return nullptr;
        front = middle.exchange (front, std::memory_order_acq_rel) & kIndex;
        return &slots[static_cast<size_t> (front)];
    }

private:
    static constexpr int kIndex = 3, kFresh = 4;
    std::array<T, 3> slots {};
    int back = 0;                  // writer's
    std::atomic<int> middle { 1 }; // latest, with kFresh while the reader has not taken it
    int front = 2;                 // reader's
};

} // namespace tr808::engine
