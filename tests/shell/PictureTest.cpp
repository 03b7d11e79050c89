/*
 * Takes Picture from encoded bytes to painted pixels: PNG or SVG data is built in memory, loaded,
 * and the visible area, bitmap copies or drawable are inspected. Loading gives null for whatever
 * it refuses, so a test asserts on the pointer before looking inside. A bitmap picture holds a
 * chain of images and no drawable, an SVG picture a drawable and no images. The drawing tests send
 * both kinds through drawWithin onto a transparent canvas and measure the result with
 * Picture::visiblePixels, which has a test of its own here.
 */
#include "shell/files/Picture.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::Picture;
using tolvo::test::textBlock;

juce::MemoryBlock pngOf(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

juce::Image solid(int w, int h, juce::Colour c, juce::Image::PixelFormat f = juce::Image::ARGB)
{
    // The buffer starts zeroed and clear replaces pixels instead of blending, so a transparent
    // colour leaves an image with alpha 0 throughout.
    juce::Image image(f, w, h, true);
    image.clear(image.getBounds(), c);
    return image;
}

// A PNG signature and IHDR with the given size and nothing decodable after it.
juce::MemoryBlock pngHeader(juce::uint32 w, juce::uint32 h)
{
    juce::MemoryOutputStream out;
    const juce::uint8 sig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    out.write(sig, 8);
    // 13 is the IHDR payload: two 4-byte sides and five single bytes. The nine bytes of rest are
    // those five and a 4-byte checksum left at zero.
    out.writeIntBigEndian(13);
    out.write("IHDR", 4);
    out.writeIntBigEndian((int) w);
    out.writeIntBigEndian((int) h);
    const juce::uint8 rest[9] = {8, 6, 0, 0, 0, 0, 0, 0, 0};
    out.write(rest, sizeof(rest));
    return out.getMemoryBlock();
}

TEST(PictureBitmap, SideLimits)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        bool accepted;
    };
    // The limit holds for each side by itself: 8193 x 1 fails although it has few pixels.
    const Case cases[] = {
        {"8192 wide", pngOf(solid(8192, 1, juce::Colours::red)), true},
        {"8192 high", pngOf(solid(1, 8192, juce::Colours::red)), true},
        {"8193 wide", pngOf(solid(8193, 1, juce::Colours::red)), false},
        {"8193 high", pngOf(solid(1, 8193, juce::Colours::red)), false},
        {"0 high", pngHeader(10, 0), false},
        {"huge header", pngHeader(100000, 100000), false},
        {"1 x 1", pngOf(solid(1, 1, juce::Colours::red)), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Picture::load(c.data) != nullptr, c.accepted) << c.what;
}

TEST(PictureBitmap, CroppedToItsOpaquePart)
{
    auto image = solid(120, 80, juce::Colours::transparentBlack);
    // The blue block spans x 30 to 79 and y 10 to 49, so the pixel with alpha 1 is its last
    // corner. After the crop it must sit at (49, 39), which shows that the copy was shifted by
    // exactly (30, 10) and kept the faint pixel.
    image.clear({30, 10, 50, 40}, juce::Colours::blue);
    image.setPixelAt(79, 49, juce::Colours::red.withAlpha((juce::uint8) 1));
    const auto pic = Picture::load(pngOf(image));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->drawable, nullptr);
    EXPECT_EQ(pic->visible, juce::Rectangle<float>(0, 0, 50, 40));
    ASSERT_FALSE(pic->images.empty());
    const auto& first = pic->images.front();
    EXPECT_EQ(first.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(first.getBounds(), juce::Rectangle<int>(0, 0, 50, 40));
    EXPECT_EQ(first.getPixelAt(0, 0).getARGB(), juce::Colours::blue.getARGB());
    EXPECT_EQ(first.getPixelAt(49, 39).getAlpha(), 1);

    // Nothing visible: no picture.
    EXPECT_EQ(Picture::load(pngOf(solid(40, 40, juce::Colours::transparentBlack))), nullptr);
}

TEST(PictureBitmap, HalvingChain)
{
    const auto pic = Picture::load(pngOf(solid(1000, 200, juce::Colours::green)));
    ASSERT_NE(pic, nullptr);
    std::vector<std::pair<int, int>> sizes;
    for (const auto& i : pic->images)
        sizes.emplace_back(i.getWidth(), i.getHeight());
    // Both sides are halved and rounded down, so 125 x 25 becomes 62 x 12. The height decides the
    // end here: 12 is still halved, while 6 is not, nor is the 7 of the flat image below.
    const std::vector<std::pair<int, int>> expected{{1000, 200}, {500, 100}, {250, 50}, {125, 25}, {62, 12}, {31, 6}};
    EXPECT_EQ(sizes, expected);

    // A short image stops the chain at once.
    const auto flat = Picture::load(pngOf(solid(400, 7, juce::Colours::green)));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->images.size(), 1u);
}

TEST(PictureBitmap, ShortPngLikeBytesAreReadAsSvg)
{
    auto bytes = pngOf(solid(4, 4, juce::Colours::red));
    // 24 bytes end right after the IHDR sides: 8 of signature, 4 of length, 4 of type and 4 + 4 of
    // size.
    bytes.setSize(24);
    EXPECT_EQ(Picture::load(bytes), nullptr);
}

TEST(VisiblePixels, ByFormat)
{
    auto argb = solid(10, 10, juce::Colours::transparentBlack);
    argb.setPixelAt(2, 3, juce::Colours::black.withAlpha((juce::uint8) 1));
    argb.setPixelAt(6, 8, juce::Colours::white);
    // Columns 2 to 6 and rows 3 to 8 make 5 x 6. A black pixel with alpha 1 is enough to stretch
    // the bounds, so alpha decides and colour does not.
    EXPECT_EQ(Picture::visiblePixels(argb), juce::Rectangle<int>(2, 3, 5, 6));

    // RGB has no alpha, so even an all-black image is visible in full.
    EXPECT_EQ(Picture::visiblePixels(solid(7, 5, juce::Colours::black, juce::Image::RGB)),
              juce::Rectangle<int>(0, 0, 7, 5));

    juce::Image mono(juce::Image::SingleChannel, 8, 8, true);
    mono.setPixelAt(4, 1, juce::Colours::white);
    EXPECT_EQ(Picture::visiblePixels(mono), juce::Rectangle<int>(4, 1, 1, 1));

    EXPECT_EQ(Picture::visiblePixels(solid(5, 5, juce::Colours::transparentBlack)), juce::Rectangle<int>());
    EXPECT_EQ(Picture::visiblePixels(juce::Image()), juce::Rectangle<int>());
}

TEST(PictureSvg, VisibleAreaIsTheDrawnShapesOnly)
{
    const auto pic = Picture::load(textBlock(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">)"
        R"(<rect x="50" y="20" width="60" height="30" fill="#000"/></svg>)"));
    ASSERT_NE(pic, nullptr);
    ASSERT_NE(pic->drawable, nullptr);
    EXPECT_TRUE(pic->images.empty());
    const float tol = 0.5f;
    // Unlike a cropped bitmap, whose visible area starts at 0, 0, an SVG keeps the document's
    // coordinates.
    EXPECT_NEAR(pic->visible.getX(), 50.0f, tol);
    EXPECT_NEAR(pic->visible.getY(), 20.0f, tol);
    EXPECT_NEAR(pic->visible.getWidth(), 60.0f, tol);
    EXPECT_NEAR(pic->visible.getHeight(), 30.0f, tol);
}

TEST(PictureSvg, DrawingNothingGivesNoPicture)
{
    // Three valid documents that paint nothing, a wrong root tag and text that is no XML all give
    // the caller the same null.
    for (const char* svg : {
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"></svg>)",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="5" height="5" opacity="0"/></svg>)",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="5" height="5" fill="none"/></svg>)",
             R"(<html><rect width="5" height="5"/></html>)",
             "not xml at all",
         })
        EXPECT_EQ(Picture::load(textBlock(svg)), nullptr) << svg;
}

// Renders a picture into a 60 x 60 image with drawWithin and returns the painted bounds.
juce::Rectangle<int> paintedBy(const Picture& pic, juce::Rectangle<float> area)
{
    juce::Image canvas(juce::Image::ARGB, 60, 60, true);
    {
        // The inner scope ends the Graphics before the canvas is read, so its drawing has reached
        // the image by then.
        juce::Graphics g(canvas);
        pic.drawWithin(g, area);
    }
    return Picture::visiblePixels(canvas);
}

TEST(PictureDraw, FitsCentredKeepingProportions)
{
    // Both visible parts are 100 x 20. The vector's page is 300 x 300, so its figures below come
    // out only if the drawn shape is fitted and not the page.
    const auto bitmap = Picture::load(pngOf(solid(100, 20, juce::Colours::red)));
    const auto vector = Picture::load(textBlock(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="300"><rect x="100" y="100" width="100" height="20"/></svg>)"));
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(vector, nullptr);
    for (const auto* pic : {bitmap.get(), vector.get()})
    {
        // The width limits: scale 0.5 gives 50 x 10, and centring puts the top at 5 + (50 - 10) /
        // 2 = 25.
        const auto r = paintedBy(*pic, {5, 5, 50, 50});
        EXPECT_NEAR(r.getX(), 5, 1);
        EXPECT_NEAR(r.getWidth(), 50, 1);
        EXPECT_NEAR(r.getY(), 25, 1);
        EXPECT_NEAR(r.getHeight(), 10, 1);

        const auto tall = paintedBy(*pic, {0, 0, 50, 5});   // height limits: 25 x 5, centred
        EXPECT_NEAR(tall.getX(), 12, 1);
        EXPECT_NEAR(tall.getWidth(), 25, 1);

        EXPECT_TRUE(paintedBy(*pic, {5, 5, 0, 50}).isEmpty());
    }
}

// The smallest copy still at least as wide as the target is drawn.
TEST(PictureDraw, PicksTheCopyForTheTargetWidth)
{
    Picture pic;
    // Filled by hand, largest first as load orders them, with one colour per copy so that the
    // painted pixel tells which copy was used.
    pic.images = {solid(400, 100, juce::Colours::red), solid(200, 50, juce::Colours::lime),
                  solid(100, 25, juce::Colours::blue)};
    pic.visible = {0, 0, 400, 100};
    struct Case
    {
        float width;
        juce::Colour expected;
    };
    // For 250 the 200-wide copy is too narrow, so red is drawn; an exact 200 may use lime. At 40
    // no narrower copy exists and the last one serves.
    for (const auto c : {Case{250, juce::Colours::red}, Case{200, juce::Colours::lime}, Case{150, juce::Colours::lime},
                         Case{100, juce::Colours::blue}, Case{40, juce::Colours::blue}})
    {
        juce::Image canvas(juce::Image::ARGB, 400, 100, true);
        {
            juce::Graphics g(canvas);
            pic.drawWithin(g, {0, 0, c.width, c.width / 4});
        }
        EXPECT_EQ(canvas.getPixelAt((int) c.width / 2, (int) c.width / 8).getARGB(), c.expected.getARGB())
            << c.width;
    }
}
}
