#pragma once

#include "tr808/circuit/NetlistText.h"

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tr808::circuit
{

/** The nonlinear device kinds: the five a `.model` line names, and the blocks B lines and op-amps make. */
enum class DeviceKind : unsigned char
{
    diode,
    npn,
    pnp,
    njf,
    pjf,
    ota,
    comparator,
    outputLimiter, // op-amp output stage
    slewLimiter,   // op-amp slew rate
};

/** How the Newton iteration limits a port's step, and how the predictor guesses the port's next voltage. */
enum class PortKind : unsigned char
{
    plain,    // free step; extrapolated
    sign,     // comparator output: a positive voltage does not jump below zero at once; held
    clamp,    // scaled tanh argument kept within its range; held
    junction, // pn junction voltage limiting; extrapolated within the same limit
};

/** One row per device kind: how its element is written and how the solver sees its ports. */
struct DeviceRow
{
    static constexpr int kGround = -1; // a port terminal tied to ground rather than to an element node

    DeviceKind kind;
    const char* name; // the type on a `.model` line ("d", "npn" ...), or the block's own name
    char letter;      // element letter
    int nodes;        // element nodes the device reads
    int ports;
    std::array<std::array<int, 2>, 3> terminals; // each port's plus and minus: element node index or kGround
    std::array<PortKind, 3> limiter;
    double polarity;  // -1 for the p-type devices
    bool junctions;   // the equations divide by the junction parameters, which must then be positive
};

inline constexpr std::array<DeviceRow, 9> kDeviceRows { {
    { DeviceKind::diode, "d", 'D', 2, 1, { { { 0, 1 } } }, { PortKind::junction }, 1.0, true },
    { DeviceKind::npn, "npn", 'Q', 3, 2, { { { 1, 2 }, { 1, 0 } } }, { PortKind::junction, PortKind::junction }, 1.0, true },
    { DeviceKind::pnp, "pnp", 'Q', 3, 2, { { { 1, 2 }, { 1, 0 } } }, { PortKind::junction, PortKind::junction }, -1.0, true },
    { DeviceKind::njf, "njf", 'J', 3, 2, { { { 1, 2 }, { 1, 0 } } }, { PortKind::junction, PortKind::junction }, 1.0, true },
    { DeviceKind::pjf, "pjf", 'J', 3, 2, { { { 1, 2 }, { 1, 0 } } }, { PortKind::junction, PortKind::junction }, -1.0, true },
    { DeviceKind::ota, "ota", 'B', 5, 3, { { { 0, 1 }, { 2, 3 }, { 4, DeviceRow::kGround } } },
      { PortKind::junction, PortKind::plain, PortKind::plain }, 1.0, false },
    { DeviceKind::comparator, "comparator", 'B', 4, 3,
      { { { 0, DeviceRow::kGround }, { 1, DeviceRow::kGround }, { 2, 3 } } },
      { PortKind::plain, PortKind::plain, PortKind::sign }, 1.0, false },
    { DeviceKind::outputLimiter, "output limiter", 'B', 2, 2, { { { 0, DeviceRow::kGround }, { 1, DeviceRow::kGround } } },
      { PortKind::clamp, PortKind::plain }, 1.0, false },
    { DeviceKind::slewLimiter, "slew limiter", 'B', 2, 1, { { { 0, 1 } } }, { PortKind::clamp }, 1.0, false },
} };

constexpr const DeviceRow& deviceRow (DeviceKind kind)
{
    return kDeviceRows[static_cast<std::size_t> (kind)];
}

/** A parsed circuit: named nodes (ground first), elements, models, inputs, controls and outputs. */
struct Netlist
{
    struct Model
    {
        DeviceKind type = DeviceKind::diode;
        double is = 1e-14;
        double n = 1.0;
        double rs = 0.0;
        double bf = 100.0;
        double br = 1.0;
        double nf = 1.0;
        double nr = 1.0;
        double vaf = 0.0;
        double ise = 0.0;
        double ne = 1.5;
        double isc = 0.0;
        double nc = 2.0;
        double vto = -2.0;
        double beta = 1e-4;
        double lambda = 0.0;
        double gm = 1.0;
        double isink = 0.016;
        double vg = 5e-4;
        double vsat = 0.15;
        double vcm = 1e9;
        double vos = 0.0;
    };

    struct Element
    {
        char kind = 0;          // element letter, upper case
        std::string name;       // lower-cased
        std::vector<int> nodes; // node numbers in the order written
        double value = 0.0;
        std::string model;      // lower-cased model name (D, Q, J, B)
        int input = -1;         // V/I driven by an input; -1 = constant source
        int control = -1;       // P/S control number
        bool invert = false;    // S: closed below one half
        double taper = 0.5;     // P: track fraction between wiper and second end at half rotation
        double rOn = 0.1;       // S
        double rOff = 1e9;      // S

        Element() = default;
        Element (const Element&) = default;
        Element (Element&&) noexcept = default;
        Element& operator= (const Element&) = default;
        Element& operator= (Element&&) noexcept = default;
        ~Element() = default;
    };

    struct Output
    {
        std::string name;  // lower-cased
        int node = 0;
        int reference = 0; // 0 = ground
    };

    /** One `.part` piece of a netlist text. */
    struct Partition
    {
        std::string name; // lower-cased
        std::string text; // self-contained netlist text
        bool sleep = false;
    };

    /** Size bounds: a netlist beyond any of them is refused with a runtime_error before it is assembled. */
    static constexpr std::size_t kMaxNodes = 1000;    // ground included
    static constexpr std::size_t kMaxElements = 4000; // the reader's own added elements included
    static constexpr std::size_t kMaxNames = 256;     // inputs, controls and outputs, each
    static constexpr std::size_t kMaxParts = 64;      // `.part` lines of one text

    std::vector<std::string> nodes { "0" };
    std::vector<Element> elements;
    std::map<std::string, Model> models;
    std::vector<std::string> inputs;
    std::vector<std::string> controls;
    std::vector<double> controlDefaults;
    std::vector<Output> outputs;

    Netlist() = default;
    Netlist (const Netlist&) = default;
    Netlist (Netlist&& other) noexcept;
    Netlist& operator= (const Netlist&) = default;
    Netlist& operator= (Netlist&& other) noexcept;
    ~Netlist() = default;

    /** 0 for "0" and "gnd" (any case), else the node's number from 1 on; -1 when absent. */
    int node (const std::string& name) const;
    /** Index of the first input / control / output of that name (any case); -1 when absent. */
    int input (const std::string& name) const;
    int control (const std::string& name) const;
    int output (const std::string& name) const;

    /** Reads a netlist text with parameter overrides (names in any case).
        Throws std::runtime_error naming the fault and quoting the line. */
    static Netlist parse (const std::string& text, const std::map<std::string, double>& overrides);

    /** Cuts a netlist text at its `.part` lines into self-contained texts; empty when it has none. */
    static std::vector<Partition> partitions (const std::string& text);

    /** Throws a runtime_error naming the first size bound the netlist exceeds. */
    void checkSize() const;
};

} // namespace tr808::circuit
