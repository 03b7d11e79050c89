/*
 * Builds the status's one-line texts in a fixed array of 256 characters, without allocating. Both
 * writers carry a running length, used, through append, which cuts a text rather than fill the
 * array's last character, and both store the terminating zero at that length as their last step.
 */
#include "tr808/engine/ErrorSentence.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tr808::engine
{

namespace
{
// Appends text at `used`, leaving room for the terminating zero; returns the new length.
size_t append (std::array<char, 256>& out, size_t used, std::string_view text) noexcept
{
    const size_t n = std::min (text.size(), out.size() - 1 - used);
    std::memcpy (out.data() + used, text.data(), n);
    return used + n;
}
} // namespace

void writeSentence (std::array<char, 256>& out, std::string_view reason) noexcept
{
    constexpr std::string_view lead = "No sound: ";
    constexpr size_t room = 256 - 1 - 1; // the full stop and the zero
    size_t used = append (out, 0, lead);
    bool blank = false;
    bool cut = false;
    for (const char c : reason)
    {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (space)
        {
            // Blanks before the first word are dropped, as used still equals the lead's 10
            // characters; a later run leaves one pending space, written only when another
            // character follows.
            blank = used > lead.size();
            continue;
        }
        if (used + (blank ? 2 : 1) > room)
        {
            cut = true;
            break;
        }
        if (blank)
            out[used++] = ' ';
        blank = false;
        out[used++] = c;
    }
    if (cut)
    {
        // End at the last whole word, with an ellipsis.
        size_t end = used;
        // The search stops at the lead, whose own space must not count as a word break. A single
        // overlong word is cut inside instead, at 252, which leaves room for the dots and the
        // zero.
        while (end > lead.size() && out[end - 1] != ' ')
            --end;
        if (end > lead.size())
            used = end - 1;
        used = append (out, std::min (used, out.size() - 1 - 3), "...");
    }
    else
    {
        // A reason that brings its own end mark, such as "bad rate.", must not end in two.
        while (used > lead.size() && (out[used - 1] == '.' || out[used - 1] == ':' || out[used - 1] == ';'))
            --used;
        out[used++] = '.';
    }
    out[used] = '\0';
}

void writeSilencedSentence (std::array<char, 256>& out, int count) noexcept
{
    std::array<char, 16> number {};
    const auto end = std::to_chars (number.data(), number.data() + number.size(), count).ptr;
    size_t used = append (out, 0, "Partly silent: ");
    used = append (out, used, std::string_view (number.data(), static_cast<size_t> (end - number.data())));
    used = append (out, used, count == 1 ? " circuit of the voice board could not follow a change."
                                         : " circuits of the voice board could not follow a change.");
    out[used] = '\0';
}

} // namespace tr808::engine
