#include "shell/files/SafeSvg.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace tolvo
{
namespace
{
using juce::String;
using juce::XmlElement;

bool isNameStart(juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetter(c) || c == '_' || c == ':' || c > 127;
}

bool isHrefAttribute(const String& name)
{
    return name == "href" || name.endsWith(":href");
}

// Width and height of a PNG or JPEG, or false when the bytes are neither or carry no size.
bool imageSize(const juce::MemoryBlock& b, int& w, int& h)
{
    auto* p = static_cast<const juce::uint8*>(b.getData());
    const size_t n = b.getSize();
    static const juce::uint8 png[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (n >= 24 && std::memcmp(p, png, 8) == 0)
    {
        w = (int) juce::ByteOrder::bigEndianInt(p + 16);
        h = (int) juce::ByteOrder::bigEndianInt(p + 20);
        return true;
    }
    if (n >= 4 && p[0] == 0xff && p[1] == 0xd8)
    {
        size_t i = 2;
        while (i + 4 <= n)
        {
            if (p[i] != 0xff)
                return false;
            const int marker = p[i + 1];
            if (marker == 0xff)
            {
                ++i;
                continue;
            }
            const size_t len = (size_t(p[i + 2]) << 8) | p[i + 3];
            const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (sof)
            {
                if (i + 9 > n)
                    return false;
                h = (p[i + 5] << 8) | p[i + 6];
                w = (p[i + 7] << 8) | p[i + 8];
                return true;
            }
            if (len < 2)
                return false;
            i += 2 + len;
        }
    }
    return false;
}

bool sizeAttributeAcceptable(const XmlElement& e, const char* name)
{
    if (!e.hasAttribute(name))
        return true;
    const double v = e.getStringAttribute(name).getDoubleValue();
    return std::isfinite(v) && v <= SafeSvg::kMaxImageSide;
}

// Drops every image element that is not acceptable embedded data.
void dropForeignImages(XmlElement& root)
{
    std::vector<XmlElement*> stack{&root};
    while (!stack.empty())
    {
        auto* e = stack.back();
        stack.pop_back();
        for (auto* child = e->getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();
            bool keep = true;
            if (child->getTagNameWithoutNamespace().equalsIgnoreCase("image"))
            {
                keep = sizeAttributeAcceptable(*child, "width") && sizeAttributeAcceptable(*child, "height");
                for (int i = 0; keep && i < child->getNumAttributes(); ++i)
                    if (isHrefAttribute(child->getAttributeName(i)))
                        keep = SafeSvg::embeddedImageAcceptable(child->getAttributeValue(i));
            }
            if (keep)
                stack.push_back(child);
            else
                e->removeChildElement(child, true);
            child = next;
        }
    }
}

String urlId(const String& value)
{
    if (!value.trim().startsWithIgnoreCase("url"))
        return {};
    return value.fromFirstOccurrenceOf("#", false, false).upToLastOccurrenceOf(")", false, false).trim();
}

String styleProperty(const String& list, const String& name)
{
    for (const auto& item : juce::StringArray::fromTokens(list, ";", "'\""))
        if (item.upToFirstOccurrenceOf(":", false, false).trim().equalsIgnoreCase(name))
            return item.fromFirstOccurrenceOf(":", false, false).trim();
    return {};
}

// The graph of an SVG tree: each element's children and the elements its references expand.
struct Graph
{
    std::vector<const XmlElement*> nodes;
    std::vector<int> parent;
    std::vector<std::vector<int>> edges;
    std::map<String, int> ids;
    std::map<String, String> cssClip;   // class name (lower case) -> clip-path value

    explicit Graph(const XmlElement& root)
    {
        // Pre-order, as the SVG reader looks ids up.
        std::vector<std::pair<const XmlElement*, int>> stack{{&root, -1}};
        while (!stack.empty())
        {
            auto [e, up] = stack.back();
            stack.pop_back();
            const int index = (int) nodes.size();
            nodes.push_back(e);
            parent.push_back(up);
            edges.emplace_back();
            if (up >= 0)
            {
                edges[(size_t) up].push_back(index);
                const auto id = e->getStringAttribute("id");
                if (id.isNotEmpty() && !e->hasTagName("defs") && ids.count(id) == 0)
                    ids[id] = index;
            }
            if (e->getTagNameWithoutNamespace() == "style")
                readCss(e->getAllSubText());
            std::vector<const XmlElement*> children;
            for (auto* c : e->getChildIterator())
                children.push_back(c);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({*it, index});
        }

        // References: "use" links, and clip-paths, which descendants inherit.
        std::vector<String> clip(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const auto& e = *nodes[i];
            if (e.getTagNameWithoutNamespace() == "use")
                for (int a = 0; a < e.getNumAttributes(); ++a)
                    if (isHrefAttribute(e.getAttributeName(a)) && e.getAttributeValue(a).startsWithChar('#'))
                        link(i, e.getAttributeValue(a).substring(1));
            clip[i] = ownClip(e);
            if (clip[i].isEmpty() && parent[i] >= 0)
                clip[i] = clip[(size_t) parent[i]];
            if (auto id = urlId(clip[i]); id.isNotEmpty())
                link(i, id);
        }
    }

    void link(size_t from, const String& id)
    {
        if (auto it = ids.find(id); it != ids.end())
            edges[from].push_back(it->second);
    }

    void readCss(const String& css)
    {
        for (const auto& rule : juce::StringArray::fromTokens(css, "}", ""))
        {
            const auto value = styleProperty(rule.fromFirstOccurrenceOf("{", false, false), "clip-path");
            if (value.isEmpty())
                continue;
            for (auto sel : juce::StringArray::fromTokens(rule.upToFirstOccurrenceOf("{", false, false), ",", ""))
            {
                sel = sel.trim();
                if (sel.startsWithChar('.'))
                    cssClip[sel.substring(1).toLowerCase()] = value;
            }
        }
    }

    String ownClip(const XmlElement& e) const
    {
        if (e.hasAttribute("clip-path"))
            return e.getStringAttribute("clip-path");
        if (auto style = e.getStringAttribute("style"); style.isNotEmpty())
            return styleProperty(style, "clip-path");
        if (e.hasAttribute("class"))
        {
            const auto cls = e.getStringAttribute("class").trim().toLowerCase();
            if (auto it = cssClip.find(cls); it != cssClip.end())
                return it->second;
            for (const auto& one : juce::StringArray::fromTokens(cls, " \t\r\n", ""))
                if (auto it = cssClip.find(one); it != cssClip.end())
                    return it->second;
        }
        return {};
    }

    // False on a cycle or when the root expands to more than the bound.
    bool bounded() const
    {
        enum : char { White, Grey, Black };
        std::vector<char> colour(nodes.size(), White);
        std::vector<juce::int64> cost(nodes.size(), 0);
        std::vector<std::pair<int, size_t>> stack{{0, 0}};
        colour[0] = Grey;
        while (!stack.empty())
        {
            const int n = stack.back().first;
            const size_t at = stack.back().second;
            const auto& out = edges[(size_t) n];
            if (at < out.size())
            {
                ++stack.back().second;
                const int m = out[at];
                if (colour[(size_t) m] == Grey)
                    return false;
                if (colour[(size_t) m] == White)
                {
                    colour[(size_t) m] = Grey;
                    stack.push_back({m, 0});
                }
                continue;
            }
            juce::int64 c = 1;
            for (int m : out)
                c = std::min(c + cost[(size_t) m], SafeSvg::kMaxExpandedElements + 1);
            cost[(size_t) n] = c;
            colour[(size_t) n] = Black;
            stack.pop_back();
        }
        return cost[0] <= SafeSvg::kMaxExpandedElements;
    }
};
}

bool SafeSvg::markupAcceptable(const String& text)
{
    auto p = text.getCharPointer();
    int depth = 0;
    while (!p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        auto rest = p;
        if (rest.compareUpTo(juce::CharPointer_ASCII("<!--"), 4) == 0)
        {
            const int end = juce::CharacterFunctions::indexOf(p + 4, juce::CharPointer_ASCII("-->"));
            if (end < 0)
                return false;
            p += 4 + end + 3;
            continue;
        }
        if (rest.compareUpTo(juce::CharPointer_ASCII("<![CDATA["), 9) == 0)
        {
            const int end = juce::CharacterFunctions::indexOf(p + 9, juce::CharPointer_ASCII("]]>"));
            if (end < 0)
                return false;
            p += 9 + end + 3;
            continue;
        }
        if (rest.compareUpTo(juce::CharPointer_ASCII("<!"), 2) == 0)
            return false;   // DOCTYPE, ENTITY and other declarations
        if (rest.compareUpTo(juce::CharPointer_ASCII("<?"), 2) == 0)
        {
            const int end = juce::CharacterFunctions::indexOf(p + 2, juce::CharPointer_ASCII("?>"));
            if (end < 0)
                return false;
            p += 2 + end + 2;
            continue;
        }

        ++p;
        const bool closing = *p == '/';
        if (!closing && !isNameStart(*p))
            continue;   // a stray "<" in text; the XML reader decides
        // Up to the tag's end, skipping quoted attribute values.
        juce::juce_wchar quote = 0, last = 0;
        while (!p.isEmpty())
        {
            const auto c = *p;
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
            else if (!juce::CharacterFunctions::isWhitespace(c))
                last = c;
            ++p;
        }
        if (p.isEmpty())
            return false;
        ++p;
        if (closing)
            --depth;
        else if (last != '/' && ++depth > kMaxDepth)
            return false;
    }
    return true;
}

bool SafeSvg::embeddedImageAcceptable(const String& link)
{
    const auto comma = link.indexOfChar(',');
    if (!link.startsWith("data:") || comma < 0)
        return false;
    const auto format = link.substring(5, comma).removeCharacters(" \t\r\n");
    if (!format.equalsIgnoreCase("image/png;base64") && !format.equalsIgnoreCase("image/jpeg;base64"))
        return false;
    const auto text = link.substring(comma + 1).removeCharacters("\t\n\r ");
    if ((size_t) text.length() > kMaxImageBytes / 3 * 4 + 4)
        return false;
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, text))
        return false;
    const auto block = decoded.getMemoryBlock();
    int w = 0, h = 0;
    if (!imageSize(block, w, h))
        return false;
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide;
}

std::unique_ptr<XmlElement> SafeSvg::parse(const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > kMaxBytes)
        return nullptr;
    const auto text = String::fromUTF8(static_cast<const char*>(data), (int) size);
    if (!markupAcceptable(text))
        return nullptr;

    juce::XmlDocument doc(text);
    auto root = doc.getDocumentElement();
    if (root == nullptr)
        return nullptr;
    dropForeignImages(*root);
    if (!Graph(*root).bounded())
        return nullptr;
    return root;
}
}
