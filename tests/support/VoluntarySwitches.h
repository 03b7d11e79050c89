#pragma once

// The calling thread's voluntary context switches (Linux): each is a sleep, a futex wait or a blocking
// call. A thread that only spins and computes makes none.

#include <sys/resource.h>

namespace tolvo::test
{
inline long voluntarySwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}
} // namespace tolvo::test
