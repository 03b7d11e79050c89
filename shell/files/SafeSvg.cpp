#include "shell/files/SafeSvg.h"

#include "shell/files/Png.h"
#include "shell/files/XmlCheck.h"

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

bool isHrefAttribute(const String& name)
{
    return name == "href" || name.endsWith(":href");
}

// A width or height attribute as the SVG reader scales the image to it: 1 to kMaxImageSide.
bool sideAttribute(const XmlElement& e, const char* name, int own, juce::int64& side)
{
    side = own;
    if (!e.hasAttribute(name))
        return true;
    const double v = e.getStringAttribute(name).getDoubleValue();
    if (!(std::isfinite(v) && v >= 1.0 && v < SafeSvg::kMaxImageSide + 1.0))
        return false;
    side = (juce::int64) v;
    return true;
}

// Keeps only images of embedded PNG data that decodes within the bounds, with the data written
// anew by our own encoder; drops every other image. Each kept image's pixel count (decoded plus
// scaled to its stated size) goes into area.
void cleanImages(XmlElement& root, std::map<const XmlElement*, juce::int64>& area)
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
                juce::Image image;
                juce::String link;
                for (int i = 0; keep && i < child->getNumAttributes(); ++i)
                    if (isHrefAttribute(child->getAttributeName(i)))
                    {
                        if (link.isEmpty())
                        {
                            image = SafeSvg::embeddedImage(child->getAttributeValue(i));
                            keep = image.isValid();
                            if (keep)
                            {
                                const auto png = Png::encode(image);
                                link = "data:image/png;base64," + juce::Base64::toBase64(png.getData(), png.getSize());
                            }
                        }
                        else
                        {
                            keep = SafeSvg::embeddedImage(child->getAttributeValue(i)).isValid();
                        }
                    }
                juce::int64 w = 0, h = 0;
                keep = keep && link.isNotEmpty() && sideAttribute(*child, "width", image.getWidth(), w)
                       && sideAttribute(*child, "height", image.getHeight(), h);
                if (keep)
                {
                    for (int i = 0; i < child->getNumAttributes(); ++i)
                        if (isHrefAttribute(child->getAttributeName(i)))
                            child->setAttribute(child->getAttributeName(i), link);
                    area[child] = (juce::int64) image.getWidth() * image.getHeight() + w * h;
                }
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

    std::vector<juce::int64> imageArea;

    Graph(const XmlElement& root, const std::map<const XmlElement*, juce::int64>& area)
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
            const auto pixels = area.find(e);
            imageArea.push_back(pixels != area.end() ? pixels->second : 0);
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

    // False on a cycle, or when the root expands to more elements or image pixels than the bounds.
    bool bounded() const
    {
        enum : char { White, Grey, Black };
        std::vector<char> colour(nodes.size(), White);
        std::vector<juce::int64> cost(nodes.size(), 0), pixels(nodes.size(), 0);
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
            juce::int64 c = 1, p = imageArea[(size_t) n];
            for (int m : out)
            {
                c = std::min(c + cost[(size_t) m], SafeSvg::kMaxExpandedElements + 1);
                p = std::min(p + pixels[(size_t) m], SafeSvg::kMaxImageArea + 1);
            }
            cost[(size_t) n] = c;
            pixels[(size_t) n] = p;
            colour[(size_t) n] = Black;
            stack.pop_back();
        }
        return cost[0] <= SafeSvg::kMaxExpandedElements && pixels[0] <= SafeSvg::kMaxImageArea;
    }
};
}

juce::Image SafeSvg::embeddedImage(const String& link)
{
    const auto comma = link.indexOfChar(',');
    if (!link.startsWith("data:") || comma < 0)
        return {};
    const auto format = link.substring(5, comma).removeCharacters(" \t\r\n");
    if (!format.equalsIgnoreCase("image/png;base64"))
        return {};
    const auto text = link.substring(comma + 1).removeCharacters("\t\n\r ");
    if ((size_t) text.length() > kMaxImageBytes / 3 * 4 + 4)
        return {};
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, text))
        return {};
    return Png::decode(decoded.getData(), decoded.getDataSize(), kMaxImageSide);
}

bool SafeSvg::textAcceptable(const void* data, size_t size)
{
    return XmlCheck{kMaxBytes, kMaxDepth, kMaxElements, true}.accepts(data, size);
}

std::unique_ptr<XmlElement> SafeSvg::parse(const void* data, size_t size)
{
    if (!textAcceptable(data, size))
        return nullptr;
    const size_t bom = XmlCheck::byteOrderMarkSize(data, size);
    const auto text = String::fromUTF8(static_cast<const char*>(data) + bom, (int) (size - bom));

    juce::XmlDocument doc(text);
    auto root = doc.getDocumentElement();
    if (root == nullptr)
        return nullptr;
    std::map<const XmlElement*, juce::int64> area;
    cleanImages(*root, area);
    if (!Graph(*root, area).bounded())
        return nullptr;
    return root;
}
}
