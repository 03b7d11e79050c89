#pragma once

// The one way into a voice board's private side, for tests and benchmarks only: what the last
// prepare built, the render state, and write access to a circuit a test breaks on purpose. Between
// renders only; nothing in the application uses it.

#include "tr808/board/VoiceBoard.h"
#include "tr808/board/detail/VoiceBoardImpl.h"

#include <functional>
#include <limits>
#include <string>

namespace tr808::board
{

/** A look into one board, valid as long as the board lives (across its prepares). */
class Inspection
{
public:
    explicit Inspection (const VoiceBoard& board) : m (*board.impl) {}

    // What the prepare built.
    const Signals& signals() const { return m.signals; }
    /** The present value of the board signal `name`; NaN for a name the board lacks. */
    double signalValue (const std::string& name) const
    {
        const int s = m.signals.find (name);
        return s < 0 ? std::numeric_limits<double>::quiet_NaN() : m.signals.values[static_cast<size_t> (s)];
    }
    const Block& block (int slot) const { return m.boardBlock (slot); }
    const std::array<Unit, kUnitCount>& units() const { return m.units; }
    template <typename F>
    void forEachBlock (F&& f) const
    {
        static_cast<const Topology&> (m).forEachBlock (std::forward<F> (f));
    }
    const std::array<int, kVoiceCount>& jackSignals() const { return m.jackSignals; }
    int group() const { return m.group; }
    int quietWindow() const { return m.quietWindow; }

    // The job exchange.
    bool parallelOk() const { return m.parallelOk; }
    const std::vector<int>& exports() const { return m.exports; }
    const std::vector<int>& groupExports() const { return m.groupExports; }
    const std::vector<std::pair<int, int>>& unitImports (int unit) const
    {
        return m.unitImports[static_cast<size_t> (unit)];
    }
    const std::vector<std::pair<int, int>>& unitGroupImports (int unit) const
    {
        return m.unitGroupImports[static_cast<size_t> (unit)];
    }
    const std::vector<int>& writeList (int unit) const { return m.writeLists[static_cast<size_t> (unit)]; }
    /** The job test on a copy of the topology whose units `change` has rewired first. */
    bool checkJobs (const std::function<void (std::array<Unit, kUnitCount>&)>& change = {}) const
    {
        Topology copy = m;
        if (change)
            change (copy.units);
        return copy.checkJobs();
    }

    // The panel's controls bound to the circuits.
    const ControlBindings& knobBindings() const { return m.knobBindings; }
    const ControlBindings& switchBindings() const { return m.switchBindings; }
    const ControlBindings& plugBindings() const { return m.plugBindings; }
    const ControlBindings& offsetBinding() const { return m.offsetBinding; }

    // The probes.
    const std::array<Probe, 2>& probes() const { return m.probes; }
    bool rowProbed (int row) const { return m.rowProbed[static_cast<size_t> (row)]; }
    const std::vector<float>& probeBuffer (int channel) const { return m.probeBuffers[static_cast<size_t> (channel)]; }
    const std::vector<std::uint16_t>& gateBuffer() const { return m.gateBuffer; }

    // The render state.
    double noiseScale() const { return m.noiseScale; }
    std::int64_t noiseIndex() const { return m.noiseIndex; }
    const std::array<Oscillator, 6>& oscillators() const { return m.oscillators; }
    bool monoInput() const { return m.monoInput; }
    double monostableLeft() const { return m.monostableLeft; }
    std::uint16_t lines() const { return m.lines; }
    const std::array<Decimator, 6>& jackDecimators() const { return m.jackDecimators; }
    const std::vector<float>& masterBuffer() const { return m.masterBuffer; }
    const std::array<Decimator, kVoiceCount>& multiDecimators() const { return m.multiDecimators; }

    /** Unit u of a board that is not const, for a test that breaks a circuit or a wiring on purpose. */
    static Unit& unitToBreak (VoiceBoard& board, int u) { return board.impl->units[static_cast<size_t> (u)]; }

private:
    const VoiceBoardImpl& m;
};

} // namespace tr808::board
