#pragma once

#include <array>
#include <map>
#include <string>

namespace tr808
{

// One unit's calibration. The defaults are the schematic's nominal values.
struct Calibration
{
    // o1 to o6; [0] and [1] are the cowbell's (voicing TM1, TM2).
    std::array<double, 6> oscillatorHz = {1000.0 / 1.85, 800.0, 522.7, 304.4, 369.6, 205.3};
    double oscillatorDuty = 0.47;  // fraction of the period high
    double noiseRms = 0.13;        // white noise at TP4, volts rms
    double cpOffset = 0.5;         // C.P. OFFSET trimmer, 0 to 1
    double monostableMs = 1.0;     // trigger monostable's pulse width
    double r313 = 390000.0;        // the claves' R313
    bool sdPortionChanged = true;  // snare with the later "PORTION CHANGED" values
    bool cpPortionChanged = true;  // clap with the later 10k from Q70's emitter to -15 V
    // Netlist parameter overrides keyed "readas.parameter", e.g. "bd.p6".
    std::map<std::string, double> partValues;
    // Knob outputs at positions 0.25, 0.5 and 0.75.
    std::array<double, 3> defaultCurve = {0.25, 0.5, 0.75};
    // Keyed by the knob's id in the knob table (PanelTable.h): "bd_decay".
    std::map<std::string, std::array<double, 3>> knobCurves;

    // Pot rotation for knob `id` at position x: turn on its curve.
    double knob(const char* id, double x) const;
    // Knob `id`'s curve: its entry in knobCurves, else defaultCurve.
    const std::array<double, 3>& curve(const char* id) const;
    // Pot rotation at position x (clamped to 0..1) on a curve: piecewise linear through (0, 0), the
    // curve's three points and (1, 1).
    static double turn(const std::array<double, 3>& curve, double x);

    // The parameter overrides (bare parameter names) for a netlist, by its key: "accent", "mtrig",
    // "noise", "metal", "mix", "bd", "sd", "lt", "mt", "ht", "rs", "cp", "ma", "cb", "cy", "hats"
    // ("oh" is taken as "hats"). The maracas read their part values under "cp", the hats under
    // "oh". Part values win over the portion flags and the r313 field.
    std::map<std::string, double> overrides(const std::string& netlist) const;

    // The name a netlist's part values are keyed under ("ma" -> "cp", "hats" -> "oh"), or empty for
    // a netlist that takes none.
    static std::string overridePrefix(const std::string& netlist);
};

// The calibration of the unit the emulation was fitted to.
Calibration unitCalibration();

} // namespace tr808
