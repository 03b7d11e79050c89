#pragma once

// Helpers shared by the netlist reader's tests.

#include "tr808/circuit/Netlist.h"

#include <map>
#include <stdexcept>
#include <string>

namespace tr808::circuit::testing
{

/** The message of the std::runtime_error a call throws, or "(no error)". */
template <typename Call>
std::string messageOf (Call&& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "(no error)";
}

/** What reading a netlist text reports. */
inline std::string parseError (const std::string& text, const std::map<std::string, double>& overrides = {})
{
    return messageOf ([&] { Netlist::parse (text, overrides); });
}

/** What cutting a netlist text into partitions reports. */
inline std::string partitionError (const std::string& text)
{
    return messageOf ([&] { Netlist::partitions (text); });
}

} // namespace tr808::circuit::testing
