// The service scene's painting: the cached picture images and when they are drawn, the trimmers with
// their rings, the probe marker, and the step keys on the switch board.
#include "PanelFixture.h"

#include "tr808/view/HardwareView.h"

#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/ServicePalette.h"

#include "FakeMachine.h"

#include <gtest/gtest.h>

#include <thread>

using tr808::HardwareView;
using Hit = HardwareView::Hit;
namespace service = tr808::service;

namespace
{
// Paints the service view of a fake machine into an image and checks what that leaves behind: the
// images the view keeps, and single pixels of rings, probe dot and keys. A test changes the view
// through mouse events, zoom, clock, scope or serial, calls paint(), then reads the view's
// accessors or the returned image. Pixels are found by giving millimetre points to at(), which
// uses the zoom and pan of that moment, so a point has to be converted after the last zoom.
struct ServicePaint : testing::Test
{
    tr808::test::FakeMachine machine;
    HardwareView view { machine };

    ServicePaint() { view.showService (true); }

    // Each call starts from a fully transparent image, so nothing of an earlier paint shows
    // through. Tests that ignore the result call it for its effect on the images the view keeps.
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, HardwareView::kWidth, HardwareView::kHeight, true);
        juce::Graphics g (image);
        view.paint (g);
        return image;
    }

    // The view point of a panel point at the current zoom and pan.
    juce::Point<float> at (juce::Point<float> mm) const
    {
        return mm.transformedBy (service::pictureTransform (view.serviceZoom(), view.servicePan()));
    }

    const tr808::Part& trimmer (int t) const
    {
        for (const auto& part : tr808::boards().parts)
            if (part.trimmer == t)
                return part;
        // ADD_FAILURE records the failure and goes on, so a part still has to be returned; the
        // first one only gives the caller a valid reference.
        ADD_FAILURE() << "no trimmer " << t;
        return tr808::boards().parts.front();
    }

    // Compares each channel by itself and ignores alpha, so a transparent black pixel counts as
    // black. With tolerance 24, a red of 200 matches 176 to 224.
    static bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
};
} // namespace

TEST_F (ServicePaint, BaseImageAtZoomOneIsDrawnOnceAndDroppedForANewSerial)
{
    paint();
    ASSERT_TRUE (view.undersideImage().isValid());
    EXPECT_EQ (view.undersideImage().getWidth(), 916);
    EXPECT_EQ (view.undersideImage().getHeight(), 732);
    EXPECT_EQ (view.undersideImageSerial(), machine.serialNumber());
    EXPECT_EQ (view.zoomImageZoom(), 0.0f);

    // Unchanged, the next paint reuses the image.
    const auto* drawn = view.undersideImage().getPixelData();
    paint();
    EXPECT_EQ (view.undersideImage().getPixelData(), drawn);

    // A new serial drops it at the next tick; the next paint draws it anew.
    machine.setSerial (1);
    view.serviceTick (0);
    EXPECT_FALSE (view.undersideImage().isValid());
    paint();
    EXPECT_TRUE (view.undersideImage().isValid());
    // The serial tells the new image from the old one. The pixel address could not, because freed
    // memory may be handed out again at the same address.
    EXPECT_EQ (view.undersideImageSerial(), 1);
}

TEST_F (ServicePaint, TheZoomImageWaitsUntilTheGestureSettles)
{
    juce::uint32 now = 1000;
    // The lambda reads now by reference, so each addition below moves the view's time without
    // sleeping. The zoom falls at 1000, the end of the pan at 1200 and the last paint at 1400, 200
    // ms after the pan and so past the wait.
    view.clock = [&now] { return now; };
    paint();
    view.zoomService (2, { 458, 366 });
    ASSERT_FLOAT_EQ (view.serviceZoom(), 2);
    paint(); // within 150 ms of the wheel: the magnified base image
    EXPECT_EQ (view.zoomImageZoom(), 0.0f);

    now += 200;
    const juce::Point<float> blank (20, 20);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    view.mouseDown (paneltest::mouseEvent (view, blank, left, blank));
    // At 1200 the zoom is already 200 ms old, so only the pan keeps the zoom image from being
    // drawn. The test therefore stops here if the press started no pan.
    ASSERT_TRUE (view.panningPicture());
    paint(); // a pan drag under way keeps the base image
    EXPECT_EQ (view.zoomImageZoom(), 0.0f);

    view.mouseUp (paneltest::mouseEvent (view, blank, left, blank));
    paint(); // the pan's end starts the wait again
    EXPECT_EQ (view.zoomImageZoom(), 0.0f);
    now += 200;
    paint();
    EXPECT_EQ (view.zoomImageZoom(), 2.0f);
    EXPECT_EQ (view.zoomImagePan(), view.servicePan());
    EXPECT_TRUE (view.zoomImage().isValid());
}

TEST_F (ServicePaint, TrimmerRingsFollowHoverAndProcedure)
{
    const auto& part = trimmer (2);
    const auto m = HardwareView::trimmerCentre (part);
    // The anchor is worked out before the zoom, at the trimmer's place on the unzoomed view. At
    // zoom 4 a millimetre is about 7.8 px, which puts the ring's top some 31 px above the centre
    // and 8 px clear of the trimmer's edge.
    view.zoomService (4, at (m)); // the ring 3.5 px wide
    // The ring's top, 4 mm above the centre; the trimmer itself is 3 mm across its radius.
    const auto ringTop = at (m + juce::Point<float> (0, -4)).roundToInt();

    auto image = paint();
    EXPECT_FALSE (near (image.getPixelAt (ringTop.x, ringTop.y), service::kOrange));
    EXPECT_FALSE (near (image.getPixelAt (ringTop.x, ringTop.y), service::kProbe));

    paneltest::moveTo (view, service::trimRow (2).getPosition() + juce::Point<float> (6, 6));
    ASSERT_EQ (view.hovered(), (Hit { Hit::TrimRow, 2 }));
    image = paint();
    EXPECT_TRUE (near (image.getPixelAt (ringTop.x, ringTop.y), service::kOrange, 60))
        << image.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);

    view.mouseExit (paneltest::mouseEvent (view, {}, {}, {}));
    view.scope().setUp (2, {}, {}, false);
    image = paint();
    EXPECT_TRUE (near (image.getPixelAt (ringTop.x, ringTop.y), service::kProbe, 60))
        << image.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);
}

TEST_F (ServicePaint, TheProbeSitsOnTheTestPointAndTp4FallsBackToIc24)
{
    const auto& model = tr808::boards();
    EXPECT_FALSE (HardwareView::probePoint (model, -1).has_value());
    const auto firstPad = [] (const tr808::Boards& boards, const char* board, const char* ref)
    {
        std::optional<juce::Point<float>> found;
        for (const auto& part : boards.parts)
            if (boards.boards[static_cast<size_t> (part.board)].id == board && part.ref == ref)
                found = part.pads.front();
        return found;
    };
    for (int p = 0; p < 6; ++p)
    {
        const auto& spec = service::kTrims[static_cast<size_t> (p)];
        const auto expected = firstPad (model, spec.board, spec.testPoint);
        EXPECT_TRUE (expected.has_value()) << spec.testPoint;
        EXPECT_EQ (HardwareView::probePoint (model, p), expected) << spec.testPoint;
    }

    // A main board without TP4: the W.N. LEVEL probe goes on IC24's first pad; the others find nothing.
    tr808::Boards bare;
    bare.boards.resize (2);
    bare.boards[0].id = "voicing";
    bare.boards[1].id = "main";
    tr808::Part ic24, other;
    ic24.ref = other.ref = "IC24";
    ic24.board = 1;
    ic24.pads = { { 100, 200 }, { 102, 200 } };
    // The second IC24 sits on the voicing board, so a search by designator alone could be caught
    // by its pad at (1, 1).
    other.board = 0;
    other.pads = { { 1, 1 } };
    bare.parts = { ic24, other };
    EXPECT_EQ (HardwareView::probePoint (bare, 3), juce::Point<float> (100, 200));
    EXPECT_FALSE (HardwareView::probePoint (bare, 2).has_value());

    // The marker's dot in the probe's yellow.
    view.scope().setUp (3, {}, {}, false);
    const auto image = paint();
    const auto q = at (*HardwareView::probePoint (model, 3)).roundToInt();
    EXPECT_TRUE (near (image.getPixelAt (q.x, q.y), service::kProbe, 40));
}

TEST_F (ServicePaint, APressedStepKeyIsDrawnOnTheSwitchBoard)
{
    int index = -1;
    for (int i = 0; i < (int) tr808::panel::elements().size(); ++i)
        if (tr808::panel::elements()[static_cast<size_t> (i)].param == "step1")
            index = i;
    ASSERT_GE (index, 0);
    const auto& key = tr808::panel::elements()[static_cast<size_t> (index)];
    const auto before = paint();
    view.keys.down[static_cast<size_t> (index)] = true;
    const auto after = paint();
    const auto changed = [&] (juce::Point<float> mm)
    {
        // Samples a key-sized rectangle around the point every half millimetre. At zoom 1 that is
        // about 0.97 px, so nearly every pixel is looked at and a few may count twice.
        const auto r = juce::Rectangle<float> (key.bbox.getWidth(), key.bbox.getHeight()).withCentre (mm);
        int count = 0;
        for (float y = r.getY(); y < r.getBottom(); y += 0.5f)
            for (float x = r.getX(); x < r.getRight(); x += 0.5f)
            {
                const auto p = at ({ x, y }).roundToInt();
                count += before.getPixelAt (p.x, p.y) != after.getPixelAt (p.x, p.y) ? 1 : 0;
            }
        return count;
    };
    // The switch board shows the key 62 mm below its place on the panel. The second check makes
    // sure that the panel position itself does not change as well.
    EXPECT_GT (changed (key.bbox.getCentre() + juce::Point<float> (0, 62)), 10);
    EXPECT_EQ (changed (key.bbox.getCentre()), 0);
}

TEST_F (ServicePaint, TheBarHintsAtTheTrimmers)
{
    // Kinds 16 and 17 both give the drag text and 18 gives the procedure text, while kind 19 and
    // index 6 give an empty string rather than a failure.
    const std::tuple<int, int, const char*> hints[] = {
        { 16, 0, "TM1 100k(B) (main) INT CLOCK: drag across or ctrl+wheel (shift: finer), double-click: back to the unit's trim" },
        { 17, 4,
          "TM1 220k(B) (voicing) COWBELL FREQ.1: drag across or ctrl+wheel (shift: finer), double-click: back to the unit's trim" },
        { 18, 2, "TM3 C.P. OFFSET: the notes' procedure, the probe on TP5, CP played" },
        { 18, 3, "TM4 W.N. LEVEL: the notes' procedure, the probe on TP4" },
        { 19, 0, "" },
        { 16, 6, "" },
    };
    for (const auto& [kind, index, text] : hints)
        EXPECT_EQ (service::trimmerHint (kind, index), text) << kind << " " << index;
    paneltest::moveTo (view, service::setUpButton (2).getCentre());
    ASSERT_EQ (view.hovered(), (Hit { Hit::SetUp, 2 }));
    EXPECT_EQ (HardwareView::statusText (view.barState()),
               "TM3 C.P. OFFSET: the notes' procedure, the probe on TP5, CP played");
}
