/*
 * Saves and restores the simulation state, takes changes to settings, and ends a linear run.
 * Capacitor history exists in two forms, the ring and the capHistory and capDelta arrays; syncCaps
 * derives the arrays from the ring when capsStale is set, so state calls it before copying.
 * setState writes the arrays directly and clears the flags and factors that would bring older data
 * back. The setters record a value and set settings.dirty only when it really changes.
 */
#include "tr808/circuit/detail/CircuitCore.h"

#include <algorithm>

namespace tr808::circuit
{

namespace
{
    /** A linear run longer than this many steps paid for its linearisation: the next attempt comes
        after one plain step. Shorter runs double the wait. */
    constexpr std::int64_t kLongRun = 4;

    bool differs (double a, double b)
    {
        // The negated equality makes NaN count as a change, even against NaN, while 0.0 and -0.0
        // count as equal.
        return ! (a == b);
    }
} // namespace

CircuitCore::State CircuitCore::state() const
{
    syncCaps();
    return State { history.capHistory, history.capDelta, history.portVoltages, history.sourceValues };
}

void CircuitCore::setState (const State& s)
{
    linear.active = false;
    forgetPredictor();
    schedule.currentsFresh = false;
    history.ringFresh = false;
    // Cleared so that the next syncCaps does not overwrite the restored arrays with values from
    // the old ring.
    history.capsStale = false;
    // Each array is taken only if its size fits this circuit; one that does not fit is skipped and
    // the others are still restored.
    if (s.capHistory.size() == history.capHistory.size())
        history.capHistory = s.capHistory;
    if (s.capDelta.size() == history.capDelta.size())
        history.capDelta = s.capDelta;
    if (s.portVoltages.size() == history.portVoltages.size())
        history.portVoltages = s.portVoltages;
    if (s.sourceValues.size() == history.sourceValues.size())
    {
        history.sourceValues = s.sourceValues;
        // Both copies get the same values, so the restored state begins with no source change
        // between steps.
        history.prevSourceValues = s.sourceValues;
    }
    for (auto& set : matrix.levels)
        for (auto& level : set)
        {
            level.luValid = false;
            level.cell.factored = false;
        }
}

void CircuitCore::setRate (double newRate)
{
    if (differs (newRate, settings.rate))
    {
        settings.rate = newRate;
        settings.dirty = true;
    }
}

void CircuitCore::setPoleTrap (bool on)
{
    if (on == settings.poleTrap)
        return;
    settings.poleTrap = on;
    for (size_t q = 0; q < matrix.capElement.size(); ++q)
    {
        const std::string& capName = settings.netlist.elements[static_cast<size_t> (matrix.capElement[q])].name;
        // The parser names an op-amp's capacitor this way: x1 gives cx1_pole. The length test
        // demands at least one character before the suffix. In capEuler 1 selects the Euler rule
        // and 0 the trapezoidal one.
        if (capName.size() >= 6 && capName.compare (capName.size() - 5, 5, "_pole") == 0)
            matrix.capEuler[q] = on ? 0 : 1;
    }
    settings.dirty = true;
}

void CircuitCore::setControl (int index, double value)
{
    if (index < 0 || static_cast<size_t> (index) >= settings.controlValues.size())
        return;
    if (differs (value, settings.controlValues[static_cast<size_t> (index)]))
    {
        settings.controlValues[static_cast<size_t> (index)] = value;
        settings.dirty = true;
    }
}

void CircuitCore::syncCaps() const
{
    if (! history.capsStale)
        return;
    history.capsStale = false;
    const Level& full = matrix.levels[0][0];
    const size_t caps = static_cast<size_t> (sizes.capCount);
    if (full.capVoltageFactor.size() < caps || full.capEuler.size() < caps || history.capHistory.size() < caps
        || history.capDelta.size() < caps)
        return;
    const size_t current = static_cast<size_t> (history.ringCurrent) * static_cast<size_t> (history.ringStride);
    const size_t previous = static_cast<size_t> (history.ringPrevious) * static_cast<size_t> (history.ringStride);
    for (size_t k = 0; k < caps; ++k)
    {
        const double latest = history.capRing[current + k];
        const double before = history.capRing[previous + k];
        const double f = full.capVoltageFactor[k];
        // With f = 2, latest = 3 and before = 1, the Euler branch gives history 6 and delta 2, the
        // trapezoidal one 8 and 1.
        if (full.capEuler[k] == 1)
        {
            history.capHistory[k] = f * latest;
            history.capDelta[k] = latest - before;
        }
        else
        {
            history.capHistory[k] = f * (latest + before);
            history.capDelta[k] = (latest - before) * 0.5;
        }
    }
}

int CircuitCore::leaveLinear()
{
    schedule.prevPortsValid = false;
    const size_t ports = static_cast<size_t> (sizes.portCount);
    const bool sized = linear.latestPorts.size() == ports && linear.pointVoltages.size() == ports
                       && linear.pointCurrents.size() == ports && linear.pointConductance.size() == ports * ports
                       && history.portVoltages.size() == ports && history.portCurrents.size() == ports;
    if (sized)
    {
        // After at least one linear step the port voltages are read from the current ring row;
        // with none, latestPorts stands as it is.
        if (linear.runLength >= 1)
        {
            fillLinearPorts();
            const size_t row = static_cast<size_t> (history.ringCurrent) * static_cast<size_t> (history.ringStride)
                               + static_cast<size_t> (history.ringPortColumn);
            for (size_t p = 0; p < ports; ++p)
                linear.latestPorts[p] = history.capRing[row + p];
        }
        std::copy (linear.latestPorts.begin(), linear.latestPorts.end(), history.portVoltages.begin());
        for (size_t p = 0; p < ports; ++p)
        {
            // First-order expansion about the linearisation point: with 1 mA at 0.5 V and a
            // conductance of 0.01, a latest voltage of 0.6 V gives 2 mA.
            double current = linear.pointCurrents[p];
            for (size_t l = 0; l < ports; ++l)
            {
                const double term = linear.pointConductance[p * ports + l] * (linear.latestPorts[l] - linear.pointVoltages[l]);
                current = current + term;
            }
            history.portCurrents[p] = current;
        }
    }
    schedule.currentsFresh = false;
    linear.active = false;
    if (linear.runLength > kLongRun)
    {
        linear.backoff = 8;
        linear.countdown = 1;
    }
    else
    {
        // The wait is taken before the doubling, so short runs after a long one wait 8, 16, 32
        // steps and so on up to 4096. A run of exactly kLongRun steps is still short.
        linear.countdown = linear.backoff;
        linear.backoff = std::min (2 * linear.backoff, 4096);
    }
    return linear.countdown;
}

} // namespace tr808::circuit
