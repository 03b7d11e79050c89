/*
 * Feeds hostile and ordinary SVG text to four readers of artwork: SafeSvg::parse,
 * romfolder::hasMarks, Artwork::parse and Picture::load. Bad documents must be turned away whole
 * by all four, which expectRefusedEverywhere asserts in one call. Images are treated differently:
 * an unacceptable one is taken out and the rest of the document stays. Documents close to a limit
 * that must still pass keep the bounds from being drawn too tight. The last test goes one layer
 * down, to svg::readPath, which measures how far a path reaches.
 */
#include "shell/Artwork.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/Picture.h"
#include "shell/files/SafeSvg.h"
#include "shell/files/SvgGeometry.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::SafeSvg;

juce::MemoryBlock textBlock(const juce::String& s)
{
    // The byte count leaves out the terminating null, so the block ends with the last character of
    // the text.
    return juce::MemoryBlock(s.toRawUTF8(), s.getNumBytesAsUTF8());
}

juce::String svgDoc(const juce::String& body)
{
    // Bodies may use xlink:href because the prefix is declared here, and the root counts as one
    // level of nesting. The x in the raw string delimiters is needed where text contains )"
    // itself, as in url(#c)", which would end a plain raw string.
    return R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100">)x"
           + body + "</svg>";
}

juce::MemoryBlock png(int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

juce::String dataUri(const char* mime, const juce::MemoryBlock& bytes)
{
    return juce::String("data:") + mime + ";base64," + juce::Base64::toBase64(bytes.getData(), bytes.getSize());
}

int countTag(const juce::XmlElement& e, const juce::String& tag)
{
    // Counts the element itself and then its descendants, ignoring namespace prefixes.
    int n = e.getTagNameWithoutNamespace() == tag ? 1 : 0;
    for (auto* c : e.getChildIterator())
        n += countTag(*c, tag);
    return n;
}

// Every way artwork text is read must refuse the same hostile input.
void expectRefusedEverywhere(const juce::String& text, const char* what)
{
    const auto bytes = textBlock(text);
    // This is the strict check. The other three might also come back empty for accepted text that
    // has nothing to mark or draw.
    EXPECT_EQ(SafeSvg::parse(bytes), nullptr) << what;
    EXPECT_FALSE(tolvo::romfolder::hasMarks(bytes)) << what;
    EXPECT_TRUE(tolvo::Artwork::parse(&bytes).marks.empty()) << what;
    EXPECT_EQ(tolvo::Picture::load(bytes), nullptr) << what;
}

TEST(SafeSvg, EntityDeclarationsAreRefused)
{
    juce::String bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    // Entity a is ten letters and each later one is ten of the one before: b stands for 100
    // characters, c for 1000, and j, which the text element uses, for 10^10. The source itself
    // stays tiny, so a limit on its length would not catch it.
    for (int i = 1; i < 10; ++i)
        bomb << "<!ENTITY " << juce::String::charToString(juce::juce_wchar('a' + i)) << " \""
             << juce::String::repeatedString("&" + juce::String::charToString(juce::juce_wchar('a' + i - 1)) + ";", 10)
             << "\">\n";
    bomb << "]>\n" << svgDoc(R"x(<text id="roland">&j;</text><rect id="x" width="9" height="9"/>)x");
    expectRefusedEverywhere(bomb, "entity bomb");

    // The lower-case keyword checks that the refusal does not hang on the usual capitals.
    expectRefusedEverywhere("<!doctype svg SYSTEM \"file:///etc/passwd\">" + svgDoc(R"x(<rect id="x" width="9" height="9"/>)x"),
                            "external DTD");
    expectRefusedEverywhere(svgDoc(R"x(<!ENTITY x "y"><rect id="x" width="9" height="9"/>)x"), "stray declaration");
}

TEST(SafeSvg, CommentsAndCdataMayMentionDeclarations)
{
    // Inside a comment or CDATA these words are plain text. A bare search for "<!DOCTYPE" or
    // "<!ENTITY" would refuse this harmless document.
    const auto text = svgDoc(R"x(<!-- <!DOCTYPE x> --><style><![CDATA[ .a { fill: red } <!ENTITY ]]></style>)x"
                             R"x(<rect id="x" width="9" height="9"/>)x");
    EXPECT_NE(SafeSvg::parse(textBlock(text)), nullptr);
}

TEST(SafeSvg, DeepNestingIsRefused)
{
    // One level over the limit tests the bound itself; at 20000 a reader that recurses per level
    // risks running out of stack.
    for (int depth : {SafeSvg::kMaxDepth + 1, 20000})
    {
        const auto text = svgDoc(juce::String::repeatedString("<g>", depth) + R"x(<rect id="x" width="9" height="9"/>)x"
                                 + juce::String::repeatedString("</g>", depth));
        expectRefusedEverywhere(text, "deep");
    }
    // The root and the rectangle take a level each, so with kMaxDepth - 2 groups the document is
    // exactly kMaxDepth deep and must pass.
    const int fine = SafeSvg::kMaxDepth - 2;
    const auto ok = svgDoc(juce::String::repeatedString("<g>", fine) + R"x(<rect id="x" width="9" height="9"/>)x"
                           + juce::String::repeatedString("</g>", fine));
    EXPECT_TRUE(tolvo::romfolder::hasMarks(textBlock(ok)));
}

TEST(SafeSvg, ReferenceCyclesAreRefused)
{
    struct Case
    {
        const char* what;
        const char* body;
    };
    // A reader that follows references would never finish any of these. The cycles run through use
    // elements in one, two and three steps, and through a clip path lying inside the group it
    // clips. The clip reference is given as an attribute, in a style and by a class, so all three
    // places have to be resolved.
    const Case cases[] = {
        {"use of its own group", R"x(<g id="a"><rect width="1" height="1"/><use xlink:href="#a"/></g>)x"},
        {"use of itself", R"x(<use id="u" xlink:href="#u"/>)x"},
        {"two uses of each other", R"x(<use id="u" xlink:href="#v"/><use id="v" xlink:href="#u"/>)x"},
        {"chain back to the start", R"x(<g id="p"><use xlink:href="#q"/></g><g id="q"><use xlink:href="#r"/></g><g id="r"><use xlink:href="#p"/></g>)x"},
        {"clip-path inside the group it clips", R"x(<g clip-path="url(#c)"><clipPath id="c"><rect width="5" height="5"/></clipPath></g>)x"},
        {"clip-path in a style", R"x(<g style="clip-path:url(#c)"><clipPath id="c"><rect width="5" height="5"/></clipPath></g>)x"},
        {"clip-path from a class", R"x(<style>.k { clip-path: url(#c) }</style><g class="k"><clipPath id="c"><rect width="5" height="5"/></clipPath></g>)x"},
    };
    for (const auto& c : cases)
        expectRefusedEverywhere(svgDoc(c.body), c.what);
}

TEST(SafeSvg, ExponentialExpansionIsRefused)
{
    juce::String body = R"x(<defs><rect id="l0" width="1" height="1"/>)x";
    // Each level uses the one below ten times: l1 draws 10 rectangles, l2 100 and l8 10^8. There
    // is no cycle and the text has only about 90 elements, so the count has to be taken after
    // expansion.
    for (int level = 1; level <= 8; ++level)
    {
        body << "<g id=\"l" << level << "\">";
        for (int i = 0; i < 10; ++i)
            body << "<use xlink:href=\"#l" << (level - 1) << "\"/>";
        body << "</g>";
    }
    body << "</defs><use id=\"top\" xlink:href=\"#l8\"/>";
    expectRefusedEverywhere(svgDoc(body), "10^8 expansion");
}

TEST(SafeSvg, OrdinaryReferencesAreKept)
{
    // The gradient lies inside the group that is filled with it. That resembles the refused
    // clip-path case but is no cycle and has to pass, as does one path used twice.
    const auto text = svgDoc(R"x(<defs><path id="p" d="M0 0 H10 V10 Z"/><clipPath id="c"><rect width="50" height="50"/></clipPath></defs>)x"
                             R"x(<g fill="url(#grad)"><linearGradient id="grad"><stop offset="0" stop-color="#000"/></linearGradient>)x"
                             R"x(<use id="roland" xlink:href="#p"/><use xlink:href="#p" x="20"/></g>)x"
                             R"x(<g clip-path="url(#c)"><rect id="tr808" width="80" height="80"/></g>)x");
    const auto root = SafeSvg::parse(textBlock(text));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(countTag(*root, "use"), 2);
    EXPECT_TRUE(tolvo::romfolder::hasMarks(textBlock(text)));
}

TEST(SafeSvg, OversizedTextIsRefused)
{
    // The padding follows the closing tag and is as long as the limit by itself, so length is the
    // only ground for refusal.
    const auto padding = juce::String::repeatedString(" ", (int) SafeSvg::kMaxBytes);
    expectRefusedEverywhere(svgDoc(R"x(<rect id="x" width="9" height="9"/>)x" + padding), "over the size bound");
}

// Images from files or URLs are never read; only embedded PNG data that decodes within bounds is kept.
TEST(SafeSvg, ImagesOnlyFromBoundedEmbeddedData)
{
    tolvo::test::TempFolder folder;
    // A real PNG that decodes, so an image dropped below is not dropped because its file was
    // absent or broken.
    const auto outside = folder.write("outside.png", png(40, 40));
    const auto path = outside.getFullPathName();

    // Read unguarded, the framework's SVG reader would load the file.
    const auto fileImage = svgDoc("<image xlink:href=\"" + path + "\" width=\"40\" height=\"40\"/>");
    {
        auto xml = juce::parseXML(fileImage);
        ASSERT_NE(xml, nullptr);
        auto d = juce::Drawable::createFromSVG(*xml);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->getDrawableBounds().isEmpty());
    }

    // Valid JPEG data under its true type: it has to go because of the format, not because of
    // damage.
    juce::MemoryBlock jpeg;
    {
        juce::Image image(juce::Image::RGB, 16, 16, true);
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat().writeImageToStream(image, out);
        jpeg = out.getMemoryBlock();
    }
    juce::MemoryBlock giant;   // a PNG header claiming 100000 x 100000
    {
        auto b = png(1, 1);
        auto* p = static_cast<juce::uint8*>(b.getData());
        // Width and height start at bytes 16 and 20, after 8 bytes of signature and 4 + 4 of chunk
        // length and type. The big-endian bytes 00 01 86 a0 make 65536 + 34464 = 100000.
        for (int at : {16, 20})
        {
            p[at] = 0;
            p[at + 1] = 0x01;
            p[at + 2] = 0x86;
            p[at + 3] = 0xa0;   // 100000
        }
        giant = b;
    }
    struct Case
    {
        const char* what;
        juce::String element;
        bool kept;
    };
    // An image has to pass on several counts: embedded data instead of a path or URL, the PNG
    // type, bytes that decode, and sides within bounds both in the data and as drawn. The gif case
    // carries PNG bytes, so there the declared type decides. A 4 x 4 PNG still goes when it is
    // drawn 100000 wide, 0 wide or with a negative height.
    const Case cases[] = {
        {"absolute file", "<image xlink:href=\"" + path + "\" width=\"40\" height=\"40\"/>", false},
        {"file URL", "<image xlink:href=\"file://" + path + "\"/>", false},
        {"relative file", "<image xlink:href=\"outside.png\"/>", false},
        {"plain href", "<image href=\"" + path + "\"/>", false},
        {"web URL", "<image xlink:href=\"https://example.com/a.png\"/>", false},
        {"embedded gif type", "<image xlink:href=\"" + dataUri("image/gif", png(4, 4)) + "\"/>", false},
        {"embedded huge PNG", "<image xlink:href=\"" + dataUri("image/png", giant) + "\"/>", false},
        {"embedded PNG drawn huge", "<image width=\"100000\" height=\"10\" xlink:href=\"" + dataUri("image/png", png(4, 4)) + "\"/>", false},
        {"embedded text as PNG", "<image xlink:href=\"" + dataUri("image/png", textBlock("hello there")) + "\"/>", false},
        {"embedded PNG", "<image width=\"40\" height=\"40\" xlink:href=\"" + dataUri("image/png", png(4, 4)) + "\"/>", true},
        {"embedded JPEG", "<image width=\"40\" height=\"40\" xlink:href=\"" + dataUri("image/jpeg", jpeg) + "\"/>", false},
        {"embedded PNG drawn at 0 wide", "<image width=\"0\" height=\"40\" xlink:href=\"" + dataUri("image/png", png(4, 4)) + "\"/>", false},
        {"embedded PNG drawn at negative height", "<image width=\"4\" height=\"-40\" xlink:href=\"" + dataUri("image/png", png(4, 4)) + "\"/>", false},
    };
    for (const auto& c : cases)
    {
        // The rectangle beside each image shows that only the image is removed and the document
        // survives.
        const auto root = SafeSvg::parse(textBlock(svgDoc(c.element + R"x(<rect x="60" y="60" width="10" height="10"/>)x")));
        ASSERT_NE(root, nullptr) << c.what;
        EXPECT_EQ(countTag(*root, "image"), c.kept ? 1 : 0) << c.what;
    }

    // A picture whose only content is a file reference draws nothing; next to a shape, only the shape shows.
    EXPECT_EQ(tolvo::Picture::load(textBlock(fileImage)), nullptr);
    const auto pic = tolvo::Picture::load(
        textBlock(svgDoc("<image xlink:href=\"" + path + "\" width=\"40\" height=\"40\"/>"
                         R"x(<rect x="60" y="60" width="10" height="10"/>)x")));
    ASSERT_NE(pic, nullptr);
    // Had the image been drawn, the visible area would start at 0 instead of 60.
    EXPECT_NEAR(pic->visible.getX(), 60.0f, 0.5f);
    EXPECT_NEAR(pic->visible.getWidth(), 10.0f, 0.5f);
}

// Refused images go and the rest keep their order, in a document that is all removals after a
// long run of kept elements (as large as the element bound lets it be).
TEST(SafeSvg, RefusedImagesLeaveTheOtherElementsInOrder)
{
    const auto kept = "<image id=\"k\" width=\"4\" height=\"4\" xlink:href=\"" + dataUri("image/png", png(4, 4)) + "\"/>";
    // Refused images stand first, between groups, inside one, two in a row and last, so each
    // position in the child list gets a removal.
    const auto mixed = SafeSvg::parse(textBlock(svgDoc(R"x(<image id="x"/><g id="a"/><image/><g id="b"><image/></g>)x" + kept
                                                       + R"x(<image/><image/><rect id="c" width="1" height="1"/><image/>)x")));
    ASSERT_NE(mixed, nullptr);
    juce::StringArray ids;
    for (auto* c : mixed->getChildIterator())
        ids.add(c->getStringAttribute("id"));
    EXPECT_EQ(ids.joinIntoString(","), "a,b,k,c");
    // The first g is a, so the element after it is b, whose only child was a refused image.
    EXPECT_EQ(mixed->getChildByName("g")->getNextElement()->getNumChildElements(), 0);

    // As many groups as the expansion bound takes, then refused images up to the element bound.
    const int groups = int(SafeSvg::kMaxExpandedElements) - 10;
    // Ten elements are left spare under each bound. XmlElement keeps its children in a linked
    // list, so a removal that searched from the front would pass all the groups again for each
    // image; this document makes such a cost show.
    const int images = int(SafeSvg::kMaxElements) - groups - 10;
    const auto body = juce::String::repeatedString("<g/>", groups) + juce::String::repeatedString("<image/>", images);
    const auto large = SafeSvg::parse(textBlock(svgDoc(body)));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->getNumChildElements(), groups);
    EXPECT_EQ(countTag(*large, "image"), 0);
}
}

// Numbers the SVG reader would carry beyond the int range it converts bounds to, or dash into
// millions of pieces, refuse the artwork before the reader sees it.
TEST(SafeSvg, FarOffGeometryIsRefused)
{
    // One step of 1e6 looks harmless, but 3000 of them end at 3e9, beyond the 2147483647 an int
    // can hold.
    const juce::String relativeSteps = juce::String::repeatedString("l 1e6 0 ", 3000);
    struct Case
    {
        const char* what;
        juce::String body;
    };
    // Most bodies look modest until their parts are combined, so sizes must be measured with
    // transforms, view boxes and references applied. Two nested scales of 2000 take x = 1 to 4e6;
    // a group scaled by 5000 and used at a scale of 5000 makes its 5-wide rectangle 1.25e8 wide;
    // 5e8% of a 1000-wide view box is 5e9. The dash cases concern number instead of distance:
    // 100000 units at 0.001 each is 10^8 pieces.
    const Case cases[] = {
        {"rectangle far down", R"x(<rect id="roland" x="0" y="55555555555551" width="5" height="5"/>)x"},
        {"group scaled up", R"x(<g transform="scale(1e9)"><rect id="roland" x="3" y="3" width="5" height="5"/></g>)x"},
        {"matrix on the shape", R"x(<rect transform="translate(1 1) matrix(1e9 0 0 1e9 0 0)" x="3" width="5" height="5"/>)x"},
        {"nested scales", R"x(<g transform="scale(2000)"><g transform="scale(2000)"><rect x="1" width="1" height="1"/></g></g>)x"},
        {"group moved far", R"x(<g transform="translate(0 3e9)"><rect width="5" height="5"/></g>)x"},
        {"skew near 90 degrees", R"x(<rect transform="skewX(89.99999)" width="5" height="5000"/>)x"},
        {"relative path steps adding up", "<path d=\"m0 0 " + relativeSteps + "\"/>"},
        {"path number", R"x(<path d="M0 0 L6.7e15 0 L6.7e15 10 Z"/>)x"},
        {"arc without a radius", R"x(<path d="M0 0 A0 5 0 0 1 10 10"/>)x"},
        {"thin arc grown far", R"x(<path d="M0 0 A1000 1e-6 90 0 1 10 0"/>)x"},
        {"circle", R"x(<circle cx="3e9" cy="0" r="5"/>)x"},
        {"polygon", R"x(<polygon points="3e9,3e9 3e9,0 0,5"/>)x"},
        {"percentage of the view box", R"x(<svg viewBox="0 0 1000 1000"><rect width="5e8%" height="5"/></svg>)x"},
        {"tiny view box", R"x(<svg viewBox="0 0 1e-9 1e-9" width="100" height="100"><rect width="5" height="5"/></svg>)x"},
        {"use moved far", R"x(<defs><rect id="r" width="5" height="5"/></defs><use xlink:href="#r" x="3e9"/>)x"},
        {"use of a scaled group", R"x(<defs><g id="g" transform="scale(5000)"><rect width="5" height="5"/></g></defs>)x"
                                  R"x(<use xlink:href="#g" transform="scale(5000)"/>)x"},
        {"clip path under a scale", R"x(<clipPath id="c"><rect x="1" width="5000" height="5"/></clipPath>)x"
                                    R"x(<g transform="scale(1000)" clip-path="url(#c)"><rect width="1" height="1"/></g>)x"},
        {"stroke width", R"x(<path d="M0 0 L10 10" stroke="black" stroke-width="3e9"/>)x"},
        {"stroke width from a stylesheet", R"x(<style>.k { stroke-width: 3e9 }</style><path class="k" d="M0 0 L9 9"/>)x"},
        {"font size", R"x(<text x="1" y="1" style="font-size:3e9px">A</text>)x"},
        {"long text at a large size", "<text x=\"1\" y=\"1\" font-size=\"1e5\">" + juce::String::repeatedString("W", 300) + "</text>"},
        {"fine dashes", R"x(<path d="M0 0 L100000 0" stroke="black" stroke-dasharray="0.001"/>)x"},
        {"zero dashes", R"x(<path d="M0 0 L100000 0" stroke="black" style="stroke-dasharray: 0 0"/>)x"},
        {"inherited fine dashes", R"x(<g stroke-dasharray="1e-6 1e-6"><rect width="500" height="500" stroke="red"/></g>)x"},
        {"number too large for a double", R"x(<rect x="1e400" width="5" height="5"/>)x"},
        {"transform number too large for a double", R"x(<rect transform="scale(1e400)" width="5" height="5"/>)x"},
        {"exponent of ten digits", R"x(<rect x="1e-8198552921" width="5" height="5"/>)x"},
        {"colour component of ten digits", R"x(<rect width="5" height="5" fill="rgb(-2147483648,0,0)"/>)x"},
        {"stylesheet number of ten digits", R"x(<style>.k { opacity: 1e0000004294967296 }</style><rect class="k" width="5" height="5"/>)x"},
    };
    // With ten-digit numbers the written form counts too: 1e-8198552921 is next to zero as a
    // position, yet its exponent does not fit a 32-bit int.
    for (const auto& c : cases)
        expectRefusedEverywhere(svgDoc(c.body), c.what);
}

// Artwork as drawing programs write it stays whole: view boxes, units, transforms, uses, arcs,
// text and dashes within the bounds.
TEST(SafeSvg, OrdinaryGeometryIsKept)
{
    // Some values here resemble refused ones and must pass: the digits in the id p0123456789012,
    // the colour #0e123456, which reads like a number with an exponent, and an opacity with
    // seventeen decimals.
    const auto text = R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")x"
                      R"x( width="361.3mm" height="203.2mm" viewBox="0 0 1366 768">)x"
                      R"x(<style>.edge { stroke-width: 2; stroke-dasharray: 4 2 }</style>)x"
                      R"x(<defs><path id="knob" d="m 0,-20 a 20,20 0 1 1 0,40 a 20,20 0 1 1 0,-40 z"/></defs>)x"
                      R"x(<g transform="matrix(0.9 0 0 0.9 40 30) rotate(15 683 384)">)x"
                      R"x(<rect id="roland" x="20" y="20" width="1300" height="700" rx="12" class="edge" stroke="#555555"/>)x"
                      R"x(<use id="tr808" xlink:href="#knob" x="300" y="400" transform="scale(1.5)"/>)x"
                      R"x(<path d="M 100 600 C 150 550 250 550 300 600 S 450 650 500 600 Q 550 560 600 600 T 700 600 h 50 v 20 H 100 Z")x"
                      R"x( stroke="black" stroke-width="0.75" stroke-dasharray="0.5, 0.5"/>)x"
                      R"x(<text x="60" y="740" font-size="18" style="font-size:150%">Rhythm Composer TR-808</text>)x"
                      R"x(<polygon id="p0123456789012" points="1000,100 1050,150 1000,200" stroke-width="1in")x"
                      R"x( fill="#0e123456" opacity="0.12345678901234567"/></g></svg>)x";
    const auto bytes = textBlock(text);
    EXPECT_NE(SafeSvg::parse(bytes), nullptr);
    EXPECT_TRUE(tolvo::romfolder::hasMarks(bytes));
    // Four elements have an id, but knob lies in defs and is drawn only through its use, which
    // leaves three.
    EXPECT_EQ(tolvo::Artwork::parse(&bytes).marks.size(), 3u);
    EXPECT_NE(tolvo::Picture::load(bytes), nullptr);

    // Either side of the bound.
    EXPECT_NE(SafeSvg::parse(textBlock(svgDoc(R"x(<rect x="999000" width="10" height="10"/>)x"))), nullptr);
    // A right edge at 999010 passes and a left edge at 1001000 does not, so the bound lies between
    // them, far below the range of an int.
    EXPECT_EQ(SafeSvg::parse(textBlock(svgDoc(R"x(<rect x="1001000" width="10" height="10"/>)x"))), nullptr);
}

// The path reader follows the SVG reader's commands: relative steps add up, a close returns to the
// subpath's start, reflected control points count, and an arc too small for its ends grows.
TEST(SafeSvg, PathExtentsFollowTheReader)
{
    struct Case
    {
        const char* d;
        double extent;
    };
    // The extent is the largest absolute coordinate on either axis, control points included, and
    // not the length of the path. "M 10 20 L 30 -40" gives 40 from its y value, and four relative
    // moves of 10, 100, 100 and 100 end at 310.
    const Case cases[] = {
        {"M 10 20 L 30 -40", 40.0},
        {"m 10 10 l 100 0 l 100 0 l 100 0", 310.0},
        {"M 0 0 h 50 v -70 H 5", 70.0},
        {"m 100 0 l 10 0 z l 5 0", 110.0},   // z goes back to 100, then 105
        {"M 0 0 C 0 0 40 0 80 0 s 10 0 10 0", 120.0},   // the reflected control point: 80 + (80 - 40)
        {"M 0 0 Q 30 0 30 0 T 60 0", 60.0},
        {"M 0 0 A 1 1 0 0 1 100 0", 100.0},   // radius grown to 50: within 2 x 50 of the start
        {"M1,2L3,4", 4.0},
        {"5 5 L 9 9", 0.0},   // numbers before any command end the path
    };
    for (const auto& c : cases)
    {
        tolvo::svg::PathSize size;
        ASSERT_TRUE(tolvo::svg::readPath(c.d, 1.0e6, size)) << c.d;
        // The measure may be too large but not too small, since an underestimate would let far-off
        // geometry through. The upper check keeps the excess moderate: for 100 the result may be
        // up to 171, and for a path that ends at once up to 1.
        EXPECT_GE(size.extent, c.extent) << c.d;
        EXPECT_LE(size.extent, c.extent * 1.7 + 1.0) << c.d;
    }
    tolvo::svg::PathSize size;
    // readPath returns false as soon as a path cannot be accepted: here a point at 2e6 against a
    // limit of 1e6, and below an arc with a zero radius, however close its ends are.
    EXPECT_FALSE(tolvo::svg::readPath("M 0 0 L 2e6 0", 1.0e6, size));
    EXPECT_FALSE(tolvo::svg::readPath("M 0 0 A 0 5 0 0 1 10 10", 1.0e6, size));
}
