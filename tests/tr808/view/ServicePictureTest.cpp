// The service picture: its frame under zoom and pan, showing and hiding the service view, and the picture's
// pixels (mask, copper, parts fitted by serial number), and the underside picture and a contact sheet of every
// part drawing against their stored pictures (with TOLVO_BOARDS_PNGS set to a folder, also written there whole).
#include "tr808/view/Boards.h"

#include "tr808/view/DrawnValues.h"
#include "tr808/view/HardwareView.h"
#include "tr808/view/PartDrawings.h"
#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/ServicePalette.h"
#include "tr808/view/ServicePicture.h"

#include "FakeMachine.h"
#include "PanelFixture.h"
#include "StoredPicture.h"

#include <gtest/gtest.h>

#include <cmath>

using tr808::HardwareView;

namespace
{
// Checks the service picture in two ways. Tests on the fixture drive a view's zoom and visibility
// and compare panel millimetres with view pixels, while the UndersidePicture tests draw through
// static and free functions with a transform and serial of their own, needing no view. Most of
// those read pixels at places worked out from pad positions in the board model, so they depend on
// the model's geometry as well as on the drawing. The last test compares whole images with stored
// ones, among them a sheet of hand-built parts.
struct ViewFixture : ::testing::Test
{
    tr808::test::FakeMachine machine;
    HardwareView view{machine};
};

void expectNear(juce::Point<float> a, juce::Point<float> b, float tolerance = 0.01f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

juce::Point<float> toView(const HardwareView& view, juce::Point<float> mm)
{
    tr808::service::pictureTransform(view.serviceZoom(), view.servicePan()).transformPoint(mm.x, mm.y);
    return mm;
}

// The picture around a panel point at pixelsPerMm, the point at the image's centre.
juce::Image around(juce::Point<float> mm, float pixelsPerMm, int serial, int size = 200)
{
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    // The order matters: the point goes to the origin, is scaled about it and then moved to the
    // middle of the image. At 10 px per mm and size 200, a point 1 mm to the right of mm lands on
    // (110, 100), and the image covers 20 mm each way.
    const auto t = juce::AffineTransform::translation(-mm.x, -mm.y)
                       .scaled(pixelsPerMm)
                       .translated((float) size / 2.0f, (float) size / 2.0f);
    HardwareView::drawUnderside(g, t, serial);
    return image;
}

const tr808::Part& part(const juce::String& board, const juce::String& ref)
{
    const auto& model = tr808::boards();
    for (const auto& p : model.parts)
        if (p.ref == ref && model.boards[static_cast<size_t> (p.board)].id == board)
            return p;
    // The empty part is static because the function returns a reference. Callers run on after the
    // failure, so those that index pads assert their number first.
    static const tr808::Part none;
    ADD_FAILURE() << "no part " << board << " " << ref;
    return none;
}

juce::Point<float> centroidOf(const tr808::Part& p)
{
    juce::Point<float> c;
    for (const auto& pad : p.pads)
        c += pad;
    // With no pads the sum is divided by 1, and the centroid is (0, 0) instead of a division by
    // zero.
    return c / (float) std::max<size_t>(p.pads.size(), 1);
}

// Sum of the three channel differences, from 0 to 765, without alpha. (10, 20, 30) and (13, 18,
// 30) are 5 apart.
int distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen())
           + std::abs(a.getBlue() - b.getBlue());
}
} // namespace

TEST_F(ViewFixture, PanelPointsOutsideAndInsideTheServiceView)
{
    expectNear(view.panelMm({240, 120}), {100, 50});
    view.showService(true);
    // At zoom 1 the 470 mm from 20 to 490 fill the view's 916 px, about 1.949 px per mm. The 346
    // mm of height then take 674.3 px, which leaves 28.8 px above and below in the 732.
    expectNear(view.panelMm({0, 28.834034f}), {20, 4});
    expectNear(view.panelMm({916, 703.166f}), {490, 350});
    for (const juce::Point<float> mm : {juce::Point<float>(33, 77), {250, 300}, {480, 10}})
        expectNear(view.panelMm(toView(view, mm)), mm);
}

TEST_F(ViewFixture, ZoomKeepsThePointUnderThePointerWithinTheLimits)
{
    view.showService(true);
    const juce::Point<float> p(458, 366);
    const auto before = view.panelMm(p);
    view.zoomService(2, p);
    EXPECT_EQ(view.serviceZoom(), 2.0f);
    expectNear(view.panelMm(p), before);
    expectNear(view.panelMm(p), {255, 177});

    // The argument is a factor on the current zoom: 2 times 4 is exactly the upper limit, and 8
    // times 0.01 is held at the lower limit, 1, where the pan returns to zero.
    view.zoomService(4, {100, 100});
    EXPECT_EQ(view.serviceZoom(), 8.0f);
    view.zoomService(0.01f, {100, 100});
    EXPECT_EQ(view.serviceZoom(), 1.0f);
    expectNear(view.servicePan(), {0, 0});

    // At zoom 2 the content is 1832 px wide: the pan stops 12 px inside either edge.
    view.zoomService(2, {0, 366});
    const auto far = tr808::service::clampPan({-5000, 0}, 2);
    // Adding kOrigin.x to the pan gives the content's left edge. Here that is -928, so the right
    // edge is at -928 + 1832 = 904, 12 px inside the view's 916.
    EXPECT_NEAR(far.x, 916 - 1832 - 12 - tr808::service::kOrigin.x, 0.01);
    EXPECT_NEAR(tr808::service::clampPan({5000, 0}, 2).x, 12 - tr808::service::kOrigin.x, 0.01);
    // An anchor at the left edge keeps the content's left edge there at most 12 px inside.
    EXPECT_LE(view.servicePan().x, 12.0f);
}

TEST_F(ViewFixture, AZoomThatChangesNothingLeavesTheTimeAlone)
{
    // 8 times 3 is held at 8 and keeps the stamp 7, 8 times 0.01 falls to 1 and sets 20, and the
    // two calls at 40 leave the zoom at 1 and the stamp at 20.
    juce::uint32 now = 7;
    view.clock = [&now] { return now; };
    view.showService(true);
    view.zoomService(8, {300, 300});
    EXPECT_EQ(view.lastZoom(), 7u);
    now = 20;
    view.zoomService(3, {300, 300}); // held at 8
    EXPECT_EQ(view.lastZoom(), 7u);
    EXPECT_EQ(view.serviceZoom(), 8.0f);
    view.zoomService(0.01f, {300, 300});
    EXPECT_EQ(view.lastZoom(), 20u);
    now = 40;
    view.zoomService(1, {300, 300});
    view.zoomService(0.5f, {300, 300}); // clamped back to 1
    EXPECT_EQ(view.lastZoom(), 20u);
}

TEST_F(ViewFixture, HidingTheServiceViewStopsProbesTestAndProcedure)
{
    view.showService(true);
    machine.setProbe(0, "bd.out");
    view.scope().setUp(2, {}, {}, true);
    paneltest::moveTo(view, tr808::service::trimRow(3).getPosition() + juce::Point<float>(6, 6));
    // Makes sure that something is hovered beforehand; otherwise the cleared hover checked below
    // would prove nothing.
    ASSERT_NE(view.hovered(), HardwareView::Hit{});
    view.zoomService(2, {400, 300});
    const auto zoom = view.serviceZoom();
    const auto pan = view.servicePan();
    // The second round hides a view that is already hidden, which has to leave the same state.
    for (int i = 0; i < 2; ++i)
    {
        view.showService(false);
        EXPECT_FALSE(view.barState().serviceShown);
        EXPECT_FALSE(view.scope().testing());
        EXPECT_EQ(view.scope().procedure(), -1);
        EXPECT_EQ(view.hovered().kind, 0);
        EXPECT_EQ(view.hovered().index, -1);
    }
    // The picture comes back as it was left.
    view.showService(true);
    EXPECT_EQ(view.serviceZoom(), zoom);
    EXPECT_EQ(view.servicePan(), pan);
}

TEST(UndersidePicture, MaskAndCopperShowTheirColours)
{
    const auto& model = tr808::boards();
    // A point on a copper trace well away from every part, drawn at 10 px per mm, shows the copper colour.
    const auto clearOfParts = [&](juce::Point<float> at) {
        for (const auto& p : model.parts)
            for (const auto& pad : p.pads)
            {
                if (pad.getDistanceFrom(at) < 7.0f)
                    return false;
                // Distance from the pads is not enough for a potentiometer, so a strip 14 mm wide
                // and 20 mm up from each pad is ruled out too. y grows downwards, so up means a
                // smaller y.
                if (p.kind == tr808::PartKind::potentiometer && std::abs(pad.x - at.x) < 7.0f && at.y < pad.y
                    && at.y > pad.y - 20.0f)
                    return false;
            }
        return true;
    };
    bool checked = false;
    for (const auto& board : model.boards)
    {
        juce::Point<float> from;
        for (juce::Path::Iterator it(board.traces[2]); it.next() && !checked;)
        {
            const juce::Point<float> to(it.x1, it.y1);
            if (it.elementType == juce::Path::Iterator::lineTo)
                for (float f = 0.1f; f < 0.95f && !checked; f += 0.1f)
                {
                    const auto at = from + (to - from) * f;
                    if (from.getDistanceFrom(to) < 2.0f || !clearOfParts(at) || !board.outline.contains(at))
                        continue;
                    const auto image = around(at, 10, 103852);
                    EXPECT_LT(distance(image.getPixelAt(100, 100), tr808::service::kCopperThrough), 12);
                    // Around it, mostly bare mask.
                    int mask = 0;
                    for (int y = 0; y < 200; y += 10)
                        for (int x = 0; x < 200; x += 10)
                            mask += distance(image.getPixelAt(x, y), tr808::service::kMask) < 12 ? 1 : 0;
                    EXPECT_GT(mask, 100);
                    checked = true;
                }
            // Every element moves the start along, so a new sub-path gives its first line a
            // starting point even though nothing is sampled on the move itself.
            from = to;
        }
    }
    // Without this the test would pass on a model where no point qualified and no pixel was looked
    // at.
    EXPECT_TRUE(checked) << "no trace corner away from the parts";
}

TEST(UndersidePicture, APartNotFittedOnTheSerialIsLeftOut)
{
    // C203 came with serial 300: a film capacitor's green at its middle from then on, bare board before.
    const auto c = centroidOf(part("main", "C203"));
    // The model lists C203 whatever the serial, so the same centre serves both drawings; the
    // serial passed to around decides whether the part is drawn there.
    const auto fitted = around(c, 10, 103852).getPixelAt(100, 100);
    const auto early = around(c, 10, 1).getPixelAt(100, 100);
    EXPECT_LT(distance(fitted, juce::Colour(0xFF2B8152)), 60);
    EXPECT_GT(distance(early, juce::Colour(0xFF2B8152)), 60);
}

TEST(UndersidePicture, ALyingResistorOnTheBoardShowsItsBands)
{
    // Main R49 reads "100k": brown, black, yellow, on a body centred between its pads.
    const auto& r = part("main", "R49");
    ASSERT_GE(r.pads.size(), 2u);
    const auto p0 = r.pads[0], p1 = r.pads[1];
    const float length = p0.getDistanceFrom(p1);
    // The body is 1.4 mm shorter than the pad distance and at most 6.3 mm long: pads 10 mm apart
    // give 6.3, pads 6 mm apart 4.6. This has to agree with the resistor's drawing, or the samples
    // miss the bands.
    const float body = std::min(length - 1.4f, 6.3f);
    const auto u = (p1 - p0) / length;
    const auto m = (p0 + p1) * 0.5f;
    const float scale = 20;
    const auto image = around(m, scale, 103852, 300);
    const int digits[] = {1, 0, 4};
    const float ks[] = {-0.34f, -0.21f, -0.08f};
    for (int i = 0; i < 3; ++i)
    {
        // ks are fractions of the body measured from its middle, and the sample lies 0.25 mm
        // further towards the second pad. With a 6.3 mm body the first is -0.34 * 6.3 + 0.25 =
        // -1.892 mm, or -37.8 px at scale 20, which is pixel 112 for a resistor lying along x.
        const auto at = u * ((ks[i] * body + 0.25f) * scale);
        const auto colour = image.getPixelAt(150 + juce::roundToInt(at.x), 150 + juce::roundToInt(at.y));
        int best = 0;
        for (int d = 1; d < 10; ++d)
            if (distance(colour, juce::Colour(tr808::kBand[d])) < distance(colour, juce::Colour(tr808::kBand[best])))
                best = d;
        EXPECT_EQ(best, digits[i]) << i;
    }
}

TEST(UndersidePicture, DesignatorsArePrintedAboveFivePixelsPerMillimetre)
{
    // A resistor far from every test point: its name beside it only in the detailed print.
    const auto& model = tr808::boards();
    const tr808::Part* resistor = nullptr;
    for (const auto& p : model.parts)
    {
        if (p.kind != tr808::PartKind::resistor || model.boards[static_cast<size_t> (p.board)].id != "main")
            continue;
        // The counting window below reaches 7 mm to each side, about 9.9 mm to its corners, so a
        // test point's pad more than 15 mm away lies outside it.
        bool far = true;
        for (const auto& tp : model.parts)
            if (tp.kind == tr808::PartKind::testPoint)
                far = far && tp.pads.front().getDistanceFrom(centroidOf(p)) > 15.0f;
        if (far)
        {
            resistor = &p;
            break;
        }
    }
    ASSERT_NE(resistor, nullptr);
    // The designators' layer within 7 mm of the resistor.
    const auto values = tr808::drawnValues(103852);
    const auto silkPixels = [&](float pixelsPerMm) {
        juce::Image image(juce::Image::ARGB, 200, 200, true);
        juce::Graphics g(image);
        const auto c = centroidOf(*resistor);
        g.addTransform(juce::AffineTransform::translation(-c.x, -c.y).scaled(pixelsPerMm).translated(100, 100));
        tr808::service::drawDesignators(g, model, values, pixelsPerMm);
        // At 12 px per mm half is 84 and at 4.9 it is 34, so both windows stay inside the 200 px
        // image.
        const int half = juce::roundToInt(7 * pixelsPerMm);
        int count = 0;
        for (int y = 100 - half; y <= 100 + half; ++y)
            for (int x = 100 - half; x <= 100 + half; ++x)
                count += image.getPixelAt(x, y).getAlpha() > 0x80 ? 1 : 0;
        return count;
    };
    EXPECT_GT(silkPixels(12), 0);
    EXPECT_EQ(silkPixels(4.9f), 0);
}

TEST(UndersidePicture, DesignatorsInTheDetailedPrintCoverNoPart)
{
    // Every part and every designator of the whole picture at 6 px per mm, each on its own layer.
    const auto& model = tr808::boards();
    const auto values = tr808::drawnValues(103852);
    const float scale = 6;
    const auto t = juce::AffineTransform::translation(-tr808::service::kContent.getX(), -tr808::service::kContent.getY())
                       .scaled(scale);
    const int w = (int) (tr808::service::kContent.getWidth() * scale), h = (int) (tr808::service::kContent.getHeight() * scale);
    juce::Image parts(juce::Image::ARGB, w, h, true), labels(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(parts);
        g.addTransform(t);
        tr808::service::drawParts(g, model, values);
    }
    {
        juce::Graphics g(labels);
        g.addTransform(t);
        tr808::service::drawDesignators(g, model, values, scale);
    }
    const juce::Image::BitmapData p(parts, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData l(labels, juce::Image::BitmapData::readOnly);
    int ink = 0, overParts = 0, body = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Only nearly opaque pixels count as part, so soft edges and shadows do not make a
            // designator next to a part fail.
            const bool solid = p.getPixelColour(x, y).getAlpha() >= 0xF0;
            body += solid ? 1 : 0;
            if (l.getPixelColour(x, y).getAlpha() < 0x80)
                continue;
            ++ink;
            overParts += solid ? 1 : 0;
        }
    // With no parts drawn the overlap would be 0 whatever the designators did, so both layers
    // first have to hold enough to compare.
    EXPECT_GT(body, w * h / 20);
    EXPECT_GT(ink, 20000);
    EXPECT_LT(overParts, ink / 100) << overParts << " of " << ink << " designator pixels lie on parts";

    // Named resistors of the voicing board: no print on their bodies, their own name close by.
    for (const char* ref : {"R109", "R112", "R111"})
    {
        const auto& r = part("voicing", ref);
        ASSERT_GE(r.pads.size(), 2u);
        const auto p0 = r.pads[0], p1 = r.pads[1];
        const auto u = (p1 - p0) / p0.getDistanceFrom(p1);
        // n is u turned by a right angle, so a and b below run along and across the body whichever
        // way the resistor lies. Steps of 0.2 mm are 1.2 px at this scale.
        const auto n = juce::Point<float>(-u.y, u.x);
        const float half = std::min(p0.getDistanceFrom(p1) - 1.4f, 6.3f) / 2;
        const auto m = (p0 + p1) * 0.5f;
        int printed = 0;
        for (float a = -half; a <= half; a += 0.2f)
            for (float b = -1.1f; b <= 1.1f; b += 0.2f)
            {
                auto q = m + u * a + n * b;
                t.transformPoint(q.x, q.y);
                printed += labels.getPixelAt(juce::roundToInt(q.x), juce::roundToInt(q.y)).getAlpha() >= 0x40 ? 1 : 0;
            }
        EXPECT_EQ(printed, 0) << ref;
        int near = 0;
        for (float dy = -6; dy <= 6; dy += 0.25f)
            for (float dx = -7; dx <= 7; dx += 0.25f)
            {
                auto q = m + juce::Point<float>(dx, dy);
                t.transformPoint(q.x, q.y);
                near += labels.getPixelAt(juce::roundToInt(q.x), juce::roundToInt(q.y)).getAlpha() >= 0x80 ? 1 : 0;
            }
        EXPECT_GT(near, 10) << ref;
    }
}

namespace
{
// One part of every kind, and variants of the capacitor, resistor, diode, IC and switch, laid on a grid.
void drawContactSheet(juce::Graphics& g)
{
    // Positions are millimetres on a sheet of 80 by 75, the size the caller gives its image at 16
    // px per mm. A part added or moved has to stay inside it.
    g.fillAll(tr808::service::kMask);
    const auto two = [](const char* ref, juce::Point<float> a, juce::Point<float> b) {
        tr808::Part p;
        p.ref = ref;
        p.kind = tr808::partKindOf(ref);
        p.pads = {a, b};
        return p;
    };
    const auto dip = [](juce::Point<float> at, int pins, float rows) {
        tr808::Part p;
        p.ref = "IC4";
        p.pin1 = true;
        // Pads run round the package: the first half left to right at at.y + rows, the second half
        // back from right to left at at.y. For 14 pins at (5, 30), pad 0 is at (5, 37.62), pad 6
        // at (20.24, 37.62), pad 7 at (20.24, 30) and pad 13 at (5, 30).
        for (int i = 0; i < pins / 2; ++i)
            p.pads.push_back(at + juce::Point<float>(2.54f * (float) i, rows));
        for (int i = 0; i < pins / 2; ++i)
            p.pads.push_back(at + juce::Point<float>(2.54f * (float) (pins / 2 - 1 - i), 0));
        return p;
    };
    using P = juce::Point<float>;
    tr808::drawResistor(g, two("R1", {5, 5}, {15, 5}), "4.7k");
    tr808::drawResistor(g, two("R2", {5, 10}, {12.62f, 10}), "");
    tr808::drawResistor(g, two("R3", {20, 5}, {22.54f, 5}), "100k");
    tr808::drawDiode(g, two("D1", {5, 15}, {12.62f, 15}));
    tr808::drawDiode(g, two("D2", {20, 15}, {22.54f, 15}));
    tr808::drawCapacitor(g, two("C1", {30, 5}, {32.54f, 5}), "4.7u");
    tr808::drawCapacitor(g, two("C2", {40, 8}, {45.08f, 8}), "1000u");
    tr808::drawCapacitor(g, two("C3", {30, 15}, {35.08f, 15}), "0.047u");
    tr808::drawCapacitor(g, two("C4", {40, 18}, {45.08f, 18}), "47p");
    tr808::drawCapacitor(g, two("C5", {50, 5}, {52.54f, 5}), "100u");
    tr808::Part q;
    q.ref = "Q1";
    q.pads = {P(52, 16), P(54.54f, 16), P(57.08f, 16)};
    tr808::drawTransistor(g, q);
    tr808::drawIc(g, dip({5, 30}, 14, 7.62f), "uPC4558C");
    tr808::drawIc(g, dip({30, 26}, 16, 7.62f), "HD14584BP");
    // Asking for no pins gives a part with the IC's designator and pin 1 mark but no pads; the
    // loop then adds nine in one row.
    auto sip = dip({5, 42}, 0, 0);
    for (int i = 0; i < 9; ++i)
        sip.pads.push_back(P(5 + 2.54f * (float) i, 45));
    tr808::drawIc(g, sip, "BA662A");
    tr808::Part pot;
    pot.pads = {P(35, 62), P(38.81f, 62), P(42.62f, 62)};
    tr808::drawPot(g, pot);
    tr808::Part cn;
    for (int i = 0; i < 8; ++i)
        cn.pads.push_back(P(5 + 2.54f * (float) i, 55));
    tr808::drawConnector(g, cn);
    tr808::Part rotary;
    // 0.5236 is 30 degrees in radians, so the twelve pads go clockwise round (60, 40) from the
    // top, with k = 3 at (66.35, 40).
    for (int k = 0; k < 12; ++k)
        rotary.pads.push_back(P(60 + 6.35f * std::sin((float) k * 0.5236f), 40 - 6.35f * std::cos((float) k * 0.5236f)));
    tr808::drawSwitch(g, rotary);
    tr808::Part slide;
    slide.pads = {P(60, 55), P(60, 57.54f), P(60, 60.08f)};
    tr808::drawSwitch(g, slide);
    tr808::Part lever;
    for (float y : {53.0f, 55.54f})
        for (float x : {68.0f, 70.54f, 73.08f})
            lever.pads.push_back(P(x, y));
    // The three switches set nothing but their pads, so drawSwitch can tell them apart only by
    // these: twelve in a circle, three in a column, or two rows of three.
    tr808::drawSwitch(g, lever);
    tr808::drawJumper(g, two("J1", {5, 65}, {15.16f, 65}));
    tr808::Part tp;
    tp.pads = {P(22, 65)};
    tr808::drawTestPoint(g, tp);
    tr808::Part ift;
    ift.pads = {P(50, 64), P(55, 64), P(50, 69), P(55, 69)};
    tr808::drawIft(g, ift);
    tr808::service::drawTrimmerAt(g, {66, 68}, 3, 0.3f);
}
} // namespace

TEST(UndersidePicture, PicturesLookAsStored)
{
    const auto check = [](const juce::Image& image, const char* name) {
        // Written before the comparison, so that the image can be looked at even when the
        // comparison fails.
        tolvo::test::writeForLooking(image, "TOLVO_BOARDS_PNGS", name);
        tolvo::test::expectAsStored(image, juce::String("tests/tr808/view/pictures/") + name + ".png");
    };
    {
        // The view at twice its size, about 3.9 px per mm and so below the 5 from which resistors
        // get their designators.
        juce::Image image(juce::Image::ARGB, 916 * 2, 732 * 2, true);
        juce::Graphics g(image);
        HardwareView::drawUnderside(g, tr808::service::pictureTransform(1, {}).scaled(2), 103852);
        check(image, "underside");
    }
    {
        // The main board's voice section in detail, with its designators.
        juce::Image image(juce::Image::ARGB, 1600, 1200, true);
        juce::Graphics g(image);
        HardwareView::drawUnderside(g, juce::AffineTransform::translation(-130, -50).scaled(8), 103852);
        check(image, "underside-detail");
    }
    {
        juce::Image image(juce::Image::ARGB, 80 * 16, 75 * 16, true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(16));
        drawContactSheet(g);
        check(image, "parts");
    }
}
