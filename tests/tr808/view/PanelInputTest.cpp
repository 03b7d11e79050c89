// The panel's mouse and keyboard input: synthesised events at known panel points, checked through the
// machine's parameters, key queue and cable flags; the cables also on the processor's outputs.
#include "PanelFixture.h"

#include "FakeMachine.h"

#include "tr808/processor/TR808Processor.h"
#include "tr808/view/TR808Editor.h"

#include <cmath>
#include <cstdlib>
#include <utility>

using tr808::HardwareView;
using Hit = HardwareView::Hit;
// A panel key's press or release as the view queues it.
struct Key
{
    // STEP n has id n - 1, so STEP 3 is 2; START STOP is 17. This is the machine's key number and
    // not the element's index, which indexOf gives.
    int id = 0;
    bool down = false;
};
using paneltest::get;

namespace
{
const juce::ModifierKeys kLeft (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys kRight (juce::ModifierKeys::rightButtonModifier);
// Ctrl and shift are joined with the left button, as the event of a press carries both; the button
// alone would be a plain click.
const juce::ModifierKeys kCtrl (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys kShift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

// The position in the element list, which hits and the latched flags use as their index. The id
// must exist: for an unknown one get returns an element outside the list, and the pointer
// difference would mean nothing.
int indexOf (const juce::String& id)
{
    return (int) (&get (id) - paneltest::elements().data());
}

// The view point over a panel point in millimetres.
juce::Point<float> px (juce::Point<float> mm)
{
    // A plain scale without an offset, so the panel's origin is also the view's.
    return mm * HardwareView::kPixelsPerMm;
}
// Takes the middle of the box; tests that need an exact distance from a knob or switch start from
// the element's own centre instead.
juce::Point<float> centreOf (const juce::String& id)
{
    return px (get (id).bbox.getCentre());
}

using paneltest::Gestures;

// Each test gets a new machine and view. The view holds on to the machine, so it is declared after
// it and is therefore destroyed first.
struct PanelInput : testing::Test
{
    std::unique_ptr<tr808::test::FakeMachine> machine = std::make_unique<tr808::test::FakeMachine>();
    std::unique_ptr<HardwareView> view = std::make_unique<HardwareView> (*machine);
    // Where the last press went down. Each later event carries it, so drags and the click check
    // measure from there.
    juce::Point<float> downAt;

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1) const
    {
        return paneltest::mouseEvent (*view, at, mods, downAt, clicks);
    }
    void press (juce::Point<float> at, juce::ModifierKeys mods = kLeft)
    {
        // Has to be set before the event is built, or the press would carry the point of the one
        // before.
        downAt = at;
        view->mouseDown (event (at, mods));
    }
    void dragTo (juce::Point<float> at, juce::ModifierKeys mods = kLeft) { view->mouseDrag (event (at, mods)); }
    void release (juce::Point<float> at, juce::ModifierKeys mods = kLeft) { view->mouseUp (event (at, mods)); }
    void click (juce::Point<float> at, juce::ModifierKeys mods = kLeft)
    {
        press (at, mods);
        release (at, mods);
    }
    void wheel (juce::Point<float> at, float deltaY, juce::ModifierKeys mods = {})
    {
        // The braces zero the remaining fields, so only the vertical delta drives the view.
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        view->mouseWheelMove (event (at, mods), details);
    }

    // The key events queued since the last call.
    std::vector<Key> takeKeys()
    {
        std::vector<Key> keys;
        for (const auto& [id, down] : machine->keys)
            keys.push_back ({ id, down });
        // Emptying the queue makes each call report only what came after the one before, so tests
        // can check step by step.
        machine->keys.clear();
        return keys;
    }

    // Values are on the parameter's 0 to 1 scale, also for the tempo; switches are read by
    // position with choiceIndex instead.
    float value (const char* id) const { return view->paramValue (id); }
    void set (const char* id, float v) { view->setParamValue (id, v); }
};

using Keys = std::vector<Key>;
} // namespace

// The comparison of two vectors finds this operator only through the namespace of Key, so both
// stand at global scope and outside the unnamed namespace. The same holds for PrintTo, which makes
// a failed comparison readable.
static bool operator== (const Key& a, const Key& b)
{
    return a.id == b.id && a.down == b.down;
}
static void PrintTo (const Key& k, std::ostream* out)
{
    *out << "{" << k.id << ", " << (k.down ? "down" : "up") << "}";
}

TEST_F (PanelInput, AStepKeyClickQueuesItsPressAndRelease)
{
    const auto step3 = centreOf ("key_step_3");
    press (step3);
    // The press must be queued at mouse down already, without waiting for the release.
    EXPECT_EQ (takeKeys(), (Keys { { 2, true } }));
    release (step3);
    EXPECT_EQ (takeKeys(), (Keys { { 2, false } }));
}

TEST_F (PanelInput, ARightOrCtrlClickLatchesWithOneEventUntilTheNextClick)
{
    // The second way of latching starts clean, because the click at the end of the first pass has
    // released the key.
    for (const auto& latch : { kRight, kCtrl })
    {
        const auto step5 = centreOf ("key_step_5");
        press (step5, latch);
        release (step5, latch);
        // Neither the mouse release nor the loss of focus may let a latched key go, so the single
        // down event is all that is queued.
        view->focusLost (juce::Component::focusChangedDirectly);
        EXPECT_EQ (takeKeys(), (Keys { { 4, true } }));
        EXPECT_TRUE (view->keys.latched[static_cast<size_t> (indexOf ("key_step_5"))]);
        EXPECT_TRUE (view->barState().latched.contains ("STEP 5"));

        // A click on a latched key only lets it go: its press brings no second down event and its
        // release no second up event.
        click (step5);
        EXPECT_EQ (takeKeys(), (Keys { { 4, false } }));
        EXPECT_FALSE (view->keys.latched[static_cast<size_t> (indexOf ("key_step_5"))]);
    }
}

TEST_F (PanelInput, StartStopNeverLatches)
{
    const auto start = centreOf ("key_start_stop");
    // The right button works like the left one here: the key goes up with the mouse and does not
    // stay down.
    press (start, kRight);
    EXPECT_EQ (takeKeys(), (Keys { { 17, true } }));
    release (start, kRight);
    EXPECT_EQ (takeKeys(), (Keys { { 17, false } }));
}

TEST_F (PanelInput, LatchedKeysAreNamedOnOneLineInTheBar)
{
    // This right click does not latch, so the bar names TAP alone.
    click (centreOf ("key_start_stop"), kRight);
    click (centreOf ("key_tap"), kRight);
    EXPECT_EQ (view->barState().latched, juce::StringArray { "TAP" });
    // Sets the flag by hand, since a click cannot latch this key. It then comes before TAP
    // although TAP was latched first, so the names do not follow the order of latching.
    view->keys.latched[static_cast<size_t> (indexOf ("key_start_stop"))] = true;
    EXPECT_EQ (view->barState().latched, (juce::StringArray { "START STOP", "TAP" }));
}

TEST_F (PanelInput, KnobDragCovers240PixelsAndShiftIsFiveTimesFiner)
{
    const auto knob = centreOf ("knob_bd_level");
    set ("bd_level", 0.0f);
    press (knob);
    // Up is towards smaller y, so an upward drag is subtracted. Half of the 240 pixels moves the
    // value by half its range, from 0 to 0.5.
    dragTo (knob - juce::Point<float> (0, 120));
    EXPECT_NEAR (value ("bd_level"), 0.5f, 0.01f);
    dragTo (knob - juce::Point<float> (30, 240));
    EXPECT_NEAR (value ("bd_level"), 1.0f, 0.01f);
    // 400 pixels would be 400 / 240, about 1.67, and the value stops at exactly 1.
    dragTo (knob - juce::Point<float> (0, 400));
    EXPECT_EQ (value ("bd_level"), 1.0f);
    release (knob - juce::Point<float> (0, 400));

    set ("bd_level", 0.5f);
    press (knob, kShift);
    // With shift the full range takes 5 * 240 = 1200 pixels, so 240 up adds 0.2 to 0.5. The next
    // drag ends 240 pixels below the press and so gives 0.5 - 0.2 = 0.3.
    dragTo (knob - juce::Point<float> (0, 240), kShift);
    EXPECT_NEAR (value ("bd_level"), 0.7f, 0.01f);
    dragTo (knob + juce::Point<float> (0, 240), kShift);
    EXPECT_NEAR (value ("bd_level"), 0.3f, 0.01f);
    release (knob);

    const auto dial = centreOf ("dial_tempo");
    set ("tempo", 0.25f);
    press (dial);
    // The dial follows the knobs' scale: 60 / 240 = 0.25 on top of the 0.25 it started from.
    dragTo (dial - juce::Point<float> (0, 60));
    EXPECT_NEAR (value ("tempo"), 0.5f, 0.01f);
    release (dial);
}

TEST_F (PanelInput, RotaryClickStepsAndWrapsRightClickStepsBack)
{
    const auto mode = centreOf ("switch_mode");
    // Starts one below the last position, 5, so that the first click steps and the second wraps to
    // 0; the right click then wraps the other way.
    view->setChoice ("mode", 4);
    click (mode);
    EXPECT_EQ (view->choiceIndex ("mode"), 5);
    click (mode);
    EXPECT_EQ (view->choiceIndex ("mode"), 0);
    click (mode, kRight);
    EXPECT_EQ (view->choiceIndex ("mode"), 5);

    // A release more than 4 px away, or beyond the knob's radius, is no click.
    press (mode);
    // 4.5 pixels is just over the limit, and no drag event is sent, so a changed mode could only
    // come from a wrongly taken click.
    release (mode + juce::Point<float> (4.5f, 0));
    EXPECT_EQ (view->choiceIndex ("mode"), 5);
}

TEST_F (PanelInput, RotaryDragStepsEvery22PixelsWithoutWrapping)
{
    const auto autofill = centreOf ("switch_autofill");
    view->setChoice ("autofill", 1);
    press (autofill);
    // Movement to the right and upwards adds up: 2 + 2 = 4 pixels, and 4 / 22 rounds to no step.
    dragTo (autofill + juce::Point<float> (2, -2));
    EXPECT_EQ (view->choiceIndex ("autofill"), 1);
    dragTo (autofill + juce::Point<float> (11, -22)); // 33 px: 1.5 rounds away from zero
    EXPECT_EQ (view->choiceIndex ("autofill"), 3);
    // About 18 steps up stop at the last position, and as many down below stop at the first, where
    // a click would have wrapped round.
    dragTo (autofill + juce::Point<float> (0, -400));
    EXPECT_EQ (view->choiceIndex ("autofill"), 5);
    dragTo (autofill + juce::Point<float> (0, 400));
    EXPECT_EQ (view->choiceIndex ("autofill"), 0);
    release (autofill + juce::Point<float> (0, 400));
    // Ending a drag does not count as a click, which would have stepped to 1.
    EXPECT_EQ (view->choiceIndex ("autofill"), 0);
}

TEST_F (PanelInput, APressOnARotaryDotSelectsItAndTheReleaseDoesNotStep)
{
    const auto& e = get ("switch_instrument");
    const auto dot = tr808::panel::pointOf (paneltest::prop (paneltest::prop (e.json, "positions")[7], "dot"));
    // Scales the vector from the dot to the centre to a length of 1.5: with the dot 15 mm out the
    // factor would be 0.1. The point stays closest to dot 7 while moving towards the knob.
    const auto at = px (dot + (e.centre - dot) * (1.5f / dot.getDistanceFrom (e.centre))); // 1.5 mm inwards
    view->setChoice ("instrument", 2);
    // Confirms that the point lies in the switch's own click area; outside it the press would test
    // nothing.
    ASSERT_EQ (view->hitAt (at), (Hit { Hit::Rotary, indexOf ("switch_instrument") }));
    press (at);
    // The press itself jumps from 2 to 7. The release is at the same point, which would normally
    // be a click, so without an exception it would step on to 8.
    EXPECT_EQ (view->choiceIndex ("instrument"), 7);
    release (at);
    EXPECT_EQ (view->choiceIndex ("instrument"), 7);
}

TEST_F (PanelInput, SlideAndLeverSwitchesTakeTheNearestPosition)
{
    const auto& lc = get ("switch_lc_lt");
    // Above the centre the first position is nearest, below it the second. The order is the
    // reverse of the values: index 0 means 1.0.
    press (px (lc.centre + juce::Point<float> (0, -2.5f)));
    EXPECT_EQ (value ("lc"), 1.0f); // the first position is on
    release (px (lc.centre));
    press (px (lc.centre + juce::Point<float> (0, 1.0f)));
    EXPECT_EQ (value ("lc"), 0.0f);
    release (px (lc.centre));

    const auto& prescale = get ("switch_prescale");
    // The positions run downwards: 5 mm below the centre is nearest to the last one checked, index
    // 3, and 1 mm above it to index 1.
    click (px (prescale.centre + juce::Point<float> (0, 5.0f)));
    EXPECT_EQ (view->choiceIndex ("prescale"), 3);
    click (px (prescale.centre + juce::Point<float> (0, -1.0f)));
    EXPECT_EQ (view->choiceIndex ("prescale"), 1);

    const auto& lever = get ("lever_basic_variation");
    // The lever's positions run from left to right, so here the x offset decides and not the y: 7
    // mm to the right gives 2, and 2 mm to the left is still nearest to 1.
    click (px (lever.centre + juce::Point<float> (7.0f, 0)));
    EXPECT_EQ (view->choiceIndex ("variation"), 2);
    click (px (lever.centre + juce::Point<float> (-2.0f, 0)));
    EXPECT_EQ (view->choiceIndex ("variation"), 1);
}

TEST_F (PanelInput, DoubleClickRestoresTheDefault)
{
    for (const char* id : { "knob_bd_level", "dial_tempo" })
    {
        const auto& e = get (id);
        auto* p = view->parameterOf (e.param);
        // Must stop the test, as the pointer is used below.
        ASSERT_NE (p, nullptr) << id;
        // Moves the value away from the default first, so that the double click has something to
        // restore.
        set (e.param.toRawUTF8(), 0.05f);
        const auto at = centreOf (id);
        press (at);
        view->mouseDoubleClick (event (at, kLeft, 2));
        // The release that follows must leave the restored value alone.
        release (at);
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << id;
    }
}

TEST_F (PanelInput, WheelMovesAKnobByATenthAndShiftByAFiftieth)
{
    const auto knob = centreOf ("knob_sd_tone");
    set ("sd_tone", 0.5f);
    // One unit of wheel delta moves 0.1, or 0.02 with shift, and fractions count in proportion:
    // 0.5 to 0.6, then 0.62, and -0.5 takes off 0.05 for 0.57.
    wheel (knob, 1.0f);
    EXPECT_NEAR (value ("sd_tone"), 0.6f, 1e-4f);
    wheel (knob, 1.0f, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (value ("sd_tone"), 0.62f, 1e-4f);
    wheel (knob, -0.5f);
    EXPECT_NEAR (value ("sd_tone"), 0.57f, 1e-4f);

    const auto mode = centreOf ("switch_mode");
    view->setChoice ("mode", 5);
    wheel (mode, 0.3f);
    EXPECT_EQ (view->choiceIndex ("mode"), 5); // no wrap
    wheel (mode, 0.0f);
    EXPECT_EQ (view->choiceIndex ("mode"), 4); // a zero delta steps down
}

TEST_F (PanelInput, DragsAndWheelStepsAreBracketedWithChangeGestures)
{
    Gestures gestures;
    // The host sees these gestures through the listener. It is a local of this test while the
    // machine lives on in the fixture, so it has to be removed at the end.
    machine->addListener (&gestures);
    struct Case
    {
        const char* id;
        juce::Point<float> move;
    };
    // Covers each kind of control that is dragged or set by a press. The two switches with no
    // movement show that a press without real dragging is bracketed as well.
    for (const auto& c :
         { Case { "knob_cy_decay", { 0, -50 } }, Case { "dial_tempo", { 0, 30 } }, Case { "switch_mode", { 0, -60 } },
           Case { "switch_ma_cp", { 0, 0 } }, Case { "lever_if_variation", { 0, 0 } } })
    {
        // Counts start again for each case, so one with a missing end cannot be hidden by another.
        gestures.begun = gestures.ended = 0;
        const auto at = centreOf (c.id);
        press (at);
        dragTo (at + c.move);
        // A second drag event belongs to the same gesture and must not begin another; the end
        // comes only with the release.
        dragTo (at + c.move * 2);
        EXPECT_EQ (gestures.begun, 1) << c.id;
        EXPECT_EQ (gestures.ended, 0) << c.id;
        release (at + c.move * 2);
        EXPECT_EQ (gestures.ended, 1) << c.id;
    }
    gestures.begun = gestures.ended = 0;
    // A wheel step has no release to close it, so it begins and ends its gesture by itself.
    wheel (centreOf ("knob_cy_decay"), 1.0f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    machine->removeListener (&gestures);
}

TEST_F (PanelInput, APressWhileHelpIsShownOnlyHidesIt)
{
    click ({ 1190, 750 }); // the help button
    set ("bd_level", 0.3f);
    // This press hides the help and uses up the whole gesture. The drag of 100 pixels would
    // otherwise raise the level by about 0.42, to 0.72.
    press (centreOf ("knob_bd_level"));
    dragTo (centreOf ("knob_bd_level") - juce::Point<float> (0, 100));
    release (centreOf ("knob_bd_level"));
    EXPECT_FALSE (view->barState().helpShown);
    EXPECT_NEAR (value ("bd_level"), 0.3f, 1e-6f);

    // Shows that the help was really closed, as one more click on the same item brings it back.
    click ({ 1190, 750 }); // the help button
    EXPECT_TRUE (view->barState().helpShown);
}

TEST_F (PanelInput, BarItemsSwitchScenesSyncAndPower)
{
    // These are view pixels in the bar below the panel, not millimetres, so px is not used on
    // them.
    const juce::Point<float> sync (60, 750), rear (160, 750), service (240, 750);
    click (sync);
    EXPECT_EQ (value ("sync"), 1.0f);
    click (sync);
    EXPECT_EQ (value ("sync"), 0.0f);

    click (rear);
    EXPECT_TRUE (view->barState().rearShown);
    // The rear and service scenes exclude each other: choosing one closes the other, and a click
    // on the one shown returns to the front panel.
    click (service);
    EXPECT_TRUE (view->barState().serviceShown);
    EXPECT_FALSE (view->barState().rearShown);
    click (rear);
    EXPECT_TRUE (view->barState().rearShown);
    EXPECT_FALSE (view->barState().serviceShown);
    click (rear);
    EXPECT_FALSE (view->barState().rearShown);
    EXPECT_FALSE (view->barState().serviceShown);

    // Compares with the state before the click, so the test does not depend on how the machine
    // starts. The button is on the front panel, so the other scenes have to be closed by now.
    const bool powered = machine->powered();
    click (centreOf ("power_button"));
    EXPECT_EQ (machine->powered(), ! powered);
}

TEST_F (PanelInput, HitTestingEdges)
{
    // Bar items, in view pixels: left and top edges inside, right and bottom edges outside.
    const std::pair<juce::Point<float>, Hit> bar[] = {
        { { 10, 739 }, { Hit::Sync, -1 } },
        { { 119.9f, 764.9f }, { Hit::Sync, -1 } },
        { { 120, 750 }, {} },
        { { 9.9f, 750 }, {} },
        { { 60, 765 }, {} },
        { { 60, 738.9f }, {} },
        { { 128, 739 }, { Hit::Rear, -1 } },
        { { 192, 750 }, {} },
        { { 200, 750 }, { Hit::Service, -1 } },
        { { 282, 750 }, {} },
        { { 1176, 739 }, { Hit::Help, -1 } },
        { { 1209.9f, 764.9f }, { Hit::Help, -1 } },
        { { 1210, 750 }, {} },
        { { 1190, 765 }, {} },
        { { 1175.9f, 750 }, {} },
    };
    for (const auto& [p, hit] : bar)
        EXPECT_EQ (view->hitAt (p), hit) << p.toString();

    // Panel elements, in millimetres.
    const auto& step = get ("key_step_1").bbox;
    const auto& lc = get ("switch_lc_lt");
    // The same 1.5 mm margin that the geometry tests use for switches. A rectangle takes in its
    // left and top edges but not the right and bottom ones, hence the empty hits at getRight and
    // getBottom.
    const auto lcBox = lc.bbox.expanded (1.5f);
    const auto& power = get ("power_button").bbox;
    const auto bd = get ("knob_bd_level").centre;
    const auto mode = get ("switch_mode").centre;
    const int key = indexOf ("key_step_1"), slide = indexOf ("switch_lc_lt"), button = indexOf ("power_button");
    const int knob = indexOf ("knob_bd_level"), rotary = indexOf ("switch_mode");
    struct Case
    {
        // The point is in panel millimetres, also where service asks for the service picture, in
        // which some elements are hit elsewhere or with another margin.
        juce::Point<float> mm;
        bool service;
        Hit hit;
    };
    // Round controls are probed 0.05 mm to either side of their limit. A knob's is 11 / 2 + 1.5 =
    // 7 mm, or 6.5 in the service picture, and a rotary switch's 21 / 2 + 2 = 12.5. In the service
    // picture the step key is hit 62 mm below its panel top and no longer at its old place.
    const Case elements[] = {
        { { step.getX(), step.getCentreY() }, false, { Hit::Key, key } },
        { { step.getCentreX(), step.getY() }, false, { Hit::Key, key } },
        { { step.getRight(), step.getCentreY() }, false, {} },
        { { step.getCentreX(), step.getBottom() }, false, {} },
        { { step.getCentreX(), step.getY() + 62 }, true, { Hit::Key, key } }, // drawn on the switch board
        { { step.getCentreX(), step.getCentreY() }, true, {} },
        { { lcBox.getX(), lc.centre.y }, false, { Hit::Slide, slide } },
        { { lc.centre.x, lcBox.getY() }, false, { Hit::Slide, slide } },
        { { lcBox.getRight(), lc.centre.y }, false, {} },
        { { lc.centre.x, lcBox.getBottom() }, false, {} },
        { { power.getX() - 1.1f, power.getCentreY() }, false, { Hit::Power, button } },
        { { power.getRight() + 1.3f, power.getCentreY() }, false, {} },
        { bd + juce::Point<float> (6.95f, 0), false, { Hit::Knob, knob } }, // 11 mm knob, 1.5 mm margin
        { bd + juce::Point<float> (0, 7.05f), false, {} },
        { bd + juce::Point<float> (6.45f, 0), true, { Hit::Knob, knob } }, // 1 mm margin in the service picture
        { bd + juce::Point<float> (6.55f, 0), true, {} },
        { mode + juce::Point<float> (0, -12.45f), false, { Hit::Rotary, rotary } }, // 21 mm knob, 2 mm margin
        { mode + juce::Point<float> (12.55f, 0), false, {} },
    };
    // Asks the static function directly with millimetres, so both pictures are tested without
    // switching the view's scene.
    for (const auto& c : elements)
        EXPECT_EQ (HardwareView::elementAt (c.mm, c.service), c.hit)
            << c.mm.toString() << (c.service ? " service" : "");

    // The view's own test has to lead to the same hit once pixels are turned into millimetres.
    EXPECT_EQ (view->hitAt (px (bd)), (Hit { Hit::Knob, knob }));
    EXPECT_EQ (view->hitAt ({ 600, 731.9f }), Hit {});
}

TEST_F (PanelInput, TheRearViewHitsOnlyJacks)
{
    click ({ 160, 750 }); // the rear panel's bar item
    // A jack is hit within 22 pixels of its centre, so the points at 21.9 and 22.1 lie on either
    // side of the limit.
    const auto sd = HardwareView::rearJack (1) * HardwareView::kPixelsPerMm;
    EXPECT_EQ (view->hitAt (sd + juce::Point<float> (21.9f, 0)), (Hit { Hit::Jack, 1 }));
    EXPECT_EQ (view->hitAt (sd + juce::Point<float> (0, -22.1f)), Hit {});
    EXPECT_EQ (view->hitAt (HardwareView::rearJack (12) * HardwareView::kPixelsPerMm), (Hit { Hit::Jack, 12 }));
    // The front panel's controls cannot be reached while the rear is shown, but the bar items
    // below still can.
    EXPECT_EQ (view->hitAt (centreOf ("knob_bd_level")), Hit {});
    EXPECT_EQ (view->hitAt ({ 160, 750 }), (Hit { Hit::Rear, -1 }));
}

TEST_F (PanelInput, ComputerKeysPlayTheirPanelKeysOnce)
{
    bool held = true;
    // Replaces the query of the real keyboard, so the test decides when a key counts as held. The
    // lambda refers to the local flag, which can change between calls.
    view->keyIsDown = [&] (int) { return held; };
    // Plays one whole stroke: press, repeat, a state change while still held, then the release.
    // The queue must show just one down and one up for it.
    const auto type = [&] (int code, juce::juce_wchar text)
    {
        held = true;
        EXPECT_TRUE (view->keyPressed (juce::KeyPress (code, {}, text)));
        EXPECT_TRUE (view->keyPressed (juce::KeyPress (code, {}, text))); // auto-repeat
        // Nothing has gone up yet, so there is nothing to handle; only the call after held turns
        // false releases the key.
        EXPECT_FALSE (view->keyStateChanged (true));
        held = false;
        EXPECT_TRUE (view->keyStateChanged (false));
        return takeKeys();
    };
    EXPECT_EQ (type ('3', '3'), (Keys { { 2, true }, { 2, false } }));
    EXPECT_EQ (type ('q', 'q'), (Keys { { 8, true }, { 8, false } }));
    EXPECT_EQ (type ('I', 'I'), (Keys { { 15, true }, { 15, false } }));
    EXPECT_EQ (type (juce::KeyPress::backspaceKey, 0), (Keys { { 16, true }, { 16, false } }));
    EXPECT_EQ (type (juce::KeyPress::deleteKey, 0), (Keys { { 16, true }, { 16, false } }));
    EXPECT_EQ (type (juce::KeyPress::returnKey, 0), (Keys { { 18, true }, { 18, false } }));

    // A key without a panel key is reported as not handled, so that it can pass on to others.
    EXPECT_FALSE (view->keyPressed (juce::KeyPress ('9', {}, '9')));
    // The space bar plays START STOP only in the standalone program; otherwise it is left to the
    // host. The empty queue below shows that refused keys leave no event.
    view->standalone = false;
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_TRUE (takeKeys().empty());
    view->standalone = true;
    EXPECT_EQ (type (juce::KeyPress::spaceKey, ' '), (Keys { { 17, true }, { 17, false } }));
}

TEST_F (PanelInput, AKeyLatchedWhileHeldStaysDownWhenTheKeyGoesUp)
{
    bool held = true;
    view->keyIsDown = [&] (int) { return held; };
    view->keyPressed (juce::KeyPress ('1', {}, '1'));
    // The key is already down, so latching it with the mouse queues no second down event. From
    // then on the latch holds it, and letting the computer key go queues no release.
    click (centreOf ("key_step_1"), kRight);
    held = false;
    view->keyStateChanged (false);
    EXPECT_EQ (takeKeys(), (Keys { { 0, true } }));
}

TEST_F (PanelInput, ModeHelpAndEscapeKeys)
{
    // F1 to F6 stand for the mode positions 0 to 5, so F3 gives 2; F7 lies beyond them and is not
    // handled.
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::F3Key)));
    EXPECT_EQ (view->choiceIndex ("mode"), 2);
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::F6Key)));
    EXPECT_EQ (view->choiceIndex ("mode"), 5);
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::F7Key)));

    EXPECT_TRUE (view->keyPressed (juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, '?')));
    EXPECT_TRUE (view->barState().helpShown);
    // The help also opens and closes when the event brings no text, as long as it is shift with
    // the slash key.
    EXPECT_TRUE (view->keyPressed (juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (view->barState().helpShown);
    EXPECT_TRUE (takeKeys().empty());

    // STEP 1 held by the mouse, STEP 2 latched, the help shown.
    press (centreOf ("key_step_1"));
    click (centreOf ("key_step_2"), kRight);
    view->keyPressed (juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, '?')); // the help
    // Drops the two down events from the setup, so that the check sees only what Escape causes.
    takeKeys();
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (view->barState().helpShown);
    // Escape does three things at once: it hides the help, lets go the key held by the mouse and
    // clears the latch.
    EXPECT_EQ (takeKeys(), (Keys { { 0, false }, { 1, false } }));
    EXPECT_EQ (view->barState().latched.size(), 0);
}

TEST_F (PanelInput, LosingFocusReleasesHeldKeysButNotLatchedOnes)
{
    // The computer key counts as held all the time, so the release can only come from the loss of
    // focus.
    view->keyIsDown = [] (int) { return true; };
    view->keyPressed (juce::KeyPress ('w', {}, 'w'));
    click (centreOf ("key_clear"), kCtrl);
    takeKeys();
    view->focusLost (juce::Component::focusChangedByMouseClick);
    // Only STEP 10, played by w, goes up; the latched CLEAR sends nothing.
    EXPECT_EQ (takeKeys(), (Keys { { 9, false } }));
    EXPECT_TRUE (view->keys.held.empty());
}

TEST (PanelOnProcessor, RearJackClickTakesTheVoiceOutOfTheMainMix)
{
    // Uses the real processor and not the fake machine, because the effect of a cable has to be
    // heard in the output buffers.
    TR808Processor processor (nullptr, tolvo::Artwork {});
    HardwareView view (processor);
    const auto click = [&] (juce::Point<float> at)
    {
        // The point is also passed as the place of the press, so the release counts as a click.
        view.mouseDown (paneltest::mouseEvent (view, at, kLeft, at));
        view.mouseUp (paneltest::mouseEvent (view, at, kLeft, at));
    };
    // One stereo main bus and a mono bus for each of the 11 voices. The layout has to be set
    // before prepareToPlay, and without the mono buses there would be no separate output to
    // measure.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    for (int v = 0; v < 11; ++v)
        layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (48000.0, 480);
    processor.prepareToPlay (48000.0, 480);

    // Peaks of the main output and the bass drum's own output over 0.1 s after a bass drum note.
    const auto play = [&]
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 480);
        // Bus 0 is the main output, so the bass drum's own is bus 1; its channel in the shared
        // buffer comes after those of the main bus.
        const int bd = processor.getChannelIndexInProcessBlockBuffer (false, 1, 0);
        float main = 0, own = 0;
        // Ten blocks of 480 samples are 4800 samples, 0.1 s at 48000 Hz. Only the first carries
        // the note, as the MIDI buffer is new for each block.
        for (int block = 0; block < 10; ++block)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127), 10);
            processor.processBlock (buffer, midi);
            // Channel 0 stands for the main output here; the other stereo channel is not measured.
            main = std::max (main, buffer.getMagnitude (0, 0, 480));
            own = std::max (own, buffer.getMagnitude (bd, 0, 480));
        }
        return std::pair { main, own };
    };

    click ({ 160, 750 }); // REAR
    const auto jack = [] (int i) { return HardwareView::rearJack (i) * HardwareView::kPixelsPerMm; };
    click (jack (0));
    EXPECT_TRUE (processor.plugged (tr808::Voice::Bd));
    const auto [mainPlugged, ownPlugged] = play();
    EXPECT_GT (ownPlugged, 0.02f);
    // Compares with the voice's own level and not with zero, so a small remainder in the main
    // output is allowed.
    EXPECT_LT (mainPlugged, 0.1f * ownPlugged);

    click (jack (11)); // MASTER OUT HI takes no cable
    click (jack (12));
    // Exactly the bass drum's cable may be in: the clicks on jacks 11 and 12 must not have plugged
    // or pulled another.
    for (size_t v = 0; v < 11; ++v)
        EXPECT_EQ (processor.plugged ((tr808::Voice) v), v == 0) << v;

    click (jack (0));
    EXPECT_FALSE (processor.plugged (tr808::Voice::Bd));
    // With the cable out the voice returns to the main output, and its own output has to be
    // exactly silent.
    const auto [mainBack, ownBack] = play();
    EXPECT_GT (mainBack, 0.02f);
    EXPECT_EQ (ownBack, 0.0f);

    click ({ 160, 750 }); // the front panel again: the cables stay
    // The same point is now on the front panel, where the jacks are not hit, so the snare stays
    // unplugged.
    click (jack (1));
    EXPECT_FALSE (processor.plugged (tr808::Voice::Sd));
}

TEST_F (PanelInput, CablesAreLaidOutByTheirJacksFromLeftToRight)
{
    std::array<bool, 11> plugged {};
    plugged.fill (true);
    // Jack 10 is the leftmost and jack 0 the rightmost, so the order from left to right counts
    // down.
    EXPECT_EQ (HardwareView::cableOrder (plugged), (std::vector<int> { 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 }));
    plugged = {};
    plugged[1] = plugged[10] = true;
    // Jacks without a cable are left out and the rest keep their order; with none plugged the list
    // is empty.
    EXPECT_EQ (HardwareView::cableOrder (plugged), (std::vector<int> { 10, 1 }));
    EXPECT_TRUE (HardwareView::cableOrder ({}).empty());
}

TEST_F (PanelInput, RearViewPictureShowsThePluggedCables)
{
    click ({ 160, 750 });
    // Takes both ends of the voice jacks, two neighbours and some between, so that the picture
    // shows cables side by side and far apart.
    for (const int jack : { 0, 1, 5, 9, 10 })
        click (HardwareView::rearJack (jack) * HardwareView::kPixelsPerMm);
    // Hovers over a jack without a cable and with no button down, so the picture includes the
    // hovered state and no cable changes.
    view->mouseMove (event (HardwareView::rearJack (3) * HardwareView::kPixelsPerMm, {}));
    EXPECT_EQ (view->hovered(), (Hit { Hit::Jack, 3 }));
    // At scale 1 the image's pixels are the view's pixels, so the points below can be looked up
    // directly.
    const auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
    // The picture is written only when the variable names a folder to keep it in; the check below
    // runs either way.
    if (const char* keep = std::getenv ("TOLVO_PICTURES"))
        TR808Editor::writePng (image, juce::File (keep).getChildFile ("rear-cables.png"));
    // The tag of the leftmost cable (CH) hangs below the panel.
    const auto tag = juce::Point<float> (98.9f, 176.0f + 5.5f) * HardwareView::kPixelsPerMm;
    // Compares the tag's pixel with one at x = 20 in the same row, taken as plain background;
    // equal colours would mean that no tag was drawn there.
    EXPECT_NE (image.getPixelAt ((int) tag.x, (int) tag.y), image.getPixelAt (20, (int) tag.y));
}
