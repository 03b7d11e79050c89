/*
 * Checks how SVG bytes and picture files become the ordered list of marks in an Artwork. The tests
 * build markup or PNG bytes in memory, pass them to Artwork::parse or Artwork::load, and compare
 * ids, outline geometry, winding and pictures. One test calls Artwork::outlineOf on a hand-built
 * drawable instead, which takes SVG reading out of the result. The tests share only the helper
 * functions, so they can run in any order.
 */
#include "shell/Artwork.h"
#include "shell/files/Picture.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::Artwork;
using tolvo::test::textBlock;

// The viewBox numbers equal the size in millimetres, so one user unit is 1 mm and a shape's
// expected bounds can repeat the numbers in its markup. Another root name keeps the rest of the
// document unchanged.
juce::MemoryBlock panel(const juce::String& body, const char* root = "svg")
{
    return textBlock(juce::String("<") + root + " xmlns=\"http://www.w3.org/2000/svg\" width=\"508mm\" height=\"305mm\""
                     + " viewBox=\"0 0 508 305\">" + body + "</" + root + ">");
}

// Compares each component within a tolerance, because float transforms can leave rounding errors
// that an exact rectangle comparison would reject.
void expectNear(juce::Rectangle<float> got, juce::Rectangle<float> want)
{
    EXPECT_NEAR(got.getX(), want.getX(), 1e-3);
    EXPECT_NEAR(got.getY(), want.getY(), 1e-3);
    EXPECT_NEAR(got.getWidth(), want.getWidth(), 1e-3);
    EXPECT_NEAR(got.getHeight(), want.getHeight(), 1e-3);
}

// Keeps order and duplicates, so comparing the result also catches a reordered or repeated mark.
std::vector<juce::String> idsOf(const Artwork& a)
{
    std::vector<juce::String> ids;
    for (const auto& m : a.marks)
        ids.push_back(m.id);
    return ids;
}

TEST(ArtworkMarks, WhichElementsBecomeMarks)
{
    struct Case
    {
        const char* what;
        juce::String body;
        std::vector<juce::String> ids;
    };
    // A named element needs a shape to become a mark, and a named shape inside a named group
    // yields a second mark after the group's own.
    const Case cases[] = {
        {"empty group", R"(<g id="roland"></g>)", {}},
        {"rectangle", R"(<rect id="roland" x="10" y="20" width="30" height="5"/>)", {"roland"}},
        {"group of two shapes", R"(<g id="roland"><rect x="0" y="0" width="1" height="1"/><circle cx="5" cy="5" r="1"/></g>)",
         {"roland"}},
        {"ids nested in a mark", R"(<g id="outer"><rect id="inner" width="2" height="2"/></g>)", {"outer", "inner"}},
        {"ids below an anonymous group", R"(<g><g><path id="tr808" d="M0 0 L10 0 L10 10 Z"/></g></g>)", {"tr808"}},
        {"no ids", R"(<rect width="2" height="2"/>)", {}},
        {"document order", R"(<rect id="b" width="1" height="1"/><rect id="a" width="1" height="1"/>)", {"b", "a"}},
    };
    for (const auto& c : cases)
    {
        const auto svg = panel(c.body);
        EXPECT_EQ(idsOf(Artwork::parse(&svg)), c.ids) << c.what;
    }
}

TEST(ArtworkMarks, OutlinesInUserUnits)
{
    const auto svg = panel(R"(<rect id="roland" x="330.8" y="31.5" width="80.4" height="12.2"/>)");
    const auto art = Artwork::parse(&svg);
    // ASSERT stops the test here on a wrong count; the lines below index marks[0].
    ASSERT_EQ(art.marks.size(), 1u);
    const auto b = art.marks[0].outline.getBounds();
    EXPECT_NEAR(b.getX(), 330.8f, 1e-3);
    EXPECT_NEAR(b.getY(), 31.5f, 1e-3);
    EXPECT_NEAR(b.getWidth(), 80.4f, 1e-3);
    EXPECT_NEAR(b.getHeight(), 12.2f, 1e-3);
    EXPECT_EQ(art.marks[0].picture, nullptr);
}

TEST(ArtworkMarks, GroupOutlineHoldsBothShapes)
{
    const auto svg = panel(R"(<g id="roland"><rect x="10" y="10" width="5" height="5"/>)"
                           R"(<rect x="100" y="50" width="5" height="5"/></g>)");
    const auto art = Artwork::parse(&svg);
    ASSERT_EQ(art.marks.size(), 1u);
    const auto& o = art.marks[0].outline;
    // The union runs from 10 to 105 across and from 10 to 55 down, hence 95 by 45.
    EXPECT_EQ(o.getBounds(), juce::Rectangle<float>(10, 10, 95, 45));
    EXPECT_TRUE(o.contains(12, 12));
    EXPECT_TRUE(o.contains(102, 52));
    // This point lies within the joint bounds but in neither rectangle, so an outline made from
    // the bounding box would fail.
    EXPECT_FALSE(o.contains(50, 30));
}

TEST(ArtworkMarks, TransformsAreApplied)
{
    // The x delimiter is needed because the transform attribute contains a parenthesis followed by
    // a quote, which would end a plain raw string.
    const auto svg = panel(R"x(<g id="m" transform="translate(100 50)"><g transform="scale(2)">)x"
                           R"x(<rect x="1" y="1" width="10" height="5"/></g></g>)x");
    const auto art = Artwork::parse(&svg);
    ASSERT_EQ(art.marks.size(), 1u);
    // The inner scale applies first: x is 1 * 2 + 100 = 102, y is 1 * 2 + 50 = 52, and the size
    // doubles to 20 by 10.
    expectNear(art.marks[0].outline.getBounds(), {102, 52, 20, 10});
}

// A composite's own transform applies to its children's outlines.
TEST(ArtworkMarks, CompositeTransformInOutline)
{
    juce::DrawableComposite group;
    auto* child = new juce::DrawablePath();
    juce::Path p;
    p.addRectangle(0, 0, 10, 4);
    child->setPath(p);
    child->setTransform(juce::AffineTransform::translation(5, 0));
    group.addAndMakeVisible(child);
    group.setTransform(juce::AffineTransform::scale(2.0f));

    const auto o = Artwork::outlineOf(group);
    // The child spans 5 to 15 after its own shift, then doubles to 10 to 30. Applying the two
    // transforms the other way round would put x at 5.
    expectNear(o.getBounds(), {10, 0, 20, 8});
    // Destroying a component takes it out of its parent, so group no longer holds the child when
    // it is destroyed itself.
    delete child;

    juce::DrawableComposite empty;
    EXPECT_TRUE(Artwork::outlineOf(empty).isEmpty());
}

TEST(ArtworkMarks, EvenOddWindingIsKept)
{
    // Both squares run in the same direction, so (10, 10) has winding 2: filled under the non-zero
    // rule, a hole under even-odd.
    const char* ring = R"(d="M0 0 H20 V20 H0 Z M5 5 H15 V15 H5 Z")";
    struct Case
    {
        juce::String body;
        bool nonZero;
    };
    // In the second row a single even-odd path beside a plain rectangle makes the whole group's
    // outline even-odd.
    const Case cases[] = {
        {juce::String(R"(<path id="m" fill-rule="evenodd" )") + ring + "/>", false},
        {juce::String(R"(<g id="m"><rect width="1" height="1"/><path fill-rule="evenodd" )") + ring + "/></g>", false},
        {juce::String(R"(<g id="m"><rect width="1" height="1"/><path )") + ring + "/></g>", true},
    };
    for (const auto& c : cases)
    {
        const auto svg = panel(c.body);
        const auto art = Artwork::parse(&svg);
        ASSERT_EQ(art.marks.size(), 1u) << c.body;
        EXPECT_EQ(art.marks[0].outline.isUsingNonZeroWinding(), c.nonZero) << c.body;
        EXPECT_EQ(art.marks[0].outline.contains(10, 10), c.nonZero) << c.body;
    }
}

TEST(ArtworkMarks, DocumentElementMustBeSvg)
{
    // A namespace prefix on the root and the shape does not stop the mark from being found.
    const auto prefixed = textBlock(R"(<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:rect id="a" width="3" height="3"/></s:svg>)");
    EXPECT_EQ(idsOf(Artwork::parse(&prefixed)), std::vector<juce::String>{"a"});

    const auto other = panel(R"(<rect id="a" width="3" height="3"/>)", "html");
    EXPECT_TRUE(Artwork::parse(&other).marks.empty());

    const juce::MemoryBlock empty;
    EXPECT_TRUE(Artwork::parse(&empty).marks.empty());
    EXPECT_TRUE(Artwork::parse(nullptr).marks.empty());
    const auto junk = textBlock("this is not xml");
    EXPECT_TRUE(Artwork::parse(&junk).marks.empty());
}

// The fill is opaque, so the visible area of the decoded picture is the full w by h.
juce::MemoryBlock redPng(int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

TEST(ArtworkLoad, PlacePicturesReplaceOutlineMarks)
{
    tolvo::ArtworkSpec spec;
    spec.file = "tr808.svg";
    spec.places = {{"maker", "roland", "Roland logo", 80.4f, 12.2f}, {"model", "tr808", "TR-808", 30.7f, 7.0f}};

    tolvo::RomSet set;
    // The tr808 id appears twice, to show that one picture replaces both outlines.
    set.files["tr808.svg"] = panel(R"(<rect id="tr808" width="3" height="3"/><rect id="roland" width="4" height="4"/>)"
                                   R"(<rect id="tr808" x="9" width="3" height="3"/>)");
    set.files["artwork/model"] = redPng(30, 7);
    // These bytes do not decode as a picture, so roland must keep its outline from the SVG.
    set.files["artwork/maker"] = textBlock("not a picture");

    const auto art = Artwork::load(set, spec);
    ASSERT_EQ(idsOf(art), (std::vector<juce::String>{"roland", "tr808"}));
    EXPECT_FALSE(art.marks[0].outline.isEmpty());
    EXPECT_EQ(art.marks[0].picture, nullptr);
    EXPECT_TRUE(art.marks[1].outline.isEmpty());
    ASSERT_NE(art.marks[1].picture, nullptr);
    // The visible area is in the picture's own pixels, 30 by 7, not the 30.7 by 7.0 given in the
    // spec.
    EXPECT_EQ(art.marks[1].picture->visible, juce::Rectangle<float>(0, 0, 30, 7));

    // Pictures come without a panel SVG too, and copies share them.
    tolvo::RomSet only;
    only.files["artwork/maker"] = redPng(8, 8);
    const auto alone = Artwork::load(only, spec);
    // The model place has neither a picture nor an outline here, so it yields no mark.
    ASSERT_EQ(idsOf(alone), std::vector<juce::String>{"roland"});
    const auto copy = alone;
    EXPECT_EQ(copy.marks[0].picture.get(), alone.marks[0].picture.get());
}
}
