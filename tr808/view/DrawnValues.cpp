/*
 * Builds the value texts for a board of a given serial number, keyed by board and designator.
 * drawnValues() starts from a fixed table and then lets the entries of revisionParts() overwrite
 * it, so the order of the two loops matters. valueOf() goes the other way, from text to number,
 * and boardSerials() gives the serials at which changes with old values begin.
 */
#include "tr808/view/DrawnValues.h"

#include "tr808/circuit/Netlist.h"
#include "tr808/machine/Trimmers.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace tr808
{
namespace
{
struct Printed
{
    const char* board;
    const char* ref;
    const char* text;
};

// The board is part of the key because designators repeat: R40 is 47k on main and 560k on voicing.
const Printed kPrinted[] = {
    {"main", "R49", "100k"},      {"main", "R48", "10k"},       {"main", "C11", "0.047u"},
    {"main", "C203", "0.039u"},   {"main", "R38", "100k"},      {"main", "R39", "100k"},
    {"main", "R32", "560k"},      {"main", "R40", "47k"},       {"main", "R41", "560"},
    {"main", "R42", "10k"},       {"main", "R43", "220k"},      {"main", "R44", "33k"},
    {"main", "D13", "1S2473"},    {"voicing", "R40", "560k"},   {"voicing", "R41", "560k"},
    {"voicing", "R42", "680k"},   {"voicing", "R43", "220k"},   {"voicing", "R44", "150k"},
    {"voicing", "R45", "100k"},   {"voicing", "C1", "0.018u"},  {"voicing", "C2", "0.01u"},
    {"voicing", "C3", "0.01u"},   {"voicing", "C4", "0.018u"},  {"voicing", "C5", "0.018u"},
    {"voicing", "C6", "0.022u"},
};

// value with a fixed number of decimals, trailing zeros and then a trailing point removed.
std::string trimmed(double value, int decimals)
{
    std::ostringstream out;
    // Keeps the decimal point a point whatever the global locale is.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << value;
    auto text = out.str();
    // Without a point the zeros belong to the number: 100 printed with no decimals must stay
    // "100".
    if (text.find('.') != std::string::npos)
    {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

// 560000 gives "560k" and 2200000 gives "2.2M"; below 1000 the plain number is written, with up to
// six significant digits.
std::string resistorText(double ohms)
{
    if (ohms >= 1e6)
        return trimmed(ohms / 1e6, 3) + "M";
    if (ohms >= 1e3)
        return trimmed(ohms / 1e3, 3) + "k";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(6) << ohms;
    return out.str();
}

bool digitsOnly(const std::string& text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}
} // namespace

DrawnValues drawnValues(int serial)
{
    DrawnValues values;
    for (const auto& row : kPrinted)
        values[{row.board, row.ref}] = row.text;

    for (const auto& [name, value] : revisionParts(serial))
    {
        // Names have the form netlist.part. One without a dot leaves part empty and is passed over
        // below.
        const auto dot = name.find('.');
        const auto netlist = name.substr(0, dot);
        const auto part = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        const juce::String board = netlist == "cbosc" ? "voicing" : "main";

        // Parts that were added by a revision are not fitted before it.
        if (part == "c203")
        {
            // Stores an empty text instead of removing the key, which replaces the table's value;
            // valueOf() turns it into -1.
            values[{board, "C203"}] = {};
            continue;
        }
        if (part == "c202a")
        {
            values[{board, "C202"}] = {};
            continue;
        }
        if (part == "n200")
        {
            values[{board, "C200"}] = {};
            continue;
        }
        // Only r or c followed by digits names a designator here, so r49 passes and c202a would
        // not.
        if (part.empty() || (part[0] != 'r' && part[0] != 'c') || !digitsOnly(part.substr(1)))
            continue;

        // Capacitances go from farads to microfarads: 4.7e-8 becomes "0.047u".
        const auto text = part[0] == 'c' ? trimmed(value * 1e6, 4) + "u" : resistorText(value);
        values[{board, juce::String(part).toUpperCase()}] = juce::String(text);
    }
    return values;
}

// Returns -1 when the text gives no number: empty, starting with a parenthesis, holding a brace,
// or rejected by parseValue() with an exception. A final capital M is respelled, so "2.2M" is
// parsed as "2.2meg".
double valueOf(const juce::String& text)
{
    auto t = text.upToFirstOccurrenceOf("(", false, false);
    if (t.endsWith("M"))
        t = t.dropLastCharacters(1) + "meg";
    if (t.isEmpty() || t.containsChar('{'))
        return -1.0;
    try
    {
        return circuit::parseValue(t.toStdString());
    }
    catch (const std::exception&)
    {
        return -1.0;
    }
}

std::vector<int> boardSerials()
{
    std::vector<int> serials{1};
    for (const auto& change : changes())
        if (!change.oldValues.empty() && change.firstSerial != serials.back())
            serials.push_back(change.firstSerial);
    return serials;
}

} // namespace tr808
