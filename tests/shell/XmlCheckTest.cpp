/*
 * Feeds short texts to XmlCheck and compares its yes or no with the expected answer. The tables
 * cover which constructs are taken, how deep, long and numerous they may be, and which byte
 * sequences count as UTF-8. Bounds and options are plain fields set on a check before it is handed
 * to the accepted helper, so each test tightens just what it is about and leaves the rest at the
 * defaults.
 */
#include "shell/files/XmlCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using tolvo::XmlCheck;

// The check is taken by value, so a test can pass one configured object many times without one
// call affecting the next.
bool accepted(const std::string& text, XmlCheck check = {})
{
    // Data and size go in separately, so a NUL inside the text reaches the check instead of ending
    // it.
    return check.accepts(text.data(), text.size());
}

bool utf8(const std::string& s)
{
    return XmlCheck::isUtf8(s.data(), s.size());
}

// A text and whether the check takes it.
struct XmlCase
{
    // Printed when the case fails, as the text itself may hold bytes that don't print.
    const char* what;
    std::string text;
    bool ok;
};

TEST(XmlCheck, PlainDocuments)
{
    // The refusals sit next to their limits: &#x110000; is one past the last code point U+10FFFF,
    // and &#xd800; is the first surrogate. The NUL case gives its length, 8, because a string
    // built from the bare literal would stop at the NUL after three characters.
    const XmlCase cases[] = {
        {"one element", "<a/>", true},
        {"declaration, blanks and attributes", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<a x = 'y' z=\"w\">\n<b c=\"&quot;&amp;&lt;&gt;&apos;&#10;&#xe9;\"/>t&amp;ext</a>\n", true},
        {"byte-order mark", "\xef\xbb\xbf<a/>", true},
        {"text beyond ASCII", "<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9</a>", true},
        {"names with digits, dots, dashes and a prefix", "<svg:g-1.a x:y-z=\"1\"></svg:g-1.a>", true},
        {"nothing", "", false},
        {"text only", "hello", false},
        {"unclosed", "<a><b></b>", false},
        {"mismatched close", "<a><b></a></b>", false},
        {"two document elements", "<a/><b/>", false},
        {"text after the document", "<a/>x", false},
        {"doctype", "<!DOCTYPE a><a/>", false},
        {"declaration inside", "<a><!ENTITY x \"y\"></a>", false},
        {"processing instruction inside", "<a><?pi?>1</a>", false},
        {"processing instruction before the element", "<?pi?><a/>", false},
        {"second declaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", false},
        {"declaration not first", " x<?xml version=\"1.0\"?><a/>", false},
        {"tag named by a digit", "<a><1></1></a>", false},
        {"tag named by a dash", "<a><-/></a>", false},
        {"blank after <", "<a>< g/></a>", false},
        {"stray <", "<a> 1 < 2 </a>", false},
        {"< in an attribute", "<a b=\"<\"/>", false},
        {"unquoted attribute", "<a b=c/>", false},
        {"attributes without a blank between", "<a b=\"1\"c=\"2\"/>", false},
        {"unknown entity", "<a>&nbsp;</a>", false},
        {"entity holding a tag", "<a>&<b>;</a>", false},
        {"bare ampersand", "<a>fish & chips</a>", false},
        {"character reference to NUL", "<a>&#0;</a>", false},
        {"character reference past Unicode", "<a>&#x110000;</a>", false},
        {"character reference to a surrogate", "<a>&#xd800;</a>", false},
        {"empty character reference", "<a>&#;</a>", false},
        {"comment when not allowed", "<a><!-- c --></a>", false},
        {"CDATA when not allowed", "<a><![CDATA[x]]></a>", false},
        {"invalid UTF-8", "<a>\xff</a>", false},
        {"NUL", std::string("<a>\0</a>", 8), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepted(c.text), c.ok) << c.what;
}

TEST(XmlCheck, CommentsAndCdataWhenAllowed)
{
    // One switch admits both comments and CDATA sections. Their content is skipped up to the
    // terminator, so a doctype or entity declaration inside them is harmless text, while a missing
    // terminator fails the document. CDATA is character data and stays refused outside the
    // document element.
    XmlCheck svg;
    svg.allowComments = true;
    EXPECT_TRUE(accepted("<!-- a --><a><!-- <!DOCTYPE x> --><![CDATA[ <?x?> <!ENTITY ]]></a><!-- b -->", svg));
    EXPECT_FALSE(accepted("<a><!-- unterminated </a>", svg));
    EXPECT_FALSE(accepted("<a><![CDATA[ unterminated </a>", svg));
    EXPECT_FALSE(accepted("<![CDATA[x]]><a/>", svg));
}

TEST(XmlCheck, Bounds)
{
    XmlCheck check;
    // Depth counts elements that are open at once. The self-closing d under a, b and c opens
    // nothing and passes at 3, while the pair <d></d> makes a fourth.
    check.maxDepth = 3;
    // Self-closing elements do count here: a with four b's makes five, and a fifth b makes six.
    check.maxElements = 5;
    check.maxBytes = 64;
    EXPECT_TRUE(accepted("<a><b><c><d/></c></b></a>", check));
    EXPECT_FALSE(accepted("<a><b><c><d></d></c></b></a>", check));   // the fourth open element
    EXPECT_TRUE(accepted("<a><b/><b/><b/><b/></a>", check));
    EXPECT_FALSE(accepted("<a><b/><b/><b/><b/><b/></a>", check));
    // 3 + 64 + 4 = 71 bytes, past the bound of 64, though depth and element count are well within
    // theirs.
    EXPECT_FALSE(accepted("<a>" + std::string(64, ' ') + "</a>", check));
}

// The framework walks an element's attributes from the first for each one it asks for, and
// re-measures an attribute value for each entity reference in it: both are counted.
TEST(XmlCheck, AttributeAndEntityBounds)
{
    XmlCheck check;
    check.maxAttributes = 3;
    check.maxAllAttributes = 5;
    check.maxEntityWork = 1000;
    const auto amps = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "&amp;";
        return s;
    };
    // The work of a value is its references times its length in bytes, summed over the document.
    // Two values of 11 references are 2 x 11 x 55 = 1210, though each alone is 605. Four character
    // references after 300 letters are 4 x 320 = 1280, so a few references in a long value cost as
    // much as many in a short one.
    const XmlCase cases[] = {
        {"attributes of one element at the bound", "<a x='1' y='2' z='3'/>", true},
        {"one attribute more", "<a x='1' y='2' z='3' w='4'/>", false},
        {"attributes of all at the bound", "<a x='1' y='2'><b x='1' y='2' z='3'/></a>", true},
        {"one more of all", "<a x='1' y='2'><b x='1' y='2' z='3'/><c x='1'/></a>", false},
        // 14 references in a value of 70 bytes: 980; one more: 15 x 75.
        {"entity work at the bound", "<a x='" + amps(14) + "'/>", true},
        {"entity work past the bound", "<a x='" + amps(15) + "'/>", false},
        {"work adds up over values", "<a x='" + amps(11) + "' y='" + amps(11) + "'/>", false},
        {"references in text cost no work", "<a>" + amps(1000) + "</a>", true},
        {"character references count too", "<a x='" + std::string(300, 'x') + "&#65;&#66;&#67;&#68;'/>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepted(c.text, check), c.ok) << c.what;
}

TEST(XmlCheck, Utf8)
{
    struct Case
    {
        std::string bytes;
        bool ok;
    };
    // The overlong pair both spell "/", in two and in three bytes, where one is the valid form.
    // The last case is well-formed UTF-8 but holds a NUL, which is refused as well.
    const Case cases[] = {
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xf4", false},               // a lone lead byte
        {"ab\xc3", false},             // a trailing lead byte
        {"\xe2\x82", false},           // cut short
        {"\x80", false},               // a lone continuation byte
        {"\xc0\xaf", false},           // overlong
        {"\xe0\x80\xaf", false},       // overlong
        {"\xed\xa0\x80", false},       // a surrogate
        {"\xf4\x90\x80\x80", false},   // above U+10FFFF
        {"\xff\xff", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(c.bytes), c.ok) << juce::String::toHexString(c.bytes.data(), (int) c.bytes.size());
}
}
