/*
 * Evaluates the circuit's nonlinear devices at the port voltages v, writing port currents into i
 * and their derivatives into jac, a row-major portCount by portCount matrix. BJTs and diodes come
 * from lists of their own; the remaining kinds are reached through otherDevices, which holds
 * indices into devices.all, and are told apart by model type. Each device touches only its own
 * ports' block on the diagonal, so entries that couple different devices keep what the caller put
 * there.
 */
#include "tr808/circuit/detail/SolverDevices.h"

namespace tr808::circuit
{

namespace
{

inline void store (const solver::Block& b, int first, int ports, int n, double* i, double* jac)
{
    for (int r = 0; r < ports; ++r)
    {
        i[first + r] = b.i[r];
        // Row first + r, entered at column first, so the block lands on the diagonal: with n = 5,
        // first = 3 and r = 1 this is entry 23, row 4, column 3.
        double* row = jac + (first + r) * n + first;
        for (int c = 0; c < ports; ++c)
            row[c] = b.j[r][c];
    }
}

} // namespace

void solver::deviceCurrents (const CircuitDevices& devices, int portCount, double stepDivisor, const double* v,
                             double* i, double* jac)
{
    const int n = portCount;
    // Shared by all devices in turn, so each result must be stored before the next evaluation.
    solver::Block b;
    for (const CircuitDevices::Bjt& t : devices.bjts)
    {
        const int p = t.firstPort;
        solver::bjt (t, v[p], v[p + 1], b);
        store (b, p, 2, n, i, jac);
    }
    for (const CircuitDevices::Diode& d : devices.diodes)
    {
        const int p = d.firstPort;
        const solver::PortCurrent c = solver::junction (v[p], d.is, d.invNVt);
        i[p] = c.current;
        jac[p * n + p] = c.conductance;
    }
    for (const int index : devices.otherDevices)
    {
        const CircuitDevices::Device& d = devices.all[static_cast<size_t> (index)];
        const Netlist::Model& m = d.model;
        const int p = d.firstPort;
        switch (m.type)
        {
            case DeviceKind::njf:
            case DeviceKind::pjf:
                solver::jfet (m, d.polarity, v[p], v[p + 1], b);
                store (b, p, 2, n, i, jac);
                break;
            case DeviceKind::ota:
                solver::ota (m, v[p], v[p + 1], v[p + 2], b);
                store (b, p, 3, n, i, jac);
                break;
            case DeviceKind::comparator:
                solver::comparator (m, stepDivisor, v[p], v[p + 1], v[p + 2], b);
                store (b, p, 3, n, i, jac);
                break;
            case DeviceKind::outputLimiter:
                solver::outputLimiter (m, v[p], v[p + 1], b);
                store (b, p, 2, n, i, jac);
                break;
            case DeviceKind::slewLimiter:
                solver::slewLimiter (m, v[p], b);
                store (b, p, 1, n, i, jac);
                break;
            // A kind without a case writes nothing, leaving its currents and derivatives as they
            // were.
            default:
                break;
        }
    }
}

} // namespace tr808::circuit
