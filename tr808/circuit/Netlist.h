#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tr808::circuit
{

/** Reads a number with an optional scale suffix ("4.7u", "2.2meg", "10kohm").
    Always in the C locale. Throws std::runtime_error "not a number: " + text. */
double parseValue (const std::string& text);

/** Cuts a line into fields at white space and at '(', ')' and ','; never yields an empty field. */
std::vector<std::string> split (const std::string& line);

/** A parsed circuit: named nodes (ground first), elements, models, inputs, controls and outputs. */
struct Netlist
{
    struct Model
    {
        int type = 0; // 0 d, 1 npn, 2 pnp, 3 njf, 4 pjf, 5 ota, 6 comparator, 7 op-amp limiter, 8 op-amp slew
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

    /** Find-or-add, used while reading: a new name is appended lower-cased. */
    int nodeOf (const std::string& name);
    int inputOf (const std::string& name);
    int controlOf (const std::string& name); // a new control defaults to 0.5

    /** Reads a netlist text with parameter overrides (names in any case).
        Throws std::runtime_error naming the fault and quoting the line. */
    static Netlist parse (const std::string& text, const std::map<std::string, double>& overrides);

    /** Cuts a netlist text at its `.part` lines into self-contained texts; empty when it has none. */
    static std::vector<Partition> partitions (const std::string& text);

    /** Throws a runtime_error naming the first size bound the netlist exceeds. */
    void checkSize() const;
};

} // namespace tr808::circuit
