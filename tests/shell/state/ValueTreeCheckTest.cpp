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
    };
    for (const char* text : hostile)
        EXPECT_FALSE(tolvo::state::isSafeXml(text)) << text;

    std::string deep;
    for (int i = 0; i <= tolvo::state::kMaxDepth; ++i)
        deep += "<a>";
    EXPECT_FALSE(tolvo::state::isSafeXml(deep));
}
}
