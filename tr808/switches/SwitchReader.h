#pragma once

// The one reader of the TR808_ switches: every value goes through a lookup (the process environment, or a
// stand-in in tests) and the rule its row's form gives (SwitchTable.h). Nothing else reads the environment
// for a TR808_ name.
//
// Threading: any thread, but never the audio thread: a lookup of the environment may race with a change of
// it, and a stand-in may allocate. The switches are read at start-up, when a board is built or when a
// machine is made (the table's Read column), and kept.

#include "tr808/switches/SwitchTable.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace tr808::switches
{

/** Gives a switch's text by its name; null when it is not set. */
using Lookup = std::function<const char* (const char*)>;

/** The process environment (getenv). */
const char* environment (const char* name);

/** Up to four whole numbers, as many as were read. */
struct Wholes
{
    std::array<int, 4> values {};
    int count = 0;
};

/** Reads switches through a lookup. Each value comes from the rule of its row's form; asking for a
    switch by another form is a fault of the caller and throws std::logic_error. */
class Reader
{
public:
    explicit Reader (Lookup lookup = environment);

    /** presence: set, to anything. */
    bool on (Id id) const;
    /** whole: nullopt when unset, else the number clamped to the row's bounds (no number: 0). */
    std::optional<int> whole (Id id) const;
    /** wholes: the numbers before the first that cannot be read, each clamped to the row's bounds. */
    Wholes wholes (Id id) const;
    /** positive: nullopt when unset or not a positive finite number. */
    std::optional<double> positive (Id id) const;
    /** number: nullopt when unset, else the leading number as it is (no number: 0). */
    std::optional<double> number (Id id) const;
    /** text: nullopt when unset. */
    std::optional<std::string> text (Id id) const;

private:
    const char* raw (Id id, Form form) const;

    Lookup lookup;
};

} // namespace tr808::switches
