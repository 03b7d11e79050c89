/*
 * Evaluates the device equations one at a time, with no circuit or solver around them. Each call
 * takes port voltages and fills a Block with the port currents i and their slopes j, or returns a
 * current and conductance pair for a plain junction. The first tests compare these with
 * hand-computed values, chosen so that exponentials and limits come out as round numbers. The
 * later ones check the mirrored polarities and hold every slope against central differences at
 * random points, leaving the cuts between regions to exact checks of their own.
 */
#include "tr808/circuit/detail/SolverDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tr808::circuit::solver
{
namespace
{

constexpr double kVt = kThermalVoltage;

// The constants bjt reads, by these member names. Divisors are stored inverted, so an invVaf of 0
// means no Early effect, and ise and isc at 0 leave out the leakage terms. The defaults give a
// forward gain of 100 and a reverse gain of 1.
struct BjtConstants
{
    int firstPort = 0;
    double polarity = 1.0;
    double is = 1e-14;
    double invNfVt = 1.0 / kVt;
    double invNrVt = 1.0 / kVt;
    double invNeVt = 1.0 / (1.5 * kVt);
    double invNcVt = 1.0 / (2.0 * kVt);
    double ise = 0.0;
    double isc = 0.0;
    double invVaf = 0.0;
    double invBf = 1.0 / 100.0;
    double invBr = 1.0;
};

// Sets only the kind and leaves every other parameter at the Model default. Several expected
// values below depend on those defaults, so changing one there changes the results here.
Netlist::Model model (DeviceKind type)
{
    Netlist::Model m;
    m.type = type;
    return m;
}

// ---- the limited exponential and its cut edges ----

TEST (DeviceExponential, CutEdges)
{
    struct Case
    {
        double x, value, slope;
    };
    // Above 80 the exponential continues as its tangent: at 80.5 it is kExp80 * (1 + 0.5), at 100
    // kExp80 * (1 + 20), both with slope kExp80. Below -40 value and slope are exactly 0. The
    // limits themselves still use the true exponential.
    const Case cases[] = {
        { 80.0, std::exp (80.0), std::exp (80.0) },
        { 80.5, kExp80 * 1.5, kExp80 },
        { 100.0, kExp80 * 21.0, kExp80 },
        { -40.0, std::exp (-40.0), std::exp (-40.0) },
        { -40.5, 0.0, 0.0 },
        { 0.0, 1.0, 1.0 },
    };
    for (const Case& c : cases)
    {
        const LimitedExp e = limitedExp (c.x);
        EXPECT_EQ (e.value, c.value) << c.x;
        EXPECT_EQ (e.slope, c.slope) << c.x;
    }
    // The tangent joins the curve without a step only if the constant equals exp(80) exactly.
    EXPECT_EQ (kExp80, std::exp (80.0));
}

TEST (DeviceExponential, DiodeBeyondTheFloorCarriesOnlyLeakage)
{
    // With the exponential at 0 what remains is the saturation current and 1e-12 S of leakage. At
    // about -1.05 V the leakage is the larger part, roughly 1.05 pA against 0.01 pA.
    const double v = -40.5 * kVt;
    const PortCurrent d = junction (v, 1e-14, 1.0 / kVt);
    EXPECT_EQ (d.current, -1e-14 + 1e-12 * v);
    EXPECT_EQ (d.conductance, 1e-12);
}

// ---- hand-computed currents per kind ----

TEST (DeviceCurrents, DiodeAndTransistorAtKnownExponentials)
{
    // v chosen so that the exponential is exactly 1e10 (up to rounding).
    const double v = kVt * std::log (1e10);
    const PortCurrent d = junction (v, 1e-14, 1.0 / kVt);
    EXPECT_NEAR (d.current, 1e-14 * (1e10 - 1.0) + 1e-12 * v, 1e-15);
    EXPECT_NEAR (d.conductance, 1e-4 / kVt + 1e-12, 1e-12);

    // Forward active, vbc = 0: emitter current IF (1 + 1/bf), collector current IF.
    BjtConstants b;
    // Port 0 is base-emitter and port 1 base-collector. In forward operation the collector current
    // therefore shows up as a negative current at port 1.
    Block out;
    bjt (b, v, 0.0, out);
    const double iF = 1e-14 * (1e10 - 1.0) + 1e-12 * v;
    EXPECT_NEAR (out.i[0], iF * 1.01, 1e-15);
    EXPECT_NEAR (out.i[1], -iF, 1e-15);

    // Early effect: q = 1 - vbc / vaf with vbc = -10, vaf = 100 gives 1.1 on the transport current.
    b.invVaf = 0.01;
    bjt (b, v, -10.0, out);
    // The exponential is negligible at -10 V, so the reverse current is nearly all leakage: 1e-12
    // S * -10 V = -1e-11 A.
    const double iR = 1e-14 * (std::exp (-10.0 / kVt) - 1.0) - 1e-11;
    EXPECT_NEAR (out.i[1], iR - (iF - iR) * 1.1, 1e-15);

    // Leakage terms appear only with ise / isc above zero.
    b.invVaf = 0.0;
    b.ise = 1e-13;
    // The leakage exponential has 1.5 times the voltage scale, so 1e10 becomes 1e10 to the power
    // 2/3, about 4.6e6, and the term adds some 0.46 uA to an emitter current near 101 uA.
    bjt (b, v, 0.0, out);
    EXPECT_NEAR (out.i[0], iF * 1.01 + 1e-13 * (std::exp (v / (1.5 * kVt)) - 1.0), 1e-15);
}

TEST (DeviceCurrents, JfetRegions)
{
    // vto -2, beta 1e-4, lambda 0: gate junctions reverse biased contribute only tiny currents.
    const Netlist::Model m = model (DeviceKind::njf);
    struct Case
    {
        const char* name;
        double vgs, vgd, ids;
    };
    // The arguments are gate-source and gate-drain voltages, so vds is vgs - vgd and vgst is vgs +
    // 2. In the reverse case vds is -1 V: drain and source swap roles, and the gate-drain voltage
    // controls the channel.
    const Case cases[] = {
        { "saturation", 0.0, -3.0, 1e-4 * 4.0 },      // vgst 2 <= vds 3
        { "linear", 0.0, -1.0, 1e-4 * 1.0 * 3.0 },    // vds 1 (2 vgst - vds) = 3
        { "edge", 0.0, -2.0, 1e-4 * 4.0 },            // vgst == vds: saturation
        { "reverse", -1.0, 0.0, -1e-4 * 1.0 * 3.0 },  // the linear case mirrored
        { "pinched", -2.5, -3.0, 0.0 },
        { "vds zero", 0.5 - 0.5, 0.0, 0.0 },
    };
    for (const Case& c : cases)
    {
        Block out;
        jfet (m, 1.0, c.vgs, c.vgd, out);
        // The gate junctions' own currents are taken off both ports, leaving the channel current,
        // which enters at one port and leaves at the other with equal size.
        const double igs = junction (c.vgs, m.is, 1.0 / kVt).current;
        const double igd = junction (c.vgd, m.is, 1.0 / kVt).current;
        EXPECT_NEAR (out.i[0] - igs, c.ids, 1e-15) << c.name;
        EXPECT_NEAR (out.i[1] - igd, -c.ids, 1e-15) << c.name;
    }
    // Channel-length modulation in saturation: (1 + lambda vds).
    Netlist::Model lm = m;
    lm.lambda = 0.01;
    Block out;
    jfet (lm, 1.0, 0.0, -3.0, out);
    EXPECT_NEAR (out.i[0] - junction (0.0, m.is, 1.0 / kVt).current, 4e-4 * 1.03, 1e-15);
    // At vds = 0 the normal-mode equations give the linear-region output conductance 2 beta vgst.
    jfet (m, 1.0, 0.0, 0.0, out);
    // Raising vgd lowers vds by the same amount, hence the minus sign. No gate junction
    // contributes to this off-diagonal entry, so the channel stands alone: 2 * 1e-4 * 2 = 4e-4 S.
    EXPECT_NEAR (out.j[0][1], -2e-4 * 2.0, 1e-15);
}

TEST (DeviceCurrents, OtaFollowsItsBiasCurrent)
{
    Netlist::Model m = model (DeviceKind::ota);
    m.is = 1e-14;
    m.gm = 2.0;
    // Adding 1 inside the logarithm cancels the junction's -1, so the bias current is 1e-14 * 1e6
    // = 10 nA plus a trace of leakage.
    const double v0 = kVt * std::log (1e6 + 1.0); // bias exponential - 1 = 1e6
    Block out;
    ota (m, v0, 0.0, 0.3, out);
    const double ib = 1e-14 * 1e6 + 1e-12 * v0;
    EXPECT_NEAR (out.i[0], ib, 1e-18);
    EXPECT_EQ (out.i[2], 0.0);
    // The output follows -gm * ib * tanh(vd / (2 Vt)), whose slope at zero input is gm * ib / (2
    // Vt). Once the tanh is saturated the current is -gm * ib, twice the bias current here.
    EXPECT_NEAR (out.j[2][1], -ib * 2.0 / (2.0 * kVt), 1e-15);

    ota (m, v0, 1.0, 0.3, out); // tanh(1 / 0.0517) rounds to 1
    EXPECT_NEAR (out.i[2], -2.0 * ib, 1e-18);

    for (double off : { 0.0, -0.3 }) // no bias current: no output, output row all zero
    {
        ota (m, off, 0.01, 0.3, out);
        EXPECT_LE (out.i[0], 0.0);
        EXPECT_EQ (out.i[2], 0.0);
        EXPECT_EQ (out.j[2][0], 0.0);
        EXPECT_EQ (out.j[2][1], 0.0);
        EXPECT_EQ (out.j[2][2], 0.0);
    }
}

// The transition variable z is the + input minus the - input, over vg. The output sinks current
// when z is negative, and beyond 60 either way the logistic is held flat, which allows exact
// comparisons.
TEST (DeviceCurrents, ComparatorSwitchingAndInputCeiling)
{
    Netlist::Model m = model (DeviceKind::comparator);
    m.vcm = 5.0;
    m.vg = 1e-3;
    m.vsat = 0.15;
    m.isink = 0.016;
    Block out;
    // z = -61: fully on; output at 0 V carries nothing with conductance isink / vsat.
    comparator (m, 1.0, 0.0, 0.061, 0.0, out);
    EXPECT_EQ (out.i[2], 0.0);
    EXPECT_EQ (out.j[2][2], 0.016 / 0.15);
    // z = 61: off to e^-60.
    comparator (m, 1.0, 0.061, 0.0, 0.15, out);
    EXPECT_EQ (out.i[2], 0.016 * kExpMinus60 * std::tanh (1.0));
    // In between: the logistic; negative outputs see a plain conductance.
    comparator (m, 1.0, 0.0, 0.0, -0.3, out);
    EXPECT_DOUBLE_EQ (out.i[2], 0.016 * 0.5 * (-2.0));
    // An input more than 2 V above vcm is replaced by vcm with slope 0.
    comparator (m, 1.0, 7.5, 8.0, 0.1, out);
    EXPECT_DOUBLE_EQ (out.i[2], 0.016 * 0.5 * std::tanh (0.1 / 0.15));
    EXPECT_EQ (out.j[2][0], 0.0);
    EXPECT_EQ (out.j[2][1], 0.0);
    EXPECT_EQ (out.i[0], 0.0);
    EXPECT_EQ (out.i[1], 0.0);
}

// The divisor multiplies vg. Both calls give z = 2, from 0.002 / 0.001 and 0.008 / 0.004, so the
// currents match, while the wider transition has a quarter of the slope per volt.
TEST (DeviceCurrents, ComparatorTransitionWidensWithTheDivisor)
{
    Netlist::Model m = model (DeviceKind::comparator);
    m.vg = 1e-3;
    Block narrow, wide;
    comparator (m, 1.0, 0.002, 0.0, 0.1, narrow);
    comparator (m, 4.0, 0.008, 0.0, 0.1, wide);
    EXPECT_DOUBLE_EQ (narrow.i[2], wide.i[2]);
    EXPECT_DOUBLE_EQ (narrow.j[2][0], 4.0 * wide.j[2][0]);
}

TEST (DeviceCurrents, OutputLimiterKneeAndSaturation)
{
    Netlist::Model m = model (DeviceKind::outputLimiter);
    m.gm = 2.0;
    m.vsat = 13.5;
    Block out;
    // |o| exactly at the knee (12 V): the target is o itself.
    outputLimiter (m, 6.0, 0.0, out);
    EXPECT_EQ (out.i[1], -12.0);
    EXPECT_EQ (out.j[1][0], -2.0);
    EXPECT_EQ (out.i[0], 0.0);
    // Far beyond: the target approaches -vsat / +vsat and the output entry stays 1.
    outputLimiter (m, -100.0, 1.0, out);
    EXPECT_DOUBLE_EQ (out.i[1], 1.0 + 13.5);
    EXPECT_EQ (out.j[1][1], 1.0);
    EXPECT_EQ (out.j[1][0], 0.0);
    // Input clamp beyond vsat + 2.5 + 2 V: linear, 1e-5 per volt past the offset.
    outputLimiter (m, 10.0, 0.0, out); // o = 20, y = (20 - 16) / 0.05 = 80
    EXPECT_DOUBLE_EQ (out.i[0], 1e-5 * 4.0);
    EXPECT_EQ (out.j[0][0], 1e-5 * 2.0);
    // Mirrored clamp: o is -20 V, 4 V past the offset of 13.5 + 2.5 = 16 V on the negative side,
    // so the input current is -1e-5 * 4 A.
    outputLimiter (m, -10.0, 0.0, out);
    EXPECT_DOUBLE_EQ (out.i[0], -1e-5 * 4.0);
}

TEST (DeviceCurrents, SlewLimiterSaturatesAtIs)
{
    Netlist::Model m = model (DeviceKind::slewLimiter);
    m.is = 1e-6;
    m.gm = 1e-3;
    Block out;
    slewLimiter (m, 0.0, out);
    EXPECT_EQ (out.i[0], 0.0);
    EXPECT_EQ (out.j[0][0], 1e-3);
    // The argument of the tanh is gm * v / is = 1e-3 / 1e-6 = 1000, which rounds to exactly 1, so
    // the limit can be compared without a tolerance.
    slewLimiter (m, 1.0, out);
    EXPECT_EQ (out.i[0], 1e-6);
    slewLimiter (m, -1.0, out);
    EXPECT_EQ (out.i[0], -1e-6);
}

// ---- mirror symmetry ----

TEST (DeviceSymmetry, PnpMirrorsNpnAndPjfMirrorsNjf)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> u (-0.9, 0.8);
    BjtConstants npn;
    npn.ise = 2e-14;
    npn.isc = 1e-15;
    npn.invVaf = 1.0 / 90.0;
    // Only the polarity differs. Changing a sign is exact in floating point, so mirrored voltages
    // must give mirrored currents to the last bit. The slopes keep their sign, because current and
    // voltage are both negated.
    BjtConstants pnp = npn;
    pnp.polarity = -1.0;
    Netlist::Model jm = model (DeviceKind::njf);
    jm.lambda = 0.02;
    for (int k = 0; k < 200; ++k)
    {
        const double a = u (rng), b = u (rng);
        Block n, p;
        bjt (npn, a, b, n);
        bjt (pnp, -a, -b, p);
        Block jn, jp;
        jfet (jm, 1.0, a, b, jn);
        jfet (jm, -1.0, -a, -b, jp);
        for (int r = 0; r < 2; ++r)
        {
            EXPECT_EQ (p.i[r], -n.i[r]);
            EXPECT_EQ (jp.i[r], -jn.i[r]);
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_EQ (p.j[r][c], n.j[r][c]);
                EXPECT_EQ (jp.j[r][c], jn.j[r][c]);
            }
        }
    }
}

// ---- Jacobians against finite differences ----

struct Kind
{
    std::string name;
    int ports;
    // Fills currents and slopes at the given voltages. Only the first `ports` entries of v, and of
    // the rows and columns of the Block, have a meaning for a kind.
    std::function<void (const double*, Block&)> eval;
    std::function<void (std::mt19937&, double*)> sample; // a random point away from the cuts
};

// Builds the table the difference test walks through. The lambdas outlive this function's locals,
// so models, constants and the uniform helper must be captured by value.
std::vector<Kind> kinds()
{
    std::vector<Kind> k;
    auto uniform = [] (std::mt19937& r, double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (r); };

    k.push_back ({ "diode", 1, [] (const double* v, Block& o) {
                       const PortCurrent d = junction (v[0], 2.52e-9, 1.0 / (1.752 * kVt));
                       o.i[0] = d.current;
                       o.j[0][0] = d.conductance;
                   },
                   [=] (std::mt19937& r, double* v) { v[0] = uniform (r, -2.0, 0.9); } });
    for (double pol : { 1.0, -1.0 })
    {
        BjtConstants b;
        b.polarity = pol;
        b.is = 1.1e-14;
        b.ise = 1e-14;
        b.isc = 3e-15;
        b.invVaf = 1.0 / 110.0;
        b.invBf = 1.0 / 300.0;
        b.invBr = 1.0 / 6.0;
        k.push_back ({ pol > 0 ? "npn" : "pnp", 2, [b] (const double* v, Block& o) { bjt (b, v[0], v[1], o); },
                       [=] (std::mt19937& r, double* v) {
                           // Multiplying by the polarity puts PNP and NPN in the same operating
                           // regions, from blocked to saturated.
                           v[0] = pol * uniform (r, -1.0, 0.75);
                           v[1] = pol * uniform (r, -12.0, 0.7);
                       } });
    }
    for (DeviceKind type : { DeviceKind::njf, DeviceKind::pjf })
    {
        Netlist::Model m = model (type);
        m.vto = -1.5;
        m.beta = 2.2e-3;
        m.lambda = 0.01;
        const double pol = deviceRow (type).polarity;
        k.push_back ({ deviceRow (type).name, 2, [m, pol] (const double* v, Block& o) { jfet (m, pol, v[0], v[1], o); },
                       [=] (std::mt19937& r, double* v) {
                           // stay away from vds = 0, vgst = 0 and vgst = vds, where the slopes jump
                           double a, b;
                           // Here a is vgs, b is vgd and vds is a - b, so vgst - vds comes down to
                           // b + 1.5. Points within 1 mV of a jump are drawn again; the difference
                           // step is at most 3e-7 V, so both evaluations stay in one region.
                           do
                           {
                               a = uniform (r, -3.0, 0.5);
                               b = uniform (r, -3.0, 0.5);
                           } while (std::fabs (a - b) < 1e-3 || std::fabs (a + 1.5) < 1e-3 || std::fabs (b + 1.5) < 1e-3
                                    || std::fabs ((a + 1.5) - (a - b)) < 1e-3 || std::fabs ((b + 1.5) - (b - a)) < 1e-3);
                           v[0] = pol * a;
                           v[1] = pol * b;
                       } });
    }
    {
        Netlist::Model m = model (DeviceKind::ota);
        m.is = 1e-12;
        m.gm = 19.3;
        k.push_back ({ "ota", 3, [m] (const double* v, Block& o) { ota (m, v[0], v[1], v[2], o); },
                       [=] (std::mt19937& r, double* v) {
                           v[0] = uniform (r, 0.05, 0.7); // bias on: the output row is smooth
                           v[1] = uniform (r, -0.2, 0.2);
                           v[2] = uniform (r, -5.0, 5.0);
                       } });
    }
    {
        Netlist::Model m = model (DeviceKind::comparator);
        m.vcm = 3.0;
        m.vg = 0.02;
        m.vos = 0.001;
        k.push_back ({ "comparator", 3, [m] (const double* v, Block& o) { comparator (m, 1.0, v[0], v[1], v[2], o); },
                       [=] (std::mt19937& r, double* v) {
                           // up to 0.2 V into the soft ceiling; deeper in, the slope is below rounding
                           v[0] = uniform (r, 0.0, 3.2);
                           v[1] = std::min (3.2, v[0] + uniform (r, -0.5, 0.5));
                           // Skips output voltages close to 0, where the tanh of positive outputs
                           // meets the straight line of negative ones.
                           do
                               v[2] = uniform (r, -1.0, 1.0);
                           while (std::fabs (v[2]) < 1e-3);
                       } });
    }
    {
        Netlist::Model m = model (DeviceKind::outputLimiter);
        m.gm = 2.0;
        m.vsat = 13.5;
        k.push_back ({ "output limiter", 2, [m] (const double* v, Block& o) { outputLimiter (m, v[0], v[1], o); },
                       [=] (std::mt19937& r, double* v) {
                           // The knee at |o| = 12 V lies at an input of 6 V either way and is
                           // avoided. The range still takes o to 24 V, well into the input clamp.
                           do
                               v[0] = uniform (r, -12.0, 12.0);
                           while (std::fabs (std::fabs (2.0 * v[0]) - 12.0) < 1e-3);
                           v[1] = uniform (r, -15.0, 15.0);
                       } });
    }
    {
        Netlist::Model m = model (DeviceKind::slewLimiter);
        m.is = 2e-5;
        m.gm = 1e-3;
        // The tanh's voltage scale is is / gm = 0.02 V, so 0.1 V reaches an argument of 5, from
        // the steep centre to almost flat.
        k.push_back ({ "slew limiter", 1, [m] (const double* v, Block& o) { slewLimiter (m, v[0], o); },
                       [=] (std::mt19937& r, double* v) { v[0] = uniform (r, -0.1, 0.1); } });
    }
    return k;
}

TEST (DeviceJacobian, AgreesWithCentralDifferencesAwayFromTheCuts)
{
    // One seeded generator feeds all kinds in turn, which makes runs repeatable. Adding a kind or
    // changing a sampler's draws moves the points of every kind after it.
    std::mt19937 rng (12345);
    for (const Kind& kind : kinds())
    {
        for (int trial = 0; trial < 300; ++trial)
        {
            // Three is the largest port count in the table. Ports a kind lacks stay 0 and are
            // never varied.
            double v[3] = {};
            kind.sample (rng, v);
            Block at;
            kind.eval (v, at);
            for (int c = 0; c < kind.ports; ++c)
            {
                // The step grows with voltages above 1 V, for example 1.2e-6 V at -12 V, to keep
                // it large against the rounding of v itself.
                const double h = 1e-7 * std::max (1.0, std::fabs (v[c]));
                double up[3] = { v[0], v[1], v[2] }, down[3] = { v[0], v[1], v[2] };
                up[c] += h;
                down[c] -= h;
                Block bu, bd;
                kind.eval (up, bu);
                kind.eval (down, bd);
                for (int r = 0; r < kind.ports; ++r)
                {
                    const double numeric = (bu.i[r] - bd.i[r]) / (up[c] - down[c]);
                    const double analytic = at.j[r][c];
                    const double scale = std::fabs (analytic) + std::fabs (numeric);
                    // rounding of the two currents, magnified by the step
                    const double noise = 8.0 * 2.3e-16 * (std::fabs (bu.i[r]) + std::fabs (bd.i[r])) / (up[c] - down[c]);
                    // Three allowances add up: a relative one for the curvature across the step,
                    // the rounding noise, and 1e-12 S for slopes that are zero or nearly so.
                    EXPECT_LE (std::fabs (numeric - analytic), scale * 1e-4 + noise + 1e-12)
                        << kind.name << " d i" << r << " / d v" << c << " at v = " << v[0] << ", " << v[1] << ", " << v[2];
                }
            }
        }
    }
}

TEST (DeviceJacobian, SlopesOfTheCutsAreTheCutFunctions)
{
    // Beyond each cut the current is flat or linear, and the Jacobian says so exactly.
    Netlist::Model c = model (DeviceKind::comparator);
    c.vg = 1e-3;
    Block out;
    comparator (c, 1.0, 0.1, 0.0, 0.1, out); // z = 100
    EXPECT_EQ (out.j[2][0], 0.0);
    EXPECT_EQ (out.j[2][1], 0.0);
    comparator (c, 1.0, 0.0, 0.1, 0.1, out); // z = -100
    EXPECT_EQ (out.j[2][0], 0.0);

    // 90 is past the limit of 80, so the slope stays at kExp80 rather than exp(90), and the
    // conductance is that slope times is / Vt plus the leakage.
    const PortCurrent hot = junction (90.0 * kVt, 1e-14, 1.0 / kVt);
    EXPECT_EQ (hot.conductance, 1e-14 * kExp80 / kVt + 1e-12);

    Netlist::Model s = model (DeviceKind::slewLimiter);
    s.is = 1e-6;
    s.gm = 1.0;
    slewLimiter (s, 1.0, out); // tanh(1e6) is 1: no slope left
    EXPECT_EQ (out.j[0][0], 0.0);
}

} // namespace
} // namespace tr808::circuit::solver
