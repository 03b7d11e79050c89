// Probes: two channels that record a circuit node or a board signal once per internal sample.

#include "tr808/board/detail/VoiceBoardImpl.h"

#include <cstdio>
#include <exception>

namespace tr808
{

namespace
{
using Impl = VoiceBoard::Impl;

struct Owner
{
    const char* name;
    board::Block Impl::*block; // a board block, or null for a unit's blocks
    int unit;
    int kind;
    int row;
};

// The units' job rows follow kJobs; the maracas take the clap's row.
constexpr Owner kOwners[] = {
    { "accent", &Impl::accentBlock, -1, 1, -1 }, { "mtrig", &Impl::mtrigBlock, -1, 1, -1 },
    { "noise", &Impl::noiseBlock, -1, 1, -1 },   { "metal", &Impl::metalBlock, -1, 2, -1 },
    { "mix", &Impl::mixBlock, -1, 4, -1 },       { "cy", nullptr, 8, 3, 0 },
    { "oh", nullptr, 9, 3, 1 },                  { "cp", nullptr, 6, 3, 2 },
    { "ma", nullptr, 11, 3, 2 },                 { "bd", nullptr, 0, 3, 3 },
    { "cb", nullptr, 7, 3, 4 },                  { "rs", nullptr, 5, 3, 5 },
    { "sd", nullptr, 1, 3, 6 },                  { "lt", nullptr, 2, 3, 7 },
    { "mt", nullptr, 3, 3, 8 },                  { "ht", nullptr, 4, 3, 9 },
};

template <typename List>
bool contains (const List& list, int s)
{
    return std::find (list.begin(), list.end(), s) != list.end();
}

// The block's circuit with one "#probe" output per node after its own outputs, its state kept.
void rebuildWithProbes (board::Block& b, const std::vector<int>& nodes)
{
    const circuit::Circuit& old = b.circuit;
    circuit::Netlist net = old.netlist;
    net.outputs.resize (net.outputs.size() - b.probeNodes.size());
    const size_t own = net.outputs.size();
    for (size_t i = 0; i < nodes.size(); ++i)
        net.outputs.push_back ({ "#probe" + std::to_string (i), nodes[i], 0 });

    circuit::Circuit c;
    c.setPoleTrap (old.poleTrap);
    c.load (net);
    c.name = old.name;
    c.setRate (old.rate);
    for (size_t k = 0; k < old.controlValues.size(); ++k)
        c.setControl (int (k), old.controlValues[k]);
    c.tolerance = old.tolerance;
    c.prepare();
    c.setState (old.state());
    c.edgePending = old.edgePending;
    c.edgeGroups = old.edgeGroups;
    c.splitHold = old.splitHold;
    // A block that sleeps holds its outputs: its own stay as they were, the probed nodes read what one
    // more step of a copy gives.
    if (own < c.outputValues.size())
    {
        circuit::Circuit ahead = c;
        (void) ahead.stepSample();
        std::copy (ahead.outputValues.begin() + ptrdiff_t (own), ahead.outputValues.end(),
                   c.outputValues.begin() + ptrdiff_t (own));
    }
    std::copy (old.outputValues.begin(), old.outputValues.begin() + ptrdiff_t (own), c.outputValues.begin());
    b.circuit = std::move (c);
    b.probeNodes = nodes;
}
} // namespace

bool VoiceBoard::Impl::resolveProbe (const std::string& name, Probe& probe, int& node)
{
    probe = Probe();
    node = 0;
    if (name.empty())
        return true;
    const size_t dot = name.find ('.');
    if (dot != std::string::npos)
    {
        const std::string owner = name.substr (0, dot);
        const std::string nodeName = name.substr (dot + 1);
        if (nodeName == "0" || nodeName == "gnd")
            return true;
        for (const Owner& o : kOwners)
        {
            if (owner != o.name)
                continue;
            std::vector<Block*> candidates;
            if (o.block != nullptr)
                candidates.push_back (&(this->*o.block));
            else
                for (Block& b : units[static_cast<size_t> (o.unit)].blocks)
                    candidates.push_back (&b);
            Block* found = nullptr;
            // The partition that computes the node, not one that takes it as an input.
            for (Block* b : candidates)
                if (found == nullptr && b->circuit.netlist.node (nodeName) > 0
                    && b->circuit.netlist.input ("@" + nodeName) < 0)
                    found = b;
            for (Block* b : candidates)
                if (found == nullptr && b->circuit.netlist.node (nodeName) > 0)
                    found = b;
            if (found != nullptr)
            {
                probe.kind = o.kind;
                probe.block = found;
                probe.row = o.row;
                node = found->circuit.netlist.node (nodeName);
                return true;
            }
        }
    }
    const int s = signals.find (name);
    if (s < 0)
        return false;
    probe.signal = s;
    probe.kind = 1;
    if (contains (groupExports, s))
        probe.kind = 2;
    else if (contains (exports, s))
        probe.kind = 1;
    else if (contains (mixinSignals, s))
        probe.kind = 4;
    else
    {
        bool mixWrites = false;
        for (const auto& w : mixBlock.outputWiring)
            mixWrites = mixWrites || w.second == s;
        if (mixWrites)
            probe.kind = 4;
        else
            for (int u : { 0, 1, 2, 3, 4, 5, 6, 7, 8, kHats, kMaracas })
                if (probe.kind == 1 && contains (writeLists[static_cast<size_t> (u)], s))
                {
                    probe.kind = 3;
                    probe.row = u == kMaracas ? 2 : int (std::find (kJobs.begin(), kJobs.end(), u) - kJobs.begin());
                }
    }
    return true;
}

void VoiceBoard::Impl::applyProbes (const std::array<Probe, 2>& wanted, const std::array<int, 2>& nodes)
{
    std::array<Probe, 2> next = wanted;
    forEachBlock (
        [&] (Block& b)
        {
            std::vector<int> list;
            for (size_t c = 0; c < 2; ++c)
                if (wanted[c].block == &b)
                {
                    next[c].output = int (b.outputWiring.size() + list.size());
                    list.push_back (nodes[c]);
                }
            if (list == b.probeNodes)
                return;
            try
            {
                rebuildWithProbes (b, list);
            }
            catch (const std::exception&)
            {
                // The block keeps its circuit; the channels that wanted it stay off.
                for (Probe& p : next)
                    if (p.block == &b)
                        p = Probe();
            }
        });
    probes = next;
    rowProbed.fill (false);
    probing = false;
    for (const Probe& p : probes)
    {
        if (p.kind == 3)
            rowProbed[static_cast<size_t> (p.row)] = true;
        probing = probing || p.kind != 0;
    }
}

void VoiceBoard::Impl::growProbes (int samples)
{
    const size_t n = static_cast<size_t> (std::max (samples, 0));
    if (gateBuffer.size() >= n)
        return;
    for (auto& buffer : probeBuffers)
        buffer.resize (n);
    gateBuffer.resize (n);
}

bool VoiceBoard::setProbe (int channel, const std::string& name)
{
    if (channel < 0 || channel > 1)
        return false;
    Impl& m = *impl;
    m.probeNames[static_cast<size_t> (channel)] = name;
    if (! m.ready)
    {
        // Nothing to probe until a prepare succeeds; it resolves the names again.
        m.probes = {};
        m.rowProbed.fill (false);
        m.probing = false;
        const size_t dot = name.find ('.');
        return name.empty() || (dot != std::string::npos && (name.substr (dot + 1) == "0" || name.substr (dot + 1) == "gnd"));
    }
    std::array<Impl::Probe, 2> wanted;
    std::array<int, 2> nodes {};
    std::array<bool, 2> resolved {};
    for (size_t c = 0; c < 2; ++c)
    {
        resolved[c] = m.resolveProbe (m.probeNames[c], wanted[c], nodes[c]);
        if (! resolved[c] && int (c) == channel && board::switches().sleepDebug)
            std::fprintf (stderr, "probe %d: no node or signal named \"%s\"\n", channel, name.c_str());
    }
    m.applyProbes (wanted, nodes);
    if (m.probing)
        m.growProbes (Impl::kProbeSamples * samplesPerHost);
    const size_t c = static_cast<size_t> (channel);
    return resolved[c] && (wanted[c].kind == 0 || m.probes[c].kind != 0);
}

const float* VoiceBoard::probeSamples (int channel) const
{
    if (channel < 0 || channel > 1 || impl->probes[static_cast<size_t> (channel)].kind == 0)
        return nullptr;
    return impl->probeBuffers[static_cast<size_t> (channel)].data();
}

const std::uint16_t* VoiceBoard::gateSamples() const
{
    return impl->probing ? impl->gateBuffer.data() : nullptr;
}

} // namespace tr808
