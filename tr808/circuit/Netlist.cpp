#include "tr808/circuit/Netlist.h"

#include <cerrno>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace tr808::circuit
{

namespace
{
// ASCII only: bytes above 127 are never letters or white space.
char lowerChar (char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

std::string lower (std::string s)
{
    for (char& c : s)
        c = lowerChar (c);
    return s;
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

locale_t cLocale()
{
    static const locale_t loc = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
    return loc;
}

bool isSeparator (char c)
{
    return isSpace (c) || c == '(' || c == ')' || c == ',';
}
} // namespace

double parseValue (const std::string& text)
{
    const std::string folded = lower (text);
    const char* begin = folded.c_str();
    char* end = nullptr;
    errno = 0;
    const double number = strtod_l (begin, &end, cLocale());
    if (end == begin || errno == ERANGE)
        throw std::runtime_error ("not a number: " + text);

    // The number stops at the first NUL; whatever follows it is no suffix.
    const std::string_view rest (end, static_cast<std::size_t> (folded.c_str() + folded.size() - end));
    if (rest.starts_with ("meg"))
        return number * 1e6;
    if (rest.starts_with ("mil"))
        return number * 2.54e-5;
    if (rest.empty())
        return number;
    switch (rest.front())
    {
        case 'f': return number * 1e-15;
        case 'p': return number * 1e-12;
        case 'n': return number * 1e-9;
        case 'u': return number * 1e-6;
        case 'm': return number * 1e-3;
        case 'k': return number * 1e3;
        case 'g': return number * 1e9;
        case 't': return number * 1e12;
        default: return number;
    }
}

std::vector<std::string> split (const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n)
    {
        while (i < n && isSeparator (line[i]))
            ++i;
        const std::size_t start = i;
        while (i < n && ! isSeparator (line[i]))
            ++i;
        if (i > start)
            fields.emplace_back (line, start, i - start);
    }
    return fields;
}

//==============================================================================
Netlist::Netlist (Netlist&& other) noexcept
    : nodes (std::move (other.nodes)),
      elements (std::move (other.elements)),
      models (std::move (other.models)),
      inputs (std::move (other.inputs)),
      controls (std::move (other.controls)),
      controlDefaults (std::move (other.controlDefaults)),
      outputs (std::move (other.outputs))
{
    other.nodes.clear();
    other.elements.clear();
    other.models.clear();
    other.inputs.clear();
    other.controls.clear();
    other.controlDefaults.clear();
    other.outputs.clear();
}

Netlist& Netlist::operator= (Netlist&& other) noexcept
{
    if (this != &other)
    {
        nodes = std::move (other.nodes);
        elements = std::move (other.elements);
        models = std::move (other.models);
        inputs = std::move (other.inputs);
        controls = std::move (other.controls);
        controlDefaults = std::move (other.controlDefaults);
        outputs = std::move (other.outputs);
        other.nodes.clear();
        other.elements.clear();
        other.models.clear();
        other.inputs.clear();
        other.controls.clear();
        other.controlDefaults.clear();
        other.outputs.clear();
    }
    return *this;
}

namespace
{
int indexOf (const std::vector<std::string>& names, const std::string& lowered, std::size_t from)
{
    for (std::size_t i = from; i < names.size(); ++i)
        if (names[i] == lowered)
            return static_cast<int> (i);
    return -1;
}
} // namespace

int Netlist::node (const std::string& name) const
{
    const std::string key = lower (name);
    if (key == "0" || key == "gnd")
        return 0;
    return indexOf (nodes, key, 1);
}

int Netlist::input (const std::string& name) const
{
    return indexOf (inputs, lower (name), 0);
}

int Netlist::control (const std::string& name) const
{
    return indexOf (controls, lower (name), 0);
}

int Netlist::output (const std::string& name) const
{
    const std::string key = lower (name);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].name == key)
            return static_cast<int> (i);
    return -1;
}

int Netlist::nodeOf (const std::string& name)
{
    const int found = node (name);
    if (found >= 0)
        return found;
    nodes.push_back (lower (name));
    return static_cast<int> (nodes.size()) - 1;
}

int Netlist::inputOf (const std::string& name)
{
    const int found = input (name);
    if (found >= 0)
        return found;
    inputs.push_back (lower (name));
    return static_cast<int> (inputs.size()) - 1;
}

int Netlist::controlOf (const std::string& name)
{
    const int found = control (name);
    if (found >= 0)
        return found;
    controls.push_back (lower (name));
    controlDefaults.push_back (0.5);
    return static_cast<int> (controls.size()) - 1;
}

//==============================================================================
Netlist Netlist::parse (const std::string& text, const std::map<std::string, double>& overrides)
{
    throw std::runtime_error ("not implemented yet");
}

std::vector<Netlist::Partition> Netlist::partitions (const std::string& text)
{
    return {};
}

} // namespace tr808::circuit
