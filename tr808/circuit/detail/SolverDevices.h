#pragma once

// Device equations of the transient solver on plain values: each kind's port currents and the
// exact Jacobian block of those currents, guards and cuts included. Internal to the solver.

#include "tr808/circuit/detail/CircuitDevices.h"
#include "tr808/circuit/Netlist.h"
#include "tr808/circuit/detail/SolverExp.h"

#include <cmath>

namespace tr808::circuit::solver
{

constexpr double kThermalVoltage = CircuitDevices::kVt;
constexpr double kJunctionFloor = 1e-12;
constexpr double kExpMinus60 = 8.75651076269652e-27;

/** Current and conductance of one port (a diode or a junction). */
struct PortCurrent
{
    double current;
    double conductance;
};

/** Junction with the floor conductance: is (E(v invNVt) - 1) + 1e-12 v. */
inline PortCurrent junction (double v, double is, double invNVt)
{
    const LimitedExp e = limitedExp (v * invNVt);
    return { is * (e.value - 1.0) + kJunctionFloor * v, is * e.slope * invNVt + kJunctionFloor };
}

/** Port currents and Jacobian block of a device with up to three ports: j[r][k] = d i_r / d v_k. */
struct Block
{
    double i[3] = {};
    double j[3][3] = {};
};

/** Ebers-Moll transistor; `b` is a record with the fields of CircuitDevices::Bjt. Voltages and currents in
    the circuit's orientation: port 0 base-emitter, port 1 base-collector. */
template <typename BjtRecord>
inline void bjt (const BjtRecord& b, double v0, double v1, Block& out)
{
    const double vbe = b.polarity * v0;
    const double vbc = b.polarity * v1;
    const LimitedExp ef = limitedExp (vbe * b.invNfVt);
    const LimitedExp er = limitedExp (vbc * b.invNrVt);
    const double iF = b.is * (ef.value - 1.0) + kJunctionFloor * vbe;
    const double gF = b.is * ef.slope * b.invNfVt + kJunctionFloor;
    const double iR = b.is * (er.value - 1.0) + kJunctionFloor * vbc;
    const double gR = b.is * er.slope * b.invNrVt + kJunctionFloor;
    double iBE = 0.0, gBE = 0.0, iBC = 0.0, gBC = 0.0;
    if (b.ise > 0.0)
    {
        const LimitedExp e = limitedExp (vbe * b.invNeVt);
        iBE = b.ise * (e.value - 1.0);
        gBE = b.ise * e.slope * b.invNeVt;
    }
    if (b.isc > 0.0)
    {
        const LimitedExp e = limitedExp (vbc * b.invNcVt);
        iBC = b.isc * (e.value - 1.0);
        gBC = b.isc * e.slope * b.invNcVt;
    }
    const double q = 1.0 - vbc * b.invVaf;
    const double iCT = (iF - iR) * q;
    out.i[0] = b.polarity * (iBE + iF * b.invBf + iCT);
    out.i[1] = b.polarity * (iR * b.invBr - iCT + iBC);
    out.j[0][0] = gF * b.invBf + gF * q + gBE;
    out.j[0][1] = -gR * q - (iF - iR) * b.invVaf;
    out.j[1][0] = -gF * q;
    out.j[1][1] = gR * b.invBr - out.j[0][1] + gBC;
}

/** Channel current of a JFET in normal orientation (vds >= 0) with its slopes. */
struct Channel
{
    double current = 0.0;
    double gm = 0.0;
    double gds = 0.0;
};

inline Channel jfetChannel (double vgst, double vds, double beta, double lambda)
{
    Channel c;
    if (vgst <= 0.0)
        return c;
    const double clm = 1.0 + lambda * vds;
    if (vgst > vds)
    {
        c.current = beta * vds * (2.0 * vgst - vds) * clm;
        c.gds = beta * ((2.0 * vgst - 2.0 * vds) * clm + (2.0 * vgst - vds) * vds * lambda);
        c.gm = 2.0 * beta * vds * clm;
    }
    else
    {
        c.current = beta * vgst * vgst * clm;
        c.gds = lambda * beta * vgst * vgst;
        c.gm = 2.0 * beta * vgst * clm;
    }
    return c;
}

/** Junction FET: port 0 gate-source, port 1 gate-drain. */
inline void jfet (const Netlist::Model& m, double polarity, double v0, double v1, Block& out)
{
    const double vgs = polarity * v0;
    const double vgd = polarity * v1;
    const double nVt = m.n * kThermalVoltage;
    const LimitedExp es = limitedExp (vgs / nVt);
    const LimitedExp ed = limitedExp (vgd / nVt);
    const double iGs = m.is * (es.value - 1.0) + kJunctionFloor * vgs;
    const double gGs = m.is * es.slope / nVt + kJunctionFloor;
    const double iGd = m.is * (ed.value - 1.0) + kJunctionFloor * vgd;
    const double gGd = m.is * ed.slope / nVt + kJunctionFloor;
    const double vds = vgs - vgd;
    double ids, dg, dd;
    if (vds >= 0.0)
    {
        const Channel c = jfetChannel (vgs - m.vto, vds, m.beta, m.lambda);
        ids = c.current;
        dg = c.gm + c.gds;
        dd = -c.gds;
    }
    else
    {
        const Channel c = jfetChannel (vgd - m.vto, -vds, m.beta, m.lambda);
        ids = -c.current;
        dg = c.gds;
        dd = -(c.gm + c.gds);
    }
    out.i[0] = polarity * (iGs + ids);
    out.i[1] = polarity * (iGd - ids);
    out.j[0][0] = gGs + dg;
    out.j[0][1] = dd;
    out.j[1][0] = -dg;
    out.j[1][1] = gGd - dd;
}

/** OTA: port 0 bias junction, port 1 differential input, port 2 output to ground. */
inline void ota (const Netlist::Model& m, double v0, double v1, double /*v2*/, Block& out)
{
    const LimitedExp e = limitedExp (v0 / kThermalVoltage);
    const double ib = m.is * (e.value - 1.0) + kJunctionFloor * v0;
    const double t = std::tanh (v1 / (2.0 * kThermalVoltage));
    const double drive = ib > 0.0 ? ib : 0.0;
    out = Block {};
    out.i[0] = ib;
    out.i[1] = 0.0;
    out.i[2] = -m.gm * drive * t;
    out.j[0][0] = m.is * e.slope / kThermalVoltage + kJunctionFloor;
    out.j[2][0] = ib > 0.0 ? -out.j[0][0] * m.gm * t : 0.0;
    out.j[2][1] = -(1.0 - t * t) * drive * m.gm / (2.0 * kThermalVoltage);
}

/** An input held softly below vcm: value and slope. */
inline LimitedExp comparatorInput (double u, double vcm)
{
    const double x = (vcm - u) / 0.05;
    if (x > 40.0)
        return { u, 1.0 };
    if (x < -40.0)
        return { vcm, 0.0 };
    const double e = exponential (x);
    return { vcm - 0.05 * std::log1p (e), e / (e + 1.0) };
}

/** Comparator: ports 0 and 1 the inputs (to ground), port 2 the sinking output; the transition
    width is vg times `divisor`. */
inline void comparator (const Netlist::Model& m, double divisor, double v0, double v1, double v2, Block& out)
{
    const LimitedExp ap = comparatorInput (v0, m.vcm);
    const LimitedExp am = comparatorInput (v1, m.vcm);
    const double w = m.vg * divisor;
    const double z = (ap.value - am.value + m.vos) / w;
    double l, dl;
    if (z < -60.0)
    {
        l = 1.0;
        dl = 0.0;
    }
    else if (z > 60.0)
    {
        l = kExpMinus60;
        dl = 0.0; // flat beyond the cut
    }
    else
    {
        l = 1.0 / (1.0 + exponential (z));
        dl = -l * (1.0 - l) / w;
    }
    const double s = v2 / m.vsat;
    double g, gs;
    if (s > 0.0)
    {
        g = std::tanh (s);
        gs = 1.0 - g * g;
    }
    else
    {
        g = s;
        gs = 1.0;
    }
    out = Block {};
    out.i[2] = m.isink * l * g;
    out.j[2][0] = ap.slope * m.isink * dl * g;
    out.j[2][1] = -am.slope * m.isink * dl * g;
    out.j[2][2] = m.isink * l * gs / m.vsat;
}

/** Op-amp output limiter: port 0 the input (clamp current), port 1 the output behind 1 ohm. */
inline void outputLimiter (const Netlist::Model& m, double v0, double v1, Block& out)
{
    const double o = m.gm * v0;
    const double mag = std::fabs (o);
    const double knee = m.vsat - 1.5;
    double target = o, k = 1.0;
    if (mag > knee)
    {
        const double arg = (mag - knee) / 1.5;
        const double t = std::tanh (arg < 40.0 ? arg : 40.0);
        target = knee + 1.5 * t;
        if (o <= 0.0)
            target = -target;
        k = arg < 40.0 ? 1.0 - t * t : 0.0;
    }
    const double y = (mag - m.vsat - 2.5) / 0.05;
    double clamp = 0.0, a = 0.0;
    if (y > 40.0)
    {
        clamp = 0.05 * y;
        a = 1e-5;
    }
    else if (! (y <= -40.0)) // a NaN passes into the exponential
    {
        const double e = exponential (y);
        clamp = 0.05 * std::log1p (e);
        a = 1e-5 * e / (e + 1.0);
    }
    out.i[0] = o > 0.0 ? 1e-5 * clamp : -1e-5 * clamp;
    out.i[1] = v1 - target;
    out.j[0][0] = a * m.gm;
    out.j[0][1] = 0.0;
    out.j[1][0] = -k * m.gm;
    out.j[1][1] = 1.0;
}

/** Op-amp slew limiter: is tanh(gm v / is). */
inline void slewLimiter (const Netlist::Model& m, double v0, Block& out)
{
    const double t = std::tanh (m.gm * v0 / m.is);
    out.i[0] = m.is * t;
    out.j[0][0] = m.gm * (1.0 - t * t);
}

} // namespace tr808::circuit::solver
