/*
 * Turns calibration data into pot rotations for knob positions and into maps of part values that
 * replace a netlist's own. A knob id leads to a stored or default curve, which is then
 * interpolated linearly. A netlist's map starts with the values chosen by flags and fields, then
 * takes the matching partValues entries on top, so the order of these steps decides which value
 * wins. The lookups are const, so the calibration has to be filled first.
 */
#include "tr808/board/Calibration.h"

#include "tr808/board/BoardCircuits.h"

#include <algorithm>

namespace tr808
{

double Calibration::knob(const char* id, double x) const
{
    return turn(curve(id), x);
}

const std::array<double, 3>& Calibration::curve(const char* id) const
{
    // The lookup builds a std::string from id, which a null pointer does not allow. The returned
    // reference points into this object and must not outlive it or the map entry.
    if (id != nullptr)
        if (const auto it = knobCurves.find(id); it != knobCurves.end())
            return it->second;
    return defaultCurve;
}

double Calibration::turn(const std::array<double, 3>& curve, double x)
{
    x = std::clamp(x, 0.0, 1.0);
    const double xs[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
    const double ys[5] = {0.0, curve[0], curve[1], curve[2], 1.0};
    // A breakpoint belongs to the segment below it, and both neighbours agree there. With the
    // points 0.163, 0.458, 0.735, x = 0.6 picks s = 2 and gives 0.458 + 0.1 * 0.277 / 0.25 =
    // 0.5688.
    int s = 3;
    if (x <= 0.25)
        s = 0;
    else if (x <= 0.5)
        s = 1;
    else if (x <= 0.75)
        s = 2;
    return ys[s] + (x - xs[s]) * (ys[s + 1] - ys[s]) / (xs[s + 1] - xs[s]);
}

std::string Calibration::overridePrefix(const std::string& netlist)
{
    const board::CircuitRow* row = board::circuitNamed(netlist);
    return row != nullptr && row->calibratedAs != nullptr ? row->calibratedAs : std::string();
}

std::map<std::string, double> Calibration::overrides(const std::string& netlist) const
{
    std::map<std::string, double> map;
    if (netlist == "sd" && sdPortionChanged)
    {
        map["c58"] = 5.6e-8;
        map["c61"] = 1.5e-8;
        map["r191"] = 10000.0;
        map["r200"] = 0.1; // R200's 0 ohm
    }
    if (netlist == "cp" && cpPortionChanged)
        map["r200cp"] = 10000.0;
    if (netlist == "rs")
        map["r313"] = r313;

    const std::string prefix = overridePrefix(netlist);
    if (prefix.empty())
        return map;
    // The dot keeps a name from matching a longer one that begins with it. Keys are sorted, so
    // those sharing this lead are adjacent and the first other key ends the walk.
    const std::string lead = prefix + ".";
    for (auto it = partValues.lower_bound(lead); it != partValues.end(); ++it)
    {
        if (it->first.compare(0, lead.size(), lead) != 0)
            break;
        // Assignment replaces earlier entries: under the prefix rs, an rs.r313 of 500000
        // overwrites the r313 field's 390000.
        map[it->first.substr(lead.size())] = it->second;
    }
    return map;
}

Calibration unitCalibration()
{
    Calibration c;
    c.oscillatorHz = {558.3, 823.6, 486.39, 287.82, 378.58, 198.83};
    c.oscillatorDuty = 0.545;
    c.noiseRms = 0.19;
    // C.P. OFFSET where the factory set-up puts it: 6 Vp-p at TP5 for an unaccented clap at full LEVEL.
    // Higher, the exponential converter saturates at each burst and IC22's output runs into its rails.
    c.cpOffset = 0.29;
    c.monostableMs = 1.0;
    c.r313 = 390000.0;
    c.sdPortionChanged = true;
    c.cpPortionChanged = true;
    // These points lie on a straight line, so a knob without its own curve turns by its position:
    // 0.3 gives 0.25 + 0.05 = 0.3.
    c.defaultCurve = {0.25, 0.5, 0.75};
    c.knobCurves = {
        {"lt_tuning", {0.163, 0.458, 0.735}}, {"mt_tuning", {0.142, 0.442, 0.74}},
        {"ht_tuning", {0.167, 0.483, 0.797}}, {"cy_tone", {0.154, 0.471, 0.833}},
        {"bd_decay", {0.153, 0.4705, 0.8}},   {"sd_snappy", {0.18, 0.55, 0.9}},
    };
    c.partValues = {
        {"bd.p6", 585000.0},       {"mtrig.ntsat", 11.4},    {"lt.c76", 5.307e-8},    {"lt.c78", 1.159e-8},
        {"lt.c77", 4.77e-8},       {"lt.r230", 838000.0},    {"lt.p11", 489.6},       {"mt.c90", 2.717e-8},
        {"mt.c92", 1.119e-8},      {"mt.c91", 2.623e-8},     {"mt.r259", 862300.0},   {"mt.p13", 527.2},
        {"ht.c103", 2.504e-8},     {"ht.c105", 5.705e-9},    {"ht.c104", 2.193e-8},   {"ht.r286", 850600.0},
        {"ht.p15", 540.3},         {"rs.r313", 500000.0},    {"rs.c117", 2.318e-9},   {"rs.c119", 2.213e-9},
        {"rs.c113", 3.6e-8},       {"rs.r318", 165000.0},    {"rs.c118", 2.35e-9},    {"rs.r324", 120000.0},
        {"cb.c34", 1.13e-6},       {"cy.p2", 1566000.0},     {"cy.c41", 1.048e-6},    {"cy.r125", 3551.0},
        {"oh.p3", 1948000.0},      {"oh.r132", 119500.0},    {"oh.c60", 7.355e-6},    {"cp.c128", 5.64e-9},
        {"cp.c129", 5.05e-9},      {"cp.c138", 5.64e-8},     {"cp.c144", 4e-7},       {"mix.rtk3", 107000000.0},
        {"mix.ctk3", 534e-6 / 107000000.0}, // a 534 us time constant with mix.rtk3
    };
    return c;
}

} // namespace tr808
