#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace tr808
{

// The scope's three ring buffers. The audio thread writes samples behind a position it publishes
// with release ordering; a reader copies, without a lock, the samples that end just before a
// position it loaded with acquire ordering. Elements are relaxed atomic floats, so every value
// read is a whole sample. Plain C++, header only.
class ProbeRings
{
public:
    static constexpr int kRings = 3;
    static constexpr std::uint32_t kSize = 0x20000;
    static constexpr std::uint32_t kMask = kSize - 1;

    // Allocates the rings (zeros) once; later calls do nothing. Message thread.
    void allocate()
    {
        if (allocated())
            return;
        for (auto& ring : rings)
        {
            auto r = std::make_unique<std::atomic<float>[]> (kSize);
            for (std::uint32_t i = 0; i < kSize; ++i)
                r[i].store (0.0f, std::memory_order_relaxed);
            ring = std::move (r);
        }
        ready.store (true, std::memory_order_release);
    }

    bool allocated() const { return ready.load (std::memory_order_acquire); }

    // Writer side: the position to write from, one sample, then the new position.
    std::uint32_t writePosition() const { return position.load (std::memory_order_relaxed); }
    void put (int ring, std::uint32_t at, float value)
    {
        rings[static_cast<size_t> (ring)][at & kMask].store (value, std::memory_order_relaxed);
    }
    void publish (std::uint32_t next) { position.store (next, std::memory_order_release); }

    // Reader side.
    std::uint32_t published() const { return position.load (std::memory_order_acquire); }
    // The n samples of a ring that end just before endPos; zeros before allocation.
    void read (int ring, float* dest, int n, std::uint32_t endPos) const
    {
        if (n <= 0)
            return;
        if (ring < 0 || ring >= kRings || ! allocated())
        {
            std::fill (dest, dest + n, 0.0f);
            return;
        }
        const auto& r = rings[static_cast<size_t> (ring)];
        for (int i = 0; i < n; ++i)
            dest[i] = r[(endPos - std::uint32_t (n) + std::uint32_t (i)) & kMask].load (std::memory_order_relaxed);
    }

private:
    std::array<std::unique_ptr<std::atomic<float>[]>, kRings> rings;
    std::atomic<bool> ready { false };
    std::atomic<std::uint32_t> position { 0 };
};

} // namespace tr808
