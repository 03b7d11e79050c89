/*
 * Turns environment variables into bounded counts or presence flags, with the parsing kept apart
 * from the lookup so that it works on plain text.
 */
#include "tr808/board/Environment.h"

#include <cstdlib>

namespace tr808
{

int countFrom (const char* text, int limit)
{
    if (text == nullptr || limit <= 0)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    // Digits past the limit are skipped, so value cannot overflow: with limit 8, "123" gives 1,
    // then 12, stays 12 and returns 8.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value <= limit)
            value = value * 10 + (*p - '0');
    if (negative)
        return 0;
    return value > limit ? limit : int (value);
}

int environmentCount (const char* name, int limit)
{
    return countFrom (std::getenv (name), limit);
}

bool environmentSet (const char* name)
{
    return std::getenv (name) != nullptr;
}

} // namespace tr808
