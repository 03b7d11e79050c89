#pragma once

// Measurements on a voice's sampled output (level, pitch, decay and settling),
// and a rig that steps one netlist text on its own to produce such samples.

#include "tr808/board/Interpolator.h"
#include "tr808/board/Netlists.h"
#include "tr808/board/Oscillator.h"
#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/Netlist.h"

#include "SolverFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tr808::test
{

/** Largest absolute sample in [from, to) (to clamped to the length). */
inline double peakAbs (const std::vector<double>& x, std::size_t from = 0, std::size_t to = static_cast<std::size_t> (-1))
{
    to = std::min (to, x.size());
    double peak = 0.0;
    for (std::size_t i = from; i < to; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

/** Mean of [from, to). */
inline double mean (const std::vector<double>& x, std::size_t from = 0, std::size_t to = static_cast<std::size_t> (-1))
{
    to = std::min (to, x.size());
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += x[i];
    return sum / static_cast<double> (to - from);
}

/** Root mean square about the mean of [from, to). */
inline double rmsAc (const std::vector<double>& x, std::size_t from = 0, std::size_t to = static_cast<std::size_t> (-1))
{
    to = std::min (to, x.size());
    if (to <= from)
        return 0.0;
    const double m = mean (x, from, to);
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += (x[i] - m) * (x[i] - m);
    return std::sqrt (sum / static_cast<double> (to - from));
}

/** The deviation of [from, to) from its mean. No window: a ringing voice dies
    away on its own, and a window would weigh its loud start least. */
inline std::vector<double> deviation (const std::vector<double>& x, std::size_t from, std::size_t to)
{
    to = std::min (to, x.size());
    std::vector<double> y;
    if (to <= from + 1)
        return y;
    const double m = mean (x, from, to);
    y.assign (x.begin() + static_cast<std::ptrdiff_t> (from), x.begin() + static_cast<std::ptrdiff_t> (to));
    for (double& v : y)
        v -= m;
    return y;
}

/** Magnitude of a block's spectrum at one frequency (Goertzel). */
inline double magnitudeAt (const std::vector<double>& y, double rate, double hz)
{
    if (y.empty())
        return 0.0;
    const double coeff = 2.0 * std::cos (2.0 * M_PI * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (double v : y)
    {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / static_cast<double> (y.size());
}

/** The frequency in [lowHz, highHz] where the spectrum of [from, to) peaks: a
    logarithmic scan in 2 % steps, a finer one in 0.1 % steps around the best,
    then a parabola through the three bins around the largest. */
inline double spectralPeak (const std::vector<double>& x, double rate, double lowHz, double highHz,
                            std::size_t from = 0, std::size_t to = static_cast<std::size_t> (-1))
{
    const auto y = deviation (x, from, to);
    auto scan = [&] (double low, double high, double ratio, std::vector<double>& hz, std::vector<double>& mag) {
        hz.clear();
        mag.clear();
        for (double f = low; f <= high; f *= ratio)
        {
            hz.push_back (f);
            mag.push_back (magnitudeAt (y, rate, f));
        }
        return hz.empty() ? std::size_t { 0 } : static_cast<std::size_t> (std::max_element (mag.begin(), mag.end()) - mag.begin());
    };
    std::vector<double> hz, mag;
    std::size_t best = scan (lowHz, highHz, 1.02, hz, mag);
    if (hz.empty())
        return 0.0;
    const double ratio = 1.001;
    best = scan (std::max (lowHz, hz[best] / 1.03), std::min (highHz, hz[best] * 1.03), ratio, hz, mag);
    if (best == 0 || best + 1 >= hz.size())
        return hz[best];
    const double a = mag[best - 1], b = mag[best], c = mag[best + 1];
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return hz[best] * std::pow (ratio, offset);
}

/** Envelope: the largest absolute deviation from `centre` in each block of `block` samples. */
inline std::vector<double> blockEnvelope (const std::vector<double>& x, std::size_t block, double centre = 0.0)
{
    std::vector<double> env;
    for (std::size_t i = 0; i < x.size(); i += block)
    {
        double peak = 0.0;
        for (std::size_t j = i; j < std::min (x.size(), i + block); ++j)
            peak = std::max (peak, std::abs (x[j] - centre));
        env.push_back (peak);
    }
    return env;
}

/** Seconds from the envelope's peak until it last exceeds the peak lowered by
    `dropDb`; the envelope is taken over blocks of `block` samples around `centre`.
    Returns a negative value when the envelope never falls that far. */
inline double decayTime (const std::vector<double>& x, double rate, double dropDb, std::size_t block, double centre = 0.0)
{
    const auto env = blockEnvelope (x, block, centre);
    if (env.empty())
        return -1.0;
    const auto peakAt = static_cast<std::size_t> (std::max_element (env.begin(), env.end()) - env.begin());
    const double limit = env[peakAt] * std::pow (10.0, -dropDb / 20.0);
    std::size_t last = peakAt;
    for (std::size_t i = peakAt; i < env.size(); ++i)
        if (env[i] > limit)
            last = i;
    if (last + 1 >= env.size())
        return -1.0;
    return static_cast<double> ((last + 1 - peakAt) * block) / rate;
}

/** Seconds until the signal stays within `tolerance` of its last sample; negative
    when it is still moving over its final `tail` samples. */
inline double settleTime (const std::vector<double>& x, double rate, double tolerance, std::size_t tail)
{
    if (x.empty())
        return -1.0;
    const double final = x.back();
    std::size_t lastOut = 0;
    bool any = false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i] - final) > tolerance)
        {
            lastOut = i;
            any = true;
        }
    if (! any)
        return 0.0;
    if (lastOut + tail >= x.size())
        return -1.0;
    return static_cast<double> (lastOut + 1) / rate;
}

/** A square wave as the board computes its metallic oscillators (`amplitude` for the first `duty`
    of each period, 0 for the rest), started where its low part does. */
struct SquareOscillator : tr808::Oscillator
{
    SquareOscillator (double hz, double rate, double duty = 0.47, double amplitude = 4.7)
    {
        phase = duty;
        increment = hz / rate;
        this->duty = duty;
        this->amplitude = amplitude;
    }
};

/** White noise of `rms` volts drawn at the internal rate and brought to `rate` as the board
    brings it to its group voices: at twice the internal rate through the 1:2 interpolator. */
class BoardNoise
{
public:
    BoardNoise (double rms, double rate, unsigned seed, double internalRate = 96000.0)
        : random (seed), normal (0.0, rms), doubled (rate == 2.0 * internalRate)
    {
        up.design (8);
    }

    double next()
    {
        if (! doubled)
            return normal (random);
        if (half == 0)
            up.process (normal (random), pair);
        const double v = pair[half];
        half ^= 1;
        return v;
    }

private:
    std::mt19937 random;
    std::normal_distribution<double> normal;
    bool doubled;
    tr808::Interpolator up;
    double pair[2] = { 0.0, 0.0 };
    int half = 0;
};

} // namespace tr808::test

// ---------------------------------------------------------------------------
// A netlist text stepped on its own: whole, or cut into its partitions that
// trade their boundary nodes once a sample in the order written, as a voice
// unit runs them.

namespace tr808::test
{

class NetlistRig
{
public:
    NetlistRig (const std::string& text, double rate, const std::map<std::string, double>& overrides = {}, bool partitioned = false)
        : rate (rate)
    {
        const std::string models = tr808::Netlists::embedded ("models");
        std::vector<std::string> texts;
        if (partitioned)
            for (const auto& part : tr808::circuit::Netlist::partitions (text))
                texts.push_back (part.text);
        if (texts.empty())
            texts.push_back (text);
        blocks.resize (texts.size());
        for (std::size_t b = 0; b < texts.size(); ++b)
        {
            Block& block = blocks[b];
            block.netlist = tr808::circuit::Netlist::parse (models + "\n" + texts[b], overrides);
            block.circuit.load (block.netlist);
            block.circuit.setRate (rate);
            for (const auto& input : block.netlist.inputs)
            {
                block.inputs.push_back (index (input));
                block.lines.push_back (isLine (input));
            }
            for (const auto& output : block.netlist.outputs)
                block.outputs.push_back (index (output.name[0] == '@' ? output.name : "out:" + output.name));
        }
    }

    /** Sets an input of every block that has it; a trigger or data line's change is an edge at the next step. */
    void set (const std::string& input, double value)
    {
        values[static_cast<std::size_t> (index (input))] = value;
    }

    /** Sets a control of every block that has it. */
    void control (const std::string& name, double value)
    {
        for (auto& b : blocks)
            if (const int c = b.netlist.control (name); c >= 0)
                b.circuit.setControl (c, value);
    }

    /** The DC operating point at the present inputs; partitions trade boundaries until they agree.
        False when a block found none in the last round. */
    [[nodiscard]] bool settle()
    {
        bool found = true;
        for (int round = 0; round < (blocks.size() > 1 ? 30 : 1); ++round)
        {
            found = true;
            for (auto& b : blocks)
            {
                readInputs (b, false);
                found = b.circuit.solveDc() && found;
                writeOutputs (b);
            }
        }
        return found;
    }

    /** Samples whose last attempt failed, summed over the blocks. */
    std::int64_t failedSteps() const
    {
        std::int64_t failed = 0;
        for (const auto& b : blocks)
            failed += b.circuit.counters().failedSteps;
        return failed;
    }

    /** One sample. */
    void step()
    {
        for (auto& b : blocks)
        {
            readInputs (b, true);
            auto& c = b.circuit;
            (void) c.stepSample(); // failures are counted in failedSteps
            writeOutputs (b);
        }
    }

    double output (const std::string& name) const
    {
        return signal ("out:" + name);
    }

    /** Any signal: an input, "out:" and an output, or "@" and a node that partitions trade. */
    double signal (const std::string& name) const
    {
        const auto found = names.find (name);
        return found != names.end() ? values[static_cast<std::size_t> (found->second)] : 0.0;
    }

    /** Steps `seconds`, calling drive (t) before each sample; returns the output's samples. */
    std::vector<double> run (double seconds, const std::function<void (double)>& drive, const std::string& name)
    {
        const auto slot = static_cast<std::size_t> (index ("out:" + name));
        std::vector<double> samples;
        const auto n = static_cast<std::size_t> (seconds * rate);
        samples.reserve (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            drive (static_cast<double> (i) / rate);
            step();
            samples.push_back (values[slot]);
        }
        return samples;
    }

    const double rate;

private:
    struct Block
    {
        tr808::circuit::Netlist netlist;
        tr808::circuit::Circuit circuit;
        std::vector<int> inputs, outputs; // signal slots
        std::vector<bool> lines;          // the input is a trigger or data line
    };

    static bool isLine (const std::string& input)
    {
        return input == "trig" || input == "ntrig" || input == "mono" || input == "acc" || input.rfind ("data", 0) == 0;
    }

    int index (const std::string& name)
    {
        const auto [at, added] = names.emplace (name, static_cast<int> (values.size()));
        if (added)
            values.push_back (0.0);
        return at->second;
    }

    void readInputs (Block& b, bool edges)
    {
        auto& c = b.circuit;
        for (std::size_t i = 0; i < b.inputs.size(); ++i)
        {
            double& slot = c.inputs()[i];
            const double value = values[static_cast<std::size_t> (b.inputs[i])];
            if (edges && slot != value && b.lines[i])
                c.markInputEdge();
            slot = value;
        }
    }

    void writeOutputs (const Block& b)
    {
        for (std::size_t o = 0; o < b.outputs.size(); ++o)
            values[static_cast<std::size_t> (b.outputs[o])] = b.circuit.outputValues()[o];
    }

    std::vector<Block> blocks;
    std::map<std::string, int> names;
    std::vector<double> values;
};

/** The farthest any output strays from its value in `rest` over the next `steps` steps. */
inline double drift (NetlistRig& rig, const std::map<std::string, double>& rest, int steps)
{
    double most = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        rig.step();
        for (const auto& [name, value] : rest)
            most = std::max (most, std::abs (rig.output (name) - value));
    }
    return most;
}

} // namespace tr808::test
