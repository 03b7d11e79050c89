/*
 * Tests the panel toolkit's layout, key handling and tooltips without opening a window. The key
 * tests are a table: each case prepares a Keys object, performs one action, and compares the
 * callback's calls, the returned values and the state left behind. The tooltip tests compute the
 * expected box from the same font and text that they pass to tooltipBox, so they do not depend on
 * the metrics of one installed font. The last test draws for real and compares the ink with that
 * box.
 */
#include "shell/FontHelpers.h"
#include "shell/PanelToolkit.h"
#include "shell/Style.h"

#include "Ink.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using tolvo::panel::Bar;
using tolvo::panel::Keys;

TEST(PanelBar, ItemsFollowEachOtherFromTenWithEightBetween)
{
    Bar bar;
    bar.itemY = 739;
    EXPECT_EQ(bar.add(110, "Sync"), 0);
    EXPECT_EQ(bar.add(64, "Rear"), 1);
    EXPECT_EQ(bar.add(82, ""), 2);
    // Each x is the previous x plus its width plus 8: 10, then 10 + 110 + 8 = 128, then 128 + 64 +
    // 8 = 200.
    const std::vector<float> xs{10, 128, 200};
    ASSERT_EQ(bar.items.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(bar.items[i].x, xs[i]);
        EXPECT_FLOAT_EQ(bar.items[i].y, 739);
        EXPECT_FLOAT_EQ(bar.items[i].h, 26);
    }
    EXPECT_FLOAT_EQ(bar.items[2].w, 82);
    EXPECT_EQ(bar.tip(1), "Rear");
    EXPECT_EQ(bar.tip(2), "");
    // The help entry has a tip of its own although no item was added for it.
    EXPECT_EQ(bar.tip(Bar::kHelp), "The computer keys and what the mouse does");
}

namespace
{
const juce::ModifierKeys plain;
const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
// Ctrl comes with the left button, as in a real ctrl click, so latching cannot depend on the right
// button alone.
const juce::ModifierKeys ctrl(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);

using Calls = std::vector<std::pair<int, bool>>;

// One row of the table. Panel keys are indexes, computer keys are character codes, and the two are
// tracked apart: a panel key can be down through the mouse, a latch or a held computer key.
struct KeysCase
{
    const char* name;
    std::function<void(Keys&)> before;                // not counted
    // For mouseDown, true means that a mouse up should follow, so latching and unlatching give
    // false. For keysUp, true means that a computer key went up, even when a latch keeps its panel
    // key down and nothing is called.
    std::function<std::vector<bool>(Keys&)> act;      // returns what mouseDown / keysUp returned
    Calls calls;                                      // onKey calls made by act, in order
    std::vector<bool> returned;
    std::set<int> downAfter, latchedAfter;
    // Counts computer keys, not panel keys: two of them on panel key 5 leave 2 held but one index
    // down. Rows that leave it out expect 0.
    size_t heldAfter = 0;
};

const std::vector<KeysCase>& keysCases()
{
    auto none = [](Keys&) {};
    // Despite the name, the set lists the codes still down, and the returned predicate says
    // whether a code is among them. So codesUp({'b'}) reports 'a' as released, and codesUp({})
    // reports every code as released.
    auto codesUp = [](std::set<int> stillDown) {
        return [stillDown](int code) { return stillDown.count(code) != 0; };
    };
    // The table outlives this call, so the rows that use codesUp capture it by copy; a reference
    // would dangle once the function returns. In the auto-repeat row the second code 'a' names
    // panel key 6 and is still ignored, because a held computer key stays with the panel key it
    // first pressed.
    static const std::vector<KeysCase> cases{
        {"plain click presses and asks for a release", none,
         [](Keys& k) { return std::vector<bool>{k.mouseDown(3, plain, true)}; }, {{3, true}}, {true}, {3}, {}},
        {"second plain click on a down key calls nothing", [](Keys& k) { k.mouseDown(3, plain, true); },
         [](Keys& k) { return std::vector<bool>{k.mouseDown(3, plain, true)}; }, {}, {true}, {3}, {}},
        {"mouse up releases", [](Keys& k) { k.mouseDown(3, plain, true); },
         [](Keys& k) { k.mouseUp(3); return std::vector<bool>{}; }, {{3, false}}, {}, {}, {}},
        {"right click latches", none,
         [](Keys& k) { return std::vector<bool>{k.mouseDown(3, right, true)}; }, {{3, true}}, {false}, {3}, {3}},
        {"ctrl click latches", none,
         [](Keys& k) { return std::vector<bool>{k.mouseDown(3, ctrl, true)}; }, {{3, true}}, {false}, {3}, {3}},
        {"mouse up leaves a latched key down", [](Keys& k) { k.mouseDown(3, right, true); },
         [](Keys& k) { k.mouseUp(3); return std::vector<bool>{}; }, {}, {}, {3}, {3}},
        {"click on a latched key unlatches and releases it", [](Keys& k) { k.mouseDown(3, right, true); },
         [](Keys& k) { return std::vector<bool>{k.mouseDown(3, plain, true)}; }, {{3, false}}, {false}, {}, {}},
        {"right click on a key that does not latch is a plain click", none,
         [](Keys& k) { return std::vector<bool>{k.mouseDown(17, right, false)}; }, {{17, true}}, {true}, {17}, {}},
        {"latching a key already held calls nothing", [](Keys& k) { k.keyDown('a', 3); },
         [](Keys& k) { return std::vector<bool>{k.mouseDown(3, right, true)}; }, {}, {false}, {3}, {3}, 1},
        {"keys outside the panel do nothing", none,
         [](Keys& k) {
             // With 19 keys the valid indexes run from 0 to 18, so 19 and -1 lie just outside.
             // Such a computer key is not recorded as held either, as the row's default count of 0
             // checks.
             k.keyDown('a', 19);
             k.keyDown('b', -1);
             return std::vector<bool>{k.mouseDown(-1, plain, true), k.mouseDown(19, right, true)};
         },
         {}, {false, false}, {}, {}},
        {"two computer keys on one panel key press it once", none,
         [](Keys& k) { k.keyDown('a', 5); k.keyDown('b', 5); return std::vector<bool>{}; }, {{5, true}}, {}, {5}, {}, 2},
        {"auto-repeat of a held computer key does nothing", [](Keys& k) { k.keyDown('a', 5); },
         [](Keys& k) { k.keyDown('a', 5); k.keyDown('a', 6); return std::vector<bool>{}; }, {}, {}, {5}, {}, 1},
        {"a computer key going up releases its panel key", [](Keys& k) { k.keyDown('a', 5); k.keyDown('b', 6); },
         [=](Keys& k) { return std::vector<bool>{k.keysUp(codesUp({'b'}))}; }, {{5, false}}, {true}, {6}, {}, 1},
        {"a computer key going up leaves a latched key down",
         [](Keys& k) { k.keyDown('a', 5); k.mouseDown(5, right, true); },
         [=](Keys& k) { return std::vector<bool>{k.keysUp(codesUp({}))}; }, {}, {true}, {5}, {5}},
        {"no computer key went up", [](Keys& k) { k.keyDown('a', 5); },
         [=](Keys& k) { return std::vector<bool>{k.keysUp(codesUp({'a'}))}; }, {}, {false}, {5}, {}, 1},
        {"release all but latched, in ascending order",
         [](Keys& k) { k.mouseDown(9, plain, true); k.mouseDown(4, right, true); k.keyDown('a', 1); },
         [](Keys& k) { k.releaseAll(false); return std::vector<bool>{}; }, {{1, false}, {9, false}}, {}, {4}, {4}},
        {"release all with latched",
         [](Keys& k) { k.mouseDown(9, plain, true); k.mouseDown(4, right, true); k.keyDown('a', 1); },
         [](Keys& k) { k.releaseAll(true); return std::vector<bool>{}; }, {{1, false}, {4, false}, {9, false}}, {}, {}, {}},
    };
    return cases;
}

// Turns the flags into the set of indexes that are on, so the table can name keys directly and a
// failure prints key numbers.
std::set<int> indexesOf(const std::vector<bool>& flags)
{
    std::set<int> set;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            set.insert((int) i);
    return set;
}
}

TEST(PanelKeys, EveryChangeCallsOnceAndNothingElseCalls)
{
    for (const auto& c : keysCases())
    {
        Calls calls;
        Keys keys(19, [&](int key, bool down) { calls.emplace_back(key, down); });
        c.before(keys);
        // Drops the calls made during preparation. In the mouse up row, preparation reports {3,
        // true}, and only the {3, false} from the action is compared.
        calls.clear();
        const auto returned = c.act(keys);
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(returned, c.returned) << c.name;
        EXPECT_EQ(indexesOf(keys.down), c.downAfter) << c.name;
        EXPECT_EQ(indexesOf(keys.latched), c.latchedAfter) << c.name;
        EXPECT_EQ(keys.held.size(), c.heldAfter) << c.name;
    }
}

TEST(PanelKeys, WorkWithoutACallback)
{
    // State must change without a listener too: the press still asks for a release, and releasing
    // everything still clears the key.
    Keys keys(4, nullptr);
    EXPECT_TRUE(keys.mouseDown(2, plain, true));
    keys.releaseAll(true);
    EXPECT_EQ(indexesOf(keys.down), std::set<int>{});
}

namespace
{
const tolvo::panel::FontMaker font = [](float height, int weight) { return tolvo::style::mono(height, weight > 0); };
const juce::String kText = "Tempo: 120.0 BPM";
// The expected width is the text measured at height 12 and weight 1, plus 16 in total. It must
// follow the toolkit's own font choice and padding, or the tooltip tests fail together.
float boxWidth()
{
    return tolvo::fonts::stringWidth(font(12, 1), kText) + 16;
}
}

TEST(PanelTooltip, SitsCentredUnderTheAnchorWhenThereIsRoom)
{
    // Below the anchor at y 700 the box ends at 722, well inside the lower limit of 768, so
    // neither direction needs shifting.
    const auto box = tolvo::panel::tooltipBox(kText, {600, 700}, {0, 0, 1220, 772}, font);
    EXPECT_FLOAT_EQ(box.getCentreX(), 600);
    EXPECT_FLOAT_EQ(box.getY(), 700);
    EXPECT_FLOAT_EQ(box.getWidth(), boxWidth());
    EXPECT_FLOAT_EQ(box.getHeight(), 22);
}

TEST(PanelTooltip, StaysFourPixelsInsideTheBounds)
{
    const juce::Rectangle<float> bounds(0, 0, 1220, 772);
    // Placed at y 760, a box 22 high would end at 782. It is moved up to end at 772 - 4 = 768, and
    // left to end at 1220 - 4 = 1216.
    auto atRight = tolvo::panel::tooltipBox(kText, {1220, 760}, bounds, font);
    EXPECT_FLOAT_EQ(atRight.getRight(), 1216);
    EXPECT_FLOAT_EQ(atRight.getBottom(), 768);
    auto atLeft = tolvo::panel::tooltipBox(kText, {-50, -50}, bounds, font);
    EXPECT_FLOAT_EQ(atLeft.getX(), 4);
    EXPECT_FLOAT_EQ(atLeft.getY(), 4);
}

TEST(PanelTooltip, NarrowBoundsGiveTheInnerWidth)
{
    // The bounds are too small for the usual box, so it shrinks to what remains after 4 on each
    // side: the width is boxWidth() + 4 - 8, the height 20 - 8 = 12, and the corner (104, 54).
    const juce::Rectangle<float> narrow(100, 50, boxWidth() + 4, 20);
    const auto box = tolvo::panel::tooltipBox(kText, {180, 60}, narrow, font);
    EXPECT_FLOAT_EQ(box.getX(), 104);
    EXPECT_FLOAT_EQ(box.getWidth(), boxWidth() - 4);
    EXPECT_FLOAT_EQ(box.getY(), 54);
    EXPECT_FLOAT_EQ(box.getHeight(), 12);
    // A 6 by 6 area has nothing left after the margins, since 6 - 8 is negative, and the result
    // must be empty rather than a box of negative size.
    EXPECT_TRUE(tolvo::panel::tooltipBox(kText, {0, 0}, {10, 10, 6, 6}, font).isEmpty());
}

TEST(PanelTooltip, DrawsInsideItsBoxAndNothingForAnEmptyText)
{
    const juce::Rectangle<float> bounds(0, 0, 400, 100);
    // The anchor lies 10 from the right edge, so this also covers drawing a box that had to be
    // shifted.
    const auto drawn = tolvo::test::inkOf(400, 100, [&](juce::Graphics& g) {
        tolvo::panel::drawTooltip(g, kText, {390, 30}, bounds, font);
    });
    const auto box = tolvo::panel::tooltipBox(kText, {390, 30}, bounds, font);
    // Ink is measured in whole pixels while the box may have fractional edges, so the box is
    // rounded outwards before the comparison.
    EXPECT_TRUE(box.getSmallestIntegerContainer().contains(drawn.box)) << drawn.box.toString() << " in " << box.toString();
    // Containment alone would also hold for a drawing that is far too small, so the ink must span
    // nearly the full width.
    EXPECT_GT(drawn.box.getWidth(), box.getWidth() - 4);

    const auto empty = tolvo::test::inkOf(400, 100, [&](juce::Graphics& g) {
        tolvo::panel::drawTooltip(g, "", {200, 30}, bounds, font);
    });
    EXPECT_EQ(empty.amount, 0);
}
