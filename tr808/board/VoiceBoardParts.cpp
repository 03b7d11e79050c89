// The service view's parts list: the netlists' elements turned back into the instrument's parts.

#include "tr808/board/VoiceBoard.h"
#include "tr808/board/BoardCircuits.h"
#include "tr808/board/detail/VoiceBoardImpl.h"
#include "tr808/circuit/Netlist.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace tr808
{
namespace
{
// Turns the circuit netlists into a flat list of parts with designators, values and pins. Each
// circuit in the table is read twice: its parsed elements give the passives, diodes, transistors,
// pots, comparators and OTAs, while the op-amps come from the lines of its text. An element's name
// is cut into letters, number and suffix, and these choose the designator and the order of the
// pins. The list is built on the first request and then kept, so its order is that of the circuit
// table.
std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An upper-cased name cut into its letters, the digits that follow and the rest.
struct Designation
{
    std::string prefix, number, suffix;
};

// The name must already be upper-cased if the prefix is to match the tests in elementParts.
// "BC12A" gives "BC", "12" and "A"; a name without digits leaves number and suffix empty. A
// non-zero from only moves the point where the search for digits starts, and the prefix still
// begins at the first character.
Designation designation(const std::string& name, std::size_t from = 0)
{
    Designation d;
    std::size_t i = from;
    while (i < name.size() && !isDigit(name[i]))
        ++i;
    d.prefix = name.substr(0, i);
    const std::size_t digits = i;
    while (i < name.size() && isDigit(name[i]))
        ++i;
    d.number = name.substr(digits, i - digits);
    d.suffix = name.substr(i);
    return d;
}

// x in %g form (C locale) followed by the unit.
std::string general(double x, const char* unit)
{
    char text[32];
    // Six significant digits with sign, point and exponent stay well under 24 characters, so the
    // conversion has room for every double. to_chars writes no terminator, hence the string is
    // built from the two pointers.
    const auto result = std::to_chars(text, text + 24, x, std::chars_format::general, 6);
    return std::string(text, result.ptr) + unit;
}

// x rounded half away from zero to a multiple of step, then as general.
std::string rounded(double x, double step, const char* unit)
{
    return general(std::round(x / step) * step, unit);
}

void elementParts(const circuit::Netlist& net, const board::CircuitRow& src, std::vector<VoiceBoard::Part>& out)
{
    const std::string owner = src.owner;
    // Pins are named as "owner.node", the dotted form that resolveProbe takes apart. The node must
    // be a valid index into the net's node names, as no range is checked here.
    auto pin = [&](const char* label, int node) {
        return std::pair<std::string, std::string>(label, owner + "." + net.nodes[static_cast<std::size_t>(node)]);
    };
    for (const circuit::Netlist::Element& e : net.elements)
    {
        const std::string name = upper(e.name);
        const Designation d = designation(name);
        // The number is what ties an element to a designator, so a name without one yields no
        // part.
        if (d.number.empty())
            continue;
        const auto& n = e.nodes;
        // Both ends on node 0 means the element connects nothing; the R, C and SR cases leave such
        // elements out.
        const bool grounded = n.size() >= 2 && n[0] == 0 && n[1] == 0;
        VoiceBoard::Part p;
        p.owner = owner;
        p.board = src.partsOn;
        bool passive = false;
        if ((d.prefix == "C" || d.prefix == "R") && d.suffix.empty() && n.size() >= 2 && !grounded)
        {
            p.designator = name;
            p.value = VoiceBoard::partValue(d.prefix[0], e.value);
            p.pins = { pin("1", n[0]), pin("2", n[1]) };
            passive = true;
        }
        else if (d.prefix == "SR" && d.suffix.empty() && n.size() >= 2 && !grounded)
        {
            // An SR element is listed as an ordinary resistor with its on-resistance as the value:
            // "SR12" becomes R12.
            p.designator = "R" + d.number;
            p.value = VoiceBoard::partValue('R', e.rOn);
            p.pins = { pin("1", n[0]), pin("2", n[1]) };
            passive = true;
        }
        else if (d.prefix == "D" && d.suffix.empty() && n.size() >= 2)
        {
            p.designator = name;
            p.value = upper(e.model);
            p.pins = { pin("A", n[0]), pin("K", n[1]) };
        }
        else if (d.prefix == "Q" && d.suffix.empty() && n.size() >= 3)
        {
            p.designator = name;
            p.value = upper(e.model);
            p.pins = { pin("C", n[0]), pin("B", n[1]), pin("E", n[2]) };
        }
        else if (d.prefix == "J" && d.suffix.empty() && n.size() >= 3)
        {
            // J elements share the Q designators with the bipolar transistors and differ in their
            // pin labels.
            p.designator = "Q" + d.number;
            p.value = upper(e.model);
            p.pins = { pin("D", n[0]), pin("G", n[1]), pin("S", n[2]) };
        }
        else if (d.prefix == "BC" && d.suffix.size() == 1 && n.size() >= 3)
        {
            // The suffix letter tells the sections of one package apart: "BC3A" becomes IC3a.
            p.designator = "IC" + d.number + lower(d.suffix);
            p.value = "comparator";
            p.pins = { pin("+", n[0]), pin("-", n[1]), pin("out", n[2]) };
        }
        else if (d.prefix == "B" && d.suffix.empty() && n.size() >= 5)
        {
            p.designator = "IC" + d.number;
            p.value = "OTA";
            // The second node, n[1], gets no pin in the list.
            p.pins = { pin("I abc", n[0]), pin("+", n[2]), pin("-", n[3]), pin("out", n[4]) };
        }
        else if (d.prefix == "P" && d.suffix.empty() && n.size() >= 3)
        {
            // A control index outside the list gives an empty name, which falls through to the VR
            // designator below.
            const std::string control =
                e.control >= 0 && static_cast<std::size_t>(e.control) < net.controls.size()
                    ? net.controls[static_cast<std::size_t>(e.control)]
                    : std::string();
            p.designator = control == "offset" ? "TM3" : control == "tm4" ? "TM4" : "VR" + d.number;
            p.value = VoiceBoard::partValue('P', e.value, e.taper);
            p.pins = { pin("1", n[0]), pin("wiper", n[1]), pin("3", n[2]) };
        }
        else
        {
            continue;
        }
        if (passive && owner == "mix")
        {
            const bool resistor = p.designator[0] == 'R';
            // The length test runs first, so stoi sees at most two digits. R14 goes to "jackb"
            // while R15 and R100 keep the circuit's own board; an SR element counts as a resistor
            // here too.
            if ((resistor && d.number.size() <= 2 && std::stoi(d.number) < 15) || name == "C1")
                p.board = "jackb";
        }
        out.push_back(std::move(p));
    }
}

void opampParts(const std::string& text, const board::CircuitRow& src, std::vector<VoiceBoard::Part>& out)
{
    const std::string owner = src.owner;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::vector<std::string> f;
        for (std::string w; words >> w;)
            f.push_back(w);
        // The word count is checked first because f[4] is read in the same condition. A line such
        // as "X3a in ref out opamp" passes and gives IC3a with +, - and out in that order.
        if (f.size() < 5 || (f[0][0] != 'X' && f[0][0] != 'x') || lower(f[4]) != "opamp")
            continue;
        const std::string first = upper(f[0]);
        std::size_t i = 1;
        while (i < first.size() && isDigit(first[i]))
            ++i;
        // For "X12B" the scan stops at 3, leaving "12" and "B". A longer suffix or a missing
        // number drops the line.
        const std::string number = first.substr(1, i - 1);
        const std::string suffix = first.substr(i);
        if (number.empty() || suffix.size() > 1)
            continue;
        VoiceBoard::Part p;
        p.designator = "IC" + number + lower(suffix);
        p.owner = owner;
        p.board = src.partsOn;
        p.value = "op-amp";
        p.pins = { { "+", owner + "." + lower(f[1]) },
                   { "-", owner + "." + lower(f[2]) },
                   { "out", owner + "." + lower(f[3]) } };
        out.push_back(std::move(p));
    }
}

std::vector<VoiceBoard::Part> buildParts()
{
    std::vector<VoiceBoard::Part> parts;
    const std::string models = board::netlistText("models");
    for (const board::CircuitRow& src : board::kCircuits)
    {
        const char* text = board::netlistText(src.netlist);
        if (text == nullptr)
            continue;
        // The try sits inside the loop so that one failing netlist does not cost the circuits
        // after it. Parts already added before the exception stay in the list.
        try
        {
            const circuit::Netlist net = circuit::Netlist::parse(models + "\n" + text, {});
            elementParts(net, src, parts);
            opampParts(text, src, parts);
        }
        catch (const std::exception&)
        {
            // A netlist that cannot be read adds no further parts.
        }
    }
    return parts;
}
} // namespace

std::string VoiceBoard::partValue(char kind, double value, double taper)
{
    std::string text;
    // The limit lies where rounding to 0.0001u reaches 0.001u: 4.7e-10 gives "470p" and 1e-9 gives
    // "0.001u".
    if (kind == 'C')
        text = value < 9.995e-10 ? rounded(value * 1e12, 0.01, "p") : rounded(value * 1e6, 0.0001, "u");
    else if (value >= 1e6)
        text = rounded(value / 1e6, 0.001, "M");
    else if (value >= 1000.0)
        text = rounded(value / 1000.0, 0.001, "k");
    else
        text = general(value, "");
    // Only exactly 0.5 counts as the middle taper, so 100000 with 0.5 reads "100k(B)".
    if (kind == 'P')
        text += taper < 0.5 ? "(A)" : taper > 0.5 ? "(C)" : "(B)";
    return text.substr(0, 31);
}

const std::vector<VoiceBoard::Part>& VoiceBoard::parts()
{
    // A local static is initialised once even when several threads make the first call, and the
    // returned reference stays valid while the program runs.
    static const std::vector<Part> list = buildParts();
    return list;
}

} // namespace tr808
