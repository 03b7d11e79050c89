/*
 * Turns a panel SVG and the picture files of its places into the marks a panel draws. parse builds
 * a JUCE drawable, checks its size, and has collect walk the tree for elements that have an id and
 * an outline, which outlineOf works out. load starts from that result and swaps pictures in place
 * by place. Input that fails a check adds no marks and raises no error.
 */
#include "shell/Artwork.h"

#include "shell/files/Picture.h"
#include "shell/files/SafeSvg.h"

namespace tolvo
{
namespace
{
constexpr int kMaxDrawnRows = 4096;
}

Artwork Artwork::parse(const juce::MemoryBlock* svg)
{
    Artwork art;
    if (svg == nullptr || svg->getSize() == 0)
        return art;
    auto root = SafeSvg::parse(*svg);
    if (root == nullptr || !root->getTagNameWithoutNamespace().equalsIgnoreCase("svg"))
        return art;
    // The drawing's coordinates are the SVG's own user units: no scaling to a viewport.
    root->removeAttribute("width");
    root->removeAttribute("height");
    root->removeAttribute("viewBox");
    // Coordinates out of range are refused before anything is drawn.
    auto drawable = juce::Drawable::createFromSVG(*root);
    if (drawable == nullptr)
        return art;
    // getDrawableBounds leaves out the drawable's own transform, so it is applied here.
    const auto bounds = drawable->getDrawableBounds().transformedBy(drawable->getTransform());
    // The marks are filled at the panel's size: their edge tables are checked at the tallest.
    const float rows = kMaxDrawnRows / std::max(1e-6f, bounds.getHeight());
    // The drawing is moved to the origin before scaling: one 50 units high gets the factor 4096 /
    // 50 = 81.92 and fills rows 0 to 4096. The 1e-6 floor keeps a zero height from dividing by
    // zero.
    if (Picture::saneBounds(bounds)
        && Picture::edgeTablesFit(*drawable, juce::AffineTransform::translation(-bounds.getX(), -bounds.getY()).scaled(rows),
                                  0, kMaxDrawnRows + 1))
        collect(*drawable, art.marks);
    return art;
}

void Artwork::collect(const juce::Component& parent, std::vector<Mark>& marks)
{
    for (int i = 0; i < parent.getNumChildComponents(); ++i)
    {
        const auto* child = dynamic_cast<const juce::Drawable*>(parent.getChildComponent(i));
        if (child == nullptr)
            continue;
        const auto id = child->getComponentID();
        if (id.isNotEmpty())
        {
            auto outline = outlineOf(*child);
            if (!outline.isEmpty())
                marks.push_back({id, std::move(outline), nullptr});
        }
        // Descending even after taking a mark lets nested ids each give one: a group's mark comes
        // first, with its children's outlines included, then the children's own.
        collect(*child, marks);
    }
}

juce::Path Artwork::outlineOf(const juce::Drawable& d)
{
    if (const auto* group = dynamic_cast<const juce::DrawableComposite*>(&d))
    {
        juce::Path p;
        p.setUsingNonZeroWinding(true);
        bool evenOdd = false;
        for (int i = 0; i < group->getNumChildComponents(); ++i)
            if (const auto* child = dynamic_cast<const juce::Drawable*>(group->getChildComponent(i)))
            {
                const auto o = outlineOf(*child);
                // addPath doesn't carry over the added path's fill rule, and a path has only one,
                // so a single even-odd child makes the whole group even-odd.
                evenOdd = evenOdd || !o.isUsingNonZeroWinding();
                p.addPath(o);
            }
        p.setUsingNonZeroWinding(!evenOdd);
        // The children's outlines are in the group's coordinates, so its transform comes after
        // merging; nested groups apply theirs from the innermost outwards.
        p.applyTransform(group->getTransform());
        return p;
    }
    return d.getOutlineAsPath();
}

Artwork Artwork::load(const RomSet& set, const ArtworkSpec& spec)
{
    const auto svg = set.files.find(spec.file);
    // Without the SVG, parse gets null and gives no marks, but pictures can still be added below.
    auto art = parse(svg != set.files.end() ? &svg->second : nullptr);
    for (const auto& place : spec.places)
    {
        const auto file = set.files.find("artwork/" + place.key);
        if (file == set.files.end())
            continue;
        auto picture = Picture::load(file->second);
        // A picture that can't be loaded leaves the place's outline marks as they were.
        if (picture == nullptr)
            continue;
        auto& marks = art.marks;
        // This also drops a picture added earlier under the same id, so the last such place wins.
        marks.erase(std::remove_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.id == place.id; }),
                    marks.end());
        marks.push_back({place.id, juce::Path(), std::move(picture)});
    }
    return art;
}
}
