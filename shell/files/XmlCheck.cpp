/*
 * Scans XML bytes once from front to back with a single index and answers only yes or no, building
 * no tree. accepts() tests size and encoding, skips a byte-order mark and runs a Reader over the
 * rest, where document() takes the declaration, the document element and the comments around it.
 * Nesting is kept on an explicit stack of tag names rather than by recursion, so deep input cannot
 * exhaust the call stack. The running totals are never reset, so a Reader serves one document.
 */
#include "shell/files/XmlCheck.h"

#include "shell/StateCheck.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace tolvo
{
namespace
{
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ASCII only: a byte of a multi-byte character matches no range here, so a name with accented
// letters is refused.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

class Reader
{
public:
    Reader(const XmlCheck& l, std::string_view t) : limits(l), text(t) {}

    bool document()
    {
        spaces();
        // The byte after "<?xml" tells a declaration from an instruction with a longer name:
        // "<?xml-stylesheet" is not skipped here and fails the name-start test below.
        if (startsWith("<?xml") && at + 5 < text.size() && (isSpace(text[at + 5]) || text[at + 5] == '?'))
            if (!skipPast("?>"))
                return false;
        if (!misc())
            return false;
        if (!startsWith("<") || at + 1 >= text.size() || !isNameStart(text[at + 1]))
            return false;
        if (!content())
            return false;
        return misc() && at == text.size();
    }

private:
    const XmlCheck& limits;
    std::string_view text;
    // Never passes text.size(). startsWith() relies on this, since substr() throws when its start
    // lies past the end.
    size_t at = 0;
    // Views into text, so the caller's bytes must outlive the Reader.
    std::vector<std::string_view> open;
    juce::int64 elements = 0;
    juce::int64 attributes = 0;
    juce::int64 entityWork = 0;

    bool startsWith(std::string_view s) const { return text.substr(at, s.size()) == s; }

    void spaces()
    {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    }

    bool skipPast(std::string_view end)
    {
        const auto found = text.find(end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    }

    // White space and comments outside the document element.
    bool misc()
    {
        for (;;)
        {
            spaces();
            if (!startsWith("<!--"))
                return true;
            if (!limits.allowComments || !skipPast("-->"))
                return false;
        }
    }

    std::string_view name()
    {
        const size_t start = at;
        if (at >= text.size() || !isNameStart(text[at]))
            return {};
        while (at < text.size() && isNameChar(text[at]))
            ++at;
        return text.substr(start, at - start);
    }

    // "&" has been seen: one of the predefined entities or a character reference.
    bool reference()
    {
        ++at;
        for (std::string_view e : {"amp;", "lt;", "gt;", "quot;", "apos;"})
            if (startsWith(e))
            {
                at += e.size();
                return true;
            }
        if (!startsWith("#"))
            return false;
        ++at;
        const bool hex = startsWith("x");
        if (hex)
            ++at;
        juce::uint32 value = 0;
        int digits = 0;
        for (; at < text.size() && text[at] != ';'; ++at)
        {
            const int d = hex ? juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar) text[at])
                              : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
            // Seven digits at most, leading zeros included, keep value below 2^28 even in hex, so
            // it cannot wrap. "&#x41;" gives 4 * 16 + 1 = 65.
            if (d < 0 || ++digits > 7)
                return false;
            value = value * (hex ? 16u : 10u) + (juce::uint32) d;
        }
        if (at >= text.size() || digits == 0)
            return false;
        ++at;
        // Refuses zero, surrogates and numbers above the last code point, which isUtf8() cannot
        // catch because here the character is spelt in ASCII digits.
        return value != 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
    }

    bool attributeValue()
    {
        if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
            return false;
        const char quote = text[at++];
        const size_t start = at;
        juce::int64 references = 0;
        while (at < text.size() && text[at] != quote)
        {
            if (text[at] == '<')
                return false;
            if (text[at] == '&')
            {
                if (!reference())
                    return false;
                ++references;
            }
            else
            {
                ++at;
            }
        }
        if (at >= text.size())
            return false;
        // The length is that of the raw text between the quotes: a&amp;b&lt; has 11 bytes and 2
        // references and adds 22. The total runs over the whole document, so many middling values
        // can reach the bound together.
        entityWork += references * (juce::int64) (at - start);
        ++at;
        return entityWork <= limits.maxEntityWork;
    }

    // "<" and a name start have been seen: the tag up to its ">" or "/>".
    bool startTag()
    {
        ++at;
        const auto tag = name();
        if (++elements > limits.maxElements)
            return false;
        for (int own = 0;; ++own)
        {
            const size_t before = at;
            spaces();
            if (startsWith("/>"))
            {
                at += 2;
                return true;
            }
            if (startsWith(">"))
            {
                ++at;
                open.push_back(tag);
                return (int) open.size() <= limits.maxDepth;
            }
            // at == before means that no white space came before this name, so a="1"b="2" is
            // refused. own counts the attributes already read, so with a maximum of 64 the 65th
            // fails.
            if (at == before || name().empty() || own >= limits.maxAttributes || ++attributes > limits.maxAllAttributes)
                return false;
            spaces();
            if (!startsWith("="))
                return false;
            ++at;
            spaces();
            if (!attributeValue())
                return false;
        }
    }

    bool endTag()
    {
        at += 2;
        const auto tag = name();
        spaces();
        if (tag.empty() || open.empty() || open.back() != tag || !startsWith(">"))
            return false;
        ++at;
        open.pop_back();
        return true;
    }

    // The document element and everything in it.
    bool content()
    {
        // The body runs before the stack is tested because the stack starts empty; document() has
        // already seen "<" and a name start, so the first pass is a start tag. The loop ends when
        // the document element closes, at once if it is self-closed and so never pushed.
        do
        {
            if (at >= text.size())
                return false;
            const char c = text[at];
            if (c == '&')
            {
                if (!reference())
                    return false;
            }
            else if (c != '<')
            {
                ++at;
            }
            else if (startsWith("</"))
            {
                if (!endTag())
                    return false;
            }
            else if (startsWith("<!--"))
            {
                if (!limits.allowComments || !skipPast("-->"))
                    return false;
            }
            else if (startsWith("<![CDATA["))
            {
                if (!limits.allowComments || open.empty() || !skipPast("]]>"))
                    return false;
            }
            else if (at + 1 < text.size() && isNameStart(text[at + 1]))
            {
                if (!startTag())
                    return false;
            }
            else
            {
                return false;   // a processing instruction, a declaration or a stray "<"
            }
        } while (!open.empty());
        return true;
    }
};
}

bool XmlCheck::isUtf8(const void* data, size_t size)
{
    return state::isUtf8(data, size);
}

// Gives the number of bytes to skip, 3 or 0. The size is tested first so that memcmp() never reads
// past a shorter buffer.
size_t XmlCheck::byteOrderMarkSize(const void* data, size_t size)
{
    return size >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
}

bool XmlCheck::accepts(const void* data, size_t size) const
{
    if (data == nullptr || size == 0 || size > maxBytes || !isUtf8(data, size))
        return false;
    const size_t bom = byteOrderMarkSize(data, size);
    return Reader(*this, std::string_view(static_cast<const char*>(data) + bom, size - bom)).document();
}
}
