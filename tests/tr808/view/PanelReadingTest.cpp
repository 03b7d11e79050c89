// The description's reading rules: element records, numbers, points and colours with their defaults.

#include "PanelFixture.h"

using namespace paneltest;

namespace
{
juce::var parse(const char* json) { return juce::JSON::parse(juce::String(json)); }
}

TEST(PanelReading, ElementRecords)
{
    struct Case
    {
        const char* json;
        juce::String param, label;
        juce::Rectangle<float> bbox;
        juce::Point<float> centre;
    };
    const Case cases[] = {
        // centre from the bbox
        {R"({"bbox": [10, 20, 30, 60]})", "", "", {10, 20, 20, 40}, {20, 40}},
        // only x: y from the bbox; only y: x from the bbox
        {R"({"bbox": [10, 20, 30, 60], "x": 5})", "", "", {10, 20, 20, 40}, {5, 40}},
        {R"({"bbox": [10, 20, 30, 60], "y": 7.5})", "", "", {10, 20, 20, 40}, {20, 7.5f}},
        // x and y that are not numbers read as absent
        {R"({"bbox": [10, 20, 30, 60], "x": "12", "y": true})", "", "", {10, 20, 20, 40}, {20, 40}},
        {R"({"bbox": [10, 20, 30, 60], "x": null, "y": 3})", "", "", {10, 20, 20, 40}, {20, 3}},
        // a short or non-numeric bbox reads its missing numbers as 0
        {R"({"bbox": [10, 20]})", "", "", {10, 20, -10, -20}, {5, 10}},
        {R"({"bbox": [4, "a", 8, 6]})", "", "", {4, 0, 4, 6}, {6, 3}},
        {R"({"bbox": "wide"})", "", "", {}, {}},
        {R"({})", "", "", {}, {}},
        // param, else param_hint
        {R"({"param_hint": "variation"})", "variation", "", {}, {}},
        {R"({"param": "bd_level", "param_hint": "variation"})", "bd_level", "", {}, {}},
        {R"({"param": null, "param_hint": "variation"})", "", "", {}, {}},
        {R"({"param": "", "param_hint": "variation"})", "", "", {}, {}},
        // texts take their text form
        {R"({"label": 12})", "", "12", {}, {}},
        {R"({"label": "START\nSTOP"})", "", "START\nSTOP", {}, {}},
    };
    for (const auto& c : cases)
    {
        const auto e = tr808::panel::readElement(parse(c.json));
        EXPECT_EQ(e.param, c.param) << c.json;
        EXPECT_EQ(e.label, c.label) << c.json;
        EXPECT_EQ(e.bbox, c.bbox) << c.json;
        EXPECT_EQ(e.centre, c.centre) << c.json;
    }
    const auto e = tr808::panel::readElement(parse(R"({"id": "knob_x", "type": "knob", "cap_d": 3})"));
    EXPECT_EQ(e.id, "knob_x");
    EXPECT_EQ(e.type, "knob");
    EXPECT_EQ(num(prop(e.json, "cap_d")), 3.0f);
}

TEST(PanelReading, Numbers)
{
    struct Case { const char* json; float expected; };
    const Case cases[] = {
        {R"({"v": 5})", 5.0f},
        {R"({"v": -2.25})", -2.25f},
        {R"({"v": 5000000000})", 5.0e9f},
        {R"({"v": null})", 9.0f}, // "cap_d": null reads as the default
        {R"({"v": "5"})", 9.0f},
        {R"({"v": true})", 9.0f},
        {R"({"v": [5]})", 9.0f},
        {R"({})", 9.0f},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(tr808::panel::num(prop(parse(c.json), "v"), 9.0f), c.expected) << c.json;
    }
}

TEST(PanelReading, Points)
{
    struct Case { const char* json; juce::Point<float> expected; };
    const Case cases[] = {
        {R"({"p": [3.5, 4]})", {3.5f, 4}}, {R"({"p": [3.5]})", {3.5f, 0}}, {R"({"p": ["a", 2]})", {0, 2}},
        {R"({"p": 7})", {0, 0}},           {R"({})", {0, 0}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(tr808::panel::pointOf(prop(parse(c.json), "p")), c.expected) << c.json;
    }
}

TEST(PanelReading, Colours)
{
    const auto doc = parse(R"({"colours": {
        "key_red": {"hex": "#D8401E"},
        "odd": {"hex": "#1g2h3i"},
        "flat": "#102030"}})");
    const juce::Colour magenta(0xffff00ff);
    struct Case { const char* json; juce::uint32 expected; };
    const Case cases[] = {
        {R"({"c": "key_red"})", 0xffd8401e},
        {R"({"c": "odd"})", 0x000ff123},     // "ff1g2h3i": the characters that are not hexadecimal digits are skipped
        {R"({"c": "sky_blue"})", 0xffff00ff}, // not in the palette: the caller's fallback
        {R"({"c": "#FF0000"})", 0xffff00ff},  // hex written directly is no colour name
        {R"({"c": "flat"})", 0xffff00ff},     // the entry is not an object
        {R"({"c": 12})", 0xffff00ff},
        {R"({"c": ""})", 0xffff00ff},
        {R"({})", 0xffff00ff},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(tr808::panel::colourOf(doc, prop(parse(c.json), "c"), magenta).getARGB(), c.expected) << c.json;
    }
    // A document without a palette gives the fallback for every name.
    EXPECT_EQ(tr808::panel::colourOf(juce::var(), juce::var("key_red"), magenta), magenta);
}

TEST(PanelReading, ElementLists)
{
    EXPECT_TRUE(tr808::panel::readElements(juce::var()).empty());
    EXPECT_TRUE(tr808::panel::readElements(juce::JSON::parse(juce::String("{\"elements\": [1, 2"))).empty());
    EXPECT_TRUE(tr808::panel::readElements(parse(R"({"elements": {"id": "x"}})")).empty());
    const auto list = tr808::panel::readElements(parse(R"({"elements": [{"id": "b"}, {"id": "a"}, 5]})"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "b");
    EXPECT_EQ(list[1].id, "a");
    EXPECT_EQ(list[2].id, "");
}

TEST(PanelReading, TheEmbeddedPanelsEdgeCases)
{
    // Keys carry no x and y: their centre is the bbox centre.
    const auto& key = get("key_step_1");
    EXPECT_FALSE(key.json.getDynamicObject()->hasProperty("x"));
    EXPECT_FLOAT_EQ(key.centre.x, (127.99f + 141.29f) / 2);
    EXPECT_FLOAT_EQ(key.centre.y, (238.4f + 262.3f) / 2);
    // The variation LEDs bind only through their hint.
    EXPECT_EQ(get("led_variation_a").param, "variation");
    EXPECT_EQ(get("led_variation_b").param, "variation");
    // FINE's "cap_d" is null: no cap.
    const auto& fine = get("knob_fine");
    EXPECT_TRUE(fine.json.getDynamicObject()->hasProperty("cap_d"));
    EXPECT_EQ(tr808::panel::num(prop(fine.json, "cap_d"), 0.0f), 0.0f);
    EXPECT_GT(tr808::panel::num(prop(get("knob_bd_level").json, "cap_d"), 0.0f), 0.0f);
}
