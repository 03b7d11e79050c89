// The view's tick repaints only what changed: nothing while the view is idle, and areas whose repaint over
// the last picture gives the whole new picture; the front panel drawn through its cached layers is the
// panel drawn directly, pixel for pixel, and follows what it shows.
#include "PanelFixture.h"

#include "tr808/view/HardwareView.h"

#include "FakeMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using tr808::HardwareView;

namespace
{
juce::Image blank (float scale, int height = HardwareView::kHeight)
{
    return { juce::Image::ARGB, (int) std::ceil (HardwareView::kWidth * scale), (int) std::ceil (height * scale), true };
}

// The largest difference of a colour channel between two pictures of the same size.
int worstDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()) });
        }
    return worst;
}

// The first pixel where two pictures differ, as text; empty when they are the same.
juce::String firstDifference (const juce::Image& a, const juce::Image& b, int rows)
{
    if (a.getWidth() != b.getWidth())
        return "widths differ";
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return "at " + juce::String (x) + ", " + juce::String (y) + ": " + a.getPixelAt (x, y).toString()
                       + " against " + b.getPixelAt (x, y).toString();
    return {};
}

const HardwareView::Element* firstOfType (const juce::String& type)
{
    for (const auto& e : paneltest::elements())
        if (e.type == type)
            return &e;
    return nullptr;
}

// A view on a machine double, recording the areas its tick asks to repaint, painted at a device scale.
struct Rig
{
    float scale = 1;
    tr808::test::FakeMachine machine;
    HardwareView view { machine };
    juce::RectangleList<int> dirtied;

    explicit Rig (float s) : scale (s)
    {
        view.repaintArea = [this] (juce::Rectangle<int> r) { dirtied.add (r); };
    }

    void paint (juce::Image& image, const juce::RectangleList<int>& clip)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (clip);
        view.paint (g);
    }

    juce::Image whole()
    {
        auto image = blank (scale);
        paint (image, juce::Rectangle<int> (HardwareView::kWidth, HardwareView::kHeight));
        return image;
    }

    // Ticks and paints until the view settles (a scope shows its first trace).
    void settle()
    {
        for (int i = 0; i < 3; ++i)
        {
            view.tick();
            whole();
        }
        dirtied.clear();
    }

    void click (juce::Point<float> p)
    {
        view.mouseDown (paneltest::mouseEvent (view, p, {}, p));
        view.mouseUp (paneltest::mouseEvent (view, p, {}, p));
    }

    void setParam (const juce::String& id, float value) { machine.parameter (id)->setValueNotifyingHost (value); }

    // A 1 kHz square wave of a given height on probe ring 0, the trigger line quiet.
    void probeSignal (float volts)
    {
        machine.status.internalRate = 96000;
        machine.probes[0] = "out";
        machine.rings[0].resize (40000);
        machine.rings[2].assign (40000, 0.0f);
        for (size_t i = 0; i < machine.rings[0].size(); ++i)
            machine.rings[0][i] = (i / 48) % 2 == 0 ? volts : -volts;
    }
};

struct ViewTick : testing::TestWithParam<float>
{
};

struct Change
{
    const char* name;
    std::function<void (Rig&)> before, change;
};

void front (Rig&) {}
void rear (Rig& r) { r.click ({ 160, 752 }); } // the REAR pill
void service (Rig& r) { r.view.showService (true); }
void withRom (Rig& r) { r.machine.rom = true; }

int indexOf (const HardwareView::Element* e)
{
    return (int) (e - paneltest::elements().data());
}

const std::vector<Change>& changes()
{
    static const std::vector<Change> list {
        { "one step LED lights", front, [] (Rig& r) { r.machine.status.ledLevels[4] = 1; } },
        { "an LED dims", [] (Rig& r) { r.machine.status.ledLevels[16] = 1; },
          [] (Rig& r) { r.machine.status.ledLevels[16] = 0.4f; } },
        { "a voice sounds", front, [] (Rig& r) { r.machine.status.voiceLevels[3] = 1; } },
        { "the tempo changes", withRom, [] (Rig& r) { r.machine.status.bpm = 133.5; } },
        { "the sequencer starts", withRom, [] (Rig& r) { r.machine.status.running = true; } },
        { "a knob is turned", front, [] (Rig& r) { r.setParam (firstOfType ("knob")->param, 0.9f); } },
        { "the mouse comes over a knob", front,
          [] (Rig& r) { paneltest::moveTo (r.view, firstOfType ("knob")->centre * HardwareView::kPixelsPerMm); } },
        { "the mode switch moves", front, [] (Rig& r) { r.setParam ("mode", 1.0f); } },
        { "a panel key goes down", front, [] (Rig& r) { r.view.keys.keyDown ('1', indexOf (firstOfType ("key"))); } },
        { "the power goes off", front, [] (Rig& r) { r.machine.power = false; } },
        { "the help overlay is over a lit LED", [] (Rig& r) { r.view.keyPressed (juce::KeyPress ('?', {}, '?')); },
          [] (Rig& r) { r.machine.status.ledLevels[7] = 1; } },
        { "a cable is plugged in", rear, [] (Rig& r) { r.machine.cables[2] = true; } },
        { "a step LED lights in the service view", service, [] (Rig& r) { r.machine.status.ledLevels[9] = 1; } },
        { "the scope's trace grows",
          [] (Rig& r)
          {
              service (r);
              r.probeSignal (1);
          },
          [] (Rig& r) { r.probeSignal (2.5f); } },
        { "a trimmer is turned", service, [] (Rig& r) { r.setParam ("tm_cp", 0.2f); } },
    };
    return list;
}
} // namespace

TEST_P (ViewTick, AnIdleViewAsksNoRepaint)
{
    for (const auto& scene : { front, rear, service })
    {
        Rig r (GetParam());
        scene (r);
        r.settle();
        r.view.tick();
        r.view.tick();
        EXPECT_TRUE (r.dirtied.isEmpty()) << r.dirtied.getBounds().toString();
    }
    // Nor while the scope shows a signal that stays the same.
    Rig r (GetParam());
    service (r);
    r.probeSignal (1);
    r.settle();
    r.view.tick();
    EXPECT_TRUE (r.dirtied.isEmpty()) << r.dirtied.getBounds().toString();
}

TEST_P (ViewTick, RepaintingTheAreasItAsksForGivesTheNewPicture)
{
    for (const auto& c : changes())
    {
        SCOPED_TRACE (c.name);
        Rig r (GetParam());
        c.before (r);
        r.settle();
        auto picture = r.whole();
        c.change (r);
        r.view.tick();
        EXPECT_FALSE (r.dirtied.isEmpty());
        r.paint (picture, r.dirtied);
        // Edges cut by an area's border, and a resampled picture stepped from the border, round a few
        // levels apart; anything left over from the old picture is far more.
        EXPECT_LE (worstDifference (picture, r.whole()), 6);
    }
}

TEST_P (ViewTick, OneLedRepaintsOnlyAroundItself)
{
    Rig r (GetParam());
    r.settle();
    r.machine.status.ledLevels[4] = 1;
    r.view.tick();
    const auto& lit = paneltest::get ("led_step_5");
    EXPECT_TRUE (r.dirtied.containsPoint ((lit.centre * HardwareView::kPixelsPerMm).toInt()));
    for (const auto& e : paneltest::elements())
        if (e.type == "led" && e.id != lit.id)
            EXPECT_FALSE (r.dirtied.containsPoint ((e.centre * HardwareView::kPixelsPerMm).toInt())) << e.id;
    EXPECT_FALSE (r.dirtied.intersects (juce::Rectangle<int> (0, HardwareView::kPanelHeight, HardwareView::kWidth, 40)));
}

TEST_P (ViewTick, TheCachedPanelIsThePanelDrawnDirectly)
{
    Rig r (GetParam());
    const float scale = GetParam();
    const auto direct = [&]
    {
        auto image = blank (scale, HardwareView::kPanelHeight);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        HardwareView::Layer layer;
        HardwareView::drawFront (g, layer, {}, r.view.face());
        return image;
    };
    // Above the bar's first row, which the bar's edge may share with the panel.
    const int rows = (int) std::floor (HardwareView::kPanelHeight * scale) - 1;
    const auto before = r.whole();
    EXPECT_EQ (firstDifference (before, direct(), rows), juce::String());

    // What the controls show changes: the cached layer follows.
    r.setParam (firstOfType ("knob")->param, 0.05f);
    r.machine.status.ledLevels[0] = 1;
    r.view.keys.keyDown ('1', indexOf (firstOfType ("key")));
    r.view.tick();
    const auto after = r.whole();
    EXPECT_NE (firstDifference (after, before, rows), juce::String());
    EXPECT_EQ (firstDifference (after, direct(), rows), juce::String());
}

INSTANTIATE_TEST_SUITE_P (Scales, ViewTick, testing::Values (1.0f, 1.5f, 2.0f, 1.12f));
