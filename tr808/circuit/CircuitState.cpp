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
        return ! (a == b);
    }
} // namespace

CircuitCore::State CircuitCore::state() const
{
    syncCaps();
    return State { capHistory, capDelta, portVoltages, sourceValues };
}

void CircuitCore::setState (const State& s)
{
    linear.active = false;
    forgetPredictor();
    currentsFresh = false;
    ringFresh = false;
    capsStale = false;
    if (s.capHistory.size() == capHistory.size())
        capHistory = s.capHistory;
    if (s.capDelta.size() == capDelta.size())
        capDelta = s.capDelta;
    if (s.portVoltages.size() == portVoltages.size())
        portVoltages = s.portVoltages;
    if (s.sourceValues.size() == sourceValues.size())
    {
        sourceValues = s.sourceValues;
        prevSourceValues = s.sourceValues;
    }
    for (auto& set : levels)
        for (auto& level : set)
        {
            level.luValid = false;
            level.cell.factored = false;
        }
}

void CircuitCore::setRate (double newRate)
{
    if (differs (newRate, rate))
    {
        rate = newRate;
        dirty = true;
    }
}

void CircuitCore::setPoleTrap (bool on)
{
    if (on == poleTrap)
        return;
    poleTrap = on;
    for (size_t q = 0; q < capElement.size(); ++q)
    {
        const std::string& capName = netlist.elements[static_cast<size_t> (capElement[q])].name;
        if (capName.size() >= 6 && capName.compare (capName.size() - 5, 5, "_pole") == 0)
            capEuler[q] = on ? 0 : 1;
    }
    dirty = true;
}

void CircuitCore::setControl (int index, double value)
{
    if (index < 0 || static_cast<size_t> (index) >= controlValues.size())
        return;
    if (differs (value, controlValues[static_cast<size_t> (index)]))
    {
        controlValues[static_cast<size_t> (index)] = value;
        dirty = true;
    }
}

void CircuitCore::syncCaps() const
{
    if (! capsStale)
        return;
    capsStale = false;
    const Level& full = levels[0][0];
    const size_t caps = static_cast<size_t> (capCount);
    if (full.capVoltageFactor.size() < caps || full.capEuler.size() < caps || capHistory.size() < caps
        || capDelta.size() < caps)
        return;
    const size_t current = static_cast<size_t> (ringCurrent) * static_cast<size_t> (ringStride);
    const size_t previous = static_cast<size_t> (ringPrevious) * static_cast<size_t> (ringStride);
    for (size_t k = 0; k < caps; ++k)
    {
        const double latest = capRing[current + k];
        const double before = capRing[previous + k];
        const double f = full.capVoltageFactor[k];
        if (full.capEuler[k] == 1)
        {
            capHistory[k] = f * latest;
            capDelta[k] = latest - before;
        }
        else
        {
            capHistory[k] = f * (latest + before);
            capDelta[k] = (latest - before) * 0.5;
        }
    }
}

int CircuitCore::leaveLinear()
{
    prevPortsValid = false;
    const size_t ports = static_cast<size_t> (portCount);
    const bool sized = linear.latestPorts.size() == ports && linear.pointVoltages.size() == ports
                       && linear.pointCurrents.size() == ports && linear.pointConductance.size() == ports * ports
                       && portVoltages.size() == ports && portCurrents.size() == ports;
    if (sized)
    {
        if (linear.runLength >= 1)
        {
            fillLinearPorts();
            const size_t row = static_cast<size_t> (ringCurrent) * static_cast<size_t> (ringStride)
                               + static_cast<size_t> (ringPortColumn);
            for (size_t p = 0; p < ports; ++p)
                linear.latestPorts[p] = capRing[row + p];
        }
        std::copy (linear.latestPorts.begin(), linear.latestPorts.end(), portVoltages.begin());
        for (size_t p = 0; p < ports; ++p)
        {
            double current = linear.pointCurrents[p];
            for (size_t l = 0; l < ports; ++l)
            {
                const double term = linear.pointConductance[p * ports + l] * (linear.latestPorts[l] - linear.pointVoltages[l]);
                current = current + term;
            }
            portCurrents[p] = current;
        }
    }
    currentsFresh = false;
    linear.active = false;
    if (linear.runLength > kLongRun)
    {
        linear.backoff = 8;
        linear.countdown = 1;
    }
    else
    {
        linear.countdown = linear.backoff;
        linear.backoff = std::min (2 * linear.backoff, 4096);
    }
    return linear.countdown;
}

} // namespace tr808::circuit
