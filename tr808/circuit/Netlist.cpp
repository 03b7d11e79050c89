#include "tr808/circuit/Netlist.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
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

namespace
{
// The non-empty runs of a text between separator characters.
template <typename IsSeparator>
std::vector<std::string> splitOn (const std::string& line, IsSeparator&& isSep)
{
    std::vector<std::string> fields;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n)
    {
        while (i < n && isSep (line[i]))
            ++i;
        const std::size_t start = i;
        while (i < n && ! isSep (line[i]))
            ++i;
        if (i > start)
            fields.emplace_back (line, start, i - start);
    }
    return fields;
}
} // namespace

std::vector<std::string> split (const std::string& line)
{
    return splitOn (line, isSeparator);
}

//==============================================================================
namespace
{
// A moved-from netlist is left empty.
void clearAll (Netlist& n) noexcept
{
    n.nodes.clear();
    n.elements.clear();
    n.models.clear();
    n.inputs.clear();
    n.controls.clear();
    n.controlDefaults.clear();
    n.outputs.clear();
}
} // namespace

Netlist::Netlist (Netlist&& other) noexcept
    : nodes (std::move (other.nodes)),
      elements (std::move (other.elements)),
      models (std::move (other.models)),
      inputs (std::move (other.inputs)),
      controls (std::move (other.controls)),
      controlDefaults (std::move (other.controlDefaults)),
      outputs (std::move (other.outputs))
{
    clearAll (other);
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
        clearAll (other);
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

//==============================================================================
namespace
{
using Fields = std::vector<std::string>;

[[noreturn]] void fail (const std::string& message)
{
    throw std::runtime_error (message);
}

bool startsWith (const std::string& s, std::string_view prefix)
{
    return std::string_view (s).starts_with (prefix);
}

// Hands each key=value field from `first` on to take (lower-cased key, value); a field
// without "=" fails with `bad` and the line.
template <typename Take>
void forEachSetting (const Fields& f, std::size_t first, const char* bad, const std::string& line, Take&& take)
{
    for (std::size_t i = first; i < f.size(); ++i)
    {
        const std::size_t eq = f[i].find ('=');
        if (eq == std::string::npos)
            fail (bad + line);
        const double value = parseValue (f[i].substr (eq + 1));
        take (lower (f[i].substr (0, eq)), value);
    }
}

// Comments cut, leading white space dropped, "+" lines joined to the line before.
std::vector<std::string> logicalLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t end = text.find ('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        // Only this line is searched, so a text without ";" stays linear.
        const auto semicolon = std::find (text.begin() + static_cast<std::ptrdiff_t> (pos),
                                          text.begin() + static_cast<std::ptrdiff_t> (end), ';');
        const std::size_t stop = static_cast<std::size_t> (semicolon - text.begin());
        std::size_t first = pos;
        while (first < stop && isSpace (text[first]))
            ++first;
        if (first < stop && text[first] != '*')
        {
            if (text[first] == '+' && ! lines.empty())
            {
                lines.back() += ' ';
                lines.back().append (text, first + 1, stop - first - 1);
            }
            else
            {
                lines.emplace_back (text, first, stop - first);
            }
        }
        pos = end + 1;
    }
    return lines;
}

// "%.12g" in the C locale, whatever the process locale is.
std::string formatValue (double value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 12);
    return std::string (buffer, result.ptr);
}

// Replaces each {name} by its value. Printed values hold no "{", so the text is built in one
// pass; a fault quotes the line with the substitutions made so far.
void substitute (std::string& line, const std::map<std::string, double>& table)
{
    std::size_t open = line.find ('{');
    if (open == std::string::npos)
        return;
    std::string done;
    std::size_t pos = 0;
    while (open != std::string::npos)
    {
        done.append (line, pos, open - pos);
        const std::size_t close = line.find ('}', open + 1);
        if (close == std::string::npos)
            fail ("unclosed {: " + done + line.substr (open));
        const std::string name = lower (line.substr (open + 1, close - open - 1));
        const auto found = table.find (name);
        if (found == table.end())
            fail ("no parameter " + name + ": " + done + line.substr (open));
        done += formatValue (found->second);
        pos = close + 1;
        open = line.find ('{', pos);
    }
    done.append (line, pos, std::string::npos);
    line = std::move (done);
}

//==============================================================================
// Numbers of a list of names while reading, so that a long netlist does not search the list per field.
struct NameIndex
{
    std::vector<std::string>& names;
    std::unordered_map<std::string, int> numbers {};

    // The number of a lower-cased name, appended when new; true when it was.
    std::pair<int, bool> of (std::string key)
    {
        const auto [at, added] = numbers.try_emplace (key, static_cast<int> (names.size()));
        if (added)
            names.push_back (std::move (key));
        return { at->second, added };
    }
};

// Nodes, inputs and controls by name while reading.
struct NodeIndex
{
    Netlist& net;
    NameIndex nodes { net.nodes };
    NameIndex inputs { net.inputs };
    NameIndex controls { net.controls };

    int of (const std::string& name)
    {
        std::string key = lower (name);
        if (key == "0" || key == "gnd")
            return 0;
        return nodes.of (std::move (key)).first;
    }

    int input (const std::string& name) { return inputs.of (lower (name)).first; }

    // A new control defaults to 0.5.
    int control (const std::string& name)
    {
        const auto [index, added] = controls.of (lower (name));
        if (added)
            net.controlDefaults.push_back (0.5);
        return index;
    }
};

struct Reader
{
    Netlist& net;
    NodeIndex& nodes;
    const std::string& line;
    const Fields& f;

    void need (std::size_t count) const
    {
        if (f.size() < count)
            fail ("too few fields: " + line);
    }

    int node (std::size_t i) { return nodes.of (f[i]); }

    void directive (const std::string& key)
    {
        if (key == ".param" || key == ".end" || key == ".part")
            return;
        if (key == ".model")
            return model();
        if (key == ".control")
        {
            need (3);
            const double value = parseValue (f[2]);
            const int index = nodes.control (f[1]);
            net.controlDefaults[static_cast<std::size_t> (index)] = value;
            return;
        }
        if (key == ".input")
        {
            need (2);
            nodes.input (f[1]);
            return;
        }
        if (key == ".output")
        {
            need (3);
            Netlist::Output out;
            out.name = lower (f[1]);
            out.node = node (2);
            out.reference = f.size() > 3 ? node (3) : 0;
            net.outputs.push_back (std::move (out));
            return;
        }
        fail ("unknown directive: " + line);
    }

    void model()
    {
        need (3);
        Netlist::Model m;
        const std::string type = lower (f[2]);
        const DeviceRow* row = nullptr;
        for (const DeviceRow& r : kDeviceRows)
            if (r.letter != 'B' && type == r.name)
                row = &r;
        if (row == nullptr)
            fail ("unknown model type: " + line);
        m.type = row->kind;

        forEachSetting (f, 3, "bad model parameter: ", line, [&m] (const std::string& k, double value) {
            if (k == "is") m.is = value;
            else if (k == "n") m.n = value;
            else if (k == "rs") m.rs = value;
            else if (k == "bf") m.bf = value;
            else if (k == "br") m.br = value;
            else if (k == "nf") m.nf = value;
            else if (k == "nr") m.nr = value;
            else if (k == "vaf" || k == "va") m.vaf = value;
            else if (k == "ise") m.ise = value;
            else if (k == "ne") m.ne = value;
            else if (k == "isc") m.isc = value;
            else if (k == "nc") m.nc = value;
            else if (k == "vto") m.vto = value;
            else if (k == "beta") m.beta = value;
            else if (k == "lambda") m.lambda = value;
        });
        net.models[lower (f[1])] = m;
    }

    static Netlist::Element make (char kind, std::string name, std::vector<int> nodes, double value)
    {
        Netlist::Element e;
        e.kind = kind;
        e.name = std::move (name);
        e.nodes = std::move (nodes);
        e.value = value;
        return e;
    }

    void element (const std::string& name)
    {
        Netlist::Element e;
        e.kind = static_cast<char> (name[0] >= 'a' && name[0] <= 'z' ? name[0] - 'a' + 'A' : name[0]);
        e.name = name;

        switch (e.kind)
        {
            case 'R':
                need (4);
                e.nodes = { node (1), node (2) };
                e.value = positive (3);
                break;
            case 'C':
                need (4);
                e.nodes = { node (1), node (2) };
                e.value = positive (3);
                capacitorOptions (e);
                break;
            case 'D':
                need (4);
                e.nodes = { node (1), node (2) };
                e.model = lower (f[3]);
                break;
            case 'Q':
            case 'J':
                need (5);
                e.nodes = { node (1), node (2), node (3) };
                e.model = lower (f[4]);
                break;
            case 'E':
                need (6);
                e.nodes = { node (1), node (2), node (3), node (4) };
                e.value = parseValue (f[5]);
                break;
            case 'V':
            case 'I':
            {
                need (4);
                e.nodes = { node (1), node (2) };
                const std::string how = lower (f[3]);
                if (how == "input")
                {
                    need (5);
                    e.input = nodes.input (f[4]);
                }
                else if (how == "dc" && f.size() >= 5)
                {
                    e.value = parseValue (f[4]);
                }
                else
                {
                    e.value = parseValue (f[3]);
                }
                break;
            }
            case 'P':
                need (6);
                e.nodes = { node (1), node (2), node (3) };
                e.value = parseValue (f[4]);
                e.control = nodes.control (f[5]);
                if (f.size() > 6)
                    e.taper = taper (lower (f[6]));
                break;
            case 'S':
            {
                need (4);
                e.nodes = { node (1), node (2) };
                std::string control = lower (f[3]);
                if (! control.empty() && control[0] == '!')
                {
                    e.invert = true;
                    control.erase (0, 1);
                }
                e.control = nodes.control (control);
                if (f.size() > 4)
                    e.rOn = parseValue (f[4]);
                if (f.size() > 5)
                    e.rOff = parseValue (f[5]);
                break;
            }
            case 'X':
                need (5);
                if (lower (f[4]) != "opamp")
                    fail ("only op-amps (X ... opamp [gbw [gain]]): " + line);
                e.nodes = { node (1), node (2), node (3) };
                if (f.size() > 5)
                    return opamp (e);
                break;
            case 'B':
                return block (e);
            default:
                fail ("unknown element: " + line);
        }
        net.elements.push_back (std::move (e));
    }

    double positive (std::size_t i) const
    {
        const double value = parseValue (f[i]);
        if (value <= 0.0)
            fail ("value must be positive: " + line);
        return value;
    }

    double taper (const std::string& t) const
    {
        if (t == "lin" || t == "b")
            return 0.5;
        if (t[0] == 'a')
            return parseValue (t.substr (1));
        if (t[0] == 'c')
            return 1.0 - parseValue (t.substr (1));
        fail ("unknown taper: " + line);
    }

    void capacitorOptions (const Netlist::Element& cap)
    {
        static constexpr double tau[4] = { 0.01, 0.1, 1.0, 10.0 };
        for (std::size_t i = 4; i < f.size(); ++i)
        {
            const std::string& field = f[i];
            const std::size_t eq = field.find ('=');
            const double number = eq == std::string::npos ? 0.0 : parseValue (field.substr (eq + 1));
            const std::string key = lower (field.substr (0, eq));
            if (key == "da")
            {
                if (! (number > 0.0))
                    continue;
                const double ck = cap.value * number * 0.25;
                for (int k = 0; k < 4; ++k)
                {
                    const std::string suffix = cap.name + "#da" + std::to_string (k);
                    const int m = nodes.of (suffix);
                    net.elements.push_back (make ('R', "r" + suffix, { cap.nodes[0], m }, tau[k] / ck));
                    net.elements.push_back (make ('C', "c" + suffix, { m, cap.nodes[1] }, ck));
                }
            }
            else if (key == "leak")
            {
                if (number > 0.0)
                    net.elements.push_back (make ('R', "r" + cap.name + "#leak", cap.nodes, number));
            }
            else
            {
                fail ("unknown capacitor option " + field + ": " + line);
            }
        }
    }

    void opamp (const Netlist::Element& x)
    {
        const std::string& n = x.name;
        const double gbw = parseValue (f[5]);
        const double gain = f.size() > 6 ? parseValue (f[6]) : 1e5;
        const int a = nodes.of (n + "#a");
        const int b = nodes.of (n + "#b");
        const int inP = x.nodes[0], inN = x.nodes[1], out = x.nodes[2];

        Netlist::Element input = make ('E', "e" + n + "_in", { a, 0, inP, inN }, 1.0);
        Netlist::Element pole = make ('R', "r" + n + "_pole", { a, b }, 1000.0);
        const double cPole = gain / (6.28318530717958 * gbw * 1000.0);
        Netlist::Element cap = make ('C', "c" + n + "_pole", { b, 0 }, cPole);

        if (f.size() > 8)
        {
            const double sr = parseValue (f[8]);
            if (sr > 0.0)
            {
                pole.kind = 'B';
                pole.name = "b" + n + "_slew";
                pole.model = "#b" + n + "_slew";
                Netlist::Model m;
                m.type = DeviceKind::slewLimiter;
                m.is = cPole * sr * 1e6 / gain;
                m.gm = 1.0 / 1000.0;
                net.models[pole.model] = m;
            }
        }
        net.elements.push_back (std::move (input));
        net.elements.push_back (std::move (pole));
        net.elements.push_back (std::move (cap));

        if (f.size() > 7)
        {
            const double vsat = parseValue (f[7]);
            Netlist::Element limiter = make ('B', "b" + n + "_out", { b, out }, 0.0);
            limiter.model = "#b" + n + "_out";
            Netlist::Model m;
            m.type = DeviceKind::outputLimiter;
            m.gm = gain;
            m.vsat = vsat;
            net.models[limiter.model] = m;
            net.elements.push_back (std::move (limiter));
        }
        else
        {
            net.elements.push_back (make ('E', "e" + n + "_out", { out, 0, b, 0 }, gain));
        }
    }

    void block (Netlist::Element& e)
    {
        if (f.size() < 6)
            fail ("B elements are ota or comparator: " + line);
        Netlist::Model m;
        std::size_t first = 0;
        if (f.size() >= 7 && lower (f[6]) == "ota")
        {
            e.nodes = { node (1), node (2), node (3), node (4), node (5) };
            m.type = DeviceKind::ota;
            m.is = 5e-16;
            first = 7;
        }
        else if (lower (f[5]) == "comparator")
        {
            e.nodes = { node (1), node (2), node (3), node (4) };
            m.type = DeviceKind::comparator;
            m.is = 1e-14;
            first = 6;
        }
        else
        {
            fail ("B elements are ota or comparator: " + line);
        }

        forEachSetting (f, first, "bad parameter: ", line, [this, &m] (const std::string& k, double value) {
            if (k == "is") m.is = value;
            else if (k == "rs") m.rs = value;
            else if (k == "gm") m.gm = value;
            else if (k == "vg") m.vg = value;
            else if (k == "vsat") m.vsat = value;
            else if (k == "isink") m.isink = value;
            else if (k == "vcm") m.vcm = value;
            else if (k == "vos") m.vos = value;
            else fail ("unknown parameter " + k + ": " + line);
        });
        e.model = "#" + e.name;
        net.models[e.model] = m;
        net.elements.push_back (std::move (e));
    }
};
} // namespace

Netlist Netlist::parse (const std::string& text, const std::map<std::string, double>& overrides)
{
    std::vector<std::string> lines = logicalLines (text);

    std::map<std::string, double> table;
    for (const std::string& line : lines)
    {
        const Fields f = split (line);
        if (f.empty() || lower (f[0]) != ".param")
            continue;
        forEachSetting (f, 1, "bad .param: ", line, [&table] (const std::string& k, double value) { table[k] = value; });
    }
    for (const auto& [name, value] : overrides)
        table[lower (name)] = value;

    for (std::string& line : lines)
        substitute (line, table);

    Netlist net;
    NodeIndex nodes { net };
    for (const std::string& line : lines)
    {
        const Fields f = split (line);
        if (f.empty())
            continue;
        const std::string first = lower (f[0]);
        Reader reader { net, nodes, line, f };
        if (first[0] == '.')
            reader.directive (first);
        else
            reader.element (first);
        net.checkSize(); // before a huge text has been read to its end
    }

    for (const Element& e : net.elements)
        if ((e.kind == 'B' || e.kind == 'D' || e.kind == 'J' || e.kind == 'Q') && net.models.count (e.model) == 0)
            fail ("no model " + e.model + " for " + e.name);

    return net;
}

void Netlist::checkSize() const
{
    const auto check = [] (std::size_t count, std::size_t bound, const char* what) {
        if (count > bound)
            fail ("too many " + std::string (what) + " (more than " + std::to_string (bound) + ")");
    };
    check (nodes.size(), kMaxNodes, "nodes");
    check (elements.size(), kMaxElements, "elements");
    check (inputs.size(), kMaxNames, "inputs");
    check (controls.size(), kMaxNames, "controls");
    check (outputs.size(), kMaxNames, "outputs");
}

//==============================================================================
namespace
{
bool isSource (const std::string& lowerName)
{
    return ! lowerName.empty() && (lowerName[0] == 'v' || lowerName[0] == 'i');
}

// Lower-cased node fields of an element line.
std::vector<std::string> elementNodes (const Fields& f)
{
    std::size_t count = 0;
    switch (lowerChar (f[0][0]))
    {
        case 'b':
        {
            count = 5;
            for (const std::string& field : f)
                if (lower (field) == "comparator")
                    count = 4;
            break;
        }
        case 'c': case 'd': case 'i': case 'r': case 's': case 'v': count = 2; break;
        case 'e': count = 4; break;
        case 'j': case 'p': case 'q': case 'x': count = 3; break;
        default: break;
    }
    std::vector<std::string> nodes;
    for (std::size_t i = 1; i <= count && i < f.size(); ++i)
        nodes.push_back (lower (f[i]));
    return nodes;
}

struct Part
{
    std::string name;
    std::vector<std::string> elementNames;
    std::vector<std::string> imports;
    bool sleep = false;
};

// The model, control or input name an element line refers to, if any, and the parameter names in braces.
struct Uses
{
    std::set<std::string> models, controls, inputs, params;

    void add (const Fields& f, const std::string& text)
    {
        const char kind = lowerChar (f[0][0]);
        const std::size_t nodes = elementNodes (f).size();
        if ((kind == 'd' || kind == 'q' || kind == 'j') && f.size() > nodes + 1)
            models.insert (lower (f[nodes + 1]));
        else if (kind == 'p' && f.size() > 5)
            controls.insert (lower (f[5]));
        else if (kind == 's' && f.size() > 3)
        {
            std::string control = lower (f[3]);
            if (! control.empty() && control[0] == '!')
                control.erase (0, 1);
            controls.insert (std::move (control));
        }
        else if ((kind == 'v' || kind == 'i') && f.size() > 4 && lower (f[3]) == "input")
            inputs.insert (lower (f[4]));
        addParams (text);
    }

    void addParams (const std::string& text)
    {
        for (std::size_t open = text.find ('{'); open != std::string::npos; open = text.find ('{', open + 1))
        {
            const std::size_t close = text.find ('}', open + 1);
            if (close == std::string::npos)
                break;
            params.insert (lower (text.substr (open + 1, close - open - 1)));
        }
    }

    // True when a directive line declares something these uses need (every other directive is kept).
    bool needs (const std::string& key, const Fields& f) const
    {
        if (key == ".model")
            return f.size() > 1 && models.count (lower (f[1])) != 0;
        if (key == ".control")
            return f.size() > 1 && controls.count (lower (f[1])) != 0;
        if (key == ".input")
            return f.size() > 1 && inputs.count (lower (f[1])) != 0;
        if (key == ".param")
        {
            for (std::size_t i = 1; i < f.size(); ++i)
            {
                const std::string setting = lower (f[i]);
                if (params.count (setting.substr (0, setting.find ('='))) != 0)
                    return true;
            }
            return false;
        }
        return true;
    }
};

Part readPart (const std::string& line)
{
    Part part;
    part.name = lower (split (line)[1]);
    const std::vector<std::string> words = splitOn (line, isSpace);
    for (std::size_t word = 2; word < words.size(); ++word)
    {
        const std::string w = lower (words[word]);
        if (startsWith (w, "in="))
        {
            for (std::string& item : splitOn (w.substr (3), [] (char c) { return c == ','; }))
                part.imports.push_back (std::move (item));
        }
        else if (w == "sleep")
            part.sleep = true;
        else
            part.elementNames.push_back (w);
    }
    return part;
}

/** A non-empty line of a partitioned text with its fields. */
struct PartLine
{
    std::string text;
    Fields fields;
    std::string key; // first field, lower-cased
};

/** Element name -> its fields. */
using ElementIndex = std::map<std::string, const Fields*>;

std::vector<PartLine> partLines (const std::string& text)
{
    std::vector<PartLine> lines;
    for (std::string& line : logicalLines (text))
    {
        Fields f = split (line);
        if (f.empty())
            continue;
        std::string key = lower (f[0]);
        lines.push_back ({ std::move (line), std::move (f), std::move (key) });
    }
    return lines;
}

std::vector<Part> readParts (const std::vector<PartLine>& lines)
{
    std::vector<Part> parts;
    for (const PartLine& line : lines)
    {
        if (line.key != ".part")
            continue;
        if (line.fields.size() < 3)
            fail ("bad .part: " + line.text);
        if (parts.size() == Netlist::kMaxParts)
            fail ("too many .part lines (more than " + std::to_string (Netlist::kMaxParts) + ")");
        parts.push_back (readPart (line.text));
    }
    return parts;
}

/** Indexes the element lines; every element but a source must be in some part. */
ElementIndex indexElements (const std::vector<PartLine>& lines, const std::vector<Part>& parts)
{
    ElementIndex index;
    std::vector<std::string> order;
    for (const PartLine& line : lines)
    {
        if (line.key[0] == '.')
            continue;
        index[line.key] = &line.fields;
        order.push_back (line.key);
    }

    std::set<std::string> listed;
    for (const Part& part : parts)
        listed.insert (part.elementNames.begin(), part.elementNames.end());
    for (const std::string& name : order)
        if (listed.count (name) == 0 && ! isSource (name))
            fail ("element " + name + " is in no .part");
    return index;
}

/** The lines a part keeps: its own element lines and the sources on its private nodes, then the
    directives they need and the outputs on its private nodes, then the parameters all of them use. */
template <typename IsPrivate>
std::vector<bool> keptLines (const std::vector<PartLine>& lines, const Part& part, const IsPrivate& isPrivate)
{
    const std::set<std::string> ownElements (part.elementNames.begin(), part.elementNames.end());
    std::vector<bool> copy (lines.size(), false);
    Uses uses;
    for (std::size_t l = 0; l < lines.size(); ++l)
    {
        const PartLine& line = lines[l];
        if (line.key[0] == '.')
            continue;
        if (ownElements.count (line.key) != 0)
            copy[l] = true;
        else if (isSource (line.key))
            for (const std::string& n : elementNodes (line.fields))
                if (n != "0" && n != "gnd" && isPrivate (n))
                    copy[l] = true;
        if (copy[l])
            uses.add (line.fields, line.text);
    }
    for (std::size_t l = 0; l < lines.size(); ++l)
    {
        const PartLine& line = lines[l];
        if (line.key == ".output")
        {
            copy[l] = true;
            for (std::size_t i = 2; i < line.fields.size(); ++i)
            {
                const std::string n = lower (line.fields[i]);
                if (n != "0" && ! isPrivate (n))
                    copy[l] = false;
            }
        }
        else if (line.key[0] == '.' && line.key != ".part" && line.key != ".param")
            copy[l] = uses.needs (line.key, line.fields);
        if (copy[l] && line.key[0] == '.')
            uses.addParams (line.text);
    }
    for (std::size_t l = 0; l < lines.size(); ++l)
        if (lines[l].key == ".param")
            copy[l] = uses.needs (".param", lines[l].fields);
    return copy;
}

/** The self-contained text of part p: its kept lines, an input for each import, an output for each of its
    private nodes another part imports. */
std::string partText (const std::vector<PartLine>& lines, const ElementIndex& index, const std::vector<Part>& parts,
                      std::size_t p)
{
    const Part& part = parts[p];
    const std::set<std::string> ownImports (part.imports.begin(), part.imports.end());
    std::set<std::string> ownNodes;
    for (const std::string& name : part.elementNames)
    {
        const auto found = index.find (name);
        if (found == index.end())
            fail (".part " + part.name + ": no element " + name);
        for (std::string& n : elementNodes (*found->second))
            ownNodes.insert (std::move (n));
    }
    const auto isPrivate = [&] (const std::string& n) { return ownNodes.count (n) != 0 && ownImports.count (n) == 0; };

    const std::vector<bool> copy = keptLines (lines, part, isPrivate);
    std::string out = "* partition " + part.name + "\n";
    for (std::size_t l = 0; l < lines.size(); ++l)
        if (copy[l])
            out += lines[l].text + "\n";

    for (const std::string& n : part.imports)
        out += "Vpart_" + n + " " + n + " 0 input @" + n + "\n";

    if (! ownNodes.empty())
    {
        std::set<std::string> exported;
        for (std::size_t q = 0; q < parts.size(); ++q)
        {
            if (q == p)
                continue;
            for (const std::string& n : parts[q].imports)
                if (isPrivate (n) && exported.insert (n).second)
                    out += ".output @" + n + " " + n + "\n";
        }
    }
    return out;
}

} // namespace

std::vector<Netlist::Partition> Netlist::partitions (const std::string& text)
{
    const std::vector<PartLine> lines = partLines (text);
    const std::vector<Part> parts = readParts (lines);
    if (parts.empty())
        return {};
    const ElementIndex index = indexElements (lines, parts);
    std::vector<Partition> result;
    for (std::size_t p = 0; p < parts.size(); ++p)
        result.push_back ({ parts[p].name, partText (lines, index, parts, p), parts[p].sleep });
    return result;
}

} // namespace tr808::circuit
