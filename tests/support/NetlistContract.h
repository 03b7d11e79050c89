#pragma once

// Checks one embedded netlist text against its interface: the inputs, outputs,
// controls and parameters it declares and the partitions it is cut into.
//
// A test file holds a table of NetlistContract rows and calls
// expectNetlistContract (row) for each; every failure names the key.

#include "tr808/board/Netlists.h"
#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tr808::test
{

struct NetlistContract
{
    struct Partition
    {
        std::string name;
        std::vector<std::string> in; // the nodes of its in= list, in order
        bool sleep = false;
    };

    std::string key;
    std::vector<std::string> inputs;                          // in input order
    std::vector<std::pair<std::string, std::string>> outputs; // (name, node) in .output order
    std::map<std::string, double> controls;                   // name -> default
    std::map<std::string, double> parameters;                 // declared by the text (models aside) -> default
    std::vector<Partition> partitions;                        // in .part order; empty when it has none
    std::map<std::string, std::string> inputNodes {};         // inputs whose node is not named after them
};

/** GoogleTest prints a row by its key. */
inline void PrintTo (const NetlistContract& row, std::ostream* os)
{
    *os << row.key;
}

/** The embedded text of a key, or an empty string. */
inline std::string netlistText (const std::string& key)
{
    const char* text = tr808::Netlists::embedded (key);
    return text != nullptr ? std::string (text) : std::string();
}

/** Parses a netlist text the way the board does: the models text, a newline, then the text. */
inline tr808::circuit::Netlist parseWithModels (const std::string& text, const std::map<std::string, double>& overrides = {})
{
    return tr808::circuit::Netlist::parse (netlistText ("models") + "\n" + text, overrides);
}

/** Parses the embedded text of a key after the models text. */
inline tr808::circuit::Netlist readNetlist (const std::string& key, const std::map<std::string, double>& overrides = {})
{
    return parseWithModels (netlistText (key), overrides);
}

/** The text's logical lines: comments dropped, "+" lines joined to the line before. */
inline std::vector<std::string> logicalLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);
    std::string line;
    while (std::getline (in, line))
    {
        if (const auto semi = line.find (';'); semi != std::string::npos)
            line.erase (semi);
        std::size_t start = 0;
        while (start < line.size() && std::isspace (static_cast<unsigned char> (line[start])))
            ++start;
        line.erase (0, start);
        if (line.empty() || line[0] == '*')
            continue;
        if (line[0] == '+' && ! lines.empty())
        {
            lines.back().push_back (' ');
            lines.back().append (line, 1, std::string::npos);
        }
        else
            lines.push_back (line);
    }
    return lines;
}

/** The parameters a text declares on its .param lines, lower-cased, with their values. */
inline std::map<std::string, double> declaredParameters (const std::string& text)
{
    std::map<std::string, double> result;
    for (const auto& line : logicalLines (text))
    {
        const auto fields = tr808::circuit::split (line);
        if (fields.empty())
            continue;
        std::string first = fields[0];
        for (auto& c : first)
            c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        if (first != ".param")
            continue;
        for (std::size_t i = 1; i < fields.size(); ++i)
        {
            const auto eq = fields[i].find ('=');
            if (eq == std::string::npos)
                continue;
            std::string name = fields[i].substr (0, eq);
            for (auto& c : name)
                c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
            result[name] = tr808::circuit::parseValue (fields[i].substr (eq + 1));
        }
    }
    return result;
}

/** Everything of a parsed netlist that a parameter can change, as one comparable text. */
inline std::string fingerprint (const tr808::circuit::Netlist& n)
{
    std::ostringstream s;
    s.precision (17);
    for (const auto& e : n.elements)
    {
        s << e.name << ':';
        for (int node : e.nodes)
            s << n.nodes[static_cast<std::size_t> (node)] << ',';
        s << e.value << ',' << e.model << ',' << e.taper << ',' << e.rOn << ',' << e.rOff << ';';
    }
    for (const auto& [name, m] : n.models)
        s << name << ':' << tr808::circuit::deviceRow (m.type).name << ',' << m.is << ',' << m.n << ',' << m.rs << ',' << m.bf << ',' << m.gm << ','
          << m.isink << ',' << m.vg << ',' << m.vsat << ',' << m.vcm << ',' << m.vos << ';';
    return s.str();
}

inline bool sameValue (double a, double b)
{
    return a == b || std::abs (a - b) <= 1e-12 * std::max (std::abs (a), std::abs (b));
}

/** Checks a text against a row; each failure is reported through GoogleTest. */
inline void expectNetlistText (const NetlistContract& row, const std::string& text)
{
    using tr808::circuit::Netlist;
    SCOPED_TRACE ("netlist \"" + row.key + "\"");

    ASSERT_FALSE (text.empty()) << "no text";

    Netlist n;
    try
    {
        n = parseWithModels (text);
    }
    catch (const std::exception& e)
    {
        FAIL() << "does not parse after the models text: " << e.what();
    }

    auto nodeName = [&n] (int node) { return n.nodes[static_cast<std::size_t> (node)]; };

    // Inputs: in order, each driven by one "input" source from its node to ground.
    EXPECT_EQ (n.inputs, row.inputs);
    for (std::size_t i = 0; i < n.inputs.size(); ++i)
    {
        const auto special = row.inputNodes.find (n.inputs[i]);
        const std::string node = special != row.inputNodes.end() ? special->second : n.inputs[i];
        int drivers = 0;
        for (const auto& e : n.elements)
            if (e.kind == 'V' && e.input == static_cast<int> (i))
            {
                ++drivers;
                EXPECT_EQ (nodeName (e.nodes[0]), node) << "input " << n.inputs[i] << " drives " << e.name;
                EXPECT_EQ (e.nodes[1], 0) << e.name;
            }
        EXPECT_EQ (drivers, 1) << "sources of input " << n.inputs[i];
    }

    // Every other source is a supply: +15 V on a b<n> rail, -15 V on an nb<n> rail, or +5 V.
    for (const auto& e : n.elements)
    {
        if (e.kind == 'I')
            ADD_FAILURE() << "current source " << e.name;
        if (e.kind != 'V' || e.input >= 0)
            continue;
        EXPECT_EQ (e.nodes[1], 0) << e.name;
        const std::string rail = nodeName (e.nodes[0]);
        const bool plus = e.value == 15.0 && rail.size() == 2 && rail[0] == 'b' && rail[1] >= '1' && rail[1] <= '8';
        const bool minus = e.value == -15.0 && rail.size() == 3 && rail.rfind ("nb", 0) == 0 && rail[2] >= '1' && rail[2] <= '8';
        EXPECT_TRUE (plus || minus || e.value == 5.0) << "supply " << e.name << " at " << rail << " is " << e.value << " V";
    }

    // Outputs: names and nodes in order.
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const auto& o : n.outputs)
        outputs.emplace_back (o.name, nodeName (o.node));
    EXPECT_EQ (outputs, row.outputs);

    // Controls and their defaults.
    std::map<std::string, double> controls;
    for (std::size_t i = 0; i < n.controls.size(); ++i)
        controls[n.controls[i]] = n.controlDefaults[i];
    EXPECT_EQ (controls, row.controls);

    // Parameters: declared with these defaults, and each one changes the circuit when overridden.
    const auto declared = declaredParameters (text);
    std::set<std::string> declaredNames, rowNames;
    for (const auto& [name, value] : declared)
        declaredNames.insert (name);
    for (const auto& [name, value] : row.parameters)
        rowNames.insert (name);
    EXPECT_EQ (declaredNames, rowNames);
    const std::string base = fingerprint (n);
    for (const auto& [name, value] : row.parameters)
    {
        const auto d = declared.find (name);
        if (d == declared.end())
            continue;
        EXPECT_TRUE (sameValue (d->second, value)) << "parameter " << name << " defaults to " << d->second;
        const double other = value == 0.0 ? 1.0 : value * 1.37;
        try
        {
            EXPECT_NE (fingerprint (parseWithModels (text, { { name, other } })), base)
                << "parameter " << name << " changes nothing";
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << "override " << name << "=" << other << ": " << e.what();
        }
    }

    // No node hangs on a single terminal (a misspelt node name leaves one).
    std::map<int, int> terminals;
    for (const auto& e : n.elements)
        for (int node : e.nodes)
            ++terminals[node];
    for (const auto& [node, count] : terminals)
    {
        if (node != 0)
        {
            EXPECT_GE (count, 2) << "node " << nodeName (node) << " has one terminal";
        }
    }

    // Partitions: names, imports and sleep flags in order; each parses on its own,
    // and every node it imports is exported by another partition.
    std::vector<Netlist::Partition> parts;
    try
    {
        parts = Netlist::partitions (text);
    }
    catch (const std::exception& e)
    {
        FAIL() << "partitions: " << e.what();
    }
    ASSERT_EQ (parts.size(), row.partitions.size());
    std::vector<Netlist> partNetlists;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        SCOPED_TRACE ("partition " + row.partitions[i].name);
        EXPECT_EQ (parts[i].name, row.partitions[i].name);
        EXPECT_EQ (parts[i].sleep, row.partitions[i].sleep);
        std::vector<std::string> imports;
        for (const auto& input : row.partitions[i].in)
            imports.push_back ("@" + input);
        try
        {
            partNetlists.push_back (parseWithModels (parts[i].text));
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << "does not parse on its own: " << e.what();
            partNetlists.emplace_back();
            continue;
        }
        // A node the partition touches once is cut off from what drives or loads it.
        std::map<int, int> partTerminals;
        for (const auto& e : partNetlists.back().elements)
            for (int node : e.nodes)
                ++partTerminals[node];
        for (const auto& [node, count] : partTerminals)
        {
            if (node != 0)
            {
                EXPECT_GE (count, 2) << "node " << partNetlists.back().nodes[static_cast<std::size_t> (node)] << " has one terminal";
            }
        }
        std::vector<std::string> partImports;
        for (const auto& input : partNetlists.back().inputs)
            if (! input.empty() && input[0] == '@')
                partImports.push_back (input);
        EXPECT_EQ (partImports, imports);
    }
    for (std::size_t i = 0; i < partNetlists.size(); ++i)
        for (const auto& input : partNetlists[i].inputs)
        {
            if (input.empty() || input[0] != '@')
                continue;
            bool exported = false;
            for (std::size_t j = 0; j < partNetlists.size(); ++j)
                if (j != i && partNetlists[j].output (input) >= 0)
                    exported = true;
            EXPECT_TRUE (exported) << "partition " << parts[i].name << " imports " << input << " that no other partition drives";
        }
}

/** Checks the embedded text of the row's key against the row. */
inline void expectNetlistContract (const NetlistContract& row)
{
    expectNetlistText (row, netlistText (row.key));
}

} // namespace tr808::test
