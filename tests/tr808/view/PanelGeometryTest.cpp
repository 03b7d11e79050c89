// Checks on the panel's geometry, so that a bad edit of the generator fails here.

#include "PanelFixture.h"

#include <map>

using namespace paneltest;

namespace
{
// Comparing type strings settles what counts as a control; LEDs, texts, boxes and plates return
// false, so tests that want LEDs too ask for them separately. A new control type must be added
// here and in the branches of the click area test, as both expect the same count.
bool isControl(const Element& e)
{
    for (const char* t : {"knob", "dial", "rotary_switch", "slide_switch", "lever_switch", "key", "button"})
        if (e.type == t)
            return true;
    return false;
}

// Builds the case as a closed polygon with straight sides from the outline's points. When the
// points are not an array the path stays empty, which the caller has to check before it tests what
// lies inside.
juce::Path caseOutline()
{
    juce::Path path;
    const auto* points = prop(get("case_outline").json, "points").getArray();
    if (points == nullptr)
        return path;
    for (int i = 0; i < points->size(); ++i)
    {
        const auto p = tr808::panel::pointOf(points->getReference(i));
        // The first point opens the sub-path and each later one adds a side; a line without an
        // opened sub-path would start from the origin.
        i == 0 ? path.startNewSubPath(p) : path.lineTo(p);
    }
    path.closeSubPath();
    return path;
}

// A control's footprint: its body circle for round controls, else its box.
juce::Rectangle<float> footprint(const Element& e)
{
    // Stays 0 for types without a body circle and for round controls that lack the property, so
    // both fall back to their box. A dial is measured by its outer ring here, not by the smaller
    // knob in its middle.
    float d = 0;
    if (e.type == "knob" || e.type == "rotary_switch")
        d = num(prop(e.json, "knob_d"), 0);
    else if (e.type == "dial")
        d = num(prop(e.json, "ring_outer_d"), 0);
    if (d > 0)
        return juce::Rectangle<float>(d, d).withCentre(e.centre);
    return e.bbox;
}

// Reads the x of the rule's first point alone, so the rule is taken to be vertical.
float columnRule(const juce::String& id)
{
    const auto& points = prop(get(id).json, "points");
    return tr808::panel::pointOf(tr808::panel::at(points, 0)).x;
}
}

TEST(PanelGeometry, ControlsKeysAndLedsLieInsideTheCase)
{
    const auto outline = caseOutline();
    // Ends the test at once if there is no outline; otherwise each corner of each control would
    // fail for the same reason.
    ASSERT_FALSE(outline.isEmpty());
    for (const auto& e : elements())
    {
        if (!isControl(e) && e.type != "led")
            continue;
        const auto box = footprint(e);
        // An element with an empty box would collapse to one point and could pass the corner check
        // below, so a real size is required first.
        EXPECT_GT(box.getWidth(), 0.0f) << e.id;
        EXPECT_GT(box.getHeight(), 0.0f) << e.id;
        // For a round control these are the corners of the square around its circle, which is
        // stricter than the circle: an 11 mm knob reaches 5.5 mm from its centre, its corners
        // about 7.8 mm.
        for (const auto corner : {box.getTopLeft(), box.getTopRight(), box.getBottomLeft(), box.getBottomRight()})
        {
            EXPECT_TRUE(outline.contains(corner)) << e.id << " corner " << corner.toString();
        }
    }
}

TEST(PanelGeometry, ControlsLieOnThePanelPlate)
{
    const auto plate = get("panel_plate").bbox;
    for (const auto& e : elements())
        if (isControl(e) || e.type == "led")
        {
            EXPECT_TRUE(plate.contains(footprint(e))) << e.id;
        }
}

TEST(PanelGeometry, NoTwoControlsOverlap)
{
    std::vector<const Element*> controls;
    for (const auto& e : elements())
        if (isControl(e))
            controls.push_back(&e);
    // The count catches a type or element that slipped out of isControl, which would otherwise
    // leave it unchecked without a failure.
    ASSERT_EQ(controls.size(), 56u); // 24 knobs, a dial, 3 rotary, 6 slide, 2 lever switches, 19 keys, POWER
    // Starting j at i + 1 compares each pair once and no control with itself, 56 * 55 / 2 = 1540
    // pairs. Boxes that only share an edge do not intersect, so touching is allowed.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
        {
            EXPECT_FALSE(footprint(*controls[i]).intersects(footprint(*controls[j])))
                << controls[i]->id << " overlaps " << controls[j]->id;
        }
}

TEST(PanelGeometry, ClickAreasOfTheControlsAreApart)
{
    // Where a click takes a control: round controls by a circle a little larger than the knob, the others by
    // their box grown a little.
    struct Area
    {
        // The element serves only to name the pair in a failure. The round flag tells which fields
        // count: centre and radius for a circle, box for the others.
        const Element* e;
        bool round;
        juce::Point<float> centre;
        float radius;
        juce::Rectangle<float> box;
    };
    std::vector<Area> areas;
    for (const auto& e : elements())
    {
        // The margins are written out here and not read from the view; the hit testing test in the
        // input tests expects the same ones, so a change of margin concerns both. The dial takes
        // its inner knob's diameter, unlike footprint, because the ring around it is no part of
        // this area. With an 11 mm knob the radius is 5.5 + 1.5 = 7 mm.
        if (e.type == "knob")
            areas.push_back({&e, true, e.centre, num(prop(e.json, "knob_d"), 11) / 2 + 1.5f, {}});
        else if (e.type == "dial")
            areas.push_back({&e, true, e.centre, num(prop(prop(e.json, "knob"), "knob_d"), 40) / 2 + 1.5f, {}});
        else if (e.type == "rotary_switch")
            areas.push_back({&e, true, e.centre, num(prop(e.json, "knob_d"), 21) / 2 + 2.0f, {}});
        else if (e.type == "slide_switch" || e.type == "lever_switch")
            areas.push_back({&e, false, {}, 0, e.bbox.expanded(1.5f)});
        else if (e.type == "button")
            areas.push_back({&e, false, {}, 0, e.bbox.expanded(1.2f)});
        else if (e.type == "key")
            areas.push_back({&e, false, {}, 0, e.bbox});
    }
    // The chain above has no final else, so a control type without a branch would vanish silently;
    // the count shows that each control got an area.
    ASSERT_EQ(areas.size(), 56u);
    // Two circles meet when their centres are closer than the sum of their radii: two of 7 mm are
    // apart from 14 mm on.
    auto meet = [](const Area& a, const Area& b) {
        if (a.round && b.round)
            return a.centre.getDistanceFrom(b.centre) < a.radius + b.radius;
        if (!a.round && !b.round)
            return a.box.intersects(b.box);
        // Sorts the mixed pair so that c is the circle and r the box, whichever order they came
        // in.
        const auto& c = a.round ? a : b;
        const auto& r = a.round ? b : a;
        // Measures from the circle's centre to the nearest point of the box. A centre inside the
        // box is its own nearest point, so the distance is 0 and the two meet.
        return r.box.getConstrainedPoint(c.centre).getDistanceFrom(c.centre) < c.radius;
    };
    for (size_t i = 0; i < areas.size(); ++i)
        for (size_t j = i + 1; j < areas.size(); ++j)
        {
            EXPECT_FALSE(meet(areas[i], areas[j])) << areas[i].e->id << " meets " << areas[j].e->id;
        }
}

TEST(PanelGeometry, PrintedLegendsKeepClearOfEachOtherAndOfTheControls)
{
    std::vector<const Element*> controls, printed;
    for (const auto& e : elements())
    {
        // LEDs count as obstacles here, though not in the overlap test, where the step LEDs would
        // clash with the keys they sit on.
        if (isControl(e) || e.type == "led")
            controls.push_back(&e);
        // Legends printed on the panel (not on a key), boxes and plates, artwork places.
        else if ((e.type == "text" && !e.json.getDynamicObject()->hasProperty("on")) || e.type == "label_box"
                 || e.type == "outline_box" || e.type == "logo")
            printed.push_back(&e);
    }
    for (const auto* p : printed)
    {
        for (const auto* c : controls)
        {
            const auto area = footprint(*c);
            // Round controls are tested by their circle and not by the square of footprint, so a
            // legend may reach into a corner of that square. For a 21 mm knob a text whose nearest
            // point is 11 mm from the centre is clear, as 11 is more than 10.5.
            const bool round = c->type == "knob" || c->type == "rotary_switch" || c->type == "dial";
            const bool covered = round ? p->bbox.getConstrainedPoint(c->centre).getDistanceFrom(c->centre)
                                             < area.getWidth() / 2
                                       : p->bbox.intersects(area);
            EXPECT_FALSE(covered) << p->id << " lies on " << c->id;
        }
    }
    for (size_t i = 0; i < printed.size(); ++i)
        for (size_t j = i + 1; j < printed.size(); ++j)
        {
            const auto* a = printed[i];
            const auto* b = printed[j];
            // Frames, plates and tags hold their texts; texts stay apart.
            if (a->type != "text" || b->type != "text")
                continue;
            EXPECT_FALSE(a->bbox.intersects(b->bbox)) << a->id << " overlaps " << b->id;
        }
}

TEST(PanelGeometry, StepKeysAreEvenlySpaced)
{
    const auto& first = get("key_step_1");
    // The first two keys set the pitch for the whole row, so an error in key 2 grows along it:
    // 0.001 mm there moves the expected place of key 16 by 0.015 mm, more than the tolerance
    // allows.
    const auto pitch = get("key_step_2").bbox.getX() - first.bbox.getX();
    EXPECT_GT(pitch, first.bbox.getWidth()) << "keys touch";
    for (int n = 1; n <= 16; ++n)
    {
        const auto& key = get("key_step_" + juce::String(n));
        EXPECT_NEAR(key.bbox.getX(), first.bbox.getX() + static_cast<float>(n - 1) * pitch, 0.011f) << n;
        EXPECT_NEAR(key.bbox.getY(), first.bbox.getY(), 1e-4f) << n;
        EXPECT_NEAR(key.bbox.getWidth(), first.bbox.getWidth(), 0.011f) << n;
        EXPECT_NEAR(key.bbox.getHeight(), first.bbox.getHeight(), 1e-4f) << n;
        EXPECT_EQ(prop(key.json, "shape").toString(), "wedge") << n;
    }
    // The colour groups go by fours.
    const char* colours[] = {"key_red", "key_orange", "key_yellow", "key_cream"};
    for (int n = 1; n <= 16; ++n)
    {
        // The integer division maps steps 1 to 4 to colour 0, 5 to 8 to colour 1 and so on, up to
        // 13 to 16 for colour 3.
        EXPECT_EQ(prop(get("key_step_" + juce::String(n)).json, "colour").toString(), colours[(n - 1) / 4]) << n;
    }
}

TEST(PanelGeometry, EachStepLedSitsOnItsKeyWhereTheKeyHasItsRecess)
{
    for (int n = 1; n <= 16; ++n)
    {
        const auto& key = get("key_step_" + juce::String(n));
        const auto& led = get("led_step_" + juce::String(n));
        EXPECT_EQ(prop(led.json, "on").toString(), key.id);
        // The key gives its recess as an offset from its own centre, while the LED has its own
        // place on the panel; the two must agree.
        const auto ledOffset = prop(key.json, "led");
        const juce::Point<float> recess = key.centre + juce::Point<float>(num(prop(ledOffset, "dx"), 0),
                                                                          num(prop(ledOffset, "dy"), 0));
        EXPECT_NEAR(led.centre.x, recess.x, 0.011f) << n;
        EXPECT_NEAR(led.centre.y, recess.y, 0.011f) << n;
        const float d = num(prop(led.json, "d"), 3);
        // Takes the square around the LED's full diameter, so that its rim stays on the key as
        // well as its centre. As y grows downwards, the next check compares the LED's lower rim
        // with the lower end of the top face.
        EXPECT_TRUE(key.bbox.contains(juce::Rectangle<float>(d, d).withCentre(led.centre))) << n;
        // Inside the key's top face.
        EXPECT_LT(led.centre.y + d / 2, key.bbox.getY() + num(prop(prop(key.json, "wedge"), "top_face_h"), 0)) << n;
    }
}

TEST(PanelGeometry, EachVoiceControlSitsInItsInstrumentsColumn)
{
    // Twelve columns need thirteen rules: column i lies between rules i and i + 1, so ac runs from
    // the left frame to rule_col_ac_bd and ch from rule_col_oh_ch to the right frame. The order of
    // both lists matters.
    const char* columns[] = {"ac", "bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"};
    const char* rules[] = {"rule_col_left_frame", "rule_col_ac_bd", "rule_col_bd_sd", "rule_col_sd_lt",
                           "rule_col_lt_mt",      "rule_col_mt_ht", "rule_col_ht_rs", "rule_col_rs_cp",
                           "rule_col_cp_cb",      "rule_col_cb_cy", "rule_col_cy_oh", "rule_col_oh_ch",
                           "rule_col_right_frame"};
    std::map<juce::String, juce::Range<float>> span;
    for (int i = 0; i < 12; ++i)
    {
        span[columns[i]] = {columnRule(rules[i]), columnRule(rules[i + 1])};
        // A positive length also proves that the rules stand in order from left to right.
        EXPECT_GT(span[columns[i]].getLength(), 0.0f) << columns[i];
    }
    // The conga, claves and maracas switches share the tom, rim shot and clap columns.
    const std::map<juce::String, juce::String> switchColumn = {
        {"lc", "lt"}, {"mc", "mt"}, {"hc", "ht"}, {"cl", "rs"}, {"ma", "cp"}};
    int placed = 0;
    for (const auto& e : elements())
    {
        // The column's name comes from the parameter or the id: a knob with bd_level gives bd, a
        // switch with lc_switch gives lc and then lt, plate_bd gives bd. A knob whose parameter
        // has no underscore belongs to no voice and is passed over.
        juce::String column;
        if (e.type == "knob" && e.param.contains("_"))
            column = e.param.upToFirstOccurrenceOf("_", false, false);
        else if (e.type == "slide_switch" && e.param.endsWith("_switch"))
            column = switchColumn.at(e.param.upToFirstOccurrenceOf("_", false, false));
        else if (e.id.startsWith("plate_") || e.id.startsWith("ibox_"))
            column = e.id.fromFirstOccurrenceOf("_", false, false);
        else
            continue;
        if (switchColumn.count(column) == 1)
            column = switchColumn.at(column); // plate_lc stands in the tom column
        // Must stop the test, since span[column] would quietly insert an empty range for an
        // unknown name.
        ASSERT_EQ(span.count(column), 1u) << e.id;
        const auto box = footprint(e);
        EXPECT_GE(box.getX(), span[column].getStart()) << e.id;
        EXPECT_LE(box.getRight(), span[column].getEnd()) << e.id;
        ++placed;
    }
    // The terms follow the branches above: 22 knobs, 5 switches, then 17 and 12 for the plates and
    // boxes. A renamed id or parameter would be skipped without a failure, and this count would
    // fall short.
    EXPECT_EQ(placed, 22 + 5 + 17 + 12);
}

TEST(PanelGeometry, LevelKnobsShareOneRowAndLeanOnTheColumnPitch)
{
    const auto& bd = get("knob_bd_level");
    const auto pitch = get("knob_sd_level").centre.x - bd.centre.x;
    // The row is measured from the bd knob, but ac stands one pitch to its left, so the count
    // starts at -1; bd gets 0, sd 1 and ch 10.
    int i = -1;
    for (const char* c : {"ac", "bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"})
    {
        const auto& knob = get("knob_" + juce::String(c) + "_level");
        EXPECT_FLOAT_EQ(knob.centre.y, bd.centre.y) << c;
        EXPECT_NEAR(knob.centre.x, bd.centre.x + static_cast<float>(i) * pitch, 0.011f) << c;
        ++i;
    }
}

TEST(PanelGeometry, PreScaleChartFollowsTheStepKeys)
{
    for (const auto& e : elements())
    {
        if (e.id.startsWith("bar_r"))
        {
            // bar_r<row>_<first>_<last>, or bar_r1_16 for one step: over those keys and clear of their neighbours.
            const auto steps = juce::StringArray::fromTokens(e.id.fromFirstOccurrenceOf("bar_r", false, false), "_", "");
            // The row number is token 0 and is not used. bar_r1_5_8 splits into 1, 5 and 8, so it
            // covers steps 5 to 8; bar_r1_16 has two tokens, so first and last are both 16.
            const int first = steps[1].getIntValue();
            const int last = steps.size() > 2 ? steps[2].getIntValue() : first;
            EXPECT_LE(e.bbox.getX(), get("key_step_" + juce::String(first)).bbox.getX()) << e.id;
            EXPECT_GE(e.bbox.getRight(), get("key_step_" + juce::String(last)).bbox.getRight()) << e.id;
            // Step 1 has no left neighbour, and asking get for key_step_0 would itself count as a
            // failure. The same goes for step 17 below.
            if (first > 1)
            {
                EXPECT_GT(e.bbox.getX(), get("key_step_" + juce::String(first - 1)).bbox.getRight()) << e.id;
            }
            if (last < 16)
            {
                EXPECT_LT(e.bbox.getRight(), get("key_step_" + juce::String(last + 1)).bbox.getX()) << e.id;
            }
        }
        else if (e.id.startsWith("note_r") || e.id.startsWith("stepnum_"))
        {
            // A note or step number stands over its key.
            const auto step = e.id.fromLastOccurrenceOf(e.id.startsWith("note_") ? "_s" : "_", false, false);
            // The number is what follows the last separator: note_r2_s5 gives 5 and stepnum_12
            // gives 12.
            const auto& key = get("key_step_" + step);
            // The middle of the text has to be over the key, not its whole width, so a wide text
            // may overhang.
            EXPECT_GE(e.bbox.getCentreX(), key.bbox.getX()) << e.id;
            EXPECT_LE(e.bbox.getCentreX(), key.bbox.getRight()) << e.id;
            EXPECT_LT(e.bbox.getBottom(), key.bbox.getY()) << e.id;
        }
    }
}
