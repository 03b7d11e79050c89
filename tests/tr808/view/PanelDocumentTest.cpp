// The embedded panel description: element ids and counts, the measured rows, palette, pointers, rear panel.

#include "PanelFixture.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>

using namespace paneltest;

namespace
{
using Ids = std::vector<std::string>;

// Takes the left list by value and appends to that copy, so chained sums in the table below build
// up one list from left to right and keep the order of the ids. Duplicates are kept too.
Ids operator+(Ids a, const Ids& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The element ids of each type, in document order.
const std::vector<std::pair<std::string, Ids>>& expectedIds()
{
    // Order inside a row counts, because whole lists are compared; the order of the rows does not,
    // because types are looked up by name. A new element must be added at its place in the row of
    // its type, and the count of 419 in the test has to grow with it.
    static const std::vector<std::pair<std::string, Ids>> table = {
        {"case", {"case_outline"}},
        {"region", {"cheek_left", "cheek_right", "panel_plate"}},
        {"line",
         Ids{"cheek_left_edge", "cheek_right_edge", "rule_top", "rule_mid", "rule_col_left_frame", "rule_col_ac_bd",
             "rule_col_bd_sd", "rule_col_sd_lt", "rule_col_lt_mt", "rule_col_mt_ht", "rule_col_ht_rs",
             "rule_col_rs_cp", "rule_col_cp_cb", "rule_col_cb_cy", "rule_col_cy_oh", "rule_col_oh_ch",
             "rule_col_right_frame", "line_pw_to_instsel", "line_pw_left_frame", "line_part_bracket_stem",
             "line_part_bracket", "line_mode_to_pclear", "line_pclear_to_clear", "line_rt_play_compose",
             "line_play_leader", "line_track_clear", "line_manual_play_leader", "rule_mode_frame",
             "rule_rhythm_composer", "rule_basic_variation", "rule_key_start_stop", "rule_if_variation",
             "rule_intro_set"}
             + range("line_prescale_", 1, 4)
             + Ids{"arc_r1_1_3", "arc_r1_4_6", "arc_r1_7_9", "arc_r1_10_12", "arc_r1_13_15", "arc_r1_16_stub",
                   "arc_r2_1_5", "arc_r2_7_11", "arc_r2_13_15_run"}},
        {"fill",
         {"gap_left", "gap_right", "rear_bend", "lower_ground", "front_lip", "power_bezel", "grey_left", "grey_right",
          "bv_led_window", "bar_r1_1_3", "bar_r1_4_6", "bar_r1_7_9", "bar_r1_10_12", "bar_r1_13_15", "bar_r1_16",
          "bar_r2_1_6", "bar_r2_7_12", "bar_r2_13_16", "bar_r3_1_4", "bar_r3_5_8", "bar_r3_9_12", "bar_r3_13_16",
          "bar_r4_1_8", "bar_r4_9_16", "tag_step_no", "key_window"}},
        {"symbol",
         Ids{"screw_rear_1", "screw_power_top", "screw_power_bottom", "screw_rear_2", "screw_rear_3", "screw_rear_4",
             "screw_rear_5", "screw_side_left", "screw_side_right", "screw_mid_fine", "screw_mid_mt", "screw_mid_cy",
             "screw_mid_right", "screw_front_1", "screw_front_2", "screw_front_3", "glyph_on", "glyph_off",
             "dot_mode_pattern_clear", "dot_mode_part1", "dot_mode_part2", "dot_mode_manual_play", "dot_mode_play",
             "dot_mode_compose", "dot_autofill_manual", "dot_autofill_16", "dot_autofill_12", "dot_autofill_8",
             "dot_autofill_4", "dot_autofill_2"}
             + range("dot_fine_", 0, 10)
             + Ids{"dot_ac_level_standard", "dot_bd_level_standard", "dot_sd_level_standard", "dot_lt_level_standard",
                   "dot_mt_level_standard", "dot_ht_level_standard", "dot_rs_level_standard",
                   "dot_cp_level_standard", "dot_cb_level_standard", "dot_cy_level_standard",
                   "dot_oh_level_standard", "dot_ch_level_standard"}
             + range("dot_volume_", 0, 10) + Ids{"arrow_basic_rhythm", "arrow_intro_fill_in"}
             + range("note_r1_s", 1, 16)
             + Ids{"note_r2_s1", "note_r2_s3", "note_r2_s5", "note_r2_s7", "note_r2_s9", "note_r2_s11", "note_r2_s13",
                   "note_r2_s15", "note_r3_s1", "note_r3_s5", "note_r3_s9", "note_r3_s13", "note_r4_s1",
                   "note_r4_s9"}},
        {"text",
         Ids{"label_power", "label_on", "label_off", "label_pattern_write", "label_pattern_clear",
             "label_instrument_select", "label_rhythm_track", "label_manual", "label_manual_play_play", "label_2nd",
             "label_2nd_part", "label_1st", "label_1st_part", "label_play", "label_com", "label_pose", "label_step",
             "label_number", "label_pre", "label_scale", "label_track", "label_track_clear"}
             + range("inum_", 1, 12)
             + Ids{"label_autofill_manual", "label_autofill_16", "label_autofill_12", "label_autofill_8",
                   "label_autofill_4", "label_autofill_2", "label_measures", "label_auto_fill_in", "label_tempo",
                   "label_fine", "label_slow", "label_fast", "label_ac_level", "label_bd_level", "label_bd_tone",
                   "label_bd_decay", "label_sd_level", "label_sd_tone", "label_sd_snappy", "label_lt_level",
                   "label_lt_tuning", "label_mt_level", "label_mt_tuning", "label_ht_level", "label_ht_tuning",
                   "label_rs_level", "label_cp_level", "label_cb_level", "label_cy_level", "label_cy_tone",
                   "label_cy_decay", "label_oh_level", "label_oh_decay", "label_ch_level", "label_volume_min"}
             + range("label_volume_", 1, 9)
             + Ids{"label_volume_max", "label_master_volume", "label_basic_variation", "label_bv_a", "label_bv_ab",
                   "label_bv_b", "label_key_start", "label_key_stop"}
             + range("numbar_basic_", 1, 12) + range("numbar_intro_", 1, 4)
             + Ids{"label_if_variation", "label_ifv_a", "label_ifv_b", "label_intro_set", "label_fill_in_trigger",
                   "label_key_tap", "label_prescale"}
             + range("label_prescale_", 1, 4) + Ids{"label_step_no"} + range("stepnum_", 1, 16)
             + Ids{"label_part_1st", "label_part_2nd"}},
        {"button", {"power_button"}},
        {"outline_box", {"box_pattern_write", "box_pattern_clear", "box_rhythm_track", "box_manual_play"}},
        {"rotary_switch", {"switch_mode", "switch_instrument", "switch_autofill"}},
        {"label_box",
         {"ibox_ac", "ibox_bd", "ibox_sd", "ibox_lt", "ibox_mt", "ibox_ht", "ibox_rs", "ibox_cp", "ibox_cb",
          "ibox_cy", "ibox_oh", "ibox_ch", "plate_ac", "plate_bd", "plate_sd", "plate_lt", "plate_lc", "plate_mt",
          "plate_mc", "plate_ht", "plate_hc", "plate_rs", "plate_cl", "plate_cp", "plate_ma", "plate_cb", "plate_cy",
          "plate_oh", "plate_ch", "tag_basic_rhythm", "tag_intro_fill_in"}},
        {"key", Ids{"key_clear", "key_start_stop", "key_tap"} + range("key_step_", 1, 16)},
        {"dial", {"dial_tempo"}},
        {"knob",
         {"knob_fine", "knob_ac_level", "knob_bd_level", "knob_bd_tone", "knob_bd_decay", "knob_sd_level",
          "knob_sd_tone", "knob_sd_snappy", "knob_lt_level", "knob_lt_tuning", "knob_mt_level", "knob_mt_tuning",
          "knob_ht_level", "knob_ht_tuning", "knob_rs_level", "knob_cp_level", "knob_cb_level", "knob_cy_level",
          "knob_cy_tone", "knob_cy_decay", "knob_oh_level", "knob_oh_decay", "knob_ch_level", "knob_volume"}},
        {"slide_switch",
         {"switch_lc_lt", "switch_mc_mt", "switch_hc_ht", "switch_cl_rs", "switch_ma_cp", "switch_prescale"}},
        {"logo", {"logo_roland", "logo_rhythm_composer", "logo_tr808", "logo_computer_controlled"}},
        {"lever_switch", {"lever_basic_variation", "lever_if_variation"}},
        {"led", Ids{"led_variation_a", "led_variation_b"} + range("led_step_", 1, 16)
                    + Ids{"led_part_1st", "led_part_2nd"}},
    };
    // The table is a local static, built at the first call, so the reference stays good for the
    // rest of the run.
    return table;
}

// The processor's 43 parameter ids.
const std::set<juce::String>& parameterIds()
{
    // Looked up by what the elements bind, not the other way round, so an id that no element uses,
    // such as one of the tm_ group, breaks nothing. The ids lc, mc, hc, cl and ma stand here
    // without the _switch ending that the elements give them.
    static const std::set<juce::String> ids = {
        "ac_level", "bd_level", "bd_tone", "bd_decay", "sd_level", "sd_tone", "sd_snappy", "lt_level", "lt_tuning",
        "mt_level", "mt_tuning", "ht_level", "ht_tuning", "rs_level", "cp_level", "cb_level", "cy_level", "cy_tone",
        "cy_decay", "oh_level", "oh_decay", "ch_level", "volume", "tempo", "fine", "mode", "instrument", "autofill",
        "variation", "ifvariation", "prescale", "lc", "mc", "hc", "cl", "ma", "sync", "tm_int", "tm_tempo", "tm_cp",
        "tm_noise", "tm_cb1", "tm_cb2"};
    return ids;
}

void expectNear(const juce::var& v, double expected, const std::string& what)
{
    // The type is checked before the value because a var converts silently: an empty one becomes 0
    // and a text becomes the number it starts with. An expected 0 would otherwise be met by a key
    // that has no value. Whole numbers such as 11 are parsed as integers and 5.2 as a double, so
    // both kinds are accepted.
    EXPECT_TRUE(v.isInt() || v.isInt64() || v.isDouble()) << what << " is not a number";
    // Both sides are doubles read from decimal text, so the tolerance has to cover rounding and
    // nothing more. A change in the last printed digit of a measurement, 0.01 mm say, is far
    // outside it.
    EXPECT_NEAR(static_cast<double>(v), expected, 1e-9) << what;
}

// Numeric keys of an object, as a table.
void expectNumbers(const juce::var& object, std::initializer_list<std::pair<const char*, double>> rows)
{
    // Checks the listed keys and ignores others in the object, so a new key in the description
    // does not break a row. The key serves as the failure text; callers that loop over several
    // objects need to add which one it was.
    for (const auto& [key, value] : rows)
        expectNear(prop(object, key), value, key);
}

// Texts of an object, as a table.
void expectTexts(const juce::var& object, std::initializer_list<std::pair<const char*, const char*>> rows)
{
    // Values are compared as text, so this does not tell a number 5 from a text "5"; numeric keys
    // belong in expectNumbers.
    for (const auto& [key, value] : rows)
        EXPECT_EQ(prop(object, key).toString(), value) << key;
}

// Type, binding and centre of a measured control.
void expectControl(const Element& e, const char* type, const char* param, float x, float y)
{
    // The centre is stored as float, so it is compared with float literals and float tolerance,
    // unlike the doubles in the JSON. The id is added to each message because the calling tests
    // share this helper.
    EXPECT_EQ(e.type, type) << e.id;
    EXPECT_EQ(e.param, param) << e.id;
    EXPECT_FLOAT_EQ(e.centre.x, x) << e.id;
    EXPECT_FLOAT_EQ(e.centre.y, y) << e.id;
}
}

TEST(PanelDocument, HasEveryElementIdOfEachTypeInDocumentOrder)
{
    // Stops at a wrong total before the lists are compared.
    ASSERT_EQ(elements().size(), 419u);
    std::map<std::string, Ids> seen;
    // Grouping by type keeps the document order inside each group. How elements of different types
    // are interleaved is lost here and not tested.
    for (const auto& e : elements())
        seen[e.type.toStdString()].push_back(e.id.toStdString());

    size_t total = 0;
    for (const auto& [type, ids] : expectedIds())
    {
        // For a type the document lacks, the square brackets create an empty list, so the
        // comparison fails with a readable difference. The erase below removes that entry again,
        // so it is not reported a second time as unexpected.
        EXPECT_EQ(seen[type], ids) << "type " << type;
        total += ids.size();
        seen.erase(type);
    }
    // Sums the table itself, so the expected lists have to add up to the same 419 as the document.
    EXPECT_EQ(total, 419u);
    // What is left over are types the table does not know. The message is evaluated on failure
    // only, when the map has a first entry to name.
    EXPECT_TRUE(seen.empty()) << "unexpected type " << seen.begin()->first;
}

TEST(PanelDocument, IdsAreUniqueAndTheListFollowsTheArray)
{
    std::set<juce::String> ids;
    for (const auto& e : elements())
    {
        // The second member of the result is false when the id was already in the set, which names
        // the first repeated one. Lookups by id rely on there being one element for each.
        EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << e.id;
    }

    // getProperty returns a var by value, but the array inside is reference counted and shared
    // with the document, so the pointer outlives the temporary.
    const auto* array = tr808::panel::document().getProperty("elements", {}).getArray();
    ASSERT_NE(array, nullptr);
    // Equal sizes are required before the loop, since one index is used for both lists.
    ASSERT_EQ(static_cast<size_t>(array->size()), elements().size());
    for (int i = 0; i < array->size(); ++i)
    {
        EXPECT_EQ(elements()[static_cast<size_t>(i)].id, array->getReference(i).getProperty("id", {}).toString());
    }
}

TEST(PanelDocument, ParsesOnceAndBuildsTheListOnce)
{
    // Comparing addresses, not contents, shows that both calls refer to one object; two equal
    // copies would fail. Code that keeps pointers or references into the document or the list
    // depends on this.
    EXPECT_EQ(&tr808::panel::document(), &tr808::panel::document());
    EXPECT_EQ(&tr808::panel::elements(), &tr808::panel::elements());
    // The list shares the document's objects instead of copying them.
    const auto* array = tr808::panel::document().getProperty("elements", {}).getArray();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(elements().front().json.getDynamicObject(), array->getReference(0).getDynamicObject());
}

TEST(PanelDocument, CaseRow)
{
    const auto& e = get("case_outline");
    EXPECT_EQ(e.type, "case");
    EXPECT_EQ(e.bbox, juce::Rectangle<float>(0, 0, 508, 305));
    EXPECT_EQ(prop(e.json, "colour").toString(), "case_black");
    const auto* points = prop(e.json, "points").getArray();
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->size(), 20);
    juce::Path outline;
    for (int i = 0; i < points->size(); ++i)
    {
        const auto p = tr808::panel::pointOf(points->getReference(i));
        // Rectangle::contains leaves out the right and bottom edges, so a corner at x = 508 or y =
        // 305 would be refused although it lies on the case. The two extra conditions let those
        // points in.
        EXPECT_TRUE(juce::Rectangle<float>(0, 0, 508, 305).contains(p) || p.x == 508 || p.y == 305);
        // The first point has to open the sub-path; the others are joined to it by lines.
        i == 0 ? outline.startNewSubPath(p) : outline.lineTo(p);
    }
    outline.closeSubPath();
    // The containment check would also pass if the points were crowded into one corner. These two
    // bounds make the outline span nearly the full 508 by 305 mm.
    EXPECT_GT(outline.getBounds().getWidth(), 507.0f);
    EXPECT_GT(outline.getBounds().getHeight(), 304.0f);
}

TEST(PanelDocument, BassDrumLevelRow)
{
    const auto& e = get("knob_bd_level");
    // The numbers are written out from the description, so moving this knob there means changing
    // them here as well. The front panel test finds the same knob by its id and follows a move by
    // itself.
    expectControl(e, "knob", "bd_level", 170.29f, 62.58f);
    expectNumbers(e.json, {{"knob_d", 11}, {"cap_d", 5.2}});
    expectTexts(e.json, {{"cap_colour", "insert_orange"}, {"colour", "knob_black"},
                         {"knob_style", "small_knurled_insert"}});
    const auto scale = prop(e.json, "scale");
    // Eleven ticks 30 degrees apart cover 10 * 30 = 300 degrees, the same sweep as the knob
    // pointer's way from -150 to 150 in the front panel test.
    expectNumbers(scale, {{"count", 11}, {"step_deg", 30}, {"r_inner", 5.8}, {"r_outer", 7.8}, {"tick_w", 0.45}});
    expectTexts(scale, {{"type", "ticks"}, {"colour", "print_light"}});
    const auto dot = prop(e.json, "standard_dot");
    // The dot's radius of 7.3 lies between the inner and outer ends of the ticks, 5.8 and 7.8. Its
    // angle of 75 degrees is two and a half tick steps.
    expectNumbers(dot, {{"angle_deg", 75}, {"r", 7.3}, {"d", 1.2}});
    expectTexts(dot, {{"colour", "print_orange"}});
}

TEST(PanelDocument, ModeSwitchRow)
{
    const auto& e = get("switch_mode");
    expectControl(e, "rotary_switch", "mode", 58.96f, 75.72f);
    expectNumbers(e.json, {{"knob_d", 21}, {"cap_d", 15}});
    expectTexts(e.json, {{"knob_style", "n128"}});
    const auto* positions = prop(e.json, "positions").getArray();
    ASSERT_NE(positions, nullptr);
    // The size is asserted first because the loop below indexes the array without looking at its
    // length.
    ASSERT_EQ(positions->size(), 6);
    // The positions are 30 degrees apart and symmetrical about twelve o'clock: -75 + 30 * i gives
    // -75 for i = 0 and 75 for i = 5.
    const int angles[] = {-75, -45, -15, 15, 45, 75};
    for (int i = 0; i < 6; ++i)
    {
        const auto& p = positions->getReference(i);
        expectNear(prop(p, "angle_deg"), angles[i], "angle_deg");
        // Each position carries an array for its dot and none for a number. Both are tested by
        // type, so a number key holding something other than an array would still pass.
        EXPECT_TRUE(prop(p, "dot").isArray()) << "position " << i;
        EXPECT_FALSE(prop(p, "number").isArray()) << "position " << i;
    }
}

TEST(PanelDocument, TempoDialRow)
{
    const auto& e = get("dial_tempo");
    expectControl(e, "dial", "tempo", 64.75f, 160.9f);
    expectNumbers(e.json, {{"ring_outer_d", 58.5}, {"ring_inner_d", 48.3}});
    expectTexts(e.json, {{"ring_colour", "dial_ring"}});
    const auto* digits = prop(e.json, "digits").getArray();
    ASSERT_NE(digits, nullptr);
    ASSERT_EQ(digits->size(), 11);
    for (int k = 0; k < 11; ++k)
    {
        const auto& d = digits->getReference(k);
        EXPECT_EQ(prop(d, "label").toString(), juce::String(k));
        const auto& b = prop(d, "bbox");
        // The box is stored as left, top, right, bottom, so entries 0 and 2 average to the middle
        // x and entries 1 and 3 to the middle y.
        const juce::Point<float> mid{(num(b[0]) + num(b[2])) / 2, (num(b[1]) + num(b[3])) / 2};
        // Angle from twelve o'clock, clockwise.
        const auto angle = juce::radiansToDegrees(std::atan2(mid.x - e.centre.x, e.centre.y - mid.y));
        // Digit 0 sits at -150 degrees, digit 5 at 0 and digit 10 at 150. The angles stay clear of
        // 180, where atan2 changes sign, so no wrapping is needed. Half a degree is left for the
        // digit boxes, whose middles need not lie exactly on the angle.
        EXPECT_NEAR(angle, -150 + 30 * k, 0.5) << "digit " << k;
    }
}

TEST(PanelDocument, PreScaleSwitchRow)
{
    const auto& e = get("switch_prescale");
    EXPECT_EQ(e.type, "slide_switch");
    EXPECT_EQ(e.param, "prescale");
    // Tested by exclusion: a different orientation and an absent one pass alike.
    EXPECT_NE(prop(e.json, "orientation").toString(), "horizontal");
    expectNumbers(e.json, {{"corner_r", 0.8}});
    expectNumbers(prop(e.json, "slider"), {{"w", 5}, {"h", 7}, {"ridges", 6}});
    const auto* positions = prop(e.json, "positions").getArray();
    ASSERT_NE(positions, nullptr);
    ASSERT_EQ(positions->size(), 4);
    // Neighbouring positions are 4.03 mm apart: -6.05 + 4.03 = -2.02, then 2.01, then 6.04. The
    // row is not quite centred on 0, so mirroring one half to get the other would miss by 0.01,
    // more than expectNear allows.
    const double offsets[] = {-6.05, -2.02, 2.01, 6.04};
    for (int i = 0; i < 4; ++i)
        expectNear(prop(positions->getReference(i), "offset"), offsets[i], "offset");
}

TEST(PanelDocument, StepKeyOneRow)
{
    const auto& e = get("key_step_1");
    EXPECT_EQ(e.type, "key");
    EXPECT_EQ(e.param, "step1");
    EXPECT_EQ(prop(e.json, "shape").toString(), "wedge");
    // The edges give a key 141.29 - 127.99 = 13.3 mm wide and 262.3 - 238.4 = 23.9 mm high.
    // Checking all four catches a box read as x, y, width and height instead of two corners.
    EXPECT_FLOAT_EQ(e.bbox.getX(), 127.99f);
    EXPECT_FLOAT_EQ(e.bbox.getY(), 238.4f);
    EXPECT_FLOAT_EQ(e.bbox.getRight(), 141.29f);
    EXPECT_FLOAT_EQ(e.bbox.getBottom(), 262.3f);
    EXPECT_EQ(prop(e.json, "colour").toString(), "key_red");
    expectNumbers(prop(e.json, "wedge"),
                  {{"top_face_h", 6.4}, {"band_h", 2.8}, {"side_w", 0.9}, {"led_recess_d", 3.6}, {"front_inset", 0.4}});
    // An expected dx of 0 is the case where the type check in expectNear matters, because an
    // absent key would convert to 0 as well.
    expectNumbers(prop(e.json, "led"), {{"dx", 0}, {"dy", -8.45}});
}

TEST(PanelDocument, LowCongaPlateRow)
{
    const auto& e = get("plate_lc");
    EXPECT_EQ(e.type, "label_box");
    const auto* spans = prop(e.json, "spans").getArray();
    ASSERT_NE(spans, nullptr);
    ASSERT_EQ(spans->size(), 4);
    // One name is cut into pieces of two letter sizes. Joined they read LOWCONGA, and the large
    // ones alone give LC, the code in the element's id. The blank between the words is not part of
    // any span.
    const char* texts[] = {"L", "OW", "C", "ONGA"};
    const bool large[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(prop(spans->getReference(i), "text").toString(), texts[i]);
        // Compares two truth values, so the second and fourth spans must not be called large, but
        // the name of their smaller size is left open.
        EXPECT_EQ(prop(spans->getReference(i), "size").toString() == "large", large[i]) << "span " << i;
    }
    expectNumbers(e.json, {{"cap_h_large", 4.0}, {"cap_h_small", 1.95}, {"baseline_y", 126.44}});
}

TEST(PanelDocument, PaletteHasFiftyColours)
{
    const std::vector<std::pair<const char*, juce::uint32>> palette = {
        {"case_black", 0xff141413}, {"cheek", 0xff1f1f1d}, {"cheek_edge", 0xff3f3f3d}, {"gap_black", 0xff090908},
        {"panel_upper", 0xff2d2c29}, {"panel_lower", 0xff1f1e1b}, {"rear_bend", 0xff6a665c},
        {"front_lip", 0xff5b5a5a}, {"rule_top", 0xffb0b0ac}, {"rule_mid", 0xff8f908b}, {"rule_col", 0xffa3a39f},
        {"rule_frame", 0xff9c9c97}, {"print_light", 0xffc4c4c0}, {"print_cream", 0xfff4f1de},
        {"print_grey", 0xffa9aaa5}, {"print_orange", 0xffd9763f}, {"print_white", 0xfff4f1ea},
        {"print_black", 0xff151513}, {"print_dark_on_grey", 0xff1c1c1a}, {"print_dark_on_bar", 0xff1e1e1c},
        {"print_dark_on_key", 0xff3a2410}, {"tag_dark", 0xff0e0e0c}, {"plate_cream", 0xffe9e3b0},
        {"grey_box", 0xff707169}, {"grey_box_right", 0xff777873}, {"prescale_bar", 0xff6e6f69},
        {"dial_ring", 0xff9a9b96}, {"key_red", 0xffd8401e}, {"key_orange", 0xffec8410}, {"key_yellow", 0xffe0cc2c},
        {"key_cream", 0xffeadbb6}, {"key_window", 0xff181715}, {"key_startstop_amber", 0xffe2801f},
        {"key_startstop_cream", 0xffe8ddb8}, {"clear_red", 0xffa0282e}, {"bezel_ring", 0xff1c1a18},
        {"bezel_edge", 0xff8f8a80}, {"knob_black", 0xff0e0e0e}, {"pointer_red", 0xffe4502e},
        {"insert_orange", 0xfff6874a}, {"insert_white", 0xfff4f1ea}, {"led_unlit", 0xff3a0508},
        {"led_unlit_window", 0xff7b1314}, {"led_lit", 0xffff2030}, {"slot_black", 0xff121210},
        {"slider_black", 0xff0a0a0a}, {"lever_chrome", 0xffd8d6d2}, {"power_bezel", 0xff0c0c0b},
        {"power_button", 0xff58595b}, {"screw", 0xff1a1a18}};
    const auto& doc = tr808::panel::document();
    auto* colours = prop(doc, "colours").getDynamicObject();
    ASSERT_NE(colours, nullptr);
    // The table above has 50 entries as well and each is looked up below, so the count also rules
    // out a colour that the table does not list.
    EXPECT_EQ(colours->getProperties().size(), 50);
    // The fallback is a colour that the table does not contain, so a name that is missing from the
    // palette cannot match by accident.
    const juce::Colour magenta(0xffff00ff);
    for (const auto& [name, argb] : palette)
    {
        EXPECT_EQ(tr808::panel::colourOf(doc, juce::var(name), magenta).getARGB(), argb) << name;
    }
}

TEST(PanelDocument, EveryColourNameIsInThePalette)
{
    const auto& doc = tr808::panel::document();
    auto* colours = prop(doc, "colours").getDynamicObject();
    ASSERT_NE(colours, nullptr);
    // Any key naming a colour, at any depth of an element.
    std::function<void(const juce::var&, const juce::String&)> walk = [&](const juce::var& v, const juce::String& id) {
        // Objects and arrays are walked into; a text or a number is neither, which ends the
        // recursion. The id is handed down unchanged so that a failure deep inside still names its
        // element.
        if (auto* obj = v.getDynamicObject())
        {
            for (const auto& p : obj->getProperties())
            {
                const auto key = p.name.toString();
                // Catches the bare key, endings as in cap_colour and beginnings with colour_. A
                // new key that names a colour in some other way would be walked past without a
                // check, so it should follow one of these three forms.
                if (key == "colour" || key.endsWith("_colour") || key.startsWith("colour_"))
                {
                    // Asks whether the name exists, not what it looks like; the argb values are
                    // pinned by the test before.
                    EXPECT_TRUE(colours->hasProperty(p.value.toString())) << id << " " << key << " " << p.value.toString();
                }
                else
                    walk(p.value, id);
            }
        }
        else if (auto* arr = v.getArray())
            for (const auto& item : *arr)
                walk(item, id);
    };
    for (const auto& e : elements())
    {
        walk(e.json, e.id);
    }
}

TEST(PanelDocument, FourPointerStyles)
{
    struct Row { const char* name; double inner, outer, w; };
    const Row rows[] = {{"n128", 3.2, 7.35, 1.0}, {"n165", 10.4, 15.6, 1.1}, {"n127", 3.0, 6.0, 0.8},
                        {"small_knurled_insert", 1.4, 2.6, 0.5}};
    const auto pointers = prop(tr808::panel::document(), "pointers");
    ASSERT_NE(pointers.getDynamicObject(), nullptr);
    // With the four rows below, the count makes the list complete: a fifth style would fail here
    // and a renamed one in its row.
    EXPECT_EQ(pointers.getDynamicObject()->getProperties().size(), 4);
    for (const auto& r : rows)
    {
        // expectNumbers reports just the key, such as r_inner, which is the same in all four rows.
        // The trace adds the name of the style to its messages.
        SCOPED_TRACE(r.name);
        expectNumbers(prop(pointers, r.name), {{"r_inner", r.inner}, {"r_outer", r.outer}, {"w", r.w}});
    }
    // Every knob, dial and rotary switch names one of them.
    for (const auto& e : elements())
    {
        // Knobs and rotary switches hold the style at their top level, the dial one level deeper
        // inside its knob object. Elements of other types have no pointer and are skipped.
        juce::var style;
        if (e.type == "knob" || e.type == "rotary_switch")
            style = prop(e.json, "knob_style");
        else if (e.type == "dial")
            style = prop(prop(e.json, "knob"), "knob_style");
        else
            continue;
        // A misspelt or absent style ends up here as a name the pointers do not have, and the
        // message gives the element's id.
        EXPECT_TRUE(pointers.getDynamicObject()->hasProperty(style.toString())) << e.id;
    }
}

TEST(PanelDocument, RearPanelLayout)
{
    const auto rear = prop(tr808::panel::document(), "rear_panel");
    const auto layout = prop(rear, "layout");
    // The heights are ordered down the face: the titles at 18.5 lie between the box top at 15.6
    // and the rule at 22.0, and the legends at 24.9 and 47.9 lie between the rule and the box
    // bottom at 50.9. Moving one of them alone can break that order.
    expectNumbers(layout, {{"face_x", 28.8}, {"face_h", 63.0}, {"lip_h", 11.0}, {"box_top", 15.6}, {"box_rule", 22.0},
                           {"box_bottom", 50.9}, {"title_y", 18.5}, {"above_y", 24.9}, {"below_y", 47.9}});

    const double boxX[] = {48.6, 89.4, 295.6, 352.8, 391.7, 447.9};
    const auto* box = prop(layout, "box_x").getArray();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->size(), 6);
    for (int i = 0; i < 6; ++i)
        expectNear(box->getReference(i), boxX[i], "box_x");

    struct Screw { double x, y, r; const char* finish; };
    // Fields follow the order of the four array entries: x, y, r and finish. The list order counts
    // too, since row i is compared with entry i; it is not sorted by position.
    const Screw screws[] = {{52.2, 36.9, 4.0, "chrome"}, {429.7, 56.9, 3.2, "dark"}, {252.2, 56.9, 3.2, "dark"},
                            {76.6, 56.9, 3.2, "dark"},   {75.5, 27.2, 1.7, "dark"},  {75.5, 47.0, 1.7, "dark"}};
    const auto* list = prop(layout, "screws").getArray();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& s = list->getReference(i);
        // The entries are plain arrays, so a length other than four has to stop the test before
        // they are indexed.
        ASSERT_EQ(s.size(), 4);
        expectNear(s[0], screws[i].x, "screw x");
        expectNear(s[1], screws[i].y, "screw y");
        expectNear(s[2], screws[i].r, "screw r");
        EXPECT_EQ(s[3].toString(), screws[i].finish);
    }

    // The labels are compared in document order, in which the master outputs come first and sync
    // last, as in the list of items in the next test.
    const char* titles[] = {"MASTER OUT", "MULTI OUT", "TRIGGER OUT", "PEDAL SW", "SYNC"};
    const auto* groups = prop(rear, "groups").getArray();
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(prop(groups->getReference(i), "label").toString(), titles[i]);
    }
}

TEST(PanelDocument, RearPanelItems)
{
    // A null text or a width of -1 means that the item must not have that key at all, which is
    // different from an empty text or a zero width.
    struct Item { const char* id; double x, y, w, h; const char* below; double belowW; const char* above; };
    const Item items[] = {
        {"rear_master_out_hi", 449.9, 36.2, 16, 16, "HI", -1, nullptr},
        {"rear_master_out_lo", 430.8, 36.2, 16, 16, "LO", -1, nullptr},
        {"rear_out_ch", 409.1, 36.2, 16, 16, "CH", -1, nullptr},
        {"rear_out_oh", 390.2, 36.2, 16, 16, "OH", -1, nullptr},
        {"rear_out_cy", 371.1, 36.2, 16, 16, "CY", -1, nullptr},
        {"rear_out_cb", 352.3, 36.2, 16, 16, "CB", -1, nullptr},
        {"rear_out_cp", 333.3, 36.2, 16, 16, "CP", -1, "MA"},
        {"rear_out_rs", 314.8, 36.2, 16, 16, "RS", -1, "CL"},
        {"rear_out_ht", 296.1, 36.2, 16, 16, "HT", -1, "HC"},
        {"rear_out_mt", 277.7, 36.2, 16, 16, "MT", -1, "MC"},
        {"rear_out_lt", 259.3, 36.2, 16, 16, "LT", -1, "LC"},
        {"rear_out_sd", 240.7, 36.2, 16, 16, "SD", -1, nullptr},
        {"rear_out_bd", 222.3, 36.2, 16, 16, "BD", -1, nullptr},
        {"rear_trig_cb", 201.6, 36.2, 16, 16, "CB", -1, nullptr},
        {"rear_trig_cp", 182.9, 36.2, 16, 16, "CP", -1, nullptr},
        {"rear_trig_ac", 164.4, 36.2, 16, 16, "AC", -1, nullptr},
        {"rear_pedal_start_stop", 143.4, 36.2, 16, 16, "START/STOP", 18, nullptr},
        {"rear_pedal_fill_in", 125.1, 36.2, 16, 16, "FILL-IN", 11.9, nullptr},
        {"rear_sync_din", 97.2, 37.1, 27.9, 15.1, nullptr, -1, nullptr},
        {"rear_sync_switch", 75.5, 36.4, 5.5, 12.4, nullptr, -1, nullptr},
    };
    const auto* list = prop(prop(tr808::panel::document(), "rear_panel"), "items").getArray();
    ASSERT_NE(list, nullptr);
    // Rows and items are paired by index, so the count is asserted and an item inserted in the
    // middle shifts all that follow. The id is compared in every row to make such a shift easy to
    // see.
    ASSERT_EQ(list->size(), 20);
    for (int i = 0; i < 20; ++i)
    {
        const auto& v = list->getReference(i);
        const auto& r = items[i];
        // The object itself is needed below because hasProperty tells an absent key from an empty
        // one, which a value read through prop may not.
        const auto* obj = v.getDynamicObject();
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(prop(v, "id").toString(), r.id);
        expectNear(prop(v, "x"), r.x, std::string(r.id) + " x");
        expectNear(prop(v, "y"), r.y, std::string(r.id) + " y");
        expectNear(prop(v, "w"), r.w, std::string(r.id) + " w");
        expectNear(prop(v, "h"), r.h, std::string(r.id) + " h");
        // Holds in both directions: rear_out_cp must have a legend below, and rear_sync_din must
        // have no such key. The text is compared afterwards, and just for items that have one.
        EXPECT_EQ(obj->hasProperty("below"), r.below != nullptr) << r.id;
        if (r.below != nullptr)
        {
            EXPECT_EQ(prop(v, "below").toString(), r.below);
        }
        // Two items give a width for their legend: START/STOP with 18 and FILL-IN with 11.9. For
        // the others the key has to be absent, not zero.
        EXPECT_EQ(obj->hasProperty("below_w"), r.belowW > 0) << r.id;
        if (r.belowW > 0)
            expectNear(prop(v, "below_w"), r.belowW, std::string(r.id) + " below_w");
        EXPECT_EQ(obj->hasProperty("above"), r.above != nullptr) << r.id;
        if (r.above != nullptr)
        {
            EXPECT_EQ(prop(v, "above").toString(), r.above);
        }
    }
}

TEST(PanelDocument, EveryParamIsAParameterAKeyOrThePowerSwitch)
{
    // These names are bound by keys and the power button and are not in parameterIds, so they need
    // a list of their own. The loop adds step1 to step16.
    std::set<juce::String> keys = {"clear", "start", "tap", "power"};
    for (int n = 1; n <= 16; ++n)
        keys.insert("step" + juce::String(n));
    for (const auto& e : elements())
    {
        // Elements that bind nothing, such as plain print, have an empty param and are passed
        // over.
        if (e.param.isEmpty())
            continue;
        auto id = e.param;
        // Cuts lc_switch at its first underscore to get lc, the parameter's id. Names without that
        // ending stay whole, which matters for ids with an underscore of their own: bd_tone must
        // not become bd.
        if (id.endsWith("_switch"))
            id = id.upToFirstOccurrenceOf("_", false, false);
        EXPECT_TRUE(parameterIds().count(id) == 1 || keys.count(id) == 1) << e.id << " binds " << e.param;
    }
}

TEST(PanelDocument, ControlsBindTheirParameters)
{
    // The five small slide switches are listed with the _switch ending, as the elements hold it;
    // the test above strips it before looking up the parameter. Both variation LEDs name the same
    // parameter as the lever.
    const std::map<juce::String, juce::String> bindings = {
        {"knob_fine", "fine"}, {"knob_volume", "volume"}, {"dial_tempo", "tempo"}, {"switch_mode", "mode"},
        {"switch_instrument", "instrument"}, {"switch_autofill", "autofill"}, {"switch_prescale", "prescale"},
        {"switch_lc_lt", "lc_switch"}, {"switch_mc_mt", "mc_switch"}, {"switch_hc_ht", "hc_switch"},
        {"switch_cl_rs", "cl_switch"}, {"switch_ma_cp", "ma_switch"}, {"lever_basic_variation", "variation"},
        {"lever_if_variation", "ifvariation"}, {"power_button", "power"}, {"key_clear", "clear"},
        {"key_start_stop", "start"}, {"key_tap", "tap"}, {"led_variation_a", "variation"},
        {"led_variation_b", "variation"}};
    for (const auto& [id, param] : bindings)
    {
        EXPECT_EQ(get(id).param, param) << id;
    }
    for (int n = 1; n <= 16; ++n)
    {
        EXPECT_EQ(get("key_step_" + juce::String(n)).param, "step" + juce::String(n));
    }
    // Every voice knob binds the parameter its id names: knob_bd_tone binds bd_tone.
    for (const auto& e : elements())
        if (e.type == "knob" && e.id != "knob_fine" && e.id != "knob_volume")
        {
            // Put together from the binding and compared with the id, so a new voice knob is
            // covered without a table entry. Fine and volume are left out here because the table
            // above has them.
            EXPECT_EQ("knob_" + e.param, e.id);
        }
    // LEDs have no parameter of their own.
    for (const auto& e : elements())
        if (e.type == "led")
        {
            // Looks at the JSON, not at the element: the table above expects param to be variation
            // for the two variation LEDs, so their binding comes from building the list and not
            // from the description.
            EXPECT_FALSE(e.json.getDynamicObject()->hasProperty("param")) << e.id;
        }
}

TEST(PanelDocument, OnlyKeyLegendsAndStepLedsSitOnAKey)
{
    int onKeys = 0;
    for (const auto& e : elements())
    {
        // The key named on holds the id of the key that the element is printed or mounted on.
        // Elements without it sit directly on the panel.
        if (!e.json.getDynamicObject()->hasProperty("on"))
            continue;
        // Looked up with find, which gives a pointer that can be tested, so an id that matches no
        // element fails here with the name of the element that refers to it.
        const auto* key = find(prop(e.json, "on").toString());
        ASSERT_NE(key, nullptr) << e.id;
        EXPECT_EQ(key->type, "key") << e.id;
        EXPECT_TRUE(e.type == "text" || e.type == "line" || e.id.startsWith("led_step_")) << e.id;
        // An element that touches the edge of its key still counts as inside; one that sticks out
        // at any side fails.
        EXPECT_TRUE(key->bbox.contains(e.bbox)) << e.id;
        ++onKeys;
    }
    EXPECT_EQ(onKeys, 16 + 4); // the step LEDs; START, STOP and its rule; TAP
}

TEST(PanelDocument, SwitchesHaveOnePositionPerChoice)
{
    // A switch with more or fewer positions than its parameter has choices could not show or reach
    // all of them, so these counts must change together with the choices. Mode and pre-scale agree
    // with the 6 and 4 positions checked in their own rows.
    const std::map<juce::String, int> choices = {
        {"switch_mode", 6}, {"switch_instrument", 12}, {"switch_autofill", 6}, {"switch_prescale", 4},
        {"lever_basic_variation", 3}, {"lever_if_variation", 2}, {"switch_lc_lt", 2}, {"switch_mc_mt", 2},
        {"switch_hc_ht", 2}, {"switch_cl_rs", 2}, {"switch_ma_cp", 2}};
    for (const auto& [id, count] : choices)
    {
        // A var that is no array has size 0, so a switch without positions fails as 0 against the
        // expected count.
        EXPECT_EQ(prop(get(id).json, "positions").size(), count) << id;
    }
}

TEST(PanelDocument, LegendsAreThePanelsTexts)
{
    // COMPOSE is printed as two texts, COM- and POSE, so two elements share one word. Plates are
    // listed with the blank between their words, although their spans leave it out.
    const std::map<juce::String, juce::String> legends = {
        {"label_tempo", "TEMPO"}, {"label_fine", "FINE"}, {"label_auto_fill_in", "AUTO FILL IN"},
        {"label_measures", "MEASURES"}, {"label_autofill_manual", "MANUAL"}, {"label_autofill_16", "16"},
        {"label_autofill_2", "2"}, {"label_bd_decay", "DECAY"}, {"label_sd_snappy", "SNAPPY"},
        {"label_lt_tuning", "TUNING"}, {"label_cy_tone", "TONE"}, {"label_ac_level", "LEVEL"},
        {"label_instrument_select", "INSTRUMENT SELECT"}, {"label_master_volume", "MASTER VOLUME"},
        {"label_basic_variation", "BASIC VARIATION"}, {"label_key_start", "START"}, {"label_key_stop", "STOP"},
        {"label_key_tap", "TAP"}, {"label_com", "COM-"}, {"label_pose", "POSE"}, {"label_bv_ab", "AB"},
        {"stepnum_16", "16"}, {"numbar_basic_12", "12"}, {"numbar_intro_4", "4"}, {"inum_12", "12"},
        {"label_prescale", "PRE-SCALE"}, {"plate_lc", "LOW CONGA"}, {"plate_ch", "CLOSED HIHAT"}};
    for (const auto& [id, text] : legends)
    {
        EXPECT_EQ(get(id).label, text) << id;
    }

    // Each plate's spans spell its name without the blanks; the large letters carry its code.
    for (const auto& e : elements())
    {
        if (!e.id.startsWith("plate_"))
            continue;
        // Gathered afresh for each plate. For plate_lc the spans L, OW, C and ONGA make LOWCONGA
        // in the first text and LC in the second.
        juce::String all, large;
        for (const auto& s : *prop(e.json, "spans").getArray())
        {
            all += prop(s, "text").toString();
            if (prop(s, "size").toString() == "large")
                large += prop(s, "text").toString();
        }
        // The label keeps its blanks, so they are taken out before comparing: LOW CONGA becomes
        // LOWCONGA.
        EXPECT_EQ(all, e.label.removeCharacters(" ")) << e.id;
        // The id is cut after its first underscore, plate_lc to lc, and the large letters are
        // lowered to match. Marking the wrong letter as large fails here even when the joined name
        // is right.
        EXPECT_EQ(large.toLowerCase(), e.id.fromFirstOccurrenceOf("_", false, false)) << e.id;
    }
}
