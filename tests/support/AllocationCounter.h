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
inline std::atomic<bool> everyThread { false }; // count on every thread (a pool's workers too)
inline thread_local bool thisThread = false;     // count on this thread

inline void* allocate (std::size_t size)
{
    if (thisThread || everyThread.load (std::memory_order_relaxed))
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
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
