/*
 * Turns switch texts into typed values. Each public method fetches its text through raw, which
 * checks the row's form before calling the lookup, then parses it; whole and wholes share
 * scanWhole and clamped. Nothing is cached, so each call looks the switch up again.
 */
#include "tr808/switches/SwitchReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace tr808::switches
{

namespace
{

// Indexed by Form's value: the order must follow the enum.
constexpr const char* kFormNames[] = { "presence", "whole", "wholes", "positive", "number", "text" };

bool space (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/** White space, an optional sign and decimal digits from p; the value saturates far outside an int. */
struct Scan
{
    long long value = 0;
    bool digits = false;
    const char* end = nullptr;
};

Scan scanWhole (const char* p)
{
    constexpr long long kSaturation = 1LL << 40;
    while (space (*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    Scan s;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        s.digits = true;
        // Past 2^40 further digits are skipped but still consumed, so end lands after the number.
        // The value stays below about 1.1e13, which cannot overflow and still clamps to a bound.
        if (s.value <= kSaturation)
            s.value = s.value * 10 + (*p - '0');
    }
    s.value = negative ? -s.value : s.value;
    s.end = p;
    return s;
}

int clamped (long long value, const Switch& r)
{
    // The cast relies on the row's bounds fitting an int.
    return static_cast<int> (std::clamp (value, static_cast<long long> (r.low), static_cast<long long> (r.high)));
}

} // namespace

const char* environment (const char* name)
{
    return std::getenv (name);
}

Reader::Reader (Lookup l) : lookup (std::move (l)) {}

const char* Reader::raw (Id id, Form form) const
{
    const Switch& r = row (id);
    // A mismatch throws even when the switch is unset.
    if (r.form != form)
        throw std::logic_error (std::string (r.name) + " is not read as " + kFormNames[static_cast<int> (form)]);
    return lookup (r.name);
}

bool Reader::on (Id id) const
{
    return raw (id, Form::presence) != nullptr;
}

std::optional<int> Reader::whole (Id id) const
{
    const char* t = raw (id, Form::whole);
    if (t == nullptr)
        return std::nullopt;
    // For the workers row, 0 to 16, "99" gives 16 and "-3" gives 0.
    return clamped (scanWhole (t).value, row (id));
}

Wholes Reader::wholes (Id id) const
{
    Wholes w;
    const char* p = raw (id, Form::wholes);
    while (p != nullptr && w.count < static_cast<int> (w.values.size()))
    {
        const Scan s = scanWhole (p);
        if (! s.digits)
            break;
        w.values[static_cast<size_t> (w.count++)] = clamped (s.value, row (id));
        // Only a comma directly after the digits continues the list: "3,1,x" gives 3 and 1, while
        // "3 ,1" gives just 3.
        p = *s.end == ',' ? s.end + 1 : nullptr;
    }
    return w;
}

std::optional<double> Reader::positive (Id id) const
{
    const char* t = raw (id, Form::positive);
    if (t == nullptr)
        return std::nullopt;
    const double value = std::atof (t);
    // Text without a number reads as 0 and is refused here too.
    if (! std::isfinite (value) || ! (value > 0.0))
        return std::nullopt;
    return value;
}

std::optional<double> Reader::number (Id id) const
{
    const char* t = raw (id, Form::number);
    if (t == nullptr)
        return std::nullopt;
    return std::atof (t);
}

std::optional<std::string> Reader::text (Id id) const
{
    const char* t = raw (id, Form::text);
    if (t == nullptr)
        return std::nullopt;
    // Copied, so the result does not depend on the lookup's storage.
    return std::string (t);
}

} // namespace tr808::switches
