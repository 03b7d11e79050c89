/*
 * Turns SVG bytes into an XML tree whose size, numbers, images and references are held to limits
 * before the SVG reader gets it. The steps in parse build on each other: the raw text is checked
 * before it is parsed, numbers are checked for overflow before any is read, and images are
 * rewritten or removed before Graph records the tree. Graph::bounded then refuses cycles and too
 * large expansions, which geometryInRange needs, as it follows every reference. A failed check
 * refuses the whole document, while a refused image is only taken out of it.
 */
#include "shell/files/SafeSvg.h"

#include "shell/files/Png.h"
#include "shell/files/SvgGeometry.h"
#include "shell/files/XmlCheck.h"

#include <cmath>
#include <cstring>
#include <limits>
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
    // Matches any namespace prefix, such as xlink:href, since a document can choose its own.
    return name == "href" || name.endsWith(":href");
}

// A width or height attribute as the SVG reader scales the image to it: 1 to kMaxImageSide.
bool sideAttribute(const XmlElement& e, const char* name, int own, juce::int64& side)
{
    // Without the attribute the image keeps the side it was decoded with.
    side = own;
    if (!e.hasAttribute(name))
        return true;
    const double v = e.getStringAttribute(name).getDoubleValue();
    // The limit is one above kMaxImageSide because the value is cut to a whole number below:
    // kMaxImageSide + 0.9 still gives kMaxImageSide.
    if (!(std::isfinite(v) && v >= 1.0 && v < SafeSvg::kMaxImageSide + 1.0))
        return false;
    side = (juce::int64) v;
    return true;
}

// Keeps only images of embedded PNG data that decodes within the bounds, with the data written
// anew by our own encoder; drops every other image. Each kept image's pixel count (decoded plus
// scaled to its stated size) goes into area.
// An element's children are a singly linked list whose removals walk it from its start: the
// refused are taken out in one pass over the list (each detached from its front), not one by one.
void cleanImages(XmlElement& root, std::map<const XmlElement*, juce::int64>& area)
{
    std::vector<XmlElement*> kept, refused;
    std::vector<XmlElement*> stack{&root};
    while (!stack.empty())
    {
        auto* e = stack.back();
        stack.pop_back();
        kept.clear();
        refused.clear();
        for (auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            bool keep = true;
            if (child->getTagNameWithoutNamespace().equalsIgnoreCase("image"))
            {
                juce::Image image;
                juce::String link;
                for (int i = 0; keep && i < child->getNumAttributes(); ++i)
                    if (isHrefAttribute(child->getAttributeName(i)))
                    {
                        // An image may carry several href attributes. The first is decoded and
                        // encoded anew, and the others only have to be valid. Further down all of
                        // them are set to the one new link, so it does not matter which one the
                        // reader takes.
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
                // An empty link means there was no href at all, and such an image is dropped. The
                // sides are read only for a kept image, because their defaults come from the
                // decoded one.
                keep = keep && link.isNotEmpty() && sideAttribute(*child, "width", image.getWidth(), w)
                       && sideAttribute(*child, "height", image.getHeight(), h);
                if (keep)
                {
                    for (int i = 0; i < child->getNumAttributes(); ++i)
                        if (isHrefAttribute(child->getAttributeName(i)))
                            child->setAttribute(child->getAttributeName(i), link);
                    // A 100 x 100 image shown at 200 x 50 counts 10000 + 10000 = 20000 pixels.
                    // Only kept images get an entry, so no key points to an element deleted below.
                    area[child] = (juce::int64) image.getWidth() * image.getHeight() + w * h;
                }
            }
            (keep ? kept : refused).push_back(child);
        }
        if (!refused.empty())
        {
            // Removing with false detaches a child without deleting it, so kept and refused are
            // still valid afterwards. The kept ones go back in reverse, each at the front, which
            // restores their order without walking the list.
            while (auto* first = e->getFirstChildElement())
                e->removeChildElement(first, false);
            for (auto* child : refused)
                delete child;
            for (auto it = kept.rbegin(); it != kept.rend(); ++it)
                e->prependChildElement(*it);
        }
        // Only kept children are searched further; what lay below a refused image is gone with it.
        stack.insert(stack.end(), kept.begin(), kept.end());
    }
}

String urlId(const String& value)
{
    // Gives the id of a reference: url(#a) yields a, and a value that is no url yields an empty
    // string.
    if (!value.trim().startsWithIgnoreCase("url"))
        return {};
    return value.fromFirstOccurrenceOf("#", false, false).upToLastOccurrenceOf(")", false, false).trim();
}

String styleProperty(const String& list, const String& name)
{
    // The first item with the name wins. Quotes are given to the tokenizer so that a semicolon
    // inside a quoted value does not split it.
    for (const auto& item : juce::StringArray::fromTokens(list, ";", "'\""))
        if (item.upToFirstOccurrenceOf(":", false, false).trim().equalsIgnoreCase(name))
            return item.fromFirstOccurrenceOf(":", false, false).trim();
    return {};
}

// Every value a style list (an element's style or a stylesheet) gives the property, read loosely:
// the reader takes one of them.
template <typename Visit>
void eachStyleValue(const String& list, const char* name, Visit&& visit)
{
    // The name is looked for as plain text, so it is also found inside longer names. That is
    // harmless, as an extra value can only make the limits stricter. From "font-size:12px;
    // fill:red" the visit gets "12px".
    for (int at = list.indexOfIgnoreCase(name); at >= 0; at = list.indexOfIgnoreCase(at + 1, name))
    {
        const int colon = list.indexOfChar(at, ':');
        // With no colon after this place, no later match can have one either.
        if (colon < 0)
            return;
        int end = colon + 1;
        while (end < list.length() && list[end] != ';' && list[end] != '}')
            ++end;
        visit(list.substring(colon + 1, end));
    }
}

// The styles the reader looks up for sizes: from an attribute, a style list or a stylesheet.
struct SizeStyle
{
    svg::Lengths stroke, font;
    // The smallest dash period seen, because the number of dash pieces is a length divided by it;
    // infinity means no dashes.
    double dash = std::numeric_limits<double>::infinity();
    bool ok = true;

    // Merges towards the stricter side, so the result covers both styles whichever of them the
    // reader applies.
    void widen(const SizeStyle& other)
    {
        stroke.widen(other.stroke);
        font.widen(other.font);
        dash = std::min(dash, other.dash);
        ok = ok && other.ok;
    }

    void read(const String& list)
    {
        eachStyleValue(list, "stroke-width", [this](const String& v) { lengths(v, stroke); });
        eachStyleValue(list, "font-size", [this](const String& v) { lengths(v, font); });
        eachStyleValue(list, "stroke-dasharray", [this](const String& v) { dash = std::min(dash, svg::dashPeriod(v)); });
    }

    // Attribute and style list are both taken, without deciding which one has precedence.
    void readAttributes(const XmlElement& e)
    {
        if (e.hasAttribute("stroke-width"))
            lengths(e.getStringAttribute("stroke-width"), stroke);
        if (e.hasAttribute("font-size"))
            lengths(e.getStringAttribute("font-size"), font);
        if (e.hasAttribute("stroke-dasharray"))
            dash = std::min(dash, svg::dashPeriod(e.getStringAttribute("stroke-dasharray")));
        if (e.hasAttribute("style"))
            read(e.getStringAttribute("style"));
    }

    void lengths(const String& value, svg::Lengths& into)
    {
        svg::Lengths l;
        // ok never returns to true, so one unreadable value refuses the document, even after later
        // good ones.
        ok = ok && svg::readLengths(value, l);
        into.widen(l);
    }
};

// The graph of an SVG tree: each element's children and the elements its references expand.
struct Graph
{
    // These point into the tree, which must outlive the graph and keep its elements. The index of
    // a node here is its index in parent, edges and imageArea too.
    std::vector<const XmlElement*> nodes;
    // The root has -1. Any other node has a parent with a smaller index, so a single forward pass
    // can hand values down from parent to child.
    std::vector<int> parent;
    std::vector<std::vector<int>> edges;
    std::map<String, int> ids;
    std::map<String, String> cssClip;   // class name (lower case) -> clip-path value
    SizeStyle css;                       // every size a stylesheet gives, for any element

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
                edges[static_cast<size_t> (up)].push_back(index);
                const auto id = e->getStringAttribute("id");
                // The first element with an id keeps it when the id occurs again. The root and
                // defs elements are not entered, so a reference to one of them adds no edge.
                if (id.isNotEmpty() && !e->hasTagName("defs") && ids.count(id) == 0)
                    ids[id] = index;
            }
            if (e->getTagNameWithoutNamespace() == "style")
                readCss(e->getAllSubText());
            std::vector<const XmlElement*> children;
            for (auto* c : e->getChildIterator())
                children.push_back(c);
            // Pushed in reverse so that the stack gives them back in document order.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({*it, index});
        }

        // References: "use" links, and clip-paths, which descendants inherit.
        std::vector<String> clip(nodes.size());
        // A second pass, because a reference may point to an element further down and ids is
        // complete only now. The parent's clip is already settled, as its index is smaller. An
        // inherited clip is linked from each element that inherits it: a clipped group with three
        // plain children gives four links.
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const auto& e = *nodes[i];
            if (e.getTagNameWithoutNamespace() == "use")
                for (int a = 0; a < e.getNumAttributes(); ++a)
                    if (isHrefAttribute(e.getAttributeName(a)) && e.getAttributeValue(a).startsWithChar('#'))
                        link(i, e.getAttributeValue(a).substring(1));
            clip[i] = ownClip(e);
            if (clip[i].isEmpty() && parent[i] >= 0)
                clip[i] = clip[static_cast<size_t> (parent[i])];
            if (auto id = urlId(clip[i]); id.isNotEmpty())
                link(i, id);
        }
    }

    void link(size_t from, const String& id)
    {
        // An id that is not in the tree expands to nothing, so it adds no edge.
        if (auto it = ids.find(id); it != ids.end())
            edges[from].push_back(it->second);
    }

    void readCss(const String& text)
    {
        css.read(text);
        // Splits the text at each closing brace into a selector part and a list of properties. A
        // rule ".a, .b {clip-path:url(#c)}" stores url(#c) under both a and b; a later rule for
        // the same class replaces the value.
        for (const auto& rule : juce::StringArray::fromTokens(text, "}", ""))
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
        // The attribute comes first, then the style, then the class. A style without a clip-path
        // ends the search with an empty value, and the class is not looked at.
        if (e.hasAttribute("clip-path"))
            return e.getStringAttribute("clip-path");
        if (auto style = e.getStringAttribute("style"); style.isNotEmpty())
            return styleProperty(style, "clip-path");
        if (e.hasAttribute("class"))
        {
            // cssClip has lower-case keys, so the class is lowered too. The whole attribute is
            // tried as one name before its parts, and the first part with a rule wins.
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
        // A depth-first walk: White nodes are not reached yet, Grey ones lie on the path now being
        // followed, and Black ones have their final cost. An edge to a Grey node leads back into
        // the path, so it closes a cycle.
        enum : char { White, Grey, Black };
        std::vector<char> colour(nodes.size(), White);
        std::vector<juce::int64> cost(nodes.size(), 0), pixels(nodes.size(), 0);
        // Each entry holds a node and the position of its next edge, which lets the walk resume
        // there once a target is done.
        std::vector<std::pair<int, size_t>> stack{{0, 0}};
        colour[0] = Grey;
        while (!stack.empty())
        {
            const int n = stack.back().first;
            const size_t at = stack.back().second;
            const auto& out = edges[static_cast<size_t> (n)];
            if (at < out.size())
            {
                ++stack.back().second;
                const int m = out[at];
                if (colour[static_cast<size_t> (m)] == Grey)
                    return false;
                if (colour[static_cast<size_t> (m)] == White)
                {
                    colour[static_cast<size_t> (m)] = Grey;
                    stack.push_back({m, 0});
                }
                continue;
            }
            // All targets are Black here, so their costs are final. A target counts once per edge,
            // not once in all: a group that costs 10 and is used three times adds 30, while it is
            // walked only once.
            juce::int64 c = 1, p = imageArea[static_cast<size_t> (n)];
            for (int m : out)
            {
                // Held at one above the limit, since chained references can double the cost at
                // each level: 70 levels would overflow 64 bits. The value still fails the
                // comparison at the end.
                c = std::min(c + cost[static_cast<size_t> (m)], SafeSvg::kMaxExpandedElements + 1);
                p = std::min(p + pixels[static_cast<size_t> (m)], SafeSvg::kMaxImageArea + 1);
            }
            cost[static_cast<size_t> (n)] = c;
            pixels[static_cast<size_t> (n)] = p;
            colour[static_cast<size_t> (n)] = Black;
            stack.pop_back();
        }
        return cost[0] <= SafeSvg::kMaxExpandedElements && pixels[0] <= SafeSvg::kMaxImageArea;
    }
};

// Whether the numbers of every attribute (but ids, classes and links) and stylesheet can be read
// without overflowing an int, before anything reads them.
bool numbersReadable(const XmlElement& root)
{
    std::vector<const XmlElement*> stack{&root};
    while (!stack.empty())
    {
        const auto* e = stack.back();
        stack.pop_back();
        for (int i = 0; i < e->getNumAttributes(); ++i)
        {
            const auto name = e->getAttributeName(i);
            if (name != "id" && name != "class" && !isHrefAttribute(name)
                && !svg::numbersReadable(e->getAttributeValue(i)))
                return false;
        }
        if (e->getTagNameWithoutNamespace() == "style" && !svg::numbersReadable(e->getAllSubText()))
            return false;
        // Text nodes have no attributes, and the text of a stylesheet is read above through its
        // style element.
        for (auto* c : e->getChildIterator())
            if (!c->isTextElement())
                stack.push_back(c);
    }
    return true;
}

// A rectangle (rounded), circle, ellipse or line is a few curves.
constexpr double kShapePoints = 16.0;

// What one element gives the SVG reader to draw, before the transforms around it.
struct Element
{
    svg::Reach own;           // its transform
    svg::Lengths geometry;    // the largest number of each geometry attribute, added up
    svg::PathSize path;       // path data or a points list
    svg::Lengths position;    // x, y, dx, dy, with those of its ancestors (text inherits them)
    SizeStyle style;          // its own sizes, with those of its ancestors
    int textLength = 0;       // characters of its own text
    bool svg = false, use = false, viewBox = false;
    double box[4] = {};
    svg::Lengths width, height, offset;   // an svg's size; a use's x and y
    bool hasWidth = false, hasHeight = false;
    bool ok = true;
};

// Gathers upper estimates rather than exact shapes: geometryInRange needs only numbers that are
// not too small. Attributes are read whether or not the tag uses them, which can make an estimate
// larger but not smaller.
Element readElement(const XmlElement& e)
{
    Element el;
    const auto lengths = [&](const char* name, svg::Lengths& into, bool add) {
        if (!e.hasAttribute(name))
            return svg::Lengths{};
        svg::Lengths l;
        el.ok = el.ok && svg::readLengths(e.getStringAttribute(name), l);
        // Geometry is added up, as the far edge lies at position plus size: x 10 and width 20
        // count as 30. Position is widened instead, since it is merged with that of the ancestors
        // later.
        if (add)
            into.add(l);
        else
            into.widen(l);
        return l;
    };
    // A failed read is remembered in ok and the rest is still read; geometryInRange refuses the
    // element afterwards.
    el.ok = svg::readTransform(e.getStringAttribute("transform"), el.own);
    // A gradient's points go through its own transform, which is held to the same bound.
    if (e.hasAttribute("gradientTransform"))
    {
        svg::Reach gradient;
        el.ok = el.ok && svg::readTransform(e.getStringAttribute("gradientTransform"), gradient);
        el.own = gradient.then(el.own);
    }
    for (const char* name : {"x", "y", "width", "height", "rx", "ry", "cx", "cy", "r", "x1", "y1", "x2", "y2"})
    {
        const auto l = lengths(name, el.geometry, true);
        const juce::String n(name);
        if (n == "width")
            el.width = l;
        else if (n == "height")
            el.height = l;
        else if (n == "x" || n == "y")
            el.offset.widen(l);
    }
    for (const char* name : {"x", "y", "dx", "dy"})
        lengths(name, el.position, false);
    const auto tag = e.getTagNameWithoutNamespace();
    if (tag == "path")
        el.ok = el.ok && svg::readPath(e.getStringAttribute("d"), SafeSvg::kMaxCoordinate, el.path);
    if (tag == "polygon" || tag == "polyline")
    {
        svg::Lengths points;
        lengths("points", points, false);
        el.path.extent = points.plain;
        // An upper bound for the outline. With no number above plain, a segment is under 2.83 *
        // plain long, and count numbers make at most count / 2 + 1 segments with the closing one.
        // Three points of up to 10 give 2 * 10 * 8 = 160, where the longest possible outline is
        // about 85.
        el.path.length = 2.0 * points.plain * (points.count + 2);
        el.path.points = points.count / 2.0;
    }
    if (tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line")
        el.path.points = kShapePoints;
    if (tag == "text" || tag == "tspan")
        for (auto* c : e.getChildIterator())
            if (c->isTextElement())
                el.textLength += c->getText().length();
    el.svg = tag == "svg";
    el.use = tag == "use";
    el.hasWidth = e.hasAttribute("width");
    el.hasHeight = e.hasAttribute("height");
    if (el.svg && e.hasAttribute("viewBox"))
    {
        // Accepted only with four numbers and a positive size, because geometryInRange divides by
        // box[2] and box[3].
        el.viewBox = svg::readCoords(e.getStringAttribute("viewBox"), el.box, 4) == 4 && el.box[2] > 0.0
                     && el.box[3] > 0.0;
        lengths("viewBox", el.geometry, true);
    }
    el.style.readAttributes(e);
    return el;
}

// Whether every point, stroke and text the SVG reader would make of the tree, through every
// transform, use and clip path, lies within SafeSvg::kMaxCoordinate of the origin, and the whole
// drawing holds at most SafeSvg::kMaxPoints points and SafeSvg::kMaxDashes dash pieces. Expects a
// graph that is bounded().
bool geometryInRange(const Graph& graph)
{
    constexpr double limit = SafeSvg::kMaxCoordinate;
    std::vector<Element> elements;
    // All elements are read first, in the order of nodes, so a parent's position and style already
    // include those of its own ancestors when a child takes them over.
    elements.reserve(graph.nodes.size());
    for (size_t i = 0; i < graph.nodes.size(); ++i)
    {
        elements.push_back(readElement(*graph.nodes[i]));
        auto& el = elements.back();
        if (!el.ok || !el.style.ok)
            return false;
        if (const int up = graph.parent[i]; up >= 0)
        {
            el.position.widen(elements[static_cast<size_t> (up)].position);
            el.style.widen(elements[static_cast<size_t> (up)].style);
        }
    }

    // One arrival at a node. An element reached through several references is visited once for
    // each, with other transforms and sizes around it, so these values belong to the visit and not
    // to the element.
    struct Visit
    {
        int node;
        svg::Reach reach;
        double percentBase, viewport;
        SizeStyle style;
    };
    // Stylesheet sizes are applied to the whole drawing, without matching selectors to elements.
    SizeStyle initial = graph.css;
    initial.stroke.plain = std::max(initial.stroke.plain, 1.0);   // the reader's defaults
    initial.font.plain = std::max(initial.font.plain, 15.0);
    std::vector<Visit> stack{{0, {}, 0.0, 512.0, initial}};
    double points = 0.0, dashes = 0.0;
    // Unlike bounded, this walks a shared element again for each reference. It ends only because
    // bounded has refused cycles and limited the number of elements after expansion.
    while (!stack.empty())
    {
        auto visit = stack.back();
        stack.pop_back();
        const auto& el = elements[static_cast<size_t> (visit.node)];
        // The style travels along the edges as well as down the tree, because the content of a use
        // takes its style from the place of use.
        visit.style.widen(el.style);
        const auto reach = el.own.then(visit.reach);
        const double base = visit.percentBase;

        // The sum of all sizes is at least as large as the farthest coordinate. A circle with cx
        // 100, cy 50, r 20 and a stroke of 2 counts as 172, while its true farthest edge is at
        // 121.
        double extent = el.geometry.at(base) + el.path.extent + visit.style.stroke.at(base);
        // Text is taken to be one font size wide per character, plus one more.
        if (el.textLength > 0)
            extent += el.position.at(base) + visit.style.font.at(1.0) * (el.textLength + 1);
        // Written so that a value that is not a number fails as well.
        if (!(extent <= limit && reach.of(extent) <= limit))
            return false;
        // Eight times the summed geometry is more than the outline of a rectangle, 2 * (w + h), or
        // of a circle, about 6.3 * r. A 100 x 50 rectangle at the origin counts as 1200, so
        // without scaling a dash period of 10 gives 120 pieces.
        const double outline = (el.path.length + 8.0 * el.geometry.at(base)) * reach.scale;
        if (!std::isinf(visit.style.dash))
            dashes += outline / visit.style.dash;
        points += el.path.points;
        // Tested at each visit, so a drawing over a limit is refused without walking the rest of
        // it.
        if (!(dashes <= SafeSvg::kMaxDashes) || !(points <= SafeSvg::kMaxPoints))
            return false;

        auto inner = reach;
        if (el.svg)
        {
            // The reader maps the viewBox onto the element's size.
            const auto size = [&](bool given, const svg::Lengths& l) {
                // A size that is not given comes from the svg around it, and one that is zero or
                // negative is replaced by 100.
                const double v = given ? l.at(base) : visit.viewport;
                return v > 0.0 ? v : 100.0;
            };
            const double w = size(el.hasWidth, el.width), h = size(el.hasHeight, el.height);
            visit.viewport = std::max(w, h);
            if (el.viewBox)
            {
                // The larger ratio is used, and never less than 1, so the estimate holds whichever
                // way the box is fitted. A box 0 0 10 10 shown at 200 x 100 gives a scale of 20
                // and a shift of 200.
                const double scale = std::max({1.0, w / el.box[2], h / el.box[3]});
                inner = svg::Reach{scale, scale * std::max(std::abs(el.box[0]), std::abs(el.box[1])) + std::max(w, h)}
                            .then(reach);
                // Inside a view box, percentages refer to the size of the box, so the base for the
                // children changes.
                visit.percentBase = std::max(el.box[2], el.box[3]);
            }
            else if (visit.percentBase == 0.0)
            {
                visit.percentBase = std::max(w, h);
            }
            // Artwork is read without the root's size and view box, so the reader's default applies.
            if (visit.node == 0)
                visit.percentBase = std::max(visit.percentBase, 512.0);
            if (!(std::isfinite(inner.scale) && std::isfinite(inner.shift)))
                return false;
        }
        if (el.use)
            inner = svg::Reach{1.0, el.offset.at(base)}.then(inner);
        for (int next : graph.edges[static_cast<size_t> (visit.node)])
            stack.push_back({next, inner, visit.percentBase, visit.viewport, visit.style});
    }
    return true;
}
}

juce::Image SafeSvg::embeddedImage(const String& link)
{
    const auto comma = link.indexOfChar(',');
    if (!link.startsWith("data:") || comma < 0)
        return {};
    // Whitespace is dropped before the comparison, so a type broken over lines still matches; any
    // other type or encoding is refused.
    const auto format = link.substring(5, comma).removeCharacters(" \t\r\n");
    if (!format.equalsIgnoreCase("image/png;base64"))
        return {};
    const auto text = link.substring(comma + 1).removeCharacters("\t\n\r ");
    // Base64 needs four characters for three bytes, so the decoded size is limited before anything
    // is decoded. A limit of 300 bytes would allow 404 characters.
    if (static_cast<size_t> (text.length()) > kMaxImageBytes / 3 * 4 + 4)
        return {};
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, text))
        return {};
    return Png::decode(decoded.getData(), decoded.getDataSize(), kMaxImageSide);
}

bool SafeSvg::textAcceptable(const void* data, size_t size)
{
    return XmlCheck{kMaxBytes, kMaxDepth, kMaxElements, true, kMaxAttributes, kMaxAllAttributes}.accepts(data, size);
}

std::unique_ptr<XmlElement> SafeSvg::parse(const void* data, size_t size)
{
    if (!textAcceptable(data, size))
        return nullptr;
    // A byte order mark is no part of the document's text, so it is skipped before parsing.
    const size_t bom = XmlCheck::byteOrderMarkSize(data, size);
    const auto text = String::fromUTF8(static_cast<const char*>(data) + bom, (int) (size - bom));

    juce::XmlDocument doc(text);
    auto root = doc.getDocumentElement();
    if (root == nullptr)
        return nullptr;
    if (!numbersReadable(*root))
        return nullptr;
    // area is keyed by elements of this tree, and Graph keeps pointers to them, so the images must
    // be dealt with before the graph is built, and the tree must not change after that.
    std::map<const XmlElement*, juce::int64> area;
    cleanImages(*root, area);
    const Graph graph(*root, area);
    if (!graph.bounded() || !geometryInRange(graph))
        return nullptr;
    return root;
}
}
