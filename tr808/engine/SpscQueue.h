#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace tr808::engine
{

// A fixed-capacity queue for one producer thread and one consumer thread; neither ever blocks or
// allocates. A push into a full queue is refused.
template <typename T, size_t Capacity>
class SpscQueue
{
    static_assert ((Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");

public:
    bool push (const T& item) noexcept
    {
        const size_t tail = writeIndex.load (std::memory_order_relaxed);
        if (tail - readIndex.load (std::memory_order_acquire) >= Capacity)
            return false;
        slots[tail & (Capacity - 1)] = item;
        writeIndex.store (tail + 1, std::memory_order_release);
        return true;
    }

    bool pop (T& item) noexcept
    {
        const size_t head = readIndex.load (std::memory_order_relaxed);
        if (head == writeIndex.load (std::memory_order_acquire))
            return false;
        item = slots[head & (Capacity - 1)];
        readIndex.store (head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Capacity> slots {};
    std::atomic<size_t> writeIndex { 0 };
    std::atomic<size_t> readIndex { 0 };
};

} // namespace tr808::engine
