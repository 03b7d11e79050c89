#pragma once

// Counting replacements of the global operator new and delete, for the tests that check a path
// allocates nothing. The replacements are definitions: include this header in exactly one source file
// of a test program; the whole program shares them.

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

namespace tr808::test::allocation
{

inline std::atomic<long> count { 0 };
inline std::atomic<long> frees { 0 };
inline std::atomic<bool> everyThread { false }; // count on every thread (a pool's workers too)
inline thread_local bool thisThread = false;     // count on this thread
inline thread_local bool marked = false;         // a thread counted while markedThreads is on
inline std::atomic<bool> markedThreads { false };

inline bool counting()
{
    return thisThread || everyThread.load (std::memory_order_relaxed)
           || (marked && markedThreads.load (std::memory_order_relaxed));
}

inline void* allocate (std::size_t size)
{
    if (counting())
        count.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

/** The allocations made while `body` runs: by this thread, or with `allThreads` by every thread. */
inline long during (const std::function<void()>& body, bool allThreads = false)
{
    const long before = count.load();
    if (allThreads)
        everyThread = true;
    else
        thisThread = true;
    body();
    everyThread = false;
    thisThread = false;
    return count.load() - before;
}

inline void release (void* p) noexcept
{
    if (p != nullptr && counting())
        frees.fetch_add (1, std::memory_order_relaxed);
    std::free (p);
}

struct Counts
{
    long allocations = 0;
    long frees = 0;
};

/** The allocations and frees made while `body` runs by this thread and by the threads that set
    `marked` (a worker pool's start hook, for instance). */
inline Counts duringMarked (const std::function<void()>& body)
{
    const Counts before { count.load(), frees.load() };
    thisThread = true;
    markedThreads = true;
    body();
    markedThreads = false;
    thisThread = false;
    return { count.load() - before.allocations, frees.load() - before.frees };
}

} // namespace tr808::test::allocation

void* operator new (std::size_t size)
{
    return tr808::test::allocation::allocate (size);
}
void* operator new[] (std::size_t size)
{
    return tr808::test::allocation::allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return tr808::test::allocation::allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
void operator delete (void* p) noexcept
{
    tr808::test::allocation::release (p);
}
void operator delete[] (void* p) noexcept
{
    tr808::test::allocation::release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    tr808::test::allocation::release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    tr808::test::allocation::release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    tr808::test::allocation::release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    tr808::test::allocation::release (p);
}
