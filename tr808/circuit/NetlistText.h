#pragma once

// The words of a netlist text: numbers with their scale suffixes, fields, logical lines, case folding.
// Plain functions of their arguments; any thread.

#include <cstddef>
#include <string>
#include <vector>

namespace tr808::circuit
{

/** Reads a number with an optional scale suffix ("4.7u", "2.2meg", "10kohm").
    Always in the C locale. Throws std::runtime_error "not a number: " + text. */
double parseValue (const std::string& text);

/** Cuts a line into fields at white space and at '(', ')' and ','; never yields an empty field. */
std::vector<std::string> split (const std::string& line);

/** What the netlist reader and the partitioning both read a text with. */
namespace text
{
// ASCII only: bytes above 127 are never letters or white space.
inline char lowerChar (char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

inline std::string lower (std::string s)
{
    for (char& c : s)
        c = lowerChar (c);
    return s;
}

inline bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

/** Comments cut, leading white space dropped, "+" lines joined to the line before. */
std::vector<std::string> logicalLines (const std::string& text);

/** Throws std::runtime_error with the message: how a fault in a netlist text is reported. */
[[noreturn]] void fail (const std::string& message);
} // namespace text

} // namespace tr808::circuit
