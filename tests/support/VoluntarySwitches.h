#pragma once

// The calling thread's voluntary context switches (Linux): each is a sleep, a futex wait or a blocking
// call. A thread that only spins and computes makes none.

#include <sys/resource.h>

namespace tolvo::test
{
// Under ThreadSanitizer its runtime's own locks make a thread give up its core now and then, and its
// own thread uses the processor, so neither a thread's switches nor the process's processor time
// measure the code under test; the tests that count them skip there.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kSwitchesMeasureTheCode = false;
#else
inline constexpr bool kSwitchesMeasureTheCode = true;
#endif

inline long voluntarySwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}
} // namespace tolvo::test
