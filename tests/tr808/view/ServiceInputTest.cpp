// The service view's input: the drawer's targets, SET UP, revision rows, the PORTION variant, the trimmers'
// drags, wheel and double-click, and the picture's trimmers, pan, zoom and reset, through synthesised events.
#include "PanelFixture.h"

#include "tr808/processor/TR808Processor.h"
#include "tr808/view/Boards.h"
#include "tr808/view/DrawnValues.h"
#include "tr808/view/HardwareView.h"
#include "tr808/view/ServiceDrawer.h"

#include <gtest/gtest.h>

using tr808::HardwareView;
using Hit = HardwareView::Hit;
namespace service = tr808::service;

namespace
{
// The default for the helpers below, so a plain press or drag needs no modifiers spelled out.
const juce::ModifierKeys kLeftButton (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys kShiftLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

using paneltest::Gestures;

// Runs the view on a real processor with the service view already open. The helpers build mouse
// events and hand them straight to the view's handlers, so each test goes the way of a user's
// input: a point is hit-tested, the handler acts, and the result is read from the view, its scope
// or the processor. The processor is declared first because the view is built on it and must be
// destroyed before it.
struct ServiceInput : testing::Test
{
    TR808Processor processor { nullptr, tolvo::Artwork {} };
    HardwareView view { processor };
    // Where the last press happened. It goes into each later event as the mouse-down position, so
    // dragTo and release only make sense after press.
    juce::Point<float> downAt;

    ServiceInput() { view.showService (true); }

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods = kLeftButton, int clicks = 1)
    {
        return paneltest::mouseEvent (view, at, mods, downAt, clicks);
    }
    void press (juce::Point<float> at, juce::ModifierKeys mods = kLeftButton)
    {
        // Set before the event is built, so the press itself has no distance from its own start.
        downAt = at;
        view.mouseDown (event (at, mods));
    }
    void dragTo (juce::Point<float> at, juce::ModifierKeys mods = kLeftButton) { view.mouseDrag (event (at, mods)); }
    // Sent without a button among its modifiers, as the button is up by then.
    void release (juce::Point<float> at) { view.mouseUp (event (at, juce::ModifierKeys())); }
    void click (juce::Point<float> at)
    {
        press (at);
        release (at);
    }
};
} // namespace

TEST_F (ServiceInput, DrawerTargets)
{
    // Many of the points sit on edges, where left and top are inside and right and bottom are not.
    // Caption 0 spans x 932 to 1120 and y 12 to 32, so (1119, 31) is its last pixel. The SET UP
    // button lies within its trimmer row and wins there, but x 1200 is just past its right edge
    // and gives the row. x 1121 falls in the gap between the two variant buttons and gives the
    // bare drawer.
    const std::pair<juce::Point<float>, Hit> cases[] = {
        { { 932, 12 }, { Hit::Caption, 0 } },
        { { 1119, 31 }, { Hit::Caption, 0 } },
        { { 1124, 20 }, { Hit::Caption, 2 } },
        { { 1130, 40 }, { Hit::Caption, 3 } },
        { { 945, 40 }, { Hit::Caption, 5 } },
        { { 1150, 310 }, { Hit::SetUp, 0 } },
        { { 1150, 325 }, { Hit::TrimRow, 0 } },
        { { 935, 482 }, { Hit::TrimRow, 5 } },
        { { 1200, 303 + 36 * 5 }, { Hit::TrimRow, 5 } },
        { { 940, 554 }, { Hit::Revision, 0 } },
        { { 940, 640 }, { Hit::Revision, 2 } },
        { { 1050, 670 }, { Hit::Variant, 0 } },
        { { 1197, 682 }, { Hit::Variant, 1 } },
        { { 1121, 670 }, { Hit::Drawer, -1 } },
        { { 916, 100 }, { Hit::Drawer, -1 } },
        { { 1215, 720 }, { Hit::Drawer, -1 } },
    };
    for (const auto& [point, hit] : cases)
    {
        const auto got = view.hitAt (point);
        EXPECT_EQ (got.kind, hit.kind) << point.toString();
        EXPECT_EQ (got.index, hit.index) << point.toString();
    }
}

TEST_F (ServiceInput, SetUpAppliesTheProcedureAndASecondPressStopsItsTest)
{
    const auto cp = service::setUpButton (2).getCentre();
    // A trace with a reading is put up first, so the checks below can tell that SET UP cleared it.
    view.scope().show ({ std::vector<float> (264, 1.0f), std::vector<float> (264, 1.0f), 0, 4 });
    click (cp);
    EXPECT_EQ (view.probeName(), "cp.o19");
    EXPECT_EQ (view.scope().caption(), "TP5  C.P. OFFSET");
    EXPECT_EQ (view.scope().settings().trigger, 6);
    EXPECT_EQ (view.scope().settings().timeBase, 6);
    EXPECT_EQ (view.scope().settings().voltsPerDiv, 4);
    EXPECT_EQ (view.scope().procedure(), 2);
    EXPECT_TRUE (view.scope().testing());
    EXPECT_TRUE (view.scope().trace().low.empty());
    EXPECT_EQ (view.scope().trace().reading, 0.0);
    // The button lies inside a trimmer's row, so this makes sure that pressing it didn't also take
    // hold of the trimmer.
    EXPECT_EQ (view.dragged().kind, Hit::None);

    // The same button while the test runs stops the test only.
    view.scope().show ({ std::vector<float> (264, 1.0f), {} });
    click (cp);
    EXPECT_FALSE (view.scope().testing());
    EXPECT_EQ (view.scope().procedure(), 2);
    EXPECT_EQ (view.probeName(), "cp.o19");
    EXPECT_EQ (view.scope().trace().low.size(), 264u);
    // Once more: the procedure starts again.
    click (cp);
    EXPECT_TRUE (view.scope().testing());
    EXPECT_TRUE (view.scope().trace().low.empty());

    // Another row takes over: its probe and settings, no test.
    click (service::setUpButton (3).getCentre());
    EXPECT_EQ (view.probeName(), "wn");
    EXPECT_EQ (view.scope().caption(), "TP4  W.N. LEVEL");
    EXPECT_EQ (view.scope().settings().trigger, -1);
    EXPECT_FALSE (view.scope().testing());
}

TEST_F (ServiceInput, RevisionRowsAndVariantRebuildTheUnitOnlyWhenTheyChangeIt)
{
    const auto rows = tr808::boardSerials();
    ASSERT_GE (rows.size(), 2u);
    const auto before = processor.trimParts().c11;
    // 0.123 serves as a marker throughout this test: a rebuild of the unit puts the trimmers back
    // to their factory rotation, so whether the value survives tells whether a rebuild took place.
    view.setTrim (0, 0.123f);
    click (service::revisionRow (0).getCentre());
    EXPECT_EQ (processor.serialNumber(), 1);
    EXPECT_NE (processor.trimParts().c11, before); // the early INT capacitor
    EXPECT_FLOAT_EQ (view.paramValue ("tm_int"), (float) processor.factoryTrims().rotation[0]);

    // The row that already holds the serial does nothing: no rebuild puts the trimmer back.
    view.setTrim (0, 0.123f);
    click (service::revisionRow (0).getCentre());
    EXPECT_EQ (processor.serialNumber(), 1);
    EXPECT_FLOAT_EQ (view.paramValue ("tm_int"), 0.123f);

    // A middle row sets its first serial. The last row sets 103852 and not its first, 10600; both
    // belong to that row.
    click (service::revisionRow (1).getCentre());
    EXPECT_EQ (processor.serialNumber(), rows[1]);
    click (service::revisionRow ((int) rows.size() - 1).getCentre());
    EXPECT_EQ (processor.serialNumber(), 103852);

    processor.setPortion (true);
    // Placed after setPortion, so that only the clicks that follow can be the cause if the marker
    // is lost. Button 1 stands for the variant already set and changes nothing; button 0 switches
    // it off and rebuilds.
    view.setTrim (0, 0.123f);
    click (service::variantButton (1).getCentre());
    EXPECT_FLOAT_EQ (view.paramValue ("tm_int"), 0.123f);
    click (service::variantButton (0).getCentre());
    EXPECT_FALSE (processor.portionChanged());
    EXPECT_FLOAT_EQ (view.paramValue ("tm_int"), (float) processor.factoryTrims().rotation[0]);
}

TEST_F (ServiceInput, TrimmerDragsWheelAndDoubleClickInsideGestures)
{
    Gestures gestures;
    processor.addListener (&gestures);
    const auto row = service::trimRow (1);
    // 20 pixels in and near the row's bottom, which keeps the press clear of the SET UP button at
    // the row's upper right.
    const juce::Point<float> at (row.getX() + 20, row.getBottom() - 4);

    view.setTrim (1, 0.0f);
    press (at);
    // The full travel is 200 pixels sideways, so 100 gives 0.5. The 30 pixels downwards must not
    // count.
    dragTo (at + juce::Point<float> (100, 30));
    EXPECT_NEAR (view.paramValue ("tm_tempo"), 0.5f, 1e-5f);
    dragTo (at + juce::Point<float> (200, 0));
    EXPECT_FLOAT_EQ (view.paramValue ("tm_tempo"), 1.0f);
    release (at + juce::Point<float> (200, 0));
    // Two drag events inside one press still make a single gesture, which lets a host record the
    // whole movement as one change.
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    view.setTrim (1, 0.0f);
    // Shift makes the drag ten times finer: the same 200 pixels move the trimmer by 0.1.
    press (at, kShiftLeft);
    dragTo (at + juce::Point<float> (200, 0), kShiftLeft);
    release (at + juce::Point<float> (200, 0));
    EXPECT_NEAR (view.paramValue ("tm_tempo"), 0.1f, 1e-5f);

    view.setTrim (1, 0.5f);
    // One full wheel step with ctrl turns the trimmer by 0.03, from 0.5 to 0.53.
    view.mouseWheelMove (event (at, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier)),
                         juce::MouseWheelDetails { 0, 1, false, false, false });
    EXPECT_NEAR (view.paramValue ("tm_tempo"), 0.53f, 1e-5f);

    view.mouseDoubleClick (event (at, kLeftButton, 2));
    EXPECT_FLOAT_EQ (view.paramValue ("tm_tempo"), (float) processor.factoryTrims().rotation[1]);
    // The wheel and the double-click must not leave a gesture open either, so the counts are
    // compared once more after both.
    EXPECT_EQ (gestures.begun, gestures.ended);
    // The listener is local to this test while the processor belongs to the fixture and outlives
    // it, so it has to be taken off before it goes out of scope.
    processor.removeListener (&gestures);
}

// The wheel zooms wherever the mouse is; only with ctrl does it turn the trimmer or control under it.
TEST_F (ServiceInput, TheWheelZoomsEverywhereAndTurnsOnlyWithCtrl)
{
    // Maps board millimetres to view pixels for zoom 1 without pan. The points worked out with it
    // hold only in that state, so the loop below returns to it before each case.
    const auto onPicture = [] (juce::Point<float> mm) { return mm.transformedBy (service::pictureTransform (1, {})); };
    juce::Point<float> tm3;
    for (const auto& part : tr808::boards().parts)
        if (part.trimmer == 2)
            tm3 = onPicture (HardwareView::trimmerCentre (part));
    const auto& knob = paneltest::get ("knob_bd_level");
    const auto knobAt = onPicture (knob.centre);
    ASSERT_EQ (view.hitAt (knobAt).kind, Hit::Knob);
    const auto row = service::trimRow (2).getCentre();

    const juce::ModifierKeys none, ctrl (juce::ModifierKeys::ctrlModifier);
    struct Case
    {
        const char* what;
        juce::Point<float> at;
        juce::ModifierKeys mods;
        const char* param; // what the wheel turns; null: it zooms
    };
    const Case cases[] = {
        { "TM3 on the board", tm3, none, nullptr },
        { "TM3's row in the drawer", row, none, nullptr },
        { "a knob on the board", knobAt, none, nullptr },
        { "the drawer's scope", { 1000, 100 }, none, nullptr },
        { "the bar", { 600, 750 }, none, nullptr },
        { "TM3 on the board with ctrl", tm3, ctrl, "tm_cp" },
        { "TM3's row with ctrl", row, ctrl, "tm_cp" },
        { "a knob on the board with ctrl", knobAt, ctrl, "bd_level" },
        { "the picture with ctrl", { 20, 20 }, ctrl, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The tiny factor is limited at zoom 1, so one call undoes the zoom of the case before,
        // whatever it was.
        view.zoomService (0.01f, {}); // back to the whole picture
        view.setTrim (2, 0.5f);
        view.setParamValue ("bd_level", 0.5f);
        // Half a wheel step doubles the zoom, from 1 to 2. With ctrl over something that can turn,
        // the zoom has to stay at 1; with ctrl over the empty picture it still zooms.
        view.mouseWheelMove (event (c.at, c.mods), juce::MouseWheelDetails { 0, 0.5f, false, false, false });
        // The exact comparison is sound because 0.5 has an exact float value, so an untouched
        // parameter compares equal.
        const bool turned = view.paramValue ("tm_cp") != 0.5f || view.paramValue ("bd_level") != 0.5f;
        if (c.param == nullptr)
        {
            EXPECT_FLOAT_EQ (view.serviceZoom(), 2);
            EXPECT_FALSE (turned);
        }
        else
        {
            EXPECT_FLOAT_EQ (view.serviceZoom(), 1);
            EXPECT_GT (view.paramValue (c.param), 0.5f);
        }
    }
}

TEST_F (ServiceInput, APressInTheDrawerOutsideItsTargetsDoesNothing)
{
    const auto serial = processor.serialNumber();
    // x 1215 lies to the right of the rows, which end at 930 + 276 = 1206, but still within the
    // drawer.
    click ({ 1215, 720 });
    EXPECT_EQ (processor.serialNumber(), serial);
    EXPECT_FALSE (view.panningPicture());
    EXPECT_EQ (view.scope().procedure(), -1);
    EXPECT_TRUE (view.probeName().isEmpty());
}

TEST_F (ServiceInput, PictureTargetsBoardTrimmersAndStepKeysOnTheSwitchBoard)
{
    const auto view0 = [] (juce::Point<float> mm) { return mm.transformedBy (service::pictureTransform (1, {})); };
    int trimmers = 0;
    for (const auto& part : tr808::boards().parts)
        if (part.trimmer >= 0)
        {
            ++trimmers;
            const auto c = HardwareView::trimmerCentre (part);
            // Probes a trimmer's target at its centre and 3.4 mm to the side. At 3.8 mm the hit
            // must be over, so the target's edge lies between the two.
            for (const auto offset : { juce::Point<float> (0, 0), juce::Point<float> (3.4f, 0) })
            {
                const auto got = view.hitAt (view0 (c + offset));
                EXPECT_EQ (got.kind, Hit::BoardTrim) << part.ref;
                EXPECT_EQ (got.index, part.trimmer) << part.ref;
            }
            EXPECT_NE (view.hitAt (view0 (c + juce::Point<float> (3.8f, 0))).kind, Hit::BoardTrim) << part.ref;
        }
    // Makes sure the loop met all six trimmers and did not pass by finding none.
    EXPECT_EQ (trimmers, 6);

    for (const auto& e : tr808::panel::elements())
        if (e.param == "step5" && e.type == "key")
        {
            // In the service picture the key is hit 62 mm below its place on the panel, so the
            // offset is added before mapping to the view.
            const auto got = view.hitAt (view0 (e.bbox.getCentre() + juce::Point<float> (0, 62)));
            EXPECT_EQ (got.kind, Hit::Key);
            // Compares addresses, so the hit must name this very element and not another with
            // equal contents.
            EXPECT_EQ (&tr808::panel::elements()[static_cast<size_t> (got.index)], &e);
        }
    EXPECT_EQ (view.hitAt ({ 5, 5 }).kind, Hit::Picture);
}

TEST_F (ServiceInput, ABoardTrimmerDragsLikeItsRow)
{
    for (const auto& part : tr808::boards().parts)
        if (part.trimmer == 3)
        {
            const auto p = HardwareView::trimmerCentre (part).transformedBy (service::pictureTransform (1, {}));
            view.setTrim (3, 0.25f);
            press (p);
            dragTo (p + juce::Point<float> (50, 0));
            release (p + juce::Point<float> (50, 0));
            // The travel is the same 200 pixels as in the drawer: 0.25 + 50 / 200 = 0.5.
            EXPECT_NEAR (view.paramValue ("tm_noise"), 0.5f, 1e-5f);
            EXPECT_FALSE (view.panningPicture());
        }
}

TEST_F (ServiceInput, PanWheelZoomPinchAndDoubleClickReset)
{
    // The wheel zooms about the pointer; a drag then pans within the bounds.
    view.mouseWheelMove (event ({ 458, 366 }, juce::ModifierKeys()),
                         juce::MouseWheelDetails { 0, 0.5f, false, false, false });
    EXPECT_FLOAT_EQ (view.serviceZoom(), 2);
    const juce::Point<float> from (300, 300);
    press (from);
    EXPECT_TRUE (view.panningPicture());
    dragTo (from + juce::Point<float> (-5000, 0));
    // At zoom 2 the picture is 2 * 916 = 1832 wide. Dragged far left, its right edge stops 12
    // pixels inside the area's right side; dragged far right, its left edge stops 12 pixels in
    // from the left. kOrigin is subtracted because the pan is counted from the picture's resting
    // place.
    EXPECT_NEAR (view.servicePan().x, 916 - 1832 - 12 - service::kOrigin.x, 0.01f);
    dragTo (from + juce::Point<float> (5000, 0));
    EXPECT_NEAR (view.servicePan().x, 12 - service::kOrigin.x, 0.01f);
    release (from);
    EXPECT_FALSE (view.panningPicture());

    // A pinch over the drawer or the bar does nothing; over the picture it zooms.
    view.mouseMagnify (event ({ 1000, 300 }), 2);
    view.mouseMagnify (event ({ 300, 750 }), 2);
    EXPECT_FLOAT_EQ (view.serviceZoom(), 2);
    view.mouseMagnify (event ({ 300, 300 }), 2);
    EXPECT_FLOAT_EQ (view.serviceZoom(), 4);

    // A double-click on the bar keeps the picture; on the picture it resets it.
    view.mouseDoubleClick (event ({ 600, 750 }, kLeftButton, 2));
    EXPECT_FLOAT_EQ (view.serviceZoom(), 4);
    view.mouseDoubleClick (event ({ 300, 300 }, kLeftButton, 2));
    EXPECT_FLOAT_EQ (view.serviceZoom(), 1);
    EXPECT_EQ (view.servicePan(), juce::Point<float>());
}
