#include "shell/Artwork.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/Picture.h"
#include "shell/files/SafeSvg.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::SafeSvg;

juce::MemoryBlock textBlock(const juce::String& s)
{
    return juce::MemoryBlock(s.toRawUTF8(), s.getNumBytesAsUTF8());
}

juce::String svgDoc(const juce::String& body)
{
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
    int n = e.getTagNameWithoutNamespace() == tag ? 1 : 0;
    for (auto* c : e.getChildIterator())
        n += countTag(*c, tag);
    return n;
}

// Every way artwork text is read must refuse the same hostile input.
void expectRefusedEverywhere(const juce::String& text, const char* what)
{
    const auto bytes = textBlock(text);
    EXPECT_EQ(SafeSvg::parse(bytes), nullptr) << what;
    EXPECT_FALSE(tolvo::romfolder::hasMarks(bytes)) << what;
    EXPECT_TRUE(tolvo::Artwork::parse(&bytes).marks.empty()) << what;
    EXPECT_EQ(tolvo::Picture::load(bytes), nullptr) << what;
}

TEST(SafeSvg, EntityDeclarationsAreRefused)
{
    juce::String bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    for (int i = 1; i < 10; ++i)
        bomb << "<!ENTITY " << juce::String::charToString(juce::juce_wchar('a' + i)) << " \""
             << juce::String::repeatedString("&" + juce::String::charToString(juce::juce_wchar('a' + i - 1)) + ";", 10)
             << "\">\n";
    bomb << "]>\n" << svgDoc(R"x(<text id="roland">&j;</text><rect id="x" width="9" height="9"/>)x");
    expectRefusedEverywhere(bomb, "entity bomb");

    expectRefusedEverywhere("<!doctype svg SYSTEM \"file:///etc/passwd\">" + svgDoc(R"x(<rect id="x" width="9" height="9"/>)x"),
                            "external DTD");
    expectRefusedEverywhere(svgDoc(R"x(<!ENTITY x "y"><rect id="x" width="9" height="9"/>)x"), "stray declaration");
}

TEST(SafeSvg, CommentsAndCdataMayMentionDeclarations)
{
    const auto text = svgDoc(R"x(<!-- <!DOCTYPE x> --><style><![CDATA[ .a { fill: red } <!ENTITY ]]></style>)x"
                             R"x(<rect id="x" width="9" height="9"/>)x");
    EXPECT_NE(SafeSvg::parse(textBlock(text)), nullptr);
}

TEST(SafeSvg, DeepNestingIsRefused)
{
    for (int depth : {SafeSvg::kMaxDepth + 1, 20000})
    {
        const auto text = svgDoc(juce::String::repeatedString("<g>", depth) + R"x(<rect id="x" width="9" height="9"/>)x"
                                 + juce::String::repeatedString("</g>", depth));
        expectRefusedEverywhere(text, "deep");
    }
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
    const auto padding = juce::String::repeatedString(" ", (int) SafeSvg::kMaxBytes);
    expectRefusedEverywhere(svgDoc(R"x(<rect id="x" width="9" height="9"/>)x" + padding), "over the size bound");
}

// Images from files or URLs are never read; only embedded PNG data that decodes within bounds is kept.
TEST(SafeSvg, ImagesOnlyFromBoundedEmbeddedData)
{
    tolvo::test::TempFolder folder;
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
    EXPECT_NEAR(pic->visible.getX(), 60.0f, 0.5f);
    EXPECT_NEAR(pic->visible.getWidth(), 10.0f, 0.5f);
}
}
