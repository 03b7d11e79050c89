// The front panel drawn offscreen at device scales 1 and 2, written to PNG, read back and probed at
// known places.
#include "tr808/view/HardwareView.h"
#include "tr808/view/PanelDescription.h"

#include "PanelFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using tr808::HardwareView;

namespace
{
juce::Colour palette(const char* name) { return tr808::panel::colourOf(tr808::panel::document(), name, {}); }

// Sums the differences of the red, green and blue bytes and ignores alpha, so results run from 0
// for equal colours to 765 for black against white. A limit of 24 lets the three channels be off
// by just under 8 on average.
int distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}

struct Values
{
    std::map<juce::String, float> params;
    // Indices 0 to 15 are the steps, 16 and 17 variations A and B, 18 and 19 the 1st and 2nd part.
    // The braces start all of them dark.
    std::array<float, 20> leds{};
};

HardwareView::Face faceOf(const Values& v)
{
    HardwareView::Face face;
    // The lambda captures its own copy of the map, so the face stays usable after v is gone. A
    // parameter that is not in the map reads 0.5, which puts its knob in the middle.
    face.value = [params = v.params](const juce::String& p) {
        const auto found = params.find(p);
        return found != params.end() ? found->second : 0.5f;
    };
    face.choice = [](const juce::String&) { return 0; };
    face.leds = v.leds;
    return face;
}

// The front scene at a device scale, written as PNG and decoded again. Set TOLVO_PICTURES to a folder
// to keep the pictures there.
juce::Image render(float scale, const Values& v, const juce::String& name)
{
    // Rounding up keeps a last partial pixel row or column inside the picture at fractional
    // scales.
    juce::Image image(juce::Image::ARGB, (int) std::ceil(HardwareView::kWidth * scale),
                      (int) std::ceil(HardwareView::kPanelHeight * scale), true);
    {
        // The block ends the life of the Graphics before the image is encoded, so drawing is
        // complete by then.
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        HardwareView::Layer layer;
        HardwareView::drawFront(g, layer, {}, faceOf(v));
        // The cached layer must have as many pixels across as the target; a layer built at scale 1
        // and stretched would fail here at scale 2.
        EXPECT_EQ(layer.image.getWidth(), image.getWidth());
    }
    // TemporaryFile deletes its file when it goes out of scope, so the copy to keep and the
    // decoding both have to happen before the return is done.
    juce::TemporaryFile file(".png");
    {
        // The inner block closes the stream, which flushes the PNG to disk before it is copied or
        // read back.
        juce::FileOutputStream out(file.getFile());
        EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
    if (const char* keep = std::getenv("TOLVO_PICTURES"))
        file.getFile().copyFileTo(juce::File(keep).getChildFile(name + ".png"));
    return juce::ImageFileFormat::loadFrom(file.getFile());
}

juce::Colour at(const juce::Image& image, float scale, juce::Point<float> mm)
{
    // Millimetres become device pixels, and the casts pick the pixel that holds the point. At 2.4
    // pixels per mm and scale 2, x = 170.29 gives 817.39 and so column 817.
    const auto p = mm * (HardwareView::kPixelsPerMm * scale);
    return image.getPixelAt((int) p.x, (int) p.y);
}

class FrontPanel : public testing::TestWithParam<float>
{
};
}

TEST_P(FrontPanel, StepKeysShowTheirCapColoursAtTheirCentres)
{
    const float scale = GetParam();
    const auto image = render(scale, {}, "front-" + juce::String(scale));
    ASSERT_TRUE(image.isValid());
    const char* colours[] = {"key_red", "key_orange", "key_yellow", "key_cream"};
    for (int k = 1; k <= 16; ++k)
    {
        const auto& key = paneltest::get("key_step_" + juce::String(k));
        const auto seen = at(image, scale, key.bbox.getCentre());
        // Integer division groups the keys by four: steps 1 to 4 give index 0, red, and step 5
        // gives 4 / 4 = 1, orange.
        EXPECT_LT(distance(seen, palette(colours[(k - 1) / 4])), 24) << "step " << k << " " << seen.toString();
    }
}

TEST_P(FrontPanel, BassDrumLevelKnobShowsItsOrangeInsert)
{
    const float scale = GetParam();
    const auto image = render(scale, {}, "insert-" + juce::String(scale));
    const auto& knob = paneltest::get("knob_bd_level");
    // The insert is lit from the top left: its centre shows the middle of its shading.
    const auto middle = [](juce::Colour c) { return c.brighter(0.25f).interpolatedWith(c.darker(0.25f), 0.5f); };
    const auto seen = at(image, scale, knob.centre);
    EXPECT_LT(distance(seen, middle(palette("insert_orange"))), 12) << seen.toString();
    const auto white = at(image, scale, paneltest::get("knob_bd_tone").centre);
    EXPECT_LT(distance(white, middle(palette("insert_white"))), 12) << white.toString();
    // Guards the two checks above: if both knobs showed the same colour, this would fail.
    EXPECT_GT(distance(seen, white), 100);
}

TEST_P(FrontPanel, LedIsLitAtLevelOneAndDarkAtZero)
{
    const float scale = GetParam();
    Values v;
    v.leds[0] = 1.0f; // step 1 lit, step 2 dark
    v.leds[16] = 1.0f; // variation A lit, B dark
    const auto image = render(scale, v, "leds-" + juce::String(scale));
    const auto lit = palette("led_lit");
    for (const auto& [id, on] : {std::pair{"led_step_1", true}, {"led_step_2", false}, {"led_variation_a", true},
                                 {"led_variation_b", false}})
    {
        const auto& led = paneltest::get(id);
        const auto seen = at(image, scale, led.centre);
        const auto unlit =
            tr808::panel::colourOf(tr808::panel::document(), led.json["colour"], juce::Colour(0xff3a1010));
        // The two outcomes exclude each other: led_lit is 197 + 27 + 40 = 264 away from led_unlit
        // and 173 from led_unlit_window, so no pixel can be within 40 of the lit colour and of
        // either of these.
        if (on)
            EXPECT_LT(distance(seen, lit), 40) << id << " " << seen.toString();
        else
            EXPECT_LT(distance(seen, unlit), 40) << id << " " << seen.toString();
    }
}

TEST_P(FrontPanel, KnobPointerTurnsFromMinus150To150Degrees)
{
    const float scale = GetParam();
    const auto& fine = paneltest::get("knob_fine"); // no insert: its red pointer shows
    const auto pointer = palette("pointer_red");
    const std::pair<float, float> cases[] = {{0.0f, -150.0f}, {0.5f, 0.0f}, {1.0f, 150.0f}};
    for (const auto& [value, degrees] : cases)
    {
        Values v;
        v.params["fine"] = value;
        const auto image = render(scale, v, "fine-" + juce::String(value) + "-" + juce::String(scale));
        // Probes -150, -75, 0, 75 and 150 degrees for each value, so the pointer must be found at
        // its own angle and be absent at the other four.
        for (float probe = -150; probe <= 150; probe += 75)
        {
            const float a = juce::degreesToRadians(probe);
            // Angles run clockwise from twelve o'clock and y grows downwards, hence sine for x and
            // minus cosine for y. At 150 degrees this gives (2.25, 3.90) mm, to the lower right of
            // the centre.
            const auto seen = at(image, scale, fine.centre + juce::Point<float>(std::sin(a), -std::cos(a)) * 4.5f);
            // Exact comparison of floats works because these angles and the step of 75 are whole
            // numbers that a float holds exactly.
            if (probe == degrees)
                EXPECT_LT(distance(seen, pointer), 60) << value << " at " << probe << " " << seen.toString();
            else
                EXPECT_GT(distance(seen, pointer), 200) << value << " at " << probe << " " << seen.toString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, FrontPanel, testing::Values(1.0f, 2.0f));

TEST(PanelLayer, IsBuiltAtTheDeviceScaleAndRebuiltOnlyWhenItMovesByMoreThanAHundredth)
{
    HardwareView::Layer layer;
    int draws = 0;
    const auto draw = [&](juce::Graphics&) { ++draws; };
    // The result tells whether the layer was redrawn. At scale 2 it is 2440 by 1464 pixels, so
    // 1220 by 732 at scale 1, which gives the 1830 by 1098 expected at 1.5.
    EXPECT_TRUE(layer.update(2.0f, draw));
    EXPECT_EQ(layer.image.getWidth(), 2440);
    EXPECT_EQ(layer.image.getHeight(), 1464);
    EXPECT_FALSE(layer.update(2.0f, draw));
    EXPECT_FALSE(layer.update(2.005f, draw));
    EXPECT_TRUE(layer.update(2.02f, draw));
    EXPECT_TRUE(layer.update(1.5f, draw));
    EXPECT_EQ(layer.image.getWidth(), 1830);
    EXPECT_EQ(layer.image.getHeight(), 1098);
    // Redrawn for 2.0, 2.02 and 1.5; the repeated 2.0 and the step to 2.005 kept the image.
    EXPECT_EQ(draws, 3);
}

TEST(PanelBindings, KeyNumbersAndLedLevelsFollowTheElementNames)
{
    const auto key = [](const char* param) {
        HardwareView::Element e;
        e.param = param;
        return HardwareView::keyOf(e);
    };
    EXPECT_EQ(key("step1"), 0);
    EXPECT_EQ(key("step7"), 6);
    EXPECT_EQ(key("step16"), 15);
    EXPECT_EQ(key("clear"), 16);
    EXPECT_EQ(key("start"), 17);
    EXPECT_EQ(key("tap"), 18);
    EXPECT_EQ(key("power"), -1);

    std::array<float, 20> levels{};
    // Every slot holds its index plus one, so the level that comes back names the slot that was
    // read, and 0 is left to mean that none was.
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = (float) i + 1;
    // Step numbers are clamped: 0 and the unreadable x give the first LED, 40 gives the sixteenth.
    // An element that is no LED, like the knob, gives 0.
    const std::pair<const char*, float> leds[] = {{"led_step_1", 1},        {"led_step_16", 16},   {"led_step_0", 1},
                                                  {"led_step_x", 1},        {"led_step_40", 16},   {"led_variation_a", 17},
                                                  {"led_variation_b", 18},  {"led_part_1st", 19},  {"led_part_2nd", 20},
                                                  {"knob_bd_level", 0}};
    for (const auto& [id, level] : leds)
    {
        HardwareView::Element e;
        e.id = id;
        EXPECT_EQ(HardwareView::ledLevel(e, levels), level) << id;
    }
}

TEST(RearScene, DrawsJacksCablesAndHoverRingOverItsFace)
{
    juce::Image image(juce::Image::ARGB, HardwareView::kWidth * 2, HardwareView::kHeight * 2, true);
    HardwareView::RearState state;
    state.plugged[1] = true; // SD, its output off in the host
    // The second number is the jack under the pointer: the ring is looked for around jack 12
    // below.
    state.hover = {10, 12};
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        HardwareView::Layer layer;
        HardwareView::drawRear(g, layer, state);
        EXPECT_EQ(layer.image.getWidth(), 2440);
    }
    if (const char* keep = std::getenv("TOLVO_PICTURES"))
    {
        // FileOutputStream opens an existing file at its end. Going back to 0 and truncating keeps
        // a picture from an earlier run from staying in front of the new one.
        juce::FileOutputStream out(juce::File(keep).getChildFile("rear.png"));
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
    const auto mm = [&](juce::Point<float> p) {
        const auto q = p * (HardwareView::kPixelsPerMm * 2);
        return image.getPixelAt((int) q.x, (int) q.y);
    };
    const auto lo = HardwareView::rearJack(12);
    EXPECT_LT(distance(mm(lo), juce::Colour(0xff090909)), 12);                              // the hole
    EXPECT_LT(distance(mm(lo + juce::Point<float>(0, 9.4f)), juce::Colour(0xffff8c1a)), 60); // the ring
    const auto sd = HardwareView::rearJack(1);
    // Jack 2 is checked next as the unplugged counterpart. Plug and hole colours are 13 + 13 + 15
    // = 41 apart, so one pixel cannot be within 12 of both.
    EXPECT_LT(distance(mm(sd), juce::Colour(0xff161618)), 12); // the plug
    EXPECT_LT(distance(mm(HardwareView::rearJack(2)), juce::Colour(0xff090909)), 12);
}
