/*
 * Checks the shell's drawing code without a window on screen: buttons and the look paint into
 * transparent images, and the tests read single pixels back. paintPill draws a button in a given
 * state, textPixel finds the text in the result, and hex and near compare colours exactly or
 * within a tolerance. Opaque fills are compared exactly, while text gets a tolerance because its
 * smoothed edges blend with the fill. The remaining tests cover button widths, the order of a
 * click, colour ids, font choice and the wording shown to the user.
 */
#include "shell/editor/Check.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Pill.h"
#include "shell/editor/Texts.h"
#include "shell/editor/TolvoLook.h"

#include "MessagePump.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace colours = tolvo::editor::colours;

// Calls paintButton directly with the mouse state as arguments, so no mouse events are needed. The
// image starts fully transparent, which lets a test tell unpainted pixels by their alpha of 0.
juce::Image paintPill (Pill& pill, bool highlighted, bool down, int w = 120, int h = 24)
{
    pill.setSize (w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    pill.paintButton (g, highlighted, down);
    return image;
}

// Keeps the alpha in the string, so two colours match only if their opacity does too, and a
// failure prints readable values.
juce::String hex (juce::Colour c)
{
    return c.toDisplayString (true);
}

// The pixel of the area farthest from the fill: a stem of the text.
juce::Colour textPixel (const juce::Image& image, juce::Colour fill)
{
    juce::Colour best = fill;
    // Starting at -1 makes the first pixel scanned count even if it equals the fill. The margins
    // of 4 rows and 16 columns keep the outline and the rounded ends out of the search; an image
    // too small for them gives back the fill.
    int bestDistance = -1;
    for (int y = 4; y < image.getHeight() - 4; ++y)
        for (int x = 16; x < image.getWidth() - 16; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The sum of the channel differences leaves alpha out, so a translucent image has to
            // be laid over an opaque ground before it is searched.
            const int d = std::abs (c.getRed() - fill.getRed()) + std::abs (c.getGreen() - fill.getGreen())
                          + std::abs (c.getBlue() - fill.getBlue());
            if (d > bestDistance)
                best = c, bestDistance = d;
        }
    return best;
}

// Each channel must be within the tolerance on its own, so a large error in one can't hide behind
// two exact ones. Alpha is not compared.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST (Pill, PlainAndPrimaryShadeOnHoverAndPress)
{
    struct Case
    {
        const char* name;
        Pill::Kind kind;
        bool enabled, highlighted, down;
        juce::uint32 fill;
        juce::Colour text;
    };
    // Hovering lightens the fill and pressing darkens it: red in the plain pill goes from 0x29 to
    // 0x3f or 0x22. The disabled rows still pass hover or press flags, to show that these no
    // longer change the fill, and that a primary pill then looks like a plain one.
    const Case cases[] = {
        { "plain", Pill::Kind::plain, true, false, false, 0xff292e42, colours::ink },
        { "plain hovered", Pill::Kind::plain, true, true, false, 0xff3f4456, colours::ink },
        { "plain pressed", Pill::Kind::plain, true, true, true, 0xff222637, colours::ink },
        { "primary", Pill::Kind::primary, true, false, false, 0xff7aa2f7, colours::onAccent },
        { "primary hovered", Pill::Kind::primary, true, true, false, 0xff88abf7, colours::onAccent },
        { "primary pressed", Pill::Kind::primary, true, false, true, 0xff6587cd, colours::onAccent },
        { "plain disabled", Pill::Kind::plain, false, true, true, 0xff292e42, colours::muted },
        { "primary disabled", Pill::Kind::primary, false, true, false, 0xff292e42, colours::muted },
        { "primary disabled pressed", Pill::Kind::primary, false, false, true, 0xff292e42, colours::muted },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pill pill ("About", c.kind);
        pill.setEnabled (c.enabled);
        const auto image = paintPill (pill, c.highlighted, c.down);
        // Columns 6 and 113 mirror each other in a 120 pixel wide pill (119 - 6 = 113). At
        // mid-height both lie inside the capsule but outside the columns where textPixel looks for
        // text.
        EXPECT_EQ (hex (image.getPixelAt (6, 12)), hex (juce::Colour (c.fill)));
        EXPECT_EQ (hex (image.getPixelAt (113, 12)), hex (juce::Colour (c.fill)));
        EXPECT_TRUE (near (textPixel (image, juce::Colour (c.fill)), c.text, 40))
            << hex (textPixel (image, juce::Colour (c.fill)));
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // outside the capsule
    }
}

TEST (Pill, DisabledThroughItsParent)
{
    juce::Component parent;
    Pill pill ("State");
    parent.addAndMakeVisible (pill);
    // Only the parent is disabled. A component counts as disabled when its parent is, so the pill
    // must show the disabled colours, even though it is painted as hovered.
    parent.setEnabled (false);
    const auto image = paintPill (pill, true, false);
    EXPECT_EQ (hex (image.getPixelAt (6, 12)), hex (colours::well));
    EXPECT_TRUE (near (textPixel (image, colours::well), colours::muted, 40));
}

TEST (Pill, TintedFillAlphaRisesOnHoverAndPressAndItsOutlineFadesWhenDisabled)
{
    struct Case
    {
        const char* name;
        bool enabled, highlighted, down;
        int fillAlpha, outlineAlpha;
        juce::Colour text;
    };
    // Disabling leaves the fill's alpha as it is and lowers the outline's from 0xbf to 0x4c, so
    // hover and press still show in the fill of a disabled pill.
    const Case cases[] = {
        { "idle", true, false, false, 0x1a, 0xbf, colours::warn },
        { "hovered", true, true, false, 0x2e, 0xbf, colours::warn },
        { "pressed", true, true, true, 0x47, 0xbf, colours::warn },
        { "disabled", false, false, false, 0x1a, 0x4c, colours::muted },
        { "disabled hovered", false, true, false, 0x2e, 0x4c, colours::muted },
        { "disabled pressed", false, false, true, 0x47, 0x4c, colours::muted },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pill pill ("Add CPU ROM", Pill::Kind::tinted, colours::warn);
        pill.setEnabled (c.enabled);
        const auto image = paintPill (pill, c.highlighted, c.down, 160);
        const auto fill = image.getPixelAt (6, 12);
        EXPECT_NEAR (fill.getAlpha(), c.fillAlpha, 1);
        // The image stores colours multiplied by their alpha. At alpha 0x1a (26) one stored step
        // is worth about 255 / 26, or 10, in the colour read back, so rounding alone can shift a
        // channel by about 5.
        EXPECT_TRUE (near (fill, colours::warn, 6)) << hex (fill);
        // Row 0 holds the 1 px outline over half a pixel of fill.
        const auto edge = image.getPixelAt (80, 0);
        // The outline lies over half the fill's alpha. Idle: 191 + 13 * 64 / 255 = 194; disabled
        // and pressed: 76 + 35 * 179 / 255 = 100, in whole numbers.
        EXPECT_NEAR (edge.getAlpha(), c.outlineAlpha + c.fillAlpha / 2 * (255 - c.outlineAlpha) / 255, 4);
        auto opaque = juce::Image (juce::Image::ARGB, 160, 24, true);
        {
            // The translucent pill is laid over the panel colour here, so that the text can be
            // told from a solid ground.
            juce::Graphics g (opaque);
            g.fillAll (colours::panel);
            g.drawImageAt (image, 0, 0);
        }
        // The colour the fill should have once it lies on the panel; textPixel needs it as the
        // reference to measure from.
        const auto ground = colours::panel.overlaidWith (colours::warn.withAlpha ((juce::uint8) c.fillAlpha));
        EXPECT_TRUE (near (textPixel (opaque, ground), c.text, 48)) << hex (textPixel (opaque, ground));
    }
}

TEST (Pill, NaturalWidthIsTheTextWidthRoundedUpPlusTwoPointFourTextSizes)
{
    Pill plain ("Remind me later"), primary ("Download", Pill::Kind::primary),
        big ("Go", Pill::Kind::plain, colours::accent, 15.0f);
    // The padding is 2.4 * 12 = 28.8, cut to 28, at the default text size, and 2.4 * 15 = 36 for
    // the larger pill. The primary pill is measured in bold, which is how its text is drawn.
    EXPECT_EQ (plain.naturalWidth(),
               (int) std::ceil (tolvo::editor::mono (12, false).getStringWidthFloat ("Remind me later")) + 28);
    EXPECT_EQ (primary.naturalWidth(),
               (int) std::ceil (tolvo::editor::mono (12, true).getStringWidthFloat ("Download")) + 28);
    EXPECT_EQ (big.naturalWidth(), (int) std::ceil (tolvo::editor::mono (15, false).getStringWidthFloat ("Go")) + 36);
}

TEST (Check, BoxShadingAndTick)
{
    struct Case
    {
        const char* name;
        bool on, highlighted, down;
        juce::uint32 box;
    };
    // Hover lightens the box only while it is off, and a press looks the same as hover; a ticked
    // box keeps its accent colour.
    const Case cases[] = {
        { "off", false, false, false, 0xff292e42 },       { "off hovered", false, true, false, 0xff3f4456 },
        { "off pressed", false, true, true, 0xff3f4456 }, { "on", true, false, false, 0xff7aa2f7 },
        { "on hovered", true, true, false, 0xff7aa2f7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Check check ("Check for updates once a day");
        check.setSize (300, 26);
        check.setToggleState (c.on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 300, 26, true);
        {
            juce::Graphics g (image);
            check.paintButton (g, c.highlighted, c.down);
        }
        // The box is 16 x 16 at (5, 5); the tick runs through (12, 16.5).
        EXPECT_EQ (hex (image.getPixelAt (7, 18)), hex (juce::Colour (c.box)));
        // Both samples sit low in the box, left and right of the tick's lowest point, so they show
        // the box's colour whether it is ticked or not.
        EXPECT_EQ (hex (image.getPixelAt (17, 17)), hex (juce::Colour (c.box)));
        EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 0);
        // The same pixel serves both states: near the tick's colour when on, and exactly the box's
        // colour when off.
        const auto tick = image.getPixelAt (12, 16);
        if (c.on)
            EXPECT_TRUE (near (tick, colours::onAccent, 40)) << hex (tick);
        else
            EXPECT_EQ (hex (tick), hex (juce::Colour (c.box)));
    }
}

TEST (Check, ClickTogglesBeforeTheClickIsReported)
{
    Check check ("x");
    check.setToggleState (true, juce::dontSendNotification);
    int clicks = 0;
    // Starts as true, the state before the click, so a false afterwards proves that the callback
    // ran and saw the new state.
    bool seen = true;
    check.onClick = [&]
    {
        ++clicks;
        seen = check.getToggleState();
    };
    // The click is posted as a message and not handled inside this call, so the loop has to be
    // pumped before anything can be checked.
    check.triggerClick();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return clicks == 1; }));
    EXPECT_FALSE (seen);
    EXPECT_FALSE (check.getToggleState());
}

TEST (TolvoLook, ColourIds)
{
    TolvoLook look;
    const std::pair<int, juce::uint32> ids[] = {
        { 0x1000200, 0xff292e42 }, { 0x1000201, 0xffc0caf5 }, { 0x1000202, 0xff33467c }, { 0x1000203, 0xffc0caf5 },
        { 0x1000205, 0x00000000 }, { 0x1000206, 0x00000000 }, { 0x1000204, 0xff7aa2f7 }, { 0x1000400, 0xff292e42 },
        { 0x1006501, 0xffa9b1d6 }, { 0x1006502, 0xff7aa2f7 }, { 0x1006503, 0xff737aa2 }, { 0x1001f00, 0xff7aa2f7 },
        { 0x1000281, 0xffc0caf5 },
    };
    // The comparison includes alpha, so the two 0x00000000 entries ask for full transparency and
    // opaque black would fail.
    for (const auto& [id, argb] : ids)
        EXPECT_EQ (hex (look.findColour (id)), hex (juce::Colour (argb))) << std::hex << id;
}

TEST (TolvoLook, TextEditorIsACapsuleWithoutOutline)
{
    TolvoLook look;
    juce::TextEditor editor;
    editor.setSize (120, 24);
    juce::Image image (juce::Image::ARGB, 120, 24, true);
    {
        juce::Graphics g (image);
        look.fillTextEditorBackground (g, 120, 24, editor);
        look.drawTextEditorOutline (g, 120, 24, editor);
    }
    EXPECT_EQ (hex (image.getPixelAt (60, 12)), hex (colours::well));
    EXPECT_EQ (hex (image.getPixelAt (6, 12)), hex (colours::well));
    // With a radius of 12 the end's centre is at (12, 12), and the middle of pixel (1, 1) is about
    // 14.8 away, so it stays outside the capsule. Pixel (118, 22) is its mirror image at the other
    // end.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (118, 22).getAlpha(), 0);
}

TEST (TolvoLook, CallOutBoxHasAPanelBodyRuleOutlineAndNoShadow)
{
    TolvoLook look;
    juce::Component parent;
    parent.setSize (400, 300);
    juce::Label content;
    content.setSize (100, 60);
    juce::CallOutBox box (content, { 150, 10, 10, 10 }, &parent);
    EXPECT_EQ (look.getCallOutBoxBorderSize (box), 18);

    // The path is passed straight to the drawing call, so the body covers x 10 to 90 and y 10 to
    // 50 whatever the box's own size. The samples below lie inside it, 5 pixels outside it and on
    // its top row.
    juce::Path outline;
    outline.addRectangle (10.0f, 10.0f, 80.0f, 40.0f);
    juce::Image image (juce::Image::ARGB, 100, 60, true), cache;
    {
        juce::Graphics g (image);
        look.drawCallOutBoxBackground (box, g, outline, cache);
    }
    EXPECT_EQ (hex (image.getPixelAt (50, 30)), hex (colours::panel));
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0); // no shadow outside
    EXPECT_EQ (image.getPixelAt (50, 55).getAlpha(), 0);
    const auto edge = image.getPixelAt (50, 10); // the stroke over the body's edge
    EXPECT_NE (hex (edge), hex (colours::panel));
    // A cached image would mean that something such as a shadow had been rendered for reuse.
    EXPECT_TRUE (cache.isNull());
}

TEST (TolvoLook, TypefaceFollowsTheBoldWord)
{
    TolvoLook look;
    const auto style = [&] (const juce::String& styleName)
    {
        juce::Font f ("Anything", 14.0f, juce::Font::plain);
        f.setTypefaceStyle (styleName);
        return look.getTypefaceForFont (f)->getStyle();
    };
    // The style must hold "bold" as a word of its own, in upper or lower case: "Semi bold" counts,
    // while "Boldface" merely begins with it.
    EXPECT_TRUE (style ("Bold").containsIgnoreCase ("bold"));
    EXPECT_TRUE (style ("Semi bold").containsIgnoreCase ("bold"));
    EXPECT_FALSE (style ("Regular").containsIgnoreCase ("bold"));
    EXPECT_FALSE (style ("Boldface").containsIgnoreCase ("bold"));
}

TEST (ShortPath, HomeBecomesTilde)
{
    tolvo::test::TempHome home;
    const auto h = home.home().getFullPathName();
    struct Case
    {
        juce::String path, shown;
    };
    // Only paths below the home folder are shortened. The home itself stays in full, and so does a
    // sibling such as the home's path plus "x", which shares its leading characters but not the
    // separator after them.
    const Case cases[] = {
        { h + "/config/Tolvo/ROMs", "~/config/Tolvo/ROMs" },
        { h + "/a b/c", "~/a b/c" },
        { h, h },
        { h + "x/ROMs", h + "x/ROMs" },
        { "/opt/roms", "/opt/roms" },
        { "/", "/" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (shortPath (juce::File (c.path)), c.shown) << c.path;
}

} // namespace

// The ROM prompt's pick text and the ROMs call-out's line, word for word.
TEST (SharedTexts, TheRomTextsReadAsWritten)
{
    // The machine's name passed in appears once, in the last sentence.
    EXPECT_EQ (romPickText ("TR-808"), "Pick the file, a zip with it in (zipped ROM sets work as they are), or the folder "
                                       "you keep your ROMs in. Tolvo checks it and starts the full TR-808.");
    EXPECT_EQ (romMissingText(),
               "Put it in your ROM folder, loose or in a zip (zipped ROM sets work as they are). Any file name will do.");
}
