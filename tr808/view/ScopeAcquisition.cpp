// The service scope's acquisition: the trace and the reading of the probe from the probe rings.
#include "tr808/view/Scope.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tr808::service
{
namespace
{
// Rising crossings of mid with a hysteresis: a sample below mid - hy arms, an armed sample at or
// above mid crosses and disarms.
struct Crossings
{
    float mid, low;
    bool armed = false;

    Crossings (float middle, float hysteresis) : mid (middle), low (middle - hysteresis) {}

    bool rises (float x)
    {
        if (x < low)
            armed = true;
        else if (armed && x >= mid)
        {
            armed = false;
            return true;
        }
        return false;
    }
};

// Mean period in ms between rising crossings; 0 below 0.5 V peak-to-peak or three crossings.
double period (const std::vector<float>& buf, float mid, float hy, float pp, double rate)
{
    if (buf.size() < 2)
        return 0;
    Crossings crossings (mid, hy);
    double first = 0, last = 0;
    int count = 0;
    for (size_t j = 0; j + 1 < buf.size(); ++j)
    {
        const float x0 = buf[j], x1 = buf[j + 1];
        if (! crossings.rises (x1))
            continue;
        const double t = x1 > x0 ? (double) j + (mid - x0) / (x1 - x0) : (double) j + 1;
        if (count++ == 0)
            first = t;
        last = t;
    }
    if (pp <= 0.5f || count < 3)
        return 0;
    return (last - first) / (count - 1) / rate * 1000.0;
}

// AC level in mV rms of the last 0.2 s, mean removed.
double noiseLevel (const std::vector<float>& buf, double rate)
{
    const int m = std::min ((int) buf.size(), (int) (0.2 * rate));
    if (m < 1)
        return 0;
    const auto begin = buf.end() - m;
    double mean = 0;
    for (auto it = begin; it != buf.end(); ++it)
        mean += *it;
    mean /= m;
    double sum = 0;
    for (auto it = begin; it != buf.end(); ++it)
        sum += (*it - mean) * (*it - mean);
    return 1000.0 * std::sqrt (sum / m);
}
} // namespace

int windowLength (int timeBase, double rate)
{
    const auto ms = kTimes[static_cast<size_t> (juce::jlimit (0, (int) kTimes.size() - 1, timeBase))];
    return std::max ((int) std::lround (ms * 10 * 0.001 * rate), kColumns);
}

void Scope::acquire (const juce::String& probe, std::uint32_t pos, double rate, const RingReader& read)
{
    // A probe that moved clears the trace; the samples written before belong to the old probe.
    if (! probeKnown || probe != traced)
    {
        if (probeKnown)
        {
            shown.low.clear();
            shown.high.clear();
            shown.peakToPeak = 0;
            shown.reading = 0;
            since = pos;
        }
        traced = probe;
        probeKnown = true;
    }
    const int n = windowLength (set.timeBase, rate);
    if (pos == 0 || n > kMaxWindow || probe.isEmpty() || ! read)
        return;
    const std::uint32_t own = pos - since;
    const int h = (int) std::min<std::uint32_t> ((std::uint32_t) std::min ((int) (0.7 * rate) + 2 * n, kMaxHistory), own);
    if (h < n)
        return;
    std::vector<float> buf (static_cast<size_t> (h));
    read (0, buf.data(), h, pos);

    float hi = -1e9f, lo = 1e9f;
    for (const float x : buf)
    {
        hi = std::max (hi, x);
        lo = std::min (lo, x);
    }
    const float pp = hi - lo, mid = (hi + lo) / 2, hy = 0.1f * pp;

    // The start of the shown window; -1 for no new trace.
    int w = -1;
    const int pre = n / 10;
    if (set.trigger == -1)
        w = h - n;
    else if (set.trigger == -2)
    {
        Crossings crossings (mid, hy);
        int cross = -1;
        for (int i = 0; i <= h - n + pre; ++i)
            if (crossings.rises (buf[static_cast<size_t> (i)]) && i > pre)
                cross = i;
        if (pp <= 0.001f)
            w = h - n;
        else if (cross >= 0)
            w = cross - pre;
    }
    else if (set.trigger >= 0)
    {
        std::vector<float> gate (static_cast<size_t> (h));
        read (2, gate.data(), h, pos);
        // Lines above bit 15 never fire: the words are 16 bits.
        const unsigned mask = set.trigger < 16 ? 1u << set.trigger : 0u;
        const auto set = [&] (int i) { return ((unsigned) (int) gate[static_cast<size_t> (i)] & mask) != 0; };
        for (int i = h - n + pre; i > pre; --i)
            if (set (i) && ! set (i - 1))
            {
                const int at = (int) (pos + (std::uint32_t) i - (std::uint32_t) h);
                if (at != shown.lastTrigger)
                {
                    shown.lastTrigger = at;
                    w = i - pre;
                }
                break;
            }
    }

    if (w >= 0)
    {
        shown.low.assign (kColumns, 0.0f);
        shown.high.assign (kColumns, 0.0f);
        for (int j = 0; j < kColumns; ++j)
        {
            const int a = j * n / kColumns, b = std::max ((j + 1) * n / kColumns, a + 1);
            const auto first = buf.begin() + w + a, last = buf.begin() + w + b;
            const auto [mn, mx] = std::minmax_element (first, last);
            shown.low[static_cast<size_t> (j)] = *mn;
            shown.high[static_cast<size_t> (j)] = *mx;
        }
        shown.peakToPeak = *std::max_element (shown.high.begin(), shown.high.end())
                           - *std::min_element (shown.low.begin(), shown.low.end());
    }

    if (probe == "tp2" || probe == "tp3" || probe == "o1" || probe == "o2")
        shown.reading = period (buf, mid, hy, pp, rate);
    else if (probe == "wn")
        shown.reading = noiseLevel (buf, rate);
    else if (probe == "cp.o19")
        shown.reading = pp; // the probe's own swing, not the shown (possibly held) trace's
    else
        shown.reading = 0;
}

bool Scope::clapDue (juce::uint32 now)
{
    if (! clapping || (juce::uint32) (now - lastClap) < 600)
        return false;
    lastClap = now;
    return true;
}
} // namespace tr808::service
