// Netlist::parse: parameters substituted, then each line read into nodes, elements, models and names.
#include "tr808/circuit/Netlist.h"

#include <charconv>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tr808::circuit
{

namespace
{
using text::fail;
using text::logicalLines;
using text::lower;

using Fields = std::vector<std::string>;

// Hands each key=value field from `first` on to take (lower-cased key, value); a field
// without "=" fails with `bad` and the line.
template <typename Take>
void forEachSetting (const Fields& f, std::size_t first, const char* bad, const std::string& line, Take&& take)
{
    for (std::size_t i = first; i < f.size(); ++i)
    {
        // The split is at the first "=", so "IS=1e-14" hands over "is" and 1e-14. The value is
        // parsed before take sees the name, even for a name that take then ignores.
        const std::size_t eq = f[i].find ('=');
        if (eq == std::string::npos)
            fail (bad + line);
        const double value = parseValue (f[i].substr (eq + 1));
        take (lower (f[i].substr (0, eq)), value);
    }
}

using Model = Netlist::Model;

// A model parameter a line may set, by its lower-cased name.
struct ModelParameter
{
    std::string_view name;
    // A pointer to member lets one table row carry both the name and its target, and lets two
    // names share a target, as "vaf" and "va" do.
    double Model::*member;
};

// What a `.model` line sets. It passes over any other name: device models carry parameters this
// circuit has no use for.
constexpr ModelParameter kModelLineParameters[] {
    { "is", &Model::is },  { "n", &Model::n },     { "rs", &Model::rs },     { "bf", &Model::bf },
    { "br", &Model::br },  { "nf", &Model::nf },   { "nr", &Model::nr },     { "vaf", &Model::vaf },
    { "va", &Model::vaf }, { "ise", &Model::ise }, { "ne", &Model::ne },     { "isc", &Model::isc },
    { "nc", &Model::nc },  { "vto", &Model::vto }, { "beta", &Model::beta }, { "lambda", &Model::lambda },
};

// What a B element's own fields set; any other name is a fault.
constexpr ModelParameter kBlockParameters[] {
    { "is", &Model::is },     { "rs", &Model::rs },       { "gm", &Model::gm },   { "vg", &Model::vg },
    { "vsat", &Model::vsat }, { "isink", &Model::isink }, { "vcm", &Model::vcm }, { "vos", &Model::vos },
};

// Sets the parameter of that name; false when the table has none.
bool setParameter (std::span<const ModelParameter> table, Model& m, const std::string& key, double value)
{
    // The key must be lower-cased already. A name set twice on a line keeps the later value.
    for (const ModelParameter& p : table)
        if (key == p.name)
        {
            m.*(p.member) = value;
            return true;
        }
    return false;
}

// "%.12g" in the C locale, whatever the process locale is.
std::string formatValue (double value)
{
    char buffer[64];
    // Twelve significant digits survive, so one third becomes 0.333333333333 and any finer part of
    // a parameter is lost on substitution. A sign, twelve digits, a point and an exponent fit
    // easily in the buffer.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 12);
    return std::string (buffer, result.ptr);
}

// Replaces each {name} by its value. Printed values hold no "{", so the text is built in one
// pass; a fault quotes the line with the substitutions made so far.
void substitute (std::string& line, const std::map<std::string, double>& table)
{
    // With rx = 4700, "R1 a b {RX}" becomes "R1 a b 4700". The scan goes over the original line
    // and resumes after each closing brace, so inserted text is not scanned again.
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
        // Lower-cased because parse stores the table's names that way.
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
    // The number given to a new name is its position in this list, so while reading, names must be
    // added through of() or the two would drift apart.
    std::vector<std::string>& names;
    std::unordered_map<std::string, int> numbers {};

    // The number of a lower-cased name, appended when new; true when it was.
    std::pair<int, bool> of (std::string key)
    {
        // The key is passed as an lvalue and copied into the map, which leaves it intact for the
        // move into the list below.
        const auto [at, added] = numbers.try_emplace (key, static_cast<int> (names.size()));
        if (added)
            names.push_back (std::move (key));
        return { at->second, added };
    }
};

// Nodes, inputs and controls by name while reading.
struct NodeIndex
{
    // Must stay the first member: the three indexes below are initialised from it. The node list
    // already holds ground at position 0, so the first named node becomes 1.
    Netlist& net;
    NameIndex nodes { net.nodes };
    NameIndex inputs { net.inputs };
    NameIndex controls { net.controls };

    int of (const std::string& name)
    {
        std::string key = lower (name);
        // Ground is caught before the index, otherwise "gnd" would become a node of its own.
        if (key == "0" || key == "gnd")
            return 0;
        return nodes.of (std::move (key)).first;
    }

    int input (const std::string& name) { return inputs.of (lower (name)).first; }

    // A new control defaults to 0.5.
    int control (const std::string& name)
    {
        const auto [index, added] = controls.of (lower (name));
        // Grows together with the list of controls, so one index serves both.
        if (added)
            net.controlDefaults.push_back (0.5);
        return index;
    }
};

// Reads one line into the netlist. It keeps only references, so it must not outlive the line and
// its fields; parse makes a new one per line. Fields are reached by position, so need() has to
// come before the first access to f[i].
struct Reader
{
    Netlist& net;
    NodeIndex& nodes;
    const std::string& line;
    const Fields& f;

    void need (std::size_t count) const
    {
        // The count includes the leading name or directive: "R1 a b 10k" has four fields.
        if (f.size() < count)
            fail ("too few fields: " + line);
    }

    int node (std::size_t i) { return nodes.of (f[i]); }

    void directive (const std::string& key)
    {
        // parse has collected the .param lines in an earlier pass; the other two have no effect on
        // the netlist here.
        if (key == ".param" || key == ".end" || key == ".part")
            return;
        if (key == ".model")
            return model();
        if (key == ".control")
        {
            need (3);
            const double value = parseValue (f[2]);
            const int index = nodes.control (f[1]);
            // Works whichever comes first, this line or an element that names the control: a later
            // mention finds the existing entry and leaves its default alone.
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
            // Outputs are appended without a check for duplicates; Netlist::output then finds the
            // first of a name. Without a fourth field the reference is ground.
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
            setParameter (kModelLineParameters, m, k, value); // any other is passed over
        });
        // A later .model line of the same name replaces the earlier one entirely.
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
                // Braces evaluate from left to right, so new nodes are numbered in the order
                // written. Ordinary function arguments would not promise that order.
                e.nodes = { node (1), node (2) };
                e.value = positive (3);
                break;
            case 'C':
                need (4);
                e.nodes = { node (1), node (2) };
                e.value = positive (3);
                // Runs before the capacitor itself is stored, so the elements it adds come ahead
                // of the capacitor in the list.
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
                // The first two nodes are the driven pair and the last two the sensed pair, the
                // order opamp also uses.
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
                // The mark is stripped before the lookup, so "!gate" and "gate" refer to the same
                // control and differ only in invert.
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
                // With a gbw field the op-amp is expanded into simpler elements and no X element
                // is stored; without one the X element itself goes into the list.
                if (f.size() > 5)
                    return opamp (e);
                break;
            case 'B':
                // block stores the element itself, so control must not reach the common push_back
                // below.
                return block (e);
            default:
                fail ("unknown element: " + line);
        }
        net.elements.push_back (std::move (e));
    }

    double positive (std::size_t i) const
    {
        const double value = parseValue (f[i]);
        // Zero is refused as well; capacitorOptions relies on this when it divides by a share of
        // the capacitor's value.
        if (value <= 0.0)
            fail ("value must be positive: " + line);
        return value;
    }

    double taper (const std::string& t) const
    {
        // "a0.1" gives 0.1 and "c0.1" gives 0.9, the mirrored track; both linear names give one
        // half.
        if (t == "lin" || t == "b")
            return 0.5;
        if (t[0] == 'a')
            return parseValue (t.substr (1));
        if (t[0] == 'c')
            return 1.0 - parseValue (t.substr (1));
        fail ("unknown taper: " + line);
    }

    // Adds the parasitic parts named after a capacitor's value. "da" puts four series branches of
    // a resistor and a capacitor across it, "leak" a single resistor.
    void capacitorOptions (const Netlist::Element& cap)
    {
        static constexpr double tau[4] = { 0.01, 0.1, 1.0, 10.0 };
        for (std::size_t i = 4; i < f.size(); ++i)
        {
            const std::string& field = f[i];
            const std::size_t eq = field.find ('=');
            // A field without "=" reads as 0, which leaves the option off.
            const double number = eq == std::string::npos ? 0.0 : parseValue (field.substr (eq + 1));
            const std::string key = lower (field.substr (0, eq));
            if (key == "da")
            {
                // Also keeps ck above zero for the division by it below.
                if (! (number > 0.0))
                    continue;
                // Each branch takes a quarter of the extra capacitance, and tau / ck makes its
                // time constant exactly tau. For 1 uF and da=0.02, ck is 5 nF, and the resistors
                // run from 2 megohms at 0.01 s to 2 gigohms at 10 s.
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

    // Expands an op-amp into a chain: a unity source copies the input difference to #a, 1000 ohms
    // and a capacitor to ground form a single pole at #b, and an output stage applies the gain.
    // Fields 5 to 8 are gbw, gain, vsat and slew rate, so a slew rate can only be given along with
    // vsat.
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
        // Places the pole at gbw / gain. With gbw = 1e6 and gain = 1e5 the capacitor is about 15.9
        // uF, which with 1000 ohms gives 10 Hz.
        const double cPole = gain / (6.28318530717958 * gbw * 1000.0);
        // CircuitCore::setPoleTrap finds this capacitor by the "_pole" ending, so the name must
        // keep it.
        Netlist::Element cap = make ('C', "c" + n + "_pole", { b, 0 }, cPole);

        if (f.size() > 8)
        {
            const double sr = parseValue (f[8]);
            if (sr > 0.0)
            {
                // The limiter takes the resistor's place between the same nodes, with gm equal to
                // the conductance of 1000 ohms.
                pole.kind = 'B';
                pole.name = "b" + n + "_slew";
                pole.model = "#b" + n + "_slew";
                Netlist::Model m;
                m.type = DeviceKind::slewLimiter;
                // The slew rate is in volts per microsecond at the output. This current moves the
                // capacitor at sr * 1e6 / gain volts per second, which the output gain turns back
                // into sr * 1e6.
                m.is = cPole * sr * 1e6 / gain;
                m.gm = 1.0 / 1000.0;
                // Generated models need an entry as well, since parse looks up the model of each B
                // element at the end.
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
            // The limiter carries the whole gain, replacing the linear source of the other branch.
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
        // Six fields are the shortest form: a name, four nodes and "comparator". An ota has one
        // node more, so its keyword stands at field 6 and needs seven.
        if (f.size() < 6)
            fail ("B elements are ota or comparator: " + line);
        Netlist::Model m;
        std::size_t first = 0;
        if (f.size() >= 7 && lower (f[6]) == "ota")
        {
            e.nodes = { node (1), node (2), node (3), node (4), node (5) };
            m.type = DeviceKind::ota;
            // Set before the line's own fields are read, so that "is=" can still override it.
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
            if (! setParameter (kBlockParameters, m, k, value))
                fail ("unknown parameter " + k + ": " + line);
        });
        // Each block gets a private model under its own name. Both entries must be made before the
        // element is moved away.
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
    // All .param lines are read before any substitution, so a parameter may be used above the line
    // that defines it; of two definitions the later wins.
    for (const std::string& line : lines)
    {
        const Fields f = split (line);
        if (f.empty() || lower (f[0]) != ".param")
            continue;
        forEachSetting (f, 1, "bad .param: ", line, [&table] (const std::string& k, double value) { table[k] = value; });
    }
    // Applied last, so an override beats the text. One that no .param line declares is still
    // entered and can be used in braces.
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
        // Checked after each line, since one line can add several elements and nodes.
        net.checkSize(); // before a huge text has been read to its end
    }

    // Left until all lines are read, so that a .model line may follow the elements that use it.
    for (const Element& e : net.elements)
        if ((e.kind == 'B' || e.kind == 'D' || e.kind == 'J' || e.kind == 'Q') && net.models.count (e.model) == 0)
            fail ("no model " + e.model + " for " + e.name);

    return net;
}

} // namespace tr808::circuit
