// What a host needs to line the outputs up: where a hit comes out on the main output and on its
// MULTI OUT, against the latency the engine reports.

#include "EngineRig.h"


namespace
{
using tr808::test::EngineRig;

// The lag in host samples (with a parabola through the best three) by which b follows a, searched
// over +-span; the correlation is taken in magnitude, the outputs' polarities differing.
double lagOf (const std::vector<float>& a, const std::vector<float>& b, int span)
{
    const auto corr = [&] (int lag)
    {
        double s = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            const long j = long (i) + lag;
            if (j >= 0 && j < long (b.size()))
                s += double (a[i]) * double (b[static_cast<size_t> (j)]);
        }
        return std::abs (s);
    };
    int best = -span;
    for (int lag = -span; lag <= span; ++lag)
        if (corr (lag) > corr (best))
            best = lag;
    const double l = corr (best - 1), c = corr (best), r = corr (best + 1);
    const double den = l - 2.0 * c + r;
    return best + (den != 0.0 ? 0.5 * (l - r) / den : 0.0);
}

// The reported latency is the master decimator's delay; a MULTI OUT skips the mix and the master
// filter and comes earlier by the lead below (a voice made at the base rate also passes the
// interpolator into the mix). Broadband voices give a clear correlation peak; the bass drum's low tone
// does not.
TEST (EngineLatency, MultiOutsLeadTheMainOutputByTheStatedSamples)
{
    struct Row
    {
        double rate;
        int reported;
        double baseLead, groupLead; // RS, and CP / CY
    };
    const Row rows[] = {
        { 44100.0, 37, 10.1, 6.3 },
        { 48000.0, 37, 10.1, 6.4 },
        { 96000.0, 32, 40.2, 32.8 },
        { 192000.0, 0, 2.4, 2.5 },
    };
    struct Voice
    {
        tr808::Voice voice;
        int note;
        bool base;
    };
    const Voice voices[] = { { tr808::Voice::Rs, 37, true }, { tr808::Voice::Cp, 39, false }, { tr808::Voice::Cy, 49, false } };
    for (const auto& row : rows)
        for (const auto& v : voices)
        {
            SCOPED_TRACE (testing::Message() << row.rate << " Hz, voice " << int (v.voice));
            const int total = int (row.rate * 0.08);
            const std::vector<tr808::test::Note> hit { { int (row.rate * 0.01), v.note, 127 } };
            EngineRig mainRig (nullptr, row.rate);
            const auto main = mainRig.run (total, 512, hit);
            EXPECT_EQ (mainRig.e->latencySamples(), row.reported);
            EngineRig multiRig (nullptr, row.rate);
            multiRig.e->setPlugged (v.voice, true);
            std::vector<std::vector<float>> outs;
            multiRig.run (total, 512, hit, &outs);
            EXPECT_NEAR (lagOf (outs[static_cast<size_t> (v.voice)], main, 64), v.base ? row.baseLead : row.groupLead, 1.0);
        }
}
} // namespace
