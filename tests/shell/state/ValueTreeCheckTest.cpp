#include "shell/StateCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Bytes = std::string;

Bytes compressed(int v)
{
    Bytes b;
    if (v == 0)
        return Bytes(1, '\0');
    const unsigned magnitude = unsigned(v < 0 ? -v : v);
    b += char(4 | (v < 0 ? 0x80 : 0));
    for (int i = 0; i < 4; ++i)
        b += char((magnitude >> (8 * i)) & 255);
    return b;
}

Bytes str(const std::string& s) { return s + '\0'; }

Bytes intValue(int v)
{
    Bytes b = compressed(5) + '\x01';
    for (int i = 0; i < 4; ++i)
        b += char((unsigned(v) >> (8 * i)) & 255);
    return b;
}

Bytes binaryValue(const Bytes& data) { return compressed(int(data.size()) + 1) + '\x08' + data; }

// A tree: type, properties (name, value bytes), children.
Bytes tree(const std::string& type, const std::vector<std::pair<std::string, Bytes>>& props,
           const std::vector<Bytes>& children = {})
{
    Bytes b = str(type) + compressed(int(props.size()));
    for (const auto& [n, v] : props)
        b += str(n) + v;
    b += compressed(int(children.size()));
    for (const auto& c : children)
        b += c;
    return b;
}

bool safe(const Bytes& b) { return tolvo::state::isSafeValueTree(b.data(), b.size()); }

TEST(ValueTreeCheck, AcceptsWellFormedTrees)
{
    EXPECT_TRUE(safe(tree("TOLVO", {{"version", intValue(1)}, {"state", binaryValue("abc")}})));
    EXPECT_TRUE(safe(tree("A", {}, {tree("B", {}), tree("C", {{"x", intValue(-4)}})})));
}

TEST(ValueTreeCheck, RefusesHostileShapes)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"no terminator on the type", "TOLVO"},
        {"empty type", tree("", {})},
        {"huge child count", str("T") + compressed(0) + compressed(0x7fffffff)},
        {"negative property count", str("T") + compressed(-1)},
        {"count longer than the bytes", str("T") + compressed(3) + str("a") + intValue(1)},
        {"binary longer than the bytes", tree("T", {{"s", compressed(1000) + '\x08' + "ab"}})},
        {"int of the wrong size", tree("T", {{"s", compressed(3) + "\x01\x02\x03"}})},
        {"unknown marker", tree("T", {{"s", compressed(2) + "\x42\x00"}})},
        {"length byte above four", str("T") + Bytes(1, '\x09') + "12345678"},
        {"empty property name", tree("T", {{"", intValue(1)}})},
        {"cut in the middle", tree("T", {{"s", intValue(7)}}).substr(0, 6)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(safe(c.bytes)) << c.what;
}

TEST(ValueTreeCheck, BoundsTheDepth)
{
    Bytes deep = tree("leaf", {});
    for (int i = 0; i < tolvo::state::kMaxDepth; ++i)
        deep = tree("n", {}, {deep});
    EXPECT_TRUE(safe(deep));
    EXPECT_FALSE(safe(tree("n", {}, {deep})));

    // Ten thousand nested children: refused without recursing that deep.
    Bytes chain;
    for (int i = 0; i < 10000; ++i)
        chain += str("n") + compressed(0) + compressed(1);
    EXPECT_FALSE(safe(chain));
}

// Properties and children per tree, and items in all, up to their bounds and one past them.
TEST(ValueTreeCheck, BoundsPropertiesAndChildren)
{
    using namespace tolvo::state;
    const auto properties = [](int n) {
        std::vector<std::pair<std::string, Bytes>> props;
        for (int i = 0; i < n; ++i)
            props.push_back({"p" + std::to_string(i), intValue(i)});
        return props;
    };
    const auto children = [](int n, int propsEach) {
        std::vector<Bytes> kids;
        std::vector<std::pair<std::string, Bytes>> props;
        for (int i = 0; i < propsEach; ++i)
            props.push_back({"p" + std::to_string(i), intValue(i)});
        for (int i = 0; i < n; ++i)
            kids.push_back(tree("C", props));
        return kids;
    };
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool safe;
    };
    const Case cases[] = {
        {"properties at the bound", tree("T", properties(kMaxProperties)), true},
        {"one property more", tree("T", properties(kMaxProperties + 1)), false},
        {"children at the bound", tree("T", {}, children(kMaxChildren, 0)), true},
        {"one child more", tree("T", {}, children(kMaxChildren + 1, 0)), false},
        {"items at the bound", tree("T", {}, children(kMaxItems / 4 - 1, 3)), true},
        {"items past the bound", tree("T", {}, children(kMaxItems / 4, 3)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe(c.bytes), c.safe) << c.what;
}

TEST(XmlCheck, AcceptsPlainDocuments)
{
    EXPECT_TRUE(tolvo::state::isSafeXml(
        R"(<?xml version="1.0" encoding="UTF-8"?> <TR808 a="x &amp; y &#65; &#x42;" b='>'><PARAM id="k" value="1"/></TR808>)"));
}

TEST(XmlCheck, RefusesEntitiesDtdsAndDeepNesting)
{
    const char* hostile[] = {
        R"(<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>)",
        R"(<a b="&e;"/>)",
        R"(<a><![CDATA[x]]></a>)",
        R"(<a>&#;</a>)",
        R"(<a b="x)",
        R"(<a></a></b>)",
        R"(<TR808><??>1</TR808>)",
        R"(<?xml version="1.0"?><?x y?><a/>)",
        R"(<a/><?xml version="1.0"?>)",
        R"(<a><?xml version="1.0"?></a>)",
        R"(<?xml-stylesheet href="x"?><a/>)",
        R"(<?xml version="1.0")",
        "<a b=\"\xc0\x80xyz\"/>",
        "<a>\xe0\x80\x80</a>",
        "<a>\xff</a>",
    };
    for (const char* text : hostile)
        EXPECT_FALSE(tolvo::state::isSafeXml(text)) << text;

    std::string deep;
    for (int i = 0; i <= tolvo::state::kMaxDepth; ++i)
        deep += "<a>";
    EXPECT_FALSE(tolvo::state::isSafeXml(deep));
}
}

namespace
{
std::string element(const std::string& name, int attributes, const std::string& inside = {})
{
    std::string e = "<" + name;
    for (int i = 0; i < attributes; ++i)
        e += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return inside.empty() ? e + "/>" : e + ">" + inside + "</" + name + ">";
}

std::string times(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(XmlCheck, BoundsAttributesAndChildren)
{
    using namespace tolvo::state;
    struct Case
    {
        const char* what;
        std::string text;
        bool safe;
    };
    const Case cases[] = {
        {"attributes at the bound", element("T", kMaxProperties), true},
        {"one attribute more", element("T", kMaxProperties + 1), false},
        {"an equals sign inside a value is no attribute", "<T a=\"x=y=z\"/>", true},
        {"children at the bound", element("T", 0, times("<P/>", kMaxChildren)), true},
        {"one child more", element("T", 0, times("<P/>", kMaxChildren + 1)), false},
        {"children of nested elements count apart",
         element("T", 0, times(element("G", 0, times("<P/>", kMaxChildren / 2)), 4)), true},
        {"items at the bound", element("T", 0, times(element("P", 3), kMaxItems / 4 - 1)), true},
        {"items past the bound", element("T", 0, times(element("P", 3), kMaxItems / 4)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSafeXml(c.text), c.safe) << c.what;
}

// The framework's XML reader re-measures an attribute value for each entity reference in it.
TEST(XmlCheck, BoundsEntityReferencesInAttributeValues)
{
    using namespace tolvo::state;
    const auto value = [](std::size_t references, std::size_t length) {
        std::string v;
        for (std::size_t i = 0; i < references; ++i)
            v += "&amp;";
        return "<T a=\"" + v + std::string(length - 5 * references, 'x') + "\"/>";
    };
    EXPECT_TRUE(isSafeXml(value(1024, kMaxEntityWork / 1024)));
    EXPECT_FALSE(isSafeXml(value(1024, kMaxEntityWork / 1024 + 1)));
    // 1.6 million references in one state.
    EXPECT_FALSE(isSafeXml(value(1600000, 8000000)));
    // In text they cost nothing more.
    std::string text = "<T>";
    for (int i = 0; i < 1600000; ++i)
        text += "&amp;";
    EXPECT_TRUE(isSafeXml(text + "</T>"));
}

// The framework's text form of a memory block, decoded only within the bound.
TEST(BlockText, DecodedAsTheFrameworkDoesWithinTheBound)
{
    using tolvo::state::decodeBlockText;
    std::vector<unsigned char> out;
    // "3.<digits>": three bytes, six bits a digit from the lowest bit up.
    ASSERT_TRUE(decodeBlockText("3.+/0a", 16, out));
    EXPECT_EQ(out.size(), 3u);
    ASSERT_TRUE(decodeBlockText("0.", 16, out));
    EXPECT_TRUE(out.empty());
    for (const char* refused : {"-1.A", "4294967295.A", "17.AAAA", " 3.AAAA", "+3.AAAA", "3", ".AAAA", "1234567890.A"})
        EXPECT_FALSE(decodeBlockText(refused, 16, out)) << refused;
}

TEST(NumberText, PlainNumbersOnly)
{
    struct Case
    {
        const char* text;
        bool plain;
    };
    const Case cases[] = {
        {"0.75", true}, {"-3", true}, {"+.5", true}, {"7.", true}, {"1e3", true}, {"2.5E-308", true},
        {"1e+000000012", true}, // leading zeros of an exponent do not count
        {"0.5e4294967296", false}, {"1e1234", false}, {"", false}, {".", false}, {"-", false},
        {"1e", false}, {"1e+", false}, {"1.2.3", false}, {"0x10", false}, {"nan", false},
        {"inf", false}, {"1 ", false}, {"1e3e3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tolvo::state::isPlainNumber(c.text), c.plain) << c.text;
}
}
