/*
 * Turns raw netlist text into joined lines, fields and numbers, and reports faults by throwing
 * std::runtime_error. A text goes through logicalLines first, then split cuts a line into fields
 * and parseValue reads a field as a number. The sole shared state is a C locale made once, so
 * results don't depend on the program's locale.
 */
#include "tr808/circuit/NetlistText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <string_view>

namespace tr808::circuit
{

using text::isSpace;
using text::lower;

namespace
{
locale_t cLocale()
{
    // Made on the first call and never freed; C++ guards a local static's set-up, so threads can
    // share it.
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
    // strtod_l sets errno on a range error but never clears it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    const double number = strtod_l (begin, &end, cLocale());
    if (end == begin || errno == ERANGE)
        throw std::runtime_error ("not a number: " + text);

    // The number stops at the first NUL; whatever follows it is no suffix.
    const std::string_view rest (end, static_cast<std::size_t> (folded.c_str() + folded.size() - end));
    // Tested before the switch, where 'm' alone is milli: "2.2meg" is 2.2e6, not 2.2e-3.
    if (rest.starts_with ("meg"))
        return number * 1e6;
    if (rest.starts_with ("mil"))
        return number * 2.54e-5;
    if (rest.empty())
        return number;
    // Only the first letter counts, so "10kohm" is 10e3 and "5v" stays 5.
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
    return text::splitOn (line, isSeparator);
}

namespace text
{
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
            // Skipped comment and blank lines don't break a join. With no line before it, a "+"
            // line stands as its own line, plus sign included.
            if (text[first] == '+' && ! lines.empty())
            {
                // The space keeps fields apart: "R1 a" and "+b 1k" give "R1 a b 1k".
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

void fail (const std::string& message)
{
    throw std::runtime_error (message);
}
} // namespace text

} // namespace tr808::circuit
