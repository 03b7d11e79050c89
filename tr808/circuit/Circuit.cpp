#include "Circuit.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace tr808::circuit
{

Circuit::Circuit() = default;
Circuit::~Circuit() = default;

Circuit::Circuit (const Circuit& other)
{
    assignMembers (*this, other);
    bindModels();
    reserveLinear(); // a copy has no spare capacity; linearising must not allocate later
}

Circuit::Circuit (Circuit&& other) noexcept
{
    assignMembers (*this, std::move (other));
    bindModels();
}

Circuit& Circuit::operator= (const Circuit& other)
{
    if (this != &other)
    {
        assignMembers (*this, other);
        bindModels();
        reserveLinear();
    }
    return *this;
}

Circuit& Circuit::operator= (Circuit&& other) noexcept
{
    if (this != &other)
    {
        assignMembers (*this, std::move (other));
        bindModels();
    }
    return *this;
}

// Every data member, in declaration order; copies from an lvalue, moves from an rvalue.
// A member added to Circuit must be added here too (CircuitCopy tests check the record's size).
template <typename Self, typename Other>
void Circuit::assignMembers (Self& to, Other&& from)
{
#define TR808_TAKE(member) to.member = std::forward<Other> (from).member
    TR808_TAKE (netlist);
    TR808_TAKE (name);
    TR808_TAKE (rate);
    TR808_TAKE (poleTrap);
    TR808_TAKE (controlValues);
    TR808_TAKE (dirty);
    TR808_TAKE (matrixSize);
    TR808_TAKE (capCount);
    TR808_TAKE (portCount);
    TR808_TAKE (sourceCount);
    TR808_TAKE (outputCount);
    TR808_TAKE (constantSourceCount);
    TR808_TAKE (capElement);
    TR808_TAKE (capValue);
    TR808_TAKE (capEuler);
    TR808_TAKE (devices);
    TR808_TAKE (bjts);
    TR808_TAKE (diodes);
    TR808_TAKE (otherDevices);
    TR808_TAKE (portPlus);
    TR808_TAKE (portMinus);
    TR808_TAKE (portLimit);
    TR808_TAKE (portCritical);
    TR808_TAKE (portSign);
    TR808_TAKE (portWeight);
    TR808_TAKE (plainPorts);
    TR808_TAKE (comparatorPorts);
    TR808_TAKE (tanhPorts);
    TR808_TAKE (junctionPorts);
    TR808_TAKE (portKind);
    TR808_TAKE (nodalMatrix);
    TR808_TAKE (capIncidence);
    TR808_TAKE (sourceMatrix);
    TR808_TAKE (portIncidence);
    TR808_TAKE (buildScratch);
    TR808_TAKE (levels);
    TR808_TAKE (backwardEulerLevels);
    TR808_TAKE (edgeGroups);
    TR808_TAKE (edgePending);
    TR808_TAKE (capHistory);
    TR808_TAKE (capDelta);
    TR808_TAKE (portVoltages);
    TR808_TAKE (portCurrents);
    TR808_TAKE (sourceValues);
    TR808_TAKE (prevSourceValues);
    TR808_TAKE (outputValues);
    TR808_TAKE (capRing);
    TR808_TAKE (ringStride);
    TR808_TAKE (ringPortColumn);
    TR808_TAKE (ringCurrent);
    TR808_TAKE (ringNext);
    TR808_TAKE (ringPrevious);
    TR808_TAKE (ringFresh);
    TR808_TAKE (capsStale);
    TR808_TAKE (splitHold);
    TR808_TAKE (currentsFresh);
    TR808_TAKE (prevPortsValid);
    TR808_TAKE (extrapolate);
    TR808_TAKE (predictorTrial);
    TR808_TAKE (windowSteps);
    TR808_TAKE (windowIterations);
    TR808_TAKE (baselineIterations);
    TR808_TAKE (tolerance);
    TR808_TAKE (stepDivisor);
    TR808_TAKE (stepDrive);
    TR808_TAKE (residual);
    TR808_TAKE (linearPorts);
    TR808_TAKE (newtonStep);
    TR808_TAKE (prevPortVoltages);
    TR808_TAKE (jacobian);
    TR808_TAKE (savedPortVoltages);
    TR808_TAKE (savedPortCurrents);
    TR808_TAKE (quarterFrom);
    TR808_TAKE (quarterTo);
    TR808_TAKE (splitTo);
    TR808_TAKE (splitFrom);
    TR808_TAKE (activeRhs);
    TR808_TAKE (significantPorts);
    TR808_TAKE (stepCount);
    TR808_TAKE (linear);
    TR808_TAKE (newtonIterations);
    TR808_TAKE (splitSteps);
    TR808_TAKE (failedSteps);
    TR808_TAKE (factorCount);
    TR808_TAKE (linearSteps);
    TR808_TAKE (linearizations);
    TR808_TAKE (deepRescues);
    TR808_TAKE (reversalCount);
#undef TR808_TAKE
}

// Points each device at the model of the same name in this circuit's own netlist.
void Circuit::bindModels()
{
    size_t d = 0;
    for (const auto& element : netlist.elements)
    {
        if (d >= devices.size())
            break;
        const char k = element.kind;
        if (k != 'D' && k != 'Q' && k != 'J' && k != 'B')
            continue;
        const auto found = netlist.models.find (element.model);
        devices[d++].model = found != netlist.models.end() ? &found->second : nullptr;
    }
}

double Circuit::defaultTolerance()
{
    static const double value = [] {
        constexpr double fallback = 1e-5;
        const char* text = std::getenv ("TR808_TOL");
        if (text == nullptr)
            return fallback;
        const double v = std::atof (text);
        return (std::isfinite (v) && v > 0.0) ? v : fallback;
    }();
    return value;
}

} // namespace tr808::circuit
