/*
 * Checks saved bytes and text for shape and size before the framework's readers get them, and
 * decodes the text form of a memory block under a size limit. isSafeValueTree() runs a TreeWalk
 * over the binary form: one cursor moves forward, and each length is compared with the bytes left
 * before the cursor passes it. isSafeXml() first requires valid UTF-8, then scans the tags in one
 * pass without building a tree, keeping its own counts of depth, children and items. The functions
 * keep no state between calls.
 */
#include "shell/StateCheck.h"

#include <cstdint>
#include <cstring>

namespace tolvo::state
{
namespace
{
// Walks the binary value-tree form the way the framework's reader does, refusing where the
// reader would trust a count or a length the bytes cannot back.
class TreeWalk
{
public:
    TreeWalk(const unsigned char* bytes, std::size_t size) : at(bytes), end(bytes + size) {}

    // Reads the type name, the properties and the children in stream order; after true the cursor
    // stands just past this tree, where the next sibling starts. The depth test comes first, so it
    // also bounds this function's own recursion.
    bool tree(int depth)
    {
        if (depth > kMaxDepth || !string(true) || !take(1))
            return false;
        std::int64_t props = 0;
        // Charges the whole count to the total before any property is walked, so a large claim is
        // refused early.
        if (!count(props) || props > kMaxProperties || !take(props))
            return false;
        for (std::int64_t i = 0; i < props; ++i)
            if (!string(true) || !value(depth))
                return false;
        std::int64_t children = 0;
        if (!count(children) || children > kMaxChildren)
            return false;
        for (std::int64_t i = 0; i < children; ++i)
            if (!tree(depth + 1))
                return false;
        return true;
    }

private:
    std::int64_t items = 0;

    std::size_t left() const { return static_cast<std::size_t>(end - at); }

    bool take(std::int64_t n)
    {
        items += n;
        return items <= kMaxItems;
    }

    // A zero-terminated string; the tree's type and property names may not be empty.
    bool string(bool nonEmpty)
    {
        const void* zero = std::memchr(at, 0, left());
        if (zero == nullptr)
            return false;
        const auto length = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - at);
        if (nonEmpty && length == 0)
            return false;
        at += length + 1;
        return true;
    }

    // The framework's compressed int: a length byte (sign in bit 7) and up to four bytes.
    bool compressed(std::int64_t& out)
    {
        if (left() < 1)
            return false;
        // The lowest byte comes first: 02 2c 01 gives 0x012c, which is 300, and 82 2c 01 gives
        // -300.
        const unsigned sizeByte = *at++;
        const unsigned n = sizeByte & 0x7f;
        if (n > 4 || left() < n)
            return false;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v |= std::uint32_t(at[i]) << (8 * i);
        at += n;
        // Widened to 64 bits before the negation, since the lowest 32-bit value has no positive
        // 32-bit counterpart.
        const auto magnitude = std::int64_t(std::int32_t(v));
        out = (sizeByte & 0x80) ? -magnitude : magnitude;
        return true;
    }

    // A count of items that each take at least one byte: never more than the bytes left.
    bool count(std::int64_t& out)
    {
        return compressed(out) && out >= 0 && std::uint64_t(out) <= left();
    }

    // The size covers the marker byte as well as the payload, so an int is 5 and a double 9. The
    // cursor stays on the marker until a case moves it on.
    bool value(int depth)
    {
        std::int64_t size = 0;
        if (!compressed(size) || size < 0 || std::uint64_t(size) > left())
            return false;
        if (size == 0)
            return true; // an undefined value
        const unsigned marker = *at;
        switch (marker)
        {
        case 1: // int
            return fixed(size, 5);
        case 2: // true
        case 3: // false
        case 9: // undefined
            return fixed(size, 1);
        case 4: // double
        case 6: // int64
            return fixed(size, 9);
        case 5: // string
        case 8: // binary
            at += size;
            return true;
        case 7: // array
        {
            // The elements must end exactly at stop. One may fit in the whole buffer yet run over
            // the array's own size, so the cursor is compared after each.
            const unsigned char* stop = at + size;
            ++at;
            std::int64_t items = 0;
            if (depth >= kMaxDepth || !count(items))
                return false;
            for (std::int64_t i = 0; i < items; ++i)
                if (!value(depth + 1) || at > stop)
                    return false;
            return at == stop;
        }
        default:
            return false;
        }
    }

    bool fixed(std::int64_t size, std::int64_t expected)
    {
        if (size != expected)
            return false;
        at += size;
        return true;
    }

    const unsigned char* at;
    const unsigned char* end;
};

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix)
{
    return text.substr(at, prefix.size()) == prefix;
}

// An entity reference at text[at] == '&': a predefined name or a character reference.
bool entity(std::string_view text, std::size_t at, std::size_t& next)
{
    for (std::string_view name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (startsWith(text, at, name))
        {
            next = at + name.size();
            return true;
        }
    std::size_t i = at + 1;
    if (i >= text.size() || text[i] != '#')
        return false;
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    // At most eight digits are taken, so a ninth stands where ';' must be: "&#x20AC;" passes,
    // "&#123456789;" does not.
    const std::size_t digits = i;
    while (i < text.size() && i - digits < 8
           && ((text[i] >= '0' && text[i] <= '9')
               || (hex && ((text[i] >= 'a' && text[i] <= 'f') || (text[i] >= 'A' && text[i] <= 'F')))))
        ++i;
    if (i == digits || i >= text.size() || text[i] != ';')
        return false;
    next = i + 1;
    return true;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of a leading XML declaration, or 0 when the text has none.
std::size_t afterDeclaration(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    // The character after "<?xml" must end the name, so "<?xml-stylesheet" is not taken for a
    // declaration. For that, or when "?>" is missing, the result 0 lets isSafeXml() meet the "<?"
    // and refuse it.
    if (!startsWith(text, i, "<?xml") || i + 5 >= text.size() || !(isSpace(text[i + 5]) || text[i + 5] == '?'))
        return 0;
    const auto close = text.find("?>", i + 5);
    return close == std::string_view::npos ? 0 : close + 2;
}
}

// The lead byte sets how many bytes follow, the first payload bits and the lowest value that
// length may carry. E2 82 AC starts at 2, becomes 0x82 and then 0x20AC, which is above 0x800 and
// passes. Empty input is valid.
bool isUtf8(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t i = 0;
    while (i < size)
    {
        const std::uint8_t c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int more = 0;
        std::uint32_t value = 0, lowest = 0;
        if (c >= 0xc2 && c <= 0xdf)
        {
            more = 1;
            value = c & 0x1fu;
            lowest = 0x80;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            more = 2;
            value = c & 0x0fu;
            lowest = 0x800;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            more = 3;
            value = c & 0x07u;
            lowest = 0x10000;
        }
        else
        {
            return false;
        }
        // A sequence needs more + 1 bytes from i; a cut one is refused before the loop reads past
        // the end.
        if (size - i <= static_cast<std::size_t> (more))
            return false;
        for (int k = 1; k <= more; ++k)
        {
            const std::uint8_t next = p[i + static_cast<std::size_t> (k)];
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3fu);
        }
        // E0 80 AF decodes to 0x2F, below 0x800, and ED A0 80 to the surrogate 0xD800; both are
        // refused here.
        if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += static_cast<std::size_t> (more) + 1;
    }
    return true;
}

bool decodeBlockText(std::string_view text, std::size_t maxBytes, std::vector<unsigned char>& out)
{
    // The decoder's table, from '+' on; characters outside it are passed over.
    static constexpr unsigned char table[] = {
        63, 0,  0,  0,  0,  53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 0,  0,  0,  0,  0,  0,  0,  1,  2,  3,  4,  5,
        6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 0,  0,  0,  0,  0,  0,
        27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52};
    // At most nine digits may precede the dot, so the size below stays under 10^9 and cannot
    // overflow.
    const auto dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 9)
        return false;
    std::size_t size = 0;
    for (std::size_t i = 0; i < dot; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        size = size * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    if (size > maxBytes)
        return false;
    // Allocates only after the limit is checked; out is untouched when the call returns false.
    // Bytes the text has too few digits for stay zero.
    out.assign(size, 0);
    std::size_t bit = 0;
    const auto bits = size * 8;
    for (std::size_t i = dot + 1; i < text.size() && bit < bits; ++i)
    {
        const int c = static_cast<unsigned char>(text[i]) - 43;
        if (c < 0 || c >= int(sizeof(table)))
            continue;
        // Each character adds six bits, lowest first: the second fills bits 6 to 11, the top two
        // of byte 0 and the low four of byte 1. A skipped character uses up no bits.
        for (int k = 0; k < 6 && bit < bits; ++k, ++bit)
            out[bit >> 3] |= static_cast<unsigned char>(((table[c] >> k) & 1) << (bit & 7));
    }
    return true;
}

bool isSafeValueTree(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > kMaxStateBytes)
        return false;
    TreeWalk walk(static_cast<const unsigned char*>(data), size);
    return walk.tree(0);
}

// Depth counts the open elements, and children[d] the elements begun at depth d under the current
// parent. For an element holding one empty element, the outer makes children[0] 1 and depth 1, the
// inner makes children[1] 1 and leaves the depth, and the closing tag takes it back to 0.
bool isSafeXml(std::string_view text)
{
    if (text.size() > kMaxStateBytes || !isUtf8(text.data(), text.size()))
        return false;
    int depth = 0;
    int children[kMaxDepth + 1] = {};
    int items = 0;
    std::size_t entityWork = 0;
    std::size_t i = afterDeclaration(text);
    while (i < text.size())
    {
        const char c = text[i];
        if (c == '&')
        {
            if (!entity(text, i, i))
                return false;
            continue;
        }
        if (c != '<')
        {
            ++i;
            continue;
        }
        // Processing instructions, DOCTYPE, ENTITY, CDATA and comments: never written by us.
        if (startsWith(text, i, "<?") || startsWith(text, i, "<!"))
            return false;
        const bool closing = startsWith(text, i, "</");
        // Scan to the tag's end, honouring quoted attribute values and checking their entities;
        // each attribute has one "=" outside quotes.
        int attributes = 0;
        char quote = 0;
        std::size_t valueStart = 0, references = 0;
        std::size_t j = i + 1;
        for (; j < text.size(); ++j)
        {
            const char d = text[j];
            if (quote != 0)
            {
                if (d == quote)
                {
                    quote = 0;
                    // A 1 MiB value made only of "&lt;" holds 2^18 references, so it would add
                    // 2^38 and be refused.
                    entityWork += references * (j - valueStart);
                    if (entityWork > kMaxEntityWork)
                        return false;
                }
                else if (d == '&')
                {
                    std::size_t next = 0;
                    if (!entity(text, j, next))
                        return false;
                    // The loop's own step then lands just past the reference's ';'.
                    j = next - 1;
                    ++references;
                }
                else if (d == '<')
                    return false;
            }
            else if (d == '"' || d == '\'')
            {
                quote = d;
                valueStart = j + 1;
                references = 0;
            }
            else if (d == '=' && ++attributes > kMaxProperties)
                return false;
            else if (d == '<')
                return false;
            else if (d == '>')
                break;
        }
        if (j >= text.size())
            return false;
        if (closing)
            --depth;
        else
        {
            items += 1 + attributes;
            if (items > kMaxItems || ++children[depth] > kMaxChildren)
                return false;
            if (text[j - 1] != '/')
            {
                if (++depth > kMaxDepth)
                    return false;
                // The slot may still hold the count of an earlier element at this depth.
                children[depth] = 0;
            }
        }
        // A closing tag with no open element; refused before depth is used as an index again.
        if (depth < 0)
            return false;
        i = j + 1;
    }
    return true;
}

// The parts are consumed in turn and the text must end there, so trailing spaces or letters are
// refused. ".5" and "5." pass, "." and "1e" do not.
bool isPlainNumber(std::string_view text)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    int digits = 0, points = 0;
    for (; i < text.size() && (digit(text[i]) || text[i] == '.'); ++i)
        (text[i] == '.' ? points : digits) += 1;
    if (digits == 0 || points > 1)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != 'e' && text[i] != 'E')
        return false;
    if (++i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    int exponentDigits = 0, significant = 0;
    for (; i < text.size() && digit(text[i]); ++i)
    {
        ++exponentDigits;
        // Leading zeros do not count: "1e0005" has one significant digit and passes, "1e1000" has
        // four and does not.
        if (significant > 0 || text[i] != '0')
            ++significant;
    }
    return i == text.size() && exponentDigits > 0 && significant <= 3;
}
}
