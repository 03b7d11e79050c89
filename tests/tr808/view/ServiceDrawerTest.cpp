// The service drawer's texts, its procedures' instructions, its painting, the scope captions' menus
// and the trimmer setter.
#include "tr808/board/VoiceBoard.h"
#include "tr808/processor/TR808Processor.h"

#include "tr808/view/Boards.h"
#include "tr808/view/DrawnValues.h"
#include "tr808/view/HardwareView.h"
#include "tr808/view/Fonts.h"
#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/TextFit.h"

#include "FakeMachine.h"
#include "PanelFixture.h"
#include "StoredPicture.h"

#include <gtest/gtest.h>

using tr808::HardwareView;
namespace service = tr808::service;

namespace
{
// Each test gets its own fake machine with a view on top of it. Tests change state through the
// view, its scope or the machine directly, then read back texts, menu items, scope settings or
// painted pixels. No window or mouse events are needed here, since the menus' choices are applied
// by calling scopeChoice with an item's id.
struct ServiceDrawer : testing::Test
{
    // Declared before the view because the view is built on it: members are constructed in this
    // order and destroyed in reverse, so the machine outlives the view.
    tr808::test::FakeMachine machine;
    HardwareView view { machine };

    // The image starts cleared to transparent, so a pixel the drawer doesn't paint keeps alpha 0
    // and a test can tell it from a dark one.
    juce::Image paintDrawer()
    {
        juce::Image image (juce::Image::ARGB, HardwareView::kWidth, HardwareView::kHeight, true);
        juce::Graphics g (image);
        view.drawDrawer (g);
        return image;
    }

    // The menu's items in order, submenus walked through.
    struct Item
    {
        int id;
        juce::String text;
        bool ticked;
    };
    // Flattens a menu so that tests can index it. Items with id 0 are left out: separators and
    // headers carry that id, and it is also what a dismissed menu returns, so it can't be a
    // choice.
    static std::vector<Item> items (const juce::PopupMenu& menu)
    {
        std::vector<Item> list;
        // The second argument makes the iterator descend into submenus; without it the probe
        // menu's nested entries would be missed.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID != 0)
                list.push_back ({ item.itemID, item.text, item.isTicked });
        }
        return list;
    }
};
} // namespace

TEST (ServiceTexts, ScaleAndReadingTexts)
{
    // Runs in step with kVolts, so a scale added there needs its text here at the same index, or
    // the loop reads past this array. The same holds for the times below.
    const char* volts[] = { "50 mV", "100 mV", "200 mV", "500 mV", "1 V", "2 V", "5 V", "10 V" };
    for (size_t k = 0; k < service::kVolts.size(); ++k)
        EXPECT_EQ (service::voltText (service::kVolts[k]), volts[k]);
    const char* times[] = { "100 us", "200 us", "500 us", "1 ms",   "2 ms",  "5 ms",
                            "10 ms",  "20 ms",  "50 ms",  "100 ms", "200 ms" };
    for (size_t k = 0; k < service::kTimes.size(); ++k)
        EXPECT_EQ (service::timeText (service::kTimes[k]), times[k]);
    // 2.5 is not one of the scope's steps; it shows that a fraction of a millisecond is kept and
    // not rounded to "3 ms" or "2 ms".
    EXPECT_EQ (service::timeText (2.5f), "2.5 ms");

    // The trimmer's number chooses unit and decimals, and rounding can add a digit: 9.999 becomes
    // 10.00. Trimmer 2 takes a rotation and not a measured value: both its rows fit -15 + 15 *
    // value, so 0.37 gives -15 + 5.55 = -9.45 V. A trimmer number outside the known ones gives an
    // empty text, whatever the value.
    const std::tuple<int, double, const char*> readings[] = {
        { 0, 1.9, "1.90 ms" },  { 1, 65, "65.0 ms" }, { 4, 9.999, "10.00 ms" },
        { 2, 0.37, "-9.45 V" }, { 2, 0, "-15.00 V" }, { 3, 129.6, "130 mV" },
        { 6, 1, "" },           { -1, 1, "" },
    };
    for (const auto& [trimmer, value, text] : readings)
        EXPECT_EQ (service::readingText (trimmer, value), text) << trimmer << " " << value;
}

TEST (ServiceTexts, ProbeAndTriggerNames)
{
    // Names are matched with their case, so "JACK.BD" is not the jack. A name that matches nothing
    // is shown as it stands, which keeps an unknown probe visible in the caption.
    const std::pair<const char*, const char*> probes[] = {
        { "", "off" },
        { "tp2", "TP2" },
        { "cp.o19", "TP5" },
        { "wn", "TP4" },
        { "o2", "TP7" },
        { "jack.bd", "BD MULTI OUT" },
        { "jack.ch", "CH MULTI OUT" },
        { "data.bd", "BD DATA (PF2)" },
        { "data.cp", "CP DATA (PE0)" },
        { "out", "MASTER OUT HI" },
        { "mix.lo", "MASTER OUT LO" },
        { "acc", "ACCENT DATA (PF3)" },
        { "trig", "COMMON TRIG" },
        { "ntrig", "IC2a: THE NARROWED TRIG" },
        { "mono", "IC6 PIN 10: THE 1 MS" },
        { "JACK.BD", "JACK.BD" },
        { "no.such", "no.such" },
    };
    for (const auto& [name, text] : probes)
        EXPECT_EQ (service::probeText (name), text) << name;

    // A trigger number beyond the voices reads the last voice's name instead of running off the table.
    const std::pair<int, const char*> triggers[] = { { -2, "auto" },   { -1, "free run" }, { 0, "trig BD" },
                                                     { 6, "trig CP" }, { 10, "trig CH" },  { 11, "trig CH" },
                                                     { 42, "trig CH" } };
    for (const auto& [trigger, text] : triggers)
        EXPECT_EQ (service::triggerText (trigger), text) << trigger;
}

TEST (ServiceTexts, RevisionRows)
{
    // Each entry is the first serial of a board revision, in rising order. A row's text ends one
    // below the next entry, so 10600 closes the row before it at 010599, and the last row has no
    // end. An index past the last row gives an empty text.
    const std::vector<int> rows = tr808::boardSerials();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (service::revisionText (rows, 0), "SN 000001 - 000299");
    EXPECT_EQ (service::revisionText (rows, 1), "SN 000300 - 010599");
    EXPECT_EQ (service::revisionText (rows, 2), "SN 010600 up");
    EXPECT_EQ (service::revisionText (rows, 3), "");
    // Pairs of a serial and its row, taken from both sides of each boundary: 299 still belongs to
    // row 0 and 300 opens row 1. Serial 0 lies before the first row and gives -1.
    const std::pair<int, int> serials[] = { { 1, 0 },     { 299, 0 },    { 300, 1 }, { 10599, 1 },
                                            { 10600, 2 }, { 103852, 2 }, { 0, -1 } };
    for (const auto& [serial, row] : serials)
        EXPECT_EQ (service::revisionOf (rows, serial), row) << serial;
}

TEST (ServiceTexts, EveryRevisionCaptionFitsItsRowWhole)
{
    // The width, font and smallest scale used here are the test's own numbers. If the drawer's
    // caption layout changes, they have to be changed with it for the check to keep its meaning.
    const float width = service::revisionRow (0).getWidth() - 30;
    for (int i = 0; i < (int) tr808::boardSerials().size(); ++i)
    {
        const auto caption = service::revisionCaption (i);
        EXPECT_TRUE (caption.isNotEmpty()) << i;
        EXPECT_FALSE (tr808::fitText (caption, tr808::fonts::sans (10, false), width, 1, 0.8f).shortened) << caption;
    }
    // -1 is what revisionOf answers for a serial outside every row, so the caption has to accept
    // it.
    EXPECT_TRUE (service::revisionCaption (-1).isEmpty());
}

TEST (ServiceRectangles, CaptionsRowsAndButtonsWhereTheDrawerDrawsThem)
{
    // The literal rectangles pin the layout that both the painting and the hit tests rely on.
    // Caption numbers are those that scopeMenuFor and scopeChoice take: 0 probe, 2 time, 3 volts,
    // 5 trigger. Number 4 has no caption, and its empty rectangle can't contain a point.
    EXPECT_EQ (service::captionArea (0), juce::Rectangle<float> (932, 12, 188, 20));
    EXPECT_EQ (service::captionArea (2), juce::Rectangle<float> (1124, 12, 80, 20));
    EXPECT_EQ (service::captionArea (3), juce::Rectangle<float> (1130, 34, 66, 16));
    EXPECT_EQ (service::captionArea (5), juce::Rectangle<float> (940, 34, 110, 16));
    EXPECT_TRUE (service::captionArea (4).isEmpty());
    // Rows follow each other every 36 pixels from y 300, so row 5 starts at 300 + 5 * 36 = 480.
    EXPECT_EQ (service::trimRow (5), juce::Rectangle<float> (930, 480, 276, 33));
    EXPECT_EQ (service::setUpButton (0), juce::Rectangle<float> (1140, 303, 60, 16));
    EXPECT_EQ (service::revisionRow (2), juce::Rectangle<float> (930, 626, 276, 33));
    EXPECT_EQ (service::variantButton (0), juce::Rectangle<float> (1046, 666, 74, 17));
    EXPECT_EQ (service::variantButton (1), juce::Rectangle<float> (1124, 666, 74, 17));
}

TEST_F (ServiceDrawer, InstructionsFollowTheProcedureKnobsAndReach)
{
    // With no procedure chosen the text depends only on whether a probe is set, which is why the
    // machine's probe changes between these two checks.
    EXPECT_TRUE (view.procedureText().startsWith ("Click the caption to clip the probe on"));
    machine.setProbe (0, "jack.bd");
    EXPECT_TRUE (view.procedureText().startsWith ("Click the caption to move the probe"));

    // The remark about the knobs is worked out on each call, so the same procedure gives a new
    // text after a parameter changes. Positions are shown on a 0 to 10 scale: 0.5 reads 5.0. With
    // both knobs at 1 the remark disappears and the text ends at the target.
    view.scope().setUp (1, {}, {}, false);
    view.setParamValue ("tempo", 0.5f);
    view.setParamValue ("fine", 1.0f);
    EXPECT_TRUE (view.procedureText().endsWith (" TEMPO is at 5.0, FINE at 10.0.")) << view.procedureText();
    view.setParamValue ("tempo", 1.0f);
    EXPECT_TRUE (view.procedureText().endsWith ("65 +-5 ms.")) << view.procedureText();

    view.scope().setUp (2, {}, {}, false);
    view.setParamValue ("cp_level", 1.0f);
    EXPECT_EQ (view.procedureText(),
               "TP5, CP played: TM3 for SN p.14's picture, 6 Vp-p, a 0.5 Vp-p step at its start.");
    // Procedure 2 compares the whole text first, with the level at its mark, so an unwanted remark
    // would fail there; only then is the knob turned down.
    view.setParamValue ("cp_level", 0.25f);
    EXPECT_TRUE (view.procedureText().contains (" CP LEVEL is at 2.5: the notes have it fully clockwise."));

    // The current unit's trimmers reach their targets; every procedure index reads a row.
    for (int p : { 0, 4, 5, 9 })
    {
        // 9 lies beyond the last trimmer row, so it checks the index's upper limit, while the
        // others check real rows.
        view.scope().setUp (p, {}, {}, false);
        EXPECT_FALSE (view.procedureText().contains ("can't reach")) << p << view.procedureText();
    }
    // Turns a rotation into the expected reading without a probe or a trace: the factory position
    // of the first trimmer has to land near its 1.9 ms target.
    EXPECT_NEAR (view.trimReading (0, (float) machine.factoryTrims().rotation[0]), 1.9, 0.2);
}

TEST_F (ServiceDrawer, EveryInstructionFitsUnderTheScreenWhole)
{
    // Knobs off their marks, so the remarks show, on each board revision, so every reach warning shows.
    view.setParamValue ("tempo", 0.25f);
    view.setParamValue ("fine", 0.25f);
    view.setParamValue ("cp_level", 0.25f);
    const auto font = tr808::fonts::sans (10.5f, false);
    const float width = service::kScopeScreen.getWidth();
    for (const int serial : tr808::boardSerials())
    {
        machine.setSerial (serial);
        // Starts at -1 to include the text shown when no procedure is chosen. Each serial is set
        // before its texts are read, because whether a trimmer reaches its target depends on the
        // board's parts.
        for (int p = -1; p < (int) service::kTrims.size(); ++p)
        {
            view.scope().setUp (p, {}, {}, false);
            const auto text = view.procedureText();
            EXPECT_FALSE (tr808::fitText (text, font, width, 3, 0.9f).shortened) << serial << ": " << text;
        }
    }
}

TEST_F (ServiceDrawer, PaintsWithAndWithoutAProbeAndAnyTriggerNumber)
{
    // Painted before any probe is set, for the case without a trace. x 918 lies just inside the
    // drawer, which begins at 916.
    auto blank = paintDrawer();
    EXPECT_EQ (blank.getPixelAt (918, 2), juce::Colour (0xff15171a));
    EXPECT_EQ (blank.getPixelAt (10, 10).getAlpha(), 0); // nothing left of the drawer

    machine.setProbe (0, "tp2");
    // 42 is beyond the voices. Painting the trigger caption must cope with it, as triggerText does
    // by falling back to the last voice.
    view.scope().setTrigger (42);
    // Only the low and high columns are given; the other trace fields keep their defaults. 264 is
    // the number of columns acquire produces for a screen.
    view.scope().show ({ std::vector<float> (264, 0.0f), std::vector<float> (264, 2.0f) });
    auto traced = paintDrawer();
    // A 0 to 2 V trace at 1 V/div spans two of the screen's eight divisions above its middle.
    const int x = 1000, mid = (int) service::kScopeScreen.getCentreY();
    EXPECT_GT (traced.getPixelAt (x, mid - 20).getGreen(), 0xc0);
    EXPECT_LT (traced.getPixelAt (x, mid - 40).getGreen(), 0x60);
}

TEST_F (ServiceDrawer, TheTraceStaysInsideTheScreenBelowItsCaptions)
{
    // A trace far beyond the screen both ways, triggered on CP so the caption reads "trig CP".
    machine.setProbe (0, "tp2");
    view.scope().setTrigger (6);
    // At the default 1 V/div, 100 V is a hundred divisions from the middle on a screen with four
    // each way, so only clipping can keep the trace inside.
    view.scope().show ({ std::vector<float> (264, -100.0f), std::vector<float> (264, 100.0f) });
    const auto image = paintDrawer();
    const auto screen = service::kScopeScreen;
    // High green alone would also match the trigger caption's letters, so the red channel is
    // tested as well.
    const auto isTrace = [&] (float x, float y)
    {
        const auto c = image.getPixelAt ((int) x, (int) y);
        return c.getGreen() > 0xc0 && c.getRed() > 0x90;
    };
    const auto caption = service::captionArea (5);
    // The points step from the screen's top edge down past the captions. The captions end at y 34
    // + 16 = 50 and the trace has to be there at 52, so its clip begins directly below them. A
    // rectangle's bottom is exclusive, hence the - 1 for its last row of pixels.
    const struct
    {
        const char* where;
        float x, y;
        bool trace;
    } probes[] = {
        { "on the screen's top edge", screen.getCentreX(), screen.getY(), false },
        { "just inside the top edge", screen.getCentreX(), screen.getY() + 1, false },
        { "between the captions", screen.getCentreX(), caption.getCentreY(), false },
        { "in the trigger caption, right of its text", caption.getX() + 80, caption.getCentreY(), false },
        { "on the bottom edge", screen.getCentreX(), screen.getBottom() - 1, false },
        { "below the captions", screen.getCentreX(), caption.getBottom() + 2, true },
        { "at the middle", screen.getCentreX() + 3, screen.getCentreY() + 3, true },
    };
    for (const auto& p : probes)
        EXPECT_EQ (isTrace (p.x, p.y), p.trace) << p.where;
    // The caption's own letters are still there, in its green.
    bool letters = false;
    // Looks at the first 45 pixels of the caption, where its text is; one matching pixel is
    // enough. The point 80 pixels in, checked above, is to the right of the text.
    for (float x = caption.getX(); x < caption.getX() + 45; ++x)
        for (float y = caption.getY(); y < caption.getBottom(); ++y)
        {
            const auto c = image.getPixelAt ((int) x, (int) y);
            letters = letters || (c.getGreen() > 0xc0 && c.getRed() < 0xa0);
        }
    EXPECT_TRUE (letters);
}

TEST_F (ServiceDrawer, MenusTickTheSettingAndTheirChoicesApply)
{
    // Item ids are the setting's index plus one, since 0 is kept for a dismissed menu: choosing id
    // 6 sets time base 5, and id 1 in the volts menu sets index 0. The item ticked at first is the
    // default, 1 ms/div at index 3 and 1 V/div at index 4.
    auto times = items (view.scopeMenuFor (2));
    ASSERT_EQ (times.size(), 11u);
    EXPECT_EQ (times.front().text, "100 us/div");
    EXPECT_EQ (times.back().text, "200 ms/div");
    EXPECT_EQ (std::count_if (times.begin(), times.end(), [] (const Item& i) { return i.ticked; }), 1);
    EXPECT_TRUE (times[3].ticked);
    view.scopeChoice (2, 6);
    EXPECT_EQ (view.scope().settings().timeBase, 5);

    auto volts = items (view.scopeMenuFor (3));
    ASSERT_EQ (volts.size(), 8u);
    EXPECT_EQ (volts.front().text, "50 mV/div");
    EXPECT_TRUE (volts[4].ticked);
    view.scopeChoice (3, 1);
    EXPECT_EQ (view.scope().settings().voltsPerDiv, 0);

    auto triggers = items (view.scopeMenuFor (5));
    ASSERT_EQ (triggers.size(), 13u);
    EXPECT_TRUE (triggers[1].ticked); // auto
    EXPECT_EQ (triggers[8].text, "CP TRIG (its gate)");
    // Ids 1 and 2 are free run and auto, and from 3 on the voice is id - 3, so 9 gives voice 6 and
    // 13 gives voice 10. The pair with voice 0 comes last on purpose: the dismissal check further
    // down expects that trigger to be still set.
    const std::pair<int, int> choices[] = { { 9, 6 }, { 1, -1 }, { 2, -2 }, { 13, 10 }, { 3, 0 } };
    for (const auto& [id, trigger] : choices)
    {
        // Plants 77 as the last trigger's position. A choice has to put it back to 0, or acquire
        // could take the new source's trigger for one already drawn and hold the old trace.
        view.scope().show ({ {}, {}, 0, 0, 77 });
        view.scopeChoice (5, id);
        EXPECT_EQ (view.scope().settings().trigger, trigger) << id;
        EXPECT_EQ (view.scope().trace().lastTrigger, 0) << id;
    }

    // A dismissal changes nothing.
    view.scope().show ({ {}, {}, 0, 0, 77 });
    // If id 0 were handled as a choice, the planted 77 would be reset, so the position shows it
    // even where the trigger setting would not change.
    view.scopeChoice (5, 0);
    EXPECT_EQ (view.scope().settings().trigger, 0);
    EXPECT_EQ (view.scope().trace().lastTrigger, 77);
}

TEST_F (ServiceDrawer, AProbeChoiceSetsTheProbeAndCaptionAndEndsTheProcedure)
{
    // The hundreds pick the group and the rest the entry: 100 and 110 are the jacks of voices 0
    // and 10, and 206 is the data line of voice 6. Id 1 takes the probe off and leaves both name
    // and caption empty.
    const std::tuple<int, const char*, const char*> choices[] = {
        { 100, "jack.bd", "BD MULTI OUT" },
        { 110, "jack.ch", "CH MULTI OUT" },
        { 206, "data.cp", "CP DATA (PE0)" },
        { 220, "acc", "ACCENT DATA (PF3)" },
        { 223, "ntrig", "IC2a: THE NARROWED TRIG" },
        { 300, "out", "MASTER OUT HI" },
        { 301, "mix.lo", "MASTER OUT LO" },
        { 402, "cp.o19", "TP5" },
        { 1, "", "" },
    };
    for (const auto& [id, name, caption] : choices)
    {
        // Starts a procedure with its test running before each choice, so each id has to end both
        // by itself.
        view.scope().setUp (2, {}, {}, true);
        view.scopeChoice (0, id);
        EXPECT_EQ (view.probeName(), name) << id;
        EXPECT_EQ (view.scope().caption(), caption) << id;
        EXPECT_EQ (view.scope().procedure(), -1);
        EXPECT_FALSE (view.scope().testing());
    }

    // Set on the machine and not through the menu, which shows that the tick follows the probe in
    // use and not the last choice made. Comparing the whole list also rules out a second tick.
    machine.setProbe (0, "jack.sd");
    const auto probe = items (view.scopeMenuFor (0));
    std::vector<int> ticked;
    for (const auto& item : probe)
        if (item.ticked)
            ticked.push_back (item.id);
    EXPECT_EQ (ticked, std::vector<int> { 101 });
    EXPECT_EQ (probe.front().text, "off");
}

TEST_F (ServiceDrawer, SetTrimClampsTheTrimmerAndTheValue)
{
    // An index past the end falls on the last trimmer, a negative one on the first, and values are
    // limited to 0 to 1. The first call uses a value in range so that only the index is limited
    // there.
    view.setTrim (7, 0.5f);
    EXPECT_FLOAT_EQ (view.paramValue ("tm_cb2"), 0.5f);
    view.setTrim (-1, 2.0f);
    EXPECT_FLOAT_EQ (view.paramValue ("tm_int"), 1.0f);
    view.setTrim (3, -1.0f);
    EXPECT_FLOAT_EQ (view.paramValue ("tm_noise"), 0.0f);
}

TEST_F (ServiceDrawer, TheTickClapsEvery600MsWhileTesting)
{
    // Runs for longer than 600 ms without a test, so a clap that ignored the testing flag would
    // have come by the end.
    for (juce::uint32 now = 5000; now < 6300; now += 33)
        view.serviceTick (now);
    EXPECT_TRUE (machine.pads.empty());
    view.scope().setUp (2, {}, {}, true);
    // The first tick claps at once. The next is due after 600 ms, and with ticks 33 ms apart it
    // falls on the 19th: 6300 + 627 = 6927. A third would come at 7554, after the loop has ended,
    // so two remain.
    for (juce::uint32 now = 6300; now < 7500; now += 33)
        view.serviceTick (now);
    EXPECT_EQ (machine.pads, (std::vector<std::pair<int, int>> { { 39, 50 }, { 39, 50 } }));
}

// The drawer after SET UP of the INT CLOCK trimmer (with TOLVO_VIEW_PNGS naming a folder, also written there),
// with the processor's status: the W.N. LEVEL reading takes the board's TP4 scale from it.
TEST (ServiceDrawerOnProcessor, LooksAsStoredAfterSetUp)
{
    TR808Processor processor { nullptr, tolvo::Artwork {} };
    HardwareView view { processor };
    processor.setProbe (0, "tp2");
    view.scope().setUp (0, "TP2  INT CLOCK", { 2, 5, -2 }, false);
    // The trace is made by hand, with 5 V peak to peak and a 1.9 ms reading, so the picture
    // doesn't depend on a running signal.
    tr808::service::Scope::Trace trace { {}, {}, 5, 1.9 };
    for (int j = 0; j < 264; ++j)
    {
        // Half periods of 46 columns: 0 to 45 are low, 46 to 91 high, and so on.
        const bool high = (j / 46) % 2 == 1;
        trace.low.push_back (high ? 5.0f : 0.0f);
        // The first column of each low half spans 0 to 5 V, which draws the falling edge as a
        // vertical line; column 92 is one.
        trace.high.push_back (high || j % 46 == 0 ? 5.0f : 0.0f);
    }
    view.scope().show (trace);
    view.showService (true);
    paneltest::moveTo (view, service::trimRow (3).getPosition() + juce::Point<float> (6, 6));
    // Checks the hover before painting, because the hovered row is part of the stored picture and
    // a missed row would otherwise show only as a difference in pixels.
    ASSERT_EQ (view.hovered(), (HardwareView::Hit { 16, 3 }));
    juce::Image image (juce::Image::ARGB, HardwareView::kWidth * 2, HardwareView::kHeight * 2, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2));
        view.drawDrawer (g);
    }
    // The drawer's area at double scale: x 916 and width 304 become 1832 and 608, and height 732
    // becomes 1464.
    const auto drawer = image.getClippedImage ({ 1832, 0, 608, 1464 });
    // Written before the comparison, so the picture is there to look at when the comparison fails.
    tolvo::test::writeForLooking (drawer, "TOLVO_VIEW_PNGS", "drawer");
    tolvo::test::expectAsStored (drawer, "tests/tr808/view/pictures/drawer.png");
}

TEST_F (ServiceDrawer, TheProbeMenuOffersEveryPinAndAPinIdMapsToItsPartAndPin)
{
    const auto& parts = tr808::VoiceBoard::parts();
    // The first part with three pins: its third pin.
    const auto three = std::find_if (parts.begin(), parts.end(), [] (const auto& p) { return p.pins.size() >= 3; });
    ASSERT_NE (three, parts.end());
    const auto& part = *three;
    // A pin's id is 1000 plus eight for each part before its own plus the pin's index: the third
    // pin of part 5 is 1000 + 40 + 2 = 1042. The spacing leaves room for pin indices 0 to 7 before
    // the next part's ids begin.
    const int id = 1000 + 8 * (int) (three - parts.begin()) + 2;
    const auto menu = items (view.scopeMenuFor (0));
    const auto found = std::find_if (menu.begin(), menu.end(), [id] (const Item& i) { return i.id == id; });
    ASSERT_NE (found, menu.end());
    const auto& [pin, node] = part.pins[2];
    EXPECT_TRUE (found->text.startsWith (juce::String (pin) + ": ")) << found->text;
    // The item's text leaves out the designator of its own part; the caption set by the choice
    // puts it in front of the pin.
    EXPECT_FALSE (found->text.contains (juce::String (part.designator) + " ")) << found->text;

    view.scopeChoice (0, id);
    EXPECT_EQ (view.probeName(), juce::String (node));
    EXPECT_EQ (view.scope().caption(), juce::String (part.designator) + " " + pin);
    // The menu ticks the pin now probed, and its probe text names the node's first pin.
    const auto again = items (view.scopeMenuFor (0));
    EXPECT_TRUE (std::find_if (again.begin(), again.end(), [id] (const Item& i) { return i.id == id; })->ticked);
    // The node's first pin need not be the pin just chosen. The caption keeps the choice, while
    // probeText has only the node's name to go by and uses the first pin indexed for it.
    const auto first = tr808::partIndex().byNode.at (node).front();
    EXPECT_EQ (service::probeText (node),
               juce::String (parts[static_cast<size_t> (first.first)].designator) + " "
                   + parts[static_cast<size_t> (first.first)].pins[static_cast<size_t> (first.second)].first);

    // Every part pin's item lists at most four other pins on its node.
    int pins = 0;
    for (const auto& item : menu)
        if (item.id >= 1000)
        {
            ++pins;
            // An item without the bracketed part gives an empty string and so no tokens, which
            // passes as zero other pins.
            const auto others = item.text.fromFirstOccurrenceOf ("  (", false, false);
            EXPECT_LE (juce::StringArray::fromTokens (others, ",", "").size(), 4) << item.text;
        }
    // Keeps the loop from passing merely because the menu held few pin items or none.
    EXPECT_GT (pins, 1000);
}
