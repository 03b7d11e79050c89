// Probes: two channels that record a circuit node or a board signal once per internal sample.

#include "tr808/board/detail/VoiceBoardImpl.h"

#include <cstdio>
#include <exception>

namespace tr808::board
{

namespace
{
// Lets two channels tap a circuit node or a board signal while the board runs. A name is first
// resolved to a block and node or to a signal; planning then builds replacement circuits that
// carry the probed nodes as extra outputs, and applying moves the running state into them and
// swaps them in. setProbe does both steps in one call, while the public plan and apply pair keeps
// them apart and uses the build id to reject a plan made for another build. Both channels are
// always planned together, since they may share a block.
template <typename List>
bool contains (const List& list, int s)
{
    return std::find (list.begin(), list.end(), s) != list.end();
}

// The block's plain circuit with one "#probe" output per node after its own outputs, prepared.
circuit::Circuit withProbes (const Block& b, const std::vector<int>& nodes, const std::vector<double>& controls)
{
    // Working on a copy keeps the plain netlist free of probes, so each plan starts from the same
    // circuit.
    circuit::Netlist net = b.plain.netlist;
    // The probes go after the block's own outputs so that the indexes in its output wiring stay
    // valid.
    for (size_t i = 0; i < nodes.size(); ++i)
        net.outputs.push_back ({ "#probe" + std::to_string (i), nodes[i], 0 });
    circuit::Circuit c;
    c.setPoleTrap (b.plain.poleTrap);
    c.load (net);
    c.setName (b.plain.name);
    c.setRate (b.plain.rate);
    for (size_t k = 0; k < controls.size(); ++k)
        c.setControl (int (k), controls[k]);
    c.scaleTolerances (b.plain.toleranceScale);
    c.setTolerance (b.plain.tolerance);
    c.prepare();
    return c;
}

// Copies what a circuit needs to continue into `to`, whose vectors already have their sizes.
template <typename T>
void copySized (std::vector<T>& to, const std::vector<T>& from) noexcept
{
    // On a size mismatch the target keeps its old content; nothing is resized, which lets this be
    // noexcept.
    if (to.size() == from.size())
        std::copy (from.begin(), from.end(), to.begin());
}

// The running circuit's state into a circuit of the same netlist with other outputs.
void continueFrom (circuit::Circuit& c, const circuit::Circuit& old, const circuit::Circuit::State& state) noexcept
{
    for (size_t k = 0; k < old.controlValues().size(); ++k)
        c.setControl (int (k), old.controlValues()[k]);
    c.setState (state);
    c.takeEdgeFrom (old);
}
} // namespace

// A true result with kind 0 means the name is valid but there is nothing to record, as for an
// empty name or ground. A dotted name is tried as a circuit node first and then, whole, as a
// signal name.
bool VoiceBoardImpl::resolveProbe (const std::string& name, Probe& probe, int& node)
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
        for (const CircuitRow& o : kCircuits)
        {
            // Rows may share an owner, so a row that lacks the node does not end the search.
            if (owner != o.owner)
                continue;
            std::vector<Block*> candidates;
            if (o.block >= 0)
                candidates.push_back (&boardBlock (o.block));
            else
                for (Block& b : units[static_cast<size_t> (o.unit)].blocks)
                    candidates.push_back (&b);
            Block* found = nullptr;
            // The partition that computes the node, not one that takes it as an input.
            for (Block* b : candidates)
                if (found == nullptr && b->plain.netlist.node (nodeName) > 0
                    && b->plain.netlist.input ("@" + nodeName) < 0)
                    found = b;
            // If no block computes the node, one that merely takes it as an input will do.
            for (Block* b : candidates)
                if (found == nullptr && b->plain.netlist.node (nodeName) > 0)
                    found = b;
            if (found != nullptr)
            {
                probe.kind = static_cast<int> (o.pass);
                probe.block = found;
                probe.row = o.row;
                node = found->plain.netlist.node (nodeName);
                return true;
            }
        }
    }
    const int s = signals.find (name);
    if (s < 0)
        return false;
    probe.signal = s;
    // The tests run in order of precedence: a signal in both export lists gets kind 2. Kind 1 also
    // serves as the fallback when no list or writer claims the signal.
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
        for (const auto& w : boardBlock (kMix).outputWiring)
            mixWrites = mixWrites || w.second == s;
        if (mixWrites)
            probe.kind = 4;
        else
            for (const CircuitRow& o : kCircuits)
                if (o.unit >= 0 && probe.kind == 1 && contains (writeLists[static_cast<size_t> (o.unit)], s))
                {
                    probe.kind = static_cast<int> (Pass::Job);
                    probe.row = o.row;
                }
    }
    return true;
}

// Running blocks are not changed here. The blocks in unprobe are rebuilt even if no channel wants
// them, which gives them a circuit without probe outputs.
std::unique_ptr<ProbePlan> VoiceBoardImpl::planProbes (const std::array<std::string, 2>& names,
                                                       const std::vector<Block*>& unprobe, bool liveControls)
{
    auto plan = std::make_unique<ProbePlan>();
    plan->names = names;
    plan->build = buildId;
    plan->parts = std::make_unique<ProbePlan::Parts>();
    auto& parts = *plan->parts;
    std::array<Probe, 2> wanted;
    std::array<int, 2> nodes {};
    for (size_t c = 0; c < 2; ++c)
    {
        plan->resolved[c] = resolveProbe (names[c], wanted[c], nodes[c]);
        // The kind is noted before any circuit is built, so setProbe can later tell a channel
        // switched off by a failed build from one that had nothing to record.
        parts.wantedKinds[c] = wanted[c].kind;
        if (! plan->resolved[c] && board::switches().sleepDebug)
            std::fprintf (stderr, "probe %d: no node or signal named \"%s\"\n", int (c), names[c].c_str());
    }
    std::vector<Block*> blocks;
    for (const Probe& p : wanted)
        if (p.block != nullptr)
            blocks.push_back (p.block);
    blocks.insert (blocks.end(), unprobe.begin(), unprobe.end());
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        Block& b = *blocks[i];
        // A block listed twice gets a single change, which holds the nodes of both channels.
        if (std::find (blocks.begin(), blocks.begin() + ptrdiff_t (i), &b) != blocks.begin() + ptrdiff_t (i))
            continue;
        ProbePlan::Parts::Change change;
        change.block = &b;
        std::array<int, 2> outputs { -1, -1 };
        for (size_t c = 0; c < 2; ++c)
            if (wanted[c].block == &b)
            {
                // With three outputs of its own, a block probed by both channels gives them
                // indexes 3 and 4.
                outputs[c] = int (b.outputWiring.size() + change.nodes.size());
                change.nodes.push_back (nodes[c]);
            }
        try
        {
            change.circuit = withProbes (b, change.nodes, liveControls ? b.circuit.controlValues() : b.plain.controls);
            change.ahead = change.circuit;
            // Taking the state now gives its vectors the sizes that copySized needs when the plan
            // is applied.
            change.state = change.circuit.state();
            for (size_t c = 0; c < 2; ++c)
                if (outputs[c] >= 0)
                    wanted[c].output = outputs[c];
            parts.changes.push_back (std::move (change));
        }
        catch (const std::exception&)
        {
            // The block keeps its circuit; the channels that wanted it stay off.
            for (Probe& p : wanted)
                if (p.block == &b)
                    p = Probe();
        }
    }
    parts.probes = wanted;
    return plan;
}

// The replaced circuit is swapped into the plan and lives until the plan is destroyed.
bool VoiceBoardImpl::applyProbes (ProbePlan::Parts& plan) noexcept
{
    for (auto& change : plan.changes)
    {
        Block& b = *change.block;
        // The same nodes in the same order mean the running circuit already has the outputs the
        // plan refers to.
        if (change.nodes == b.probeNodes)
            continue;
        const circuit::Circuit& old = b.circuit;
        // This comes before the copies because they read the capacitor history and deltas.
        old.syncCaps();
        copySized (change.state.capHistory, old.capHistory());
        copySized (change.state.capDelta, old.capDelta());
        copySized (change.state.portVoltages, old.portVoltages());
        copySized (change.state.sourceValues, old.sourceValues());
        circuit::Circuit& c = change.circuit;
        continueFrom (c, old, change.state);
        // A block that sleeps holds its outputs: its own stay as they were, the probed nodes read what
        // one more step gives.
        const size_t own = b.outputWiring.size();
        if (own < c.outputValues().size())
        {
            circuit::Circuit& ahead = change.ahead;
            // The extra step runs on a second circuit so that the one going into service does not
            // advance in time.
            continueFrom (ahead, old, change.state);
            (void) ahead.stepSample();
            std::copy (ahead.outputValues().begin() + ptrdiff_t (own), ahead.outputValues().end(),
                       c.writableOutputs().begin() + ptrdiff_t (own));
        }
        // Only the block's own outputs are carried over, since those beyond them belong to the
        // earlier probes.
        std::copy (old.outputValues().begin(), old.outputValues().begin() + ptrdiff_t (std::min (own, old.outputValues().size())),
                   c.writableOutputs().begin());
        std::swap (b.circuit, c);
        // The node list must change together with the circuit, as the comparison above relies on
        // it.
        b.probeNodes.swap (change.nodes);
    }
    probes = plan.probes;
    rowProbed.fill (false);
    probing = false;
    for (const Probe& p : probes)
    {
        if (p.kind == 3)
            rowProbed[static_cast<size_t> (p.row)] = true;
        probing = probing || p.kind != 0;
    }
    return true;
}

// Buffers only grow. The gate buffer is resized last and its size stands for all three, so if an
// earlier resize throws, the next call tries again.
void VoiceBoardImpl::growProbes (int samples)
{
    const size_t n = static_cast<size_t> (std::max (samples, 0));
    if (gateBuffer.size() >= n)
        return;
    for (auto& buffer : probeBuffers)
        buffer.resize (n);
    gateBuffer.resize (n);
}

ProbePlan::ProbePlan() = default;
ProbePlan::~ProbePlan() = default;

// The name is stored even when the result is false. True means that the name was resolved and,
// unless it stands for nothing to record, that its channel is on.
bool VoiceBoardImpl::setProbe (int channel, const std::string& name)
{
    if (channel < 0 || channel > 1)
        return false;
    probeNames[static_cast<size_t> (channel)] = name;
    if (! ready)
    {
        // Nothing to probe until a prepare succeeds; it resolves the names again.
        probes = {};
        rowProbed.fill (false);
        probing = false;
        const size_t dot = name.find ('.');
        return name.empty() || (dot != std::string::npos && (name.substr (dot + 1) == "0" || name.substr (dot + 1) == "gnd"));
    }
    // Blocks probed so far are planned too, or a channel that moves elsewhere would leave its old
    // output behind.
    std::vector<Block*> probed;
    forEachBlock (
        [&] (Block& b)
        {
            if (! b.probeNodes.empty())
                probed.push_back (&b);
        });
    const auto plan = planProbes (probeNames, probed, true);
    applyProbes (*plan->parts);
    if (probing)
        growProbes (kProbeSamples * samplesPerHost);
    const size_t c = static_cast<size_t> (channel);
    return plan->resolved[c] && (plan->parts->wantedKinds[c] == 0 || probes[c].kind != 0);
}

std::unique_ptr<ProbePlan> VoiceBoardImpl::planProbes (const std::array<std::string, 2>& names,
                                                       const std::vector<std::string>& previous)
{
    if (! ready)
        return nullptr;
    std::vector<Block*> unprobe;
    for (const std::string& name : previous)
    {
        Probe p;
        int node = 0;
        if (resolveProbe (name, p, node) && p.block != nullptr)
            unprobe.push_back (p.block);
    }
    // The plain control values suffice here because applying the plan copies the live ones over.
    return planProbes (names, unprobe, false);
}

// The plan holds bare pointers to blocks, so the build id must match before any is followed. On
// success the plan is left with the previous names.
bool VoiceBoardImpl::applyProbes (ProbePlan& plan) noexcept
{
    if (! ready || plan.parts == nullptr || plan.build != buildId)
        return false;
    applyProbes (*plan.parts);
    std::swap (probeNames, plan.names);
    return true;
}

const float* VoiceBoardImpl::probeSamples (int channel) const
{
    if (channel < 0 || channel > 1 || probes[static_cast<size_t> (channel)].kind == 0)
        return nullptr;
    // The pointer holds only until growProbes enlarges the buffers.
    return probeBuffers[static_cast<size_t> (channel)].data();
}

const std::uint16_t* VoiceBoardImpl::gateSamples() const
{
    // One gate track serves both channels and is available while either is on.
    return probing ? gateBuffer.data() : nullptr;
}

} // namespace tr808::board
