// Voice netlists against ngspice: the same netlist, part values and stimulus. The decks and the
// script that made the reference data are in tests/tr808/circuit/ngspice/ (make-reference.sh).

#include "NetlistMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using tr808::test::NetlistRig;

constexpr double kPi = 3.141592653589793;

// The reference's columns: time, then one per saved node.
std::vector<std::vector<double>> reference (const std::string& name)
{
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/tests/tr808/circuit/ngspice/" + name + ".ref");
    std::vector<std::vector<double>> columns;
    std::string row;
    while (std::getline (in, row))
    {
        std::istringstream fields (row);
        double x;
        for (size_t c = 0; fields >> x; ++c)
        {
            if (columns.size() <= c)
                columns.emplace_back();
            columns[c].push_back (x);
        }
    }
    return columns;
}

double pulse (double t, double from, double to, double level)
{
    return t > from && t <= to ? level : 0.0;
}

struct Deck
{
    const char* name;
    const char* key; // the embedded netlist
    double rate;
    std::map<std::string, double> overrides;
    std::vector<std::string> nodes; // the reference's columns after time
    std::vector<bool> audio;        // compared by the peaks of 1 ms blocks, not sample by sample
    std::function<void (NetlistRig&, double)> drive;
    double tolerance; // volts per volt of the node's peak (at least 1 V)
};

// Steps the netlist whole, its inputs taken at the end of each sample as ngspice's sources give
// them there; returns each node's samples, from sample 1 on.
std::vector<std::vector<double>> run (const Deck& deck, size_t samples)
{
    std::string text = tr808::Netlists::embedded (deck.key);
    for (const auto& node : deck.nodes)
        text += "\n.output probe_" + node + " " + node;
    NetlistRig rig (text + "\n", deck.rate, deck.overrides);
    deck.drive (rig, 0.0);
    EXPECT_TRUE (rig.settle()) << deck.name;
    std::vector<std::vector<double>> out (deck.nodes.size());
    for (size_t n = 1; n < samples; ++n)
    {
        deck.drive (rig, double (n) / deck.rate);
        rig.step();
        for (size_t k = 0; k < deck.nodes.size(); ++k)
            out[k].push_back (rig.output ("probe_" + deck.nodes[k]));
    }
    EXPECT_EQ (rig.failedSteps(), 0) << deck.name;
    return out;
}

// Peak of each block of `block` samples, in dB against the whole signal's peak.
std::vector<double> envelopeDb (const std::vector<double>& x, size_t block)
{
    double top = 0.0;
    for (double v : x)
        top = std::max (top, std::fabs (v));
    std::vector<double> env;
    for (size_t i = 0; i + block <= x.size(); i += block)
    {
        double p = 1e-12;
        for (size_t j = i; j < i + block; ++j)
            p = std::max (p, std::fabs (x[j]));
        env.push_back (20.0 * std::log10 (p / top));
    }
    return env;
}

const Deck kDecks[] = {
    // The closed hat chokes the open hat: Q23 empties C62 through R134 (47 ms with C62).
    { "hats-choke",
      "hats",
      192000.0,
      { { "p3", 1948000.0 }, { "r132", 119500.0 }, { "c60", 7.355e-6 } },
      { "eoh", "ech", "oh" },
      { false, false, true },
      [] (NetlistRig& r, double t)
      {
          r.set ("ntrig", pulse (t, 1.5e-3, 2.5e-3, 6.8) + pulse (t, 60.5e-3, 61.5e-3, 6.8));
          r.set ("dataoh", pulse (t, 1e-3, 3e-3, 5.0));
          r.set ("datach", pulse (t, 60e-3, 62e-3, 5.0));
          r.set ("hi", 0.3 * std::sin (2.0 * kPi * 7100.0 * t));
      },
      0.02 },
    // The cowbell's envelope: C9 shares its charge with C34 through R82 (10.5 ms), then the tail.
    { "cowbell",
      "cb",
      192000.0,
      { { "c34", 1.13e-6 } },
      { "env", "c34", "out" },
      { false, false, true },
      [] (NetlistRig& r, double t)
      {
          r.set ("ntrig", pulse (t, 1.5e-3, 2.5e-3, 6.8));
          r.set ("data", pulse (t, 1e-3, 3e-3, 5.0));
          r.set ("o1", t * 558.3 - std::floor (t * 558.3) < 0.545 ? 4.7 : 0.0);
          r.set ("o2", t * 823.6 - std::floor (t * 823.6) < 0.545 ? 4.7 : 0.0);
      },
      0.02 },
    // A second bass drum 160 ms into the first: Q43 shunts R165 for a few ms from each trigger.
    { "bd-retrigger",
      "bd",
      96000.0,
      { { "p6", 585000.0 } },
      { "out", "w" },
      { false, false },
      [] (NetlistRig& r, double t)
      {
          r.set ("trig", pulse (t, 2.5e-3, 3.5e-3, 4.35) + pulse (t, 162.5e-3, 163.5e-3, 4.35));
          r.set ("data", pulse (t, 2e-3, 4e-3, 5.0) + pulse (t, 162e-3, 164e-3, 5.0));
      },
      0.02 },
};

// The hand clap at the unit's offset trim, a sine in place of the noise: the sawtooth's bursts,
// then the reverb's tail, which Q70's base lets down slowly.
const Deck kClap {
    "clap",
    "cp",
    192000.0,
    { { "r200cp", 10e3 }, { "c128", 5.64e-9 }, { "c129", 5.05e-9 }, { "c138", 56.4e-9 }, { "c144", 400e-9 } },
    { "out", "s", "e1" },
    { true, true, false },
    [] (NetlistRig& r, double t)
    {
        if (t == 0.0)
            r.control ("offset", 0.29);
        r.set ("trig", pulse (t, 1.5e-3, 2.5e-3, 4.35));
        r.set ("data", pulse (t, 1e-3, 3e-3, 5.0));
        r.set ("wn", 0.27 * std::sin (2.0 * kPi * 1100.0 * t));
    },
    0.02
};

TEST (VoiceSpice, VoiceNetlistsFollowNgspice)
{
    for (const Deck& deck : kDecks)
    {
        SCOPED_TRACE (deck.name);
        const auto want = reference (deck.name);
        ASSERT_EQ (want.size(), deck.nodes.size() + 1);
        ASSERT_GT (want[0].size(), 1000u);
        const auto got = run (deck, want[0].size());
        const size_t ms = static_cast<size_t> (deck.rate / 1000.0);
        for (size_t k = 0; k < deck.nodes.size(); ++k)
        {
            // An audio node's phase at several kHz is the trapezoidal rule's to choose; its level is not.
            const size_t block = deck.audio[k] ? ms : 1;
            double worst = 0.0, top = 0.0;
            size_t at = 0;
            for (size_t n = 1; n + block <= want[0].size(); n += block)
            {
                double a = 0.0, b = 0.0;
                for (size_t j = n; j < n + block; ++j)
                {
                    a = block > 1 ? std::max (a, std::fabs (want[k + 1][j])) : want[k + 1][j];
                    b = block > 1 ? std::max (b, std::fabs (got[k][j - 1])) : got[k][j - 1];
                }
                top = std::max (top, std::fabs (a));
                if (! (std::fabs (a - b) <= worst))
                {
                    worst = std::fabs (a - b);
                    at = n;
                }
            }
            std::printf ("%s %s: peak %.3g V, largest difference from ngspice %.3g V\n", deck.name,
                         deck.nodes[k].c_str(), top, worst);
            EXPECT_LE (worst, deck.tolerance * std::max (1.0, top))
                << deck.nodes[k] << " at " << want[0][at] * 1e3 << " ms";
        }
    }
}

// The choke as ngspice and the solver both give it: the open hat falls a few dB in the first 20 ms
// after the closed hat and some 20 dB by 55 ms, the pace of C62 through R134.
TEST (VoiceSpice, TheChokeFollowsC62ThroughR134)
{
    const Deck& deck = kDecks[0];
    const auto want = reference (deck.name);
    ASSERT_EQ (want.size(), 4u);
    const auto got = run (deck, want[0].size());
    const size_t ms = static_cast<size_t> (deck.rate / 1000.0);
    const std::vector<double> spice (want[3].begin() + 1, want[3].end());
    const auto a = envelopeDb (spice, ms), b = envelopeDb (got[2], ms);
    // 1 ms blocks; the closed hat strikes in block 60.
    const double before = a[58];
    for (size_t at : { 65, 70, 80, 115 })
        EXPECT_NEAR (b[at] - b[58], a[at] - before, 1.5) << at - 60 << " ms after the closed hat";
    EXPECT_GT (a[70] - before, -6.0);
    EXPECT_LT (a[115] - before, -12.0);
}
// The clap's comparators switch within a few samples of ngspice's; between the switchings the
// bursts and the reverb's tail follow it in level.
TEST (VoiceSpice, TheClapsBurstsAndTailFollowNgspice)
{
    const auto want = reference (kClap.name);
    ASSERT_EQ (want.size(), 4u);
    const auto got = run (kClap, want[0].size());
    auto resets = [] (const std::vector<double>& s, size_t from)
    {
        std::vector<double> at; // sample numbers where the sawtooth falls through -13 V
        for (size_t i = from + 1; i < s.size(); ++i)
            if (s[i] < -13.0 && s[i - 1] >= -13.0)
                at.push_back (double (i));
        return at;
    };
    const auto a = resets (want[2], 1), b = resets (got[1], 0);
    ASSERT_EQ (a.size(), 4u);
    ASSERT_EQ (b.size(), a.size());
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR ((b[k] + 1.0 - a[k]) / kClap.rate, 0.0, 1e-4) << "reset " << k;
    const size_t ms = static_cast<size_t> (kClap.rate / 1000.0);
    const std::vector<double> spice (want[1].begin() + 1, want[1].end());
    const auto x = envelopeDb (spice, ms), y = envelopeDb (got[0], ms);
    ASSERT_EQ (x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const bool nearReset =
            std::any_of (a.begin(), a.end(), [&] (double r) { return std::fabs (r / double (ms) - double (i)) < 2.0; });
        if (! nearReset && x[i] > -50.0)
            EXPECT_NEAR (y[i], x[i], 1.0) << i << " ms";
    }
}
} // namespace
