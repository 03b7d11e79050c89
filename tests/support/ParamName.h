#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace tr808::test
{

/** A parameterised test's name made from its row's description: each word capitalised, every character
    that is not a letter or digit dropped ("g above 1e-4, row written" gives "GAbove1e4RowWritten"). */
inline std::string paramName (std::string_view description)
{
    std::string name;
    bool wordStart = true;
    for (const char ch : description)
    {
        const auto u = static_cast<unsigned char> (ch);
        if (! std::isalnum (u))
        {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char> (std::toupper (u)) : ch;
        wordStart = false;
    }
    return name;
}

} // namespace tr808::test
