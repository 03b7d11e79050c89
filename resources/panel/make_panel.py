#!/usr/bin/env python3
"""Writes panel.json, the TR-808 top panel in millimetres, and optionally an outline picture of it.

    python3 resources/panel/make_panel.py            # writes resources/panel/panel.json
    python3 resources/panel/make_panel.py --svg F    # also writes an outline plot of the boxes to F

Deterministic: the same script always writes the same bytes. The geometry is built from a few
measured anchors (the case, the BD LEVEL knob, the MODE switch, the TEMPO dial, step key 1) and the
panel's regular grid: twelve instrument columns and sixteen step keys. Only the standard library.
"""

import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# --- Frame -------------------------------------------------------------------------------------
W, D = 508.0, 305.0            # case, top view (service notes: 508 x 305 x 110 mm)
CHEEK = 18.0                   # side cheek width
PLATE_X0, PLATE_X1 = 20.0, 488.0
PLATE_Y0, PLATE_Y1 = 4.0, 297.0  # behind y 4 the panel bends down to the rear; in front of 297 the lip

# --- Anchors (measured) -----------------------------------------------------------------------
BD_LEVEL = (170.29, 62.58)
MODE = (58.96, 75.72)
TEMPO = (64.75, 160.9)
KEY1 = (127.99, 238.4, 141.29, 262.3)

# --- Instrument columns: 12 at one pitch, BD's LEVEL knob on the second column's axis ----------
COL_PITCH = 25.0
COLUMNS = ["ac", "bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"]
COL_LEFT = BD_LEVEL[0] - 1.5 * COL_PITCH          # left frame rule
COL_RIGHT = COL_LEFT + 12 * COL_PITCH              # right frame rule


def col_x(i):
    return COL_LEFT + (i + 0.5) * COL_PITCH


# Rows of the column area (y of rules, captions, knob axes, plates).
RULE_TOP_Y = 34.0
IBOX_Y = (139.6, 145.4)  # instrument numbers under the plates
RULE_MID_Y = 147.4
ROW_PITCH = 28.0
ROW_Y = [BD_LEVEL[1], BD_LEVEL[1] + ROW_PITCH, BD_LEVEL[1] + 2 * ROW_PITCH]
CAPTION_DY = -12.2           # caption centre above its knob axis
ALT_PLATE = (121.6, 128.2)   # the conga / claves / maracas plates; LOW CONGA's baseline 126.44
MAIN_PLATE = (130.8, 137.4)
COL_RULE_BOTTOM = RULE_MID_Y

# --- Step keys: 16 at one pitch from key 1 --------------------------------------------------------
KEY_PITCH = 18.5
KEY_W = KEY1[2] - KEY1[0]
KEY_TOP, KEY_BOTTOM = KEY1[1], KEY1[3]
LED_DY = -8.45


def key_box(n):
    x0 = KEY1[0] + (n - 1) * KEY_PITCH
    return [x0, KEY_TOP, x0 + KEY_W, KEY_BOTTOM]


def key_cx(n):
    b = key_box(n)
    return (b[0] + b[2]) / 2


# Pre-scale chart rows (bars under the note glyphs), aligned with the keys.
BAR_Y = [190.4, 199.4, 208.4, 217.4]
BAR_H = 2.2

# --- Helpers ----------------------------------------------------------------------------------


def r2(v):
    return round(v + 0.0, 2)


def box(x0, y0, x1, y1):
    return [r2(x0), r2(y0), r2(x1), r2(y1)]


def cbox(cx, cy, w, h):
    return box(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2)


def pt(x, y):
    return [r2(x), r2(y)]


def polar(c, r, deg):
    a = math.radians(deg)
    return (c[0] + r * math.sin(a), c[1] - r * math.cos(a))


def text_w(text, cap):
    """Rough ink width of a Helvetica line: capitals about 0.72 of the font height."""
    w = 0.0
    for ch in text:
        if ch == " ":
            w += 0.38
        elif ch in "1I":
            w += 0.55
        elif ch.isdigit():
            w += 0.78
        elif ch in "-/.()":
            w += 0.45
        elif ch.islower():
            w += 0.72
        elif ch in "MW":
            w += 1.15
        else:
            w += 0.92
    return w * cap


elements = {t: [] for t in [
    "case", "region", "line", "fill", "symbol", "text", "button", "outline_box", "rotary_switch",
    "label_box", "key", "dial", "knob", "slide_switch", "logo", "lever_switch", "led"]}


NULL = object()  # a key written as JSON null; keys given None are left out


def add(type_, id_, **kw):
    e = {"id": id_, "type": type_}
    for k, v in kw.items():
        if v is NULL:
            e[k] = None
        elif v is not None:
            e[k] = v
    elements[type_].append(e)
    return e


def text(id_, label, cx, cy, cap, colour="print_light", font="medium", w=None, **kw):
    """A printed legend: bbox is the ink box from cap height to baseline."""
    width = w if w is not None else text_w(label, cap)
    return add("text", id_, label=label, bbox=cbox(cx, cy, width, cap), colour=colour, font=font,
               cap_h=r2(cap), **kw)


def line(id_, points, colour="print_light", stroke=None, closed=None, **kw):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return add("line", id_, bbox=box(min(xs), min(ys), max(xs), max(ys)), colour=colour,
               points=[pt(*p) for p in points], stroke=stroke, closed=closed, **kw)


def fill(id_, b, colour, **kw):
    return add("fill", id_, bbox=box(*b), colour=colour, **kw)


def dot(id_, c, d, colour, **kw):
    return add("symbol", id_, label="dot", bbox=cbox(c[0], c[1], d, d), x=r2(c[0]), y=r2(c[1]),
               d=r2(d), colour=colour, **kw)


def screw(id_, c, d=6.0, **kw):
    return add("symbol", id_, label="screw", bbox=cbox(c[0], c[1], d, d), x=r2(c[0]), y=r2(c[1]),
               d=r2(d), colour="screw", **kw)


def arc_points(x0, x1, y, rise, n=9):
    """A tie: a shallow arc from x0 to x1 whose middle is rise above y."""
    pts = []
    for i in range(n):
        t = i / (n - 1)
        pts.append((x0 + (x1 - x0) * t, y - rise * math.sin(math.pi * t)))
    return pts


# --- case and regions --------------------------------------------------------------------------


def rounded_outline(x0, y0, x1, y1, r):
    """20 points: five per rounded corner, clockwise from the rear-left corner."""
    pts = []
    corners = [((x0 + r, y0 + r), 180), ((x1 - r, y0 + r), 270), ((x1 - r, y1 - r), 0), ((x0 + r, y1 - r), 90)]
    for (cx, cy), start in corners:
        for k in range(5):
            a = math.radians(start + 22.5 * k)
            pts.append(pt(cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


add("case", "case_outline", label="case", bbox=box(0, 0, W, D), colour="case_black",
    points=rounded_outline(0, 0, W, D, 6.0),
    note="Outer outline of the case seen from above; 508 x 305 mm as the service notes give it. "
         "Corner radius derived.")
add("region", "cheek_left", label="side panel (L)", bbox=box(0, 0, CHEEK, D), colour="cheek", corner_r=4.0,
    note="Side panel N-118; width derived from the rear view's face inset.")
add("region", "cheek_right", label="side panel (R)", bbox=box(W - CHEEK, 0, W, D), colour="cheek", corner_r=4.0,
    note="Side panel N-119, mirror of the left one.")
add("region", "panel_plate", label="top panel", bbox=box(PLATE_X0, 0, PLATE_X1, D), colour="panel_upper",
    note="Panel N-242, the printed aluminium top; dark upper field.")

# --- lines -------------------------------------------------------------------------------------
line("cheek_left_edge", [(CHEEK - 0.2, 1.5), (CHEEK - 0.2, D - 1.5)], colour="cheek_edge", stroke=0.3)
line("cheek_right_edge", [(W - CHEEK + 0.2, 1.5), (W - CHEEK + 0.2, D - 1.5)], colour="cheek_edge", stroke=0.3)
line("rule_top", [(PLATE_X0 + 2, RULE_TOP_Y), (PLATE_X1 - 2, RULE_TOP_Y)], colour="rule_top", stroke=0.5,
     note="Full-width rule under the top strip.")
line("rule_mid", [(COL_LEFT, RULE_MID_Y), (COL_RIGHT, RULE_MID_Y)], colour="rule_mid", stroke=0.4,
     note="Under the instrument numbers, closing the twelve columns.")
col_rule_names = ["rule_col_left_frame"] + [
    "rule_col_%s_%s" % (COLUMNS[i], COLUMNS[i + 1]) for i in range(11)] + ["rule_col_right_frame"]
for i, name in enumerate(col_rule_names):
    x = COL_LEFT + i * COL_PITCH
    frame = i in (0, 12)
    line(name, [(x, RULE_TOP_Y), (x, COL_RULE_BOTTOM)], colour="rule_frame" if frame else "rule_col",
         stroke=0.5 if frame else 0.35,
         note=("Column rules at one pitch of %.1f mm, derived: BD LEVEL's axis is the second column's centre."
               % COL_PITCH) if i == 0 else None)

# Left area: POWER, MODE, CLEAR, INSTRUMENT SELECT, AUTO FILL IN, TEMPO, FINE.
POWER_C = (33.0, 17.0)
INSTR = (114.0, 64.0)
AUTOFILL = (114.0, 112.0)
FINE = (112.0, 170.0)
CLEAR = (31.0, 109.0)
LEFT_FRAME_X = 22.5

line("line_pw_to_instsel", [(POWER_C[0] + 11.5, 24.0), (INSTR[0] - 16.0, 24.0)], stroke=0.35,
     note="Leader from the POWER block to the INSTRUMENT SELECT caption; place derived.")
line("line_pw_left_frame", [(LEFT_FRAME_X, RULE_TOP_Y), (LEFT_FRAME_X, 196.0)], colour="rule_frame", stroke=0.5)

mode_angles = [-75, -45, -15, 15, 45, 75]
MODE_DOT_R = 13.4
mode_dots = [polar(MODE, MODE_DOT_R, a) for a in mode_angles]
mode_lab = [polar(MODE, 19.6, a) for a in mode_angles]
# 1st / 2nd PART bracket to PATTERN WRITE
pb_x0, pb_x1, pb_y = mode_lab[1][0] - 2.5, mode_lab[2][0] + 2.5, 50.3
line("line_part_bracket_stem", [((pb_x0 + pb_x1) / 2, pb_y), ((pb_x0 + pb_x1) / 2, 48.2)], stroke=0.35)
line("line_part_bracket", [(pb_x0, pb_y + 1.6), (pb_x0, pb_y), (pb_x1, pb_y), (pb_x1, pb_y + 1.6)], stroke=0.35,
     colour="print_cream")
line("line_mode_to_pclear", [mode_dots[0], (CLEAR[0], mode_dots[0][1]), (CLEAR[0], 90.2)], stroke=0.35,
     note="PATTERN CLEAR is led down to the CLEAR key.")
line("line_pclear_to_clear", [(CLEAR[0], 95.4), (CLEAR[0], CLEAR[1] - 6.6)], stroke=0.35)
rt_x0, rt_x1, rt_y = mode_lab[4][0] - 2.5, mode_lab[5][0] + 3.0, 50.3
line("line_rt_play_compose", [(rt_x0, rt_y + 1.6), (rt_x0, rt_y), (rt_x1, rt_y), (rt_x1, rt_y + 1.6)],
     colour="print_orange", stroke=0.35)
line("line_play_leader", [polar(MODE, MODE_DOT_R + 1.2, 45), polar(MODE, 16.8, 45)], colour="print_orange",
     stroke=0.3)
line("line_track_clear", [(mode_lab[5][0] + 1.5, mode_lab[5][1] + 5.0), (mode_lab[5][0] + 1.5, 101.0)],
     colour="print_orange", stroke=0.35, note="From COMPOSE down to the TRACK CLEAR legend of the CLEAR key.")
line("line_manual_play_leader", [polar(MODE, MODE_DOT_R + 1.2, 15), polar(MODE, 16.8, 15)], stroke=0.3)
line("rule_mode_frame", [(LEFT_FRAME_X + 2, 44.0), (87.0, 44.0), (87.0, 117.0), (LEFT_FRAME_X + 2, 117.0)],
     colour="rule_frame", stroke=0.4, closed=True, note="Frame round the MODE group; extent derived.")

# Logos: the top strip's right half carries the Rhythm Composer mark.
RC_BOX = (132.0, 154.0, 300.0, 173.0)
line("rule_rhythm_composer", [(RC_BOX[0], 176.0), (392.0, 176.0)], colour="print_orange", stroke=0.5,
     with_logo=True, note="Drawn only with the artwork's Rhythm Composer mark.")

# Lower left: START/STOP, BASIC VARIATION, PART LEDs.
SS_BOX = (25.0, KEY_TOP, 57.0, KEY_BOTTOM)
BV = (76.0, 255.0)
BV_CAPTION_Y = 232.6
line("rule_basic_variation", [(BV[0] - 13, BV_CAPTION_Y + 2.4), (BV[0] + 13, BV_CAPTION_Y + 2.4)], stroke=0.35)
line("rule_key_start_stop", [(SS_BOX[0] + 3, (KEY_TOP + KEY_BOTTOM) / 2), (SS_BOX[2] - 3, (KEY_TOP + KEY_BOTTOM) / 2)],
     colour="print_dark_on_key", stroke=0.3, on="key_start_stop")
IFV = (437.4, 255.0)
TAP_BOX = (452.0, KEY_TOP, 484.0, KEY_BOTTOM)
line("rule_if_variation", [(IFV[0] - 6.5, BV_CAPTION_Y + 2.4), (IFV[0] + 6.5, BV_CAPTION_Y + 2.4)], stroke=0.35)
tap_cx = (TAP_BOX[0] + TAP_BOX[2]) / 2
line("rule_intro_set", [(tap_cx - 13, 231.3), (tap_cx + 13, 231.3)], stroke=0.35)

# Pre-scale leaders: from the switch's four positions to the chart rows.
PRESCALE = (113.0, 208.0)
PRESCALE_OFFSETS = [-6.05, -2.02, 2.01, 6.04]
for k in range(4):
    y_pos = PRESCALE[1] + PRESCALE_OFFSETS[k]
    y_row = BAR_Y[k] + BAR_H / 2
    line("line_prescale_%d" % (k + 1), [(PRESCALE[0] + 3.6, y_pos), (118.8, y_pos), (120.4, y_row), (122.0, y_row)],
         colour="print_light", stroke=0.3)

# Ties over the pre-scale notes.
def note_x(step):
    return key_cx(step)


def tie(id_, a, b, row, rise=1.1):
    y = BAR_Y[row] - 5.6
    line(id_, arc_points(note_x(a) + 0.4, note_x(b) + 0.4, y, rise), colour="print_light", stroke=0.3)


tie("arc_r1_1_3", 1, 3, 0)
tie("arc_r1_4_6", 4, 6, 0)
tie("arc_r1_7_9", 7, 9, 0)
tie("arc_r1_10_12", 10, 12, 0)
tie("arc_r1_13_15", 13, 15, 0)
line("arc_r1_16_stub", arc_points(note_x(16) + 0.4, note_x(16) + 8.0, BAR_Y[0] - 5.6, 1.1, 5)[:3],
     colour="print_light", stroke=0.3, note="Step 16 starts a group that runs past the chart's end.")
tie("arc_r2_1_5", 1, 5, 1)
tie("arc_r2_7_11", 7, 11, 1)
line("arc_r2_13_15_run", arc_points(note_x(13) + 0.4, note_x(16) + 8.0, BAR_Y[1] - 5.6, 1.1, 11)[:9],
     colour="print_light", stroke=0.3)

# --- fills -------------------------------------------------------------------------------------
fill("gap_left", (CHEEK, 0, PLATE_X0, D), "gap_black")
fill("gap_right", (PLATE_X1, 0, W - CHEEK, D), "gap_black")
fill("rear_bend", (PLATE_X0, 0, PLATE_X1, PLATE_Y0), "rear_bend",
     note="The panel bends down at the rear edge.")
LOWER_TOP = 148.4
fill("lower_ground", (PLATE_X0, LOWER_TOP, PLATE_X1, PLATE_Y1), "panel_lower",
     points=[pt(100.0, LOWER_TOP), pt(PLATE_X1, LOWER_TOP), pt(PLATE_X1, PLATE_Y1), pt(PLATE_X0, PLATE_Y1),
             pt(PLATE_X0, 198.0), pt(100.0, 198.0)],
     note="Darker lower field: keys, chart and variations; it steps round the TEMPO dial. Extent derived.")
fill("front_lip", (PLATE_X0, PLATE_Y1, PLATE_X1, D), "front_lip")
fill("power_bezel", (POWER_C[0] - 8.5, 6.5, POWER_C[0] + 8.5, 27.5), "power_bezel", corner_r=1.0)
fill("grey_left", (126.0, 151.0, 400.0, 179.0), "grey_box", corner_r=0.8,
     note="Grey band of the Rhythm Composer mark; extent derived.")
fill("grey_right", (404.0, 151.0, 486.0, 179.0), "grey_box_right", corner_r=0.8)
fill("bv_led_window", (BV[0] - 9.5, 239.6, BV[0] + 9.5, 245.0), "key_window", corner_r=1.0)
bar_groups = [
    ("bar_r1_1_3", 0, 1, 3), ("bar_r1_4_6", 0, 4, 6), ("bar_r1_7_9", 0, 7, 9), ("bar_r1_10_12", 0, 10, 12),
    ("bar_r1_13_15", 0, 13, 15), ("bar_r1_16", 0, 16, 16),
    ("bar_r2_1_6", 1, 1, 6), ("bar_r2_7_12", 1, 7, 12), ("bar_r2_13_16", 1, 13, 16),
    ("bar_r3_1_4", 2, 1, 4), ("bar_r3_5_8", 2, 5, 8), ("bar_r3_9_12", 2, 9, 12), ("bar_r3_13_16", 2, 13, 16),
    ("bar_r4_1_8", 3, 1, 8), ("bar_r4_9_16", 3, 9, 16)]
for name, row, a, b in bar_groups:
    fill(name, (key_box(a)[0] - 1.4, BAR_Y[row], key_box(b)[2] + 1.4, BAR_Y[row] + BAR_H), "prescale_bar",
         note="Bars span their steps' keys." if name == "bar_r1_1_3" else None)
fill("tag_step_no", (102.0, 228.0, 124.0, 232.4), "tag_dark", corner_r=0.5)
fill("key_window", (KEY1[0] - 3.0, KEY_TOP - 2.4, key_box(16)[2] + 3.0, KEY_BOTTOM + 2.4), "key_window",
     corner_r=1.2, note="The step keys stand in one long window.")

# --- symbols -----------------------------------------------------------------------------------
screws = [
    ("screw_rear_1", (82.0, 12.0)),
    ("screw_power_top", (POWER_C[0], 9.4)),
    ("screw_power_bottom", (POWER_C[0], 24.8)),
    ("screw_rear_2", (160.0, 12.0)),
    ("screw_rear_3", (254.0, 12.0)),
    ("screw_rear_4", (285.0, 12.0)),
    ("screw_rear_5", (478.0, 12.0)),
    ("screw_side_left", (9.0, 152.5)),
    ("screw_side_right", (W - 9.0, 152.5)),
    ("screw_mid_fine", (100.0, 146.0)),
    ("screw_mid_mt", (COL_LEFT + 4 * COL_PITCH, 142.5)),
    ("screw_mid_cy", (COL_LEFT + 9 * COL_PITCH, 142.5)),
    ("screw_mid_right", (478.0, 142.5)),
    ("screw_front_1", (40.0, 290.0)),
    ("screw_front_2", (254.0, 290.0)),
    ("screw_front_3", (468.0, 290.0)),
]
for name, c in screws:
    small = name.startswith("screw_power")
    screw(name, c, d=3.0 if small else 5.0,
          note="Screw places derived; the service notes number ten top panel screws." if name == "screw_rear_1" else None)

add("symbol", "glyph_on", label="button_pressed", bbox=box(54.5, 12.2, 57.5, 15.2), colour="print_light")
add("symbol", "glyph_off", label="button_raised", bbox=box(54.5, 18.6, 57.5, 21.6), colour="print_light")

mode_names = ["pattern_clear", "part1", "part2", "manual_play", "play", "compose"]
mode_dot_colours = ["print_cream", "print_cream", "print_cream", "print_white", "print_orange", "print_orange"]
for n, c, col in zip(mode_names, mode_dots, mode_dot_colours):
    dot("dot_mode_" + n, c, 1.0, "print_white")

af_angles = [-75, -45, -15, 15, 45, 75]
AF_DOT_R = 13.4
af_names = ["manual", "16", "12", "8", "4", "2"]
af_dots = [polar(AUTOFILL, AF_DOT_R, a) for a in af_angles]
for n, c in zip(af_names, af_dots):
    dot("dot_autofill_" + n, c, 1.0, "print_white")

FINE_DOT_R = 8.6
fine_dots = [polar(FINE, FINE_DOT_R, -150 + 30 * i) for i in range(11)]
for i, c in enumerate(fine_dots):
    dot("dot_fine_%d" % i, c, 1.2 if i == 5 else 0.9, "print_light")

STD_ANGLE, STD_R = 75.0, 7.3
for i, c in enumerate(COLUMNS):
    ax = (col_x(i), ROW_Y[0])
    p = polar(ax, STD_R, STD_ANGLE)
    dot("dot_%s_level_standard" % c, p, 1.2, "print_orange",
        note="The red standard mark; output levels are measured with the voices at it." if c == "bd" else None)

VOLUME = (460.4, 66.0)
VOL_DOT_R = 8.2
vol_dots = [polar(VOLUME, VOL_DOT_R, -150 + 30 * i) for i in range(11)]
for i, c in enumerate(vol_dots):
    dot("dot_volume_%d" % i, c, 1.2 if i == 5 else 0.9, "print_light")

ROW_BELOW_KEYS = 267.6  # centre of the BASIC RHYTHM / INTRO-FILL IN row
add("symbol", "arrow_basic_rhythm", label="arrow_right", colour="print_light",
    bbox=box(120.8, ROW_BELOW_KEYS - 1.4, 125.4, ROW_BELOW_KEYS + 1.4),
    points=[pt(120.8, ROW_BELOW_KEYS - 1.4), pt(125.4, ROW_BELOW_KEYS), pt(120.8, ROW_BELOW_KEYS + 1.4)])
ai_x = key_box(16)[2] + 2.0
add("symbol", "arrow_intro_fill_in", label="arrow_left", colour="print_light",
    bbox=box(ai_x, ROW_BELOW_KEYS - 1.4, ai_x + 4.6, ROW_BELOW_KEYS + 1.4),
    points=[pt(ai_x + 4.6, ROW_BELOW_KEYS - 1.4), pt(ai_x, ROW_BELOW_KEYS), pt(ai_x + 4.6, ROW_BELOW_KEYS + 1.4)])

NOTE_H = 5.0


def note(id_, step, row, kind):
    x = note_x(step)
    y1 = BAR_Y[row] - 0.5
    head = pt(x - 0.1, y1 - 0.7)
    add("symbol", id_, label=kind, bbox=box(x - 1.3, y1 - NOTE_H, x + 2.3, y1), head=head,
        colour="print_light")


for s in range(1, 17):
    note("note_r1_s%d" % s, s, 0, "eighth_note")
for s in range(1, 17, 2):
    note("note_r2_s%d" % s, s, 1, "eighth_note")
for s in (1, 5, 9, 13):
    note("note_r3_s%d" % s, s, 2, "quarter_note")
for s in (1, 9):
    note("note_r4_s%d" % s, s, 3, "quarter_note")

# --- texts -------------------------------------------------------------------------------------
text("label_power", "POWER", 60.0, 7.6 + 1.0, 2.0, font="bold", w=None)
text("label_on", "ON", 61.8, 13.7, 1.7)
text("label_off", "OFF", 62.4, 20.1, 1.7)
text("label_pattern_write", "PATTERN WRITE", (pb_x0 + pb_x1) / 2, 46.6, 1.8, colour="print_cream")
text("label_pattern_clear", "PATTERN CLEAR", CLEAR[0] + 3.3, 92.8, 1.7, colour="print_cream")
text("label_instrument_select", "INSTRUMENT SELECT", INSTR[0] - 1.0, 46.8, 1.9, colour="print_cream")
text("label_rhythm_track", "RHYTHM TRACK", (rt_x0 + rt_x1) / 2, 46.6, 1.8, colour="print_orange")
mp = mode_lab[3]
text("label_manual", "MANUAL", mp[0] + 0.6, mp[1] - 2.6, 1.6)
text("label_manual_play_play", "PLAY", mp[0] + 0.6, mp[1] - 0.1, 1.6)
p2 = mode_lab[2]
text("label_2nd", "2nd", p2[0] - 0.8, p2[1] - 2.5, 1.7, colour="print_cream")
text("label_2nd_part", "PART", p2[0] - 0.8, p2[1], 1.6, colour="print_cream")
p1 = mode_lab[1]
text("label_1st", "1st", p1[0] - 1.2, p1[1] - 2.0, 1.7, colour="print_cream")
text("label_1st_part", "PART", p1[0] - 1.2, p1[1] + 0.5, 1.6, colour="print_cream")
pp = mode_lab[4]
text("label_play", "PLAY", pp[0] + 2.2, pp[1] - 0.2, 1.7, colour="print_orange")
pc = mode_lab[5]
text("label_com", "COM-", pc[0] + 2.8, pc[1] - 1.3, 1.7, colour="print_orange")
text("label_pose", "POSE", pc[0] + 2.8, pc[1] + 1.3, 1.7, colour="print_orange")
CL_TX = 44.0
text("label_step", "STEP", CL_TX + 3.0, 104.3, 1.6, colour="print_cream")
text("label_number", "NUMBER", CL_TX + 3.0, 106.9, 1.6, colour="print_cream")
text("label_pre", "PRE", CL_TX + 15.0, 104.3, 1.6, colour="print_cream")
text("label_scale", "SCALE", CL_TX + 15.0, 106.9, 1.6, colour="print_cream")
text("label_track", "TRACK", pc[0] + 1.5, 104.3, 1.6, colour="print_orange")
text("label_track_clear", "CLEAR", pc[0] + 1.5, 106.9, 1.6, colour="print_orange")
for i, c in enumerate(COLUMNS):
    text("inum_%d" % (i + 1), str(i + 1), col_x(i), sum(IBOX_Y) / 2, 3.0, colour="print_orange", font="bold",
         note="Instrument numbers of the INSTRUMENT SELECT positions, in orange under the plates." if i == 0 else None)
af_lab = [polar(AUTOFILL, 16.6, a) for a in af_angles]
af_text = ["MANUAL", "16", "12", "8", "4", "2"]
for n, p, t in zip(af_names, af_lab, af_text):
    dx = -text_w(t, 1.7) / 2 + 0.8 if n == "manual" else (0.4 if n in ("4", "2") else 0.0)
    text("label_autofill_" + n, t, p[0] + dx, p[1], 1.7)
text("label_measures", "MEASURES", AUTOFILL[0], AUTOFILL[1] + 12.8, 1.5)
text("label_auto_fill_in", "AUTO FILL IN", AUTOFILL[0], AUTOFILL[1] + 16.0, 2.0, font="bold")
text("label_tempo", "TEMPO", TEMPO[0], 125.6, 2.4, font="bold")
text("label_fine", "FINE", FINE[0], FINE[1] - 12.6, 1.9, font="bold",
     note="Caption derived; the pot is the fine tempo control.")
text("label_slow", "SLOW", TEMPO[0] - 21.5, 190.6, 1.8)
text("label_fast", "FAST", TEMPO[0] + 21.5, 190.6, 1.8)
captions = {"ac": ["LEVEL"], "bd": ["LEVEL", "TONE", "DECAY"], "sd": ["LEVEL", "TONE", "SNAPPY"],
            "lt": ["LEVEL", "TUNING"], "mt": ["LEVEL", "TUNING"], "ht": ["LEVEL", "TUNING"],
            "rs": ["LEVEL"], "cp": ["LEVEL"], "cb": ["LEVEL"], "cy": ["LEVEL", "TONE", "DECAY"],
            "oh": ["LEVEL", None, "DECAY"], "ch": ["LEVEL"]}
for i, c in enumerate(COLUMNS):
    for row, cap in enumerate(captions[c]):
        if cap:
            text("label_%s_%s" % (c, cap.lower()), cap, col_x(i), ROW_Y[row] + CAPTION_DY, 1.9)
vol_lab_r = 11.8
vol_texts = ["MIN"] + [str(k) for k in range(1, 10)] + ["MAX"]
vol_ids = ["min"] + [str(k) for k in range(1, 10)] + ["max"]
for k, (vid, t) in enumerate(zip(vol_ids, vol_texts)):
    p = polar(VOLUME, vol_lab_r, -150 + 30 * k)
    dx = -1.6 if vid == "min" else (1.6 if vid == "max" else 0.0)
    text("label_volume_" + vid, t, p[0] + dx, p[1], 1.5)
text("label_master_volume", "MASTER VOLUME", VOLUME[0], VOLUME[1] - 17.0, 1.9, font="bold")
text("label_basic_variation", "BASIC VARIATION", BV[0], BV_CAPTION_Y, 1.9, font="bold")
BV_POS_DX = [-6.0, 0.0, 6.0]
text("label_bv_a", "A", BV[0] + BV_POS_DX[0], 248.6, 1.8)
text("label_bv_ab", "AB", BV[0] + BV_POS_DX[1], 248.6, 1.8)
text("label_bv_b", "B", BV[0] + BV_POS_DX[2], 248.6, 1.8)
ss_cx = (SS_BOX[0] + SS_BOX[2]) / 2
text("label_key_start", "START", ss_cx, 244.3, 2.6, colour="print_dark_on_key", font="bold", on="key_start_stop")
text("label_key_stop", "STOP", ss_cx, 256.6, 2.6, colour="print_dark_on_key", font="bold", on="key_start_stop")
for n in range(1, 13):
    text("numbar_basic_%d" % n, str(n), key_cx(n), ROW_BELOW_KEYS, 2.2, colour="print_light")
for n in range(1, 5):
    text("numbar_intro_%d" % n, str(n), key_cx(12 + n), ROW_BELOW_KEYS, 2.2, colour="print_light")
text("label_if_variation", "I/F VARIATION", IFV[0], BV_CAPTION_Y, 1.5, font="bold",
     note="Intro / fill-in variation; the printed caption is not in the public sources.")
IFV_DX = [-3.6, 3.6]
text("label_ifv_a", "A", IFV[0] + IFV_DX[0], 248.6, 1.8)
text("label_ifv_b", "B", IFV[0] + IFV_DX[1], 248.6, 1.8)
text("label_intro_set", "INTRO SET", tap_cx, 229.0, 1.8)
text("label_fill_in_trigger", "FILL IN TRIGGER", tap_cx, 233.6, 1.8)
text("label_key_tap", "TAP", tap_cx, (KEY_TOP + KEY_BOTTOM) / 2, 3.0, colour="print_dark_on_key", font="bold",
     on="key_tap")
text("label_prescale", "PRE-SCALE", 111.5, 193.0, 1.8, colour="print_light", font="bold")
for k in range(4):
    text("label_prescale_%d" % (k + 1), str(k + 1), 124.6, BAR_Y[k] + BAR_H / 2, 1.8, colour="print_light")
text("label_step_no", "STEP NO.", 113.0, 230.2, 1.8, colour="print_light")
for n in range(1, 17):
    text("stepnum_%d" % n, str(n), key_cx(n), 230.2, 2.2, colour="print_cream")
PART_LED_X = 118.0
text("label_part_1st", "1st PART", PART_LED_X - 10.2, 244.4, 1.7, colour="print_cream")
text("label_part_2nd", "2nd PART", PART_LED_X - 10.2, 254.4, 1.7, colour="print_cream")

# --- button ------------------------------------------------------------------------------------
add("button", "power_button", label="POWER", param="power", bbox=cbox(POWER_C[0], POWER_C[1], 10.0, 10.0),
    colour="power_button", note="BUTTON N-506; the mains switch.")

# --- outline boxes -----------------------------------------------------------------------------


def frame_round(id_, t, pad_x=1.2, pad_y=1.1, **kw):
    b = t["bbox"]
    return add("outline_box", id_, label=t["label"], bbox=box(b[0] - pad_x, b[1] - pad_y, b[2] + pad_x, b[3] + pad_y),
               stroke=0.3, corner_r=0.6, font="medium", **kw)


texts_by_id = {e["id"]: e for e in elements["text"]}
frame_round("box_pattern_write", texts_by_id["label_pattern_write"], colour="print_cream")
frame_round("box_pattern_clear", texts_by_id["label_pattern_clear"], colour="print_cream")
frame_round("box_rhythm_track", texts_by_id["label_rhythm_track"], colour="print_orange")
mb = [texts_by_id["label_manual"]["bbox"], texts_by_id["label_manual_play_play"]["bbox"]]
add("outline_box", "box_manual_play", label="MANUAL PLAY",
    bbox=box(min(mb[0][0], mb[1][0]) - 1.0, mb[0][1] - 0.9, max(mb[0][2], mb[1][2]) + 1.0, mb[1][3] + 0.9),
    stroke=0.3, corner_r=0.6, colour="print_light", font="medium")

# --- rotary switches ---------------------------------------------------------------------------
add("rotary_switch", "switch_mode", label="MODE", param="mode", x=MODE[0], y=MODE[1],
    bbox=cbox(MODE[0], MODE[1], 21.0, 21.0), knob_d=21.0, cap_d=15.0, knob_style="n128", colour="knob_black",
    pointer_colour="pointer_red",
    positions=[{"angle_deg": a, "dot": pt(*d), "label": l}
               for a, d, l in zip(mode_angles, mode_dots,
                                  ["PATTERN CLEAR", "1st PART", "2nd PART", "MANUAL PLAY", "PLAY", "COMPOSE"])],
    note="KNOB N-128 on the mode switch.")
instr_angles = [-165 + 30 * i for i in range(12)]
add("rotary_switch", "switch_instrument", label="INSTRUMENT SELECT", param="instrument", x=INSTR[0], y=INSTR[1],
    bbox=cbox(INSTR[0], INSTR[1], 21.0, 21.0), knob_d=21.0, cap_d=15.0, knob_style="n128", colour="knob_black",
    pointer_colour="pointer_red",
    positions=[{"angle_deg": a, "dot": pt(*polar(INSTR, 12.6, a)), "label": str(i + 1)}
               for i, a in enumerate(instr_angles)],
    note="Twelve positions, 30 degrees apart; the instrument numbers are printed over the columns.")
add("rotary_switch", "switch_autofill", label="AUTO FILL IN", param="autofill", x=AUTOFILL[0], y=AUTOFILL[1],
    bbox=cbox(AUTOFILL[0], AUTOFILL[1], 21.0, 21.0), knob_d=21.0, cap_d=15.0, knob_style="n128",
    colour="knob_black", pointer_colour="pointer_red",
    positions=[{"angle_deg": a, "dot": pt(*d), "number": pt(*l), "label": t}
               for a, d, l, t in zip(af_angles, af_dots, af_lab, af_text)])

# --- label boxes -------------------------------------------------------------------------------
for i, c in enumerate(COLUMNS):
    add("label_box", "ibox_" + c, label="", bbox=box(col_x(i) - 5.0, IBOX_Y[0], col_x(i) + 5.0, IBOX_Y[1]),
        colour="tag_dark", corner_r=0.6,
        note="Box of the instrument number; contents derived from the instrument select's twelve positions."
        if i == 0 else None)

PLATES = [
    ("ac", "ac", "ACCENT", [("AC", True), ("CENT", False)], MAIN_PLATE),
    ("bd", "bd", "BASS DRUM", [("B", True), ("ASS", False), ("D", True), ("RUM", False)], MAIN_PLATE),
    ("sd", "sd", "SNARE DRUM", [("S", True), ("NARE", False), ("D", True), ("RUM", False)], MAIN_PLATE),
    ("lt", "lt", "LOW TOM", [("L", True), ("OW", False), ("T", True), ("OM", False)], MAIN_PLATE),
    ("lc", "lt", "LOW CONGA", [("L", True), ("OW", False), ("C", True), ("ONGA", False)], ALT_PLATE),
    ("mt", "mt", "MID TOM", [("M", True), ("ID", False), ("T", True), ("OM", False)], MAIN_PLATE),
    ("mc", "mt", "MID CONGA", [("M", True), ("ID", False), ("C", True), ("ONGA", False)], ALT_PLATE),
    ("ht", "ht", "HI TOM", [("H", True), ("I", False), ("T", True), ("OM", False)], MAIN_PLATE),
    ("hc", "ht", "HI CONGA", [("H", True), ("I", False), ("C", True), ("ONGA", False)], ALT_PLATE),
    ("rs", "rs", "RIM SHOT", [("R", True), ("IM", False), ("S", True), ("HOT", False)], MAIN_PLATE),
    ("cl", "rs", "CLAVES", [("CL", True), ("AVES", False)], ALT_PLATE),
    ("cp", "cp", "HAND CLAP", [("HAND", False), ("C", True), ("LA", False), ("P", True)], MAIN_PLATE),
    ("ma", "cp", "MARACAS", [("MA", True), ("RACAS", False)], ALT_PLATE),
    ("cb", "cb", "COW BELL", [("C", True), ("OW", False), ("B", True), ("ELL", False)], MAIN_PLATE),
    ("cy", "cy", "CYMBAL", [("CY", True), ("MBAL", False)], MAIN_PLATE),
    ("oh", "oh", "OPEN HIHAT", [("O", True), ("PEN", False), ("H", True), ("IHAT", False)], MAIN_PLATE),
    ("ch", "ch", "CLOSED HIHAT", [("C", True), ("LOSED", False), ("H", True), ("IHAT", False)], MAIN_PLATE),
]
PLATE_W = COL_PITCH - 3.0
for pid, col, name, spans, (y0, y1) in PLATES:
    cx = col_x(COLUMNS.index(col))
    baseline = y1 - 1.76
    words = []
    for t, large in spans:
        words.append({"text": t, "size": "large" if large else "small"})
    add("label_box", "plate_" + pid, label=name, bbox=box(cx - PLATE_W / 2, y0, cx + PLATE_W / 2, y1),
        colour="plate_cream", text_colour="print_black", corner_r=0.4,
        text_bbox=box(cx - PLATE_W / 2 + 1.2, y0 + 0.8, cx + PLATE_W / 2 - 1.2, baseline),
        spans=words, cap_h_large=4.0, cap_h_small=1.95, baseline_y=r2(baseline), font="medium",
        note=("Small capitals: the large letters spell the code. Baseline measured." if pid == "lc" else None))

add("label_box", "tag_basic_rhythm", label="BASIC RHYTHM", bbox=box(90.0, ROW_BELOW_KEYS - 2.2, 119.8, ROW_BELOW_KEYS + 2.2),
    colour="grey_box", text_colour="print_dark_on_bar", corner_r=0.5, font="bold", cap_h=2.0)
add("label_box", "tag_intro_fill_in", label="INTRO/FILL IN", bbox=box(ai_x + 5.6, ROW_BELOW_KEYS - 2.2, ai_x + 36.0, ROW_BELOW_KEYS + 2.2),
    colour="grey_box", text_colour="print_dark_on_bar", corner_r=0.5, font="bold", cap_h=2.0)

# --- keys --------------------------------------------------------------------------------------
add("key", "key_clear", label="CLEAR", param="clear", shape="round", x=CLEAR[0], y=CLEAR[1],
    bbox=cbox(CLEAR[0], CLEAR[1], 8.0, 8.0), d=12.4, cap_d=8.0, colour="clear_red", bezel_colour="bezel_ring",
    note="The round red CLEAR key in its bezel.")
add("key", "key_start_stop", label="START\nSTOP", param="start", shape="rect_large", bbox=box(*SS_BOX),
    colour="key_startstop_amber", colour_alt="key_startstop_cream",
    cutout_bbox=box(SS_BOX[0] - 1.4, SS_BOX[1] - 1.4, SS_BOX[2] + 1.4, SS_BOX[3] + 1.4),
    top_face=[r2(SS_BOX[2] - SS_BOX[0] - 3.0), r2(SS_BOX[3] - SS_BOX[1] - 3.4)])
add("key", "key_tap", label="TAP", param="tap", shape="rect_large", bbox=box(*TAP_BOX),
    colour="key_startstop_amber",
    cutout_bbox=box(TAP_BOX[0] - 1.4, TAP_BOX[1] - 1.4, TAP_BOX[2] + 1.4, TAP_BOX[3] + 1.4),
    top_face=[r2(TAP_BOX[2] - TAP_BOX[0] - 3.0), r2(TAP_BOX[3] - TAP_BOX[1] - 3.4)])
key_colours = ["key_red"] * 4 + ["key_orange"] * 4 + ["key_yellow"] * 4 + ["key_cream"] * 4
for n in range(1, 17):
    b = key_box(n)
    add("key", "key_step_%d" % n, label="STEP %d" % n, param="step%d" % n, shape="wedge", bbox=box(*b),
        colour=key_colours[n - 1],
        cutout_bbox=box(b[0] - 0.8, b[1] - 0.8, b[2] + 0.8, b[3] + 0.8),
        wedge={"top_face_h": 6.4, "band_h": 2.8, "side_w": 0.9, "led_recess_d": 3.6, "front_inset": 0.4},
        led={"dx": 0, "dy": LED_DY},
        note=("Keys at one pitch of %.1f mm from key 1 (measured); colours by fours: red, orange, yellow, white."
              % KEY_PITCH) if n == 1 else None)

# --- dial --------------------------------------------------------------------------------------
add("dial", "dial_tempo", label="TEMPO", param="tempo", x=TEMPO[0], y=TEMPO[1],
    bbox=cbox(TEMPO[0], TEMPO[1], 58.5, 58.5), ring_outer_d=58.5, ring_inner_d=48.3, ring_colour="dial_ring",
    digit_colour="print_black",
    digits=[{"label": str(k), "bbox": cbox(*polar(TEMPO, 26.7, -150 + 30 * k), text_w(str(k), 2.9), 2.9),
             "cap_h": 2.9} for k in range(11)],
    dots={"count": 41, "r": 30.6, "start_deg": -150, "step_deg": 7.5, "d": 0.8, "colour": "print_light"},
    knob={"knob_d": 40.0, "cap_d": 32.0, "colour": "knob_black", "pointer_colour": "pointer_red",
          "knob_style": "n165"},
    note="KNOB N-165 on the dual tempo pot; digits on the ring.")

# --- knobs -------------------------------------------------------------------------------------


def tick_scale():
    return {"type": "ticks", "count": 11, "step_deg": 30, "r_inner": 5.8, "r_outer": 7.8, "tick_w": 0.45,
            "colour": "print_light"}


add("knob", "knob_fine", label="FINE", param="fine", x=FINE[0], y=FINE[1], bbox=cbox(FINE[0], FINE[1], 12.0, 12.0),
    knob_d=12.0, cap_d=NULL, colour="knob_black", pointer_colour="pointer_red", knob_style="n127",
    scale={"type": "dots", "points": [pt(*p) for p in fine_dots], "dot_d": 0.9, "top_dot_d": 1.2,
           "colour": "print_light"},
    note="KNOB N-127, no insert.")
rows_of = {"ac": ["level"], "bd": ["level", "tone", "decay"], "sd": ["level", "tone", "snappy"],
           "lt": ["level", "tuning"], "mt": ["level", "tuning"], "ht": ["level", "tuning"], "rs": ["level"],
           "cp": ["level"], "cb": ["level"], "cy": ["level", "tone", "decay"], "oh": ["level", None, "decay"],
           "ch": ["level"]}
names = dict(ac="ACCENT", bd="BASS DRUM", sd="SNARE DRUM", lt="LOW TOM / CONGA", mt="MID TOM / CONGA",
             ht="HI TOM / CONGA", rs="RIM SHOT / CLAVES", cp="HAND CLAP / MARACAS", cb="COW BELL", cy="CYMBAL",
             oh="OPEN HIHAT", ch="CLOSED HIHAT")
for i, c in enumerate(COLUMNS):
    for row, what in enumerate(rows_of[c]):
        if what is None:
            continue
        cx, cy = col_x(i), ROW_Y[row]
        level = what == "level"
        kw = {}
        if level:
            kw["standard_dot"] = {"angle_deg": STD_ANGLE, "r": STD_R, "d": 1.2, "colour": "print_orange"}
        add("knob", "knob_%s_%s" % (c, what), label="%s\n%s" % (names[c], what.upper()), param="%s_%s" % (c, what),
            x=r2(cx), y=r2(cy), bbox=cbox(cx, cy, 11.0, 11.0), knob_d=11.0, cap_d=5.2,
            cap_colour="insert_orange" if level else "insert_white", colour="knob_black",
            pointer_colour="pointer_red", knob_style="small_knurled_insert", scale=tick_scale(), column=c,
            note=("Orange inserts on the LEVEL knobs, white on the others." if (c, what) == ("bd", "level")
                  else None), **kw)
add("knob", "knob_volume", label="MASTER VOLUME", param="volume", x=VOLUME[0], y=VOLUME[1],
    bbox=cbox(VOLUME[0], VOLUME[1], 11.0, 11.0), knob_d=11.0, cap_d=5.2, cap_colour="insert_white",
    colour="knob_black", pointer_colour="pointer_red", knob_style="small_knurled_insert",
    scale={"type": "dots", "points": [pt(*p) for p in vol_dots], "dot_d": 0.9, "top_dot_d": 1.2,
           "colour": "print_light"},
    note="The volume pot at the extreme right of the panel, a small knob like the voices'.")

# --- slide switches ----------------------------------------------------------------------------
SLIDE_Y = 111.0
for sid, col, alt, tom in [("lc_lt", "lt", "LOW CONGA", "LOW TOM"), ("mc_mt", "mt", "MID CONGA", "MID TOM"),
                           ("hc_ht", "ht", "HI CONGA", "HI TOM"), ("cl_rs", "rs", "CLAVES", "RIM SHOT"),
                           ("ma_cp", "cp", "MARACAS", "HAND CLAP")]:
    cx = col_x(COLUMNS.index(col))
    add("slide_switch", "switch_" + sid, label="%s / %s" % (alt, tom), param=sid.split("_")[0] + "_switch",
        x=r2(cx), y=SLIDE_Y, bbox=cbox(cx, SLIDE_Y, 5.0, 13.0), orientation="vertical", slot_colour="slot_black",
        corner_r=0.8, slider={"w": 4.0, "h": 5.6, "colour": "slider_black", "ridges": 5},
        positions=[{"offset": -3.0, "label": alt}, {"offset": 3.0, "label": tom}],
        note="Up: the plate above (the alternative voice); down: the plate below." if sid == "lc_lt" else None)
add("slide_switch", "switch_prescale", label="PRE-SCALE", param="prescale", x=PRESCALE[0], y=PRESCALE[1],
    bbox=cbox(PRESCALE[0], PRESCALE[1], 6.4, 20.2), orientation="vertical", slot_colour="slot_black", corner_r=0.8,
    slider={"w": 5, "h": 7, "colour": "slider_black", "ridges": 6},
    positions=[{"offset": o, "label": str(k + 1)} for k, o in enumerate(PRESCALE_OFFSETS)])

# --- logos -------------------------------------------------------------------------------------
add("logo", "logo_roland", label="Roland", logo="roland", bbox=box(400.0, 10.0, 456.0, 24.0), colour="print_white",
    note="Artwork place; no maker's mark is shipped.")
add("logo", "logo_rhythm_composer", label="Rhythm Composer", logo="rhythm_composer", bbox=box(*RC_BOX),
    colour="print_white")
add("logo", "logo_tr808", label="TR-808", logo="tr808", bbox=box(306.0, 154.0, 390.0, 173.0), colour="print_orange")
add("logo", "logo_computer_controlled", label="Computer Controlled", logo="computer_controlled",
    bbox=box(412.0, 160.5, 478.0, 169.5), colour="print_dark_on_grey")

# --- lever switches ----------------------------------------------------------------------------
add("lever_switch", "lever_basic_variation", label="BASIC VARIATION", param="variation", x=BV[0], y=BV[1],
    bbox=cbox(BV[0], BV[1], 18.0, 4.4), slot_colour="slot_black", corner_r=1.0, lever={"d": 5.0, "colour": "lever_chrome"},
    positions=[{"dx": d, "label": l} for d, l in zip(BV_POS_DX, ["A", "AB", "B"])])
add("lever_switch", "lever_if_variation", label="I/F VARIATION", param="ifvariation", x=IFV[0], y=IFV[1],
    bbox=cbox(IFV[0], IFV[1], 11.0, 4.4), slot_colour="slot_black", corner_r=1.0, lever={"d": 5.0, "colour": "lever_chrome"},
    positions=[{"dx": d, "label": l} for d, l in zip(IFV_DX, ["A", "B"])])

# --- LEDs --------------------------------------------------------------------------------------


def led(id_, c, d=3.0, colour="led_unlit", **kw):
    return add("led", id_, bbox=cbox(c[0], c[1], d, d), x=r2(c[0]), y=r2(c[1]), d=d, colour=colour,
               colour_lit="led_lit", **kw)


led("led_variation_a", (BV[0] + BV_POS_DX[0], 242.3), param_hint="variation", label="A")
led("led_variation_b", (BV[0] + BV_POS_DX[2], 242.3), param_hint="variation", label="B")
for n in range(1, 17):
    b = key_box(n)
    led("led_step_%d" % n, ((b[0] + b[2]) / 2, (b[1] + b[3]) / 2 + LED_DY), d=2.6, on="key_step_%d" % n,
        colour="led_unlit_window", label="STEP %d" % n)
led("led_part_1st", (PART_LED_X, 244.4), label="1st PART")
led("led_part_2nd", (PART_LED_X, 254.4), label="2nd PART")

# --- the document ------------------------------------------------------------------------------
COLOURS = [
    ("case_black", "#141413"), ("cheek", "#1F1F1D"), ("cheek_edge", "#3F3F3D"), ("gap_black", "#090908"),
    ("panel_upper", "#2D2C29"), ("panel_lower", "#1F1E1B"), ("rear_bend", "#6A665C"), ("front_lip", "#5B5A5A"),
    ("rule_top", "#B0B0AC"), ("rule_mid", "#8F908B"), ("rule_col", "#A3A39F"), ("rule_frame", "#9C9C97"),
    ("print_light", "#C4C4C0"), ("print_cream", "#F4F1DE"), ("print_grey", "#A9AAA5"), ("print_orange", "#D9763F"),
    ("print_white", "#F4F1EA"), ("print_black", "#151513"), ("print_dark_on_grey", "#1C1C1A"),
    ("print_dark_on_bar", "#1E1E1C"), ("print_dark_on_key", "#3A2410"), ("tag_dark", "#0E0E0C"),
    ("plate_cream", "#E9E3B0"), ("grey_box", "#707169"), ("grey_box_right", "#777873"), ("prescale_bar", "#6E6F69"),
    ("dial_ring", "#9A9B96"), ("key_red", "#D8401E"), ("key_orange", "#EC8410"), ("key_yellow", "#E0CC2C"),
    ("key_cream", "#EADBB6"), ("key_window", "#181715"), ("key_startstop_amber", "#E2801F"),
    ("key_startstop_cream", "#E8DDB8"), ("clear_red", "#A0282E"), ("bezel_ring", "#1C1A18"), ("bezel_edge", "#8F8A80"),
    ("knob_black", "#0E0E0E"), ("pointer_red", "#E4502E"), ("insert_orange", "#F6874A"), ("insert_white", "#F4F1EA"),
    ("led_unlit", "#3A0508"), ("led_unlit_window", "#7B1314"), ("led_lit", "#FF2030"), ("slot_black", "#121210"),
    ("slider_black", "#0A0A0A"), ("lever_chrome", "#D8D6D2"), ("power_bezel", "#0C0C0B"), ("power_button", "#58595B"),
    ("screw", "#1A1A18"),
]

POINTERS = {
    "n128": {"r_inner": 3.2, "r_outer": 7.35, "w": 1.0, "note": "KNOB N-128: rotary switches, volume"},
    "n165": {"r_inner": 10.4, "r_outer": 15.6, "w": 1.1, "note": "KNOB N-165: the TEMPO dial"},
    "n127": {"r_inner": 3.0, "r_outer": 6.0, "w": 0.8, "note": "KNOB N-127: FINE"},
    "small_knurled_insert": {"r_inner": 1.4, "r_outer": 2.6, "w": 0.5, "note": "voice knobs with a coloured insert"},
}

REAR_PANEL = {
    "note": "The rear face seen from behind. Items and screws: x as on the top panel (from the left seen from the "
            "front), y below the face's top edge; face_x and box_x are x of the view from behind.",
    "source": "Jack order from the rear panel legends; positions derived from the jack pitch.",
    "layout": {
        "face_x": 28.8, "face_h": 63.0, "lip_h": 11.0,
        "box_x": [48.6, 89.4, 295.6, 352.8, 391.7, 447.9],
        "box_top": 15.6, "box_rule": 22.0, "box_bottom": 50.9,
        "title_y": 18.5, "above_y": 24.9, "below_y": 47.9,
        "screws": [[52.2, 36.9, 4.0, "chrome"], [429.7, 56.9, 3.2, "dark"], [252.2, 56.9, 3.2, "dark"],
                   [76.6, 56.9, 3.2, "dark"], [75.5, 27.2, 1.7, "dark"], [75.5, 47.0, 1.7, "dark"]],
    },
    "groups": [
        {"label": "MASTER OUT", "items": ["rear_master_out_hi", "rear_master_out_lo"]},
        {"label": "MULTI OUT", "items": ["rear_out_ch", "rear_out_oh", "rear_out_cy", "rear_out_cb", "rear_out_cp",
                                         "rear_out_rs", "rear_out_ht", "rear_out_mt", "rear_out_lt", "rear_out_sd",
                                         "rear_out_bd"]},
        {"label": "TRIGGER OUT", "items": ["rear_trig_cb", "rear_trig_cp", "rear_trig_ac"]},
        {"label": "PEDAL SW", "items": ["rear_pedal_start_stop", "rear_pedal_fill_in"]},
        {"label": "SYNC", "items": ["rear_sync_din", "rear_sync_switch"]},
    ],
    "items": [],
}
JACK = 16.0
rear_items = [
    ("rear_master_out_hi", 449.9, "HI", None, None, "MASTER OUT HI"),
    ("rear_master_out_lo", 430.8, "LO", None, None, "MASTER OUT LO"),
    ("rear_out_ch", 409.1, "CH", None, None, "CLOSED HIHAT"),
    ("rear_out_oh", 390.2, "OH", None, None, "OPEN HIHAT"),
    ("rear_out_cy", 371.1, "CY", None, None, "CYMBAL"),
    ("rear_out_cb", 352.3, "CB", None, None, "COW BELL"),
    ("rear_out_cp", 333.3, "CP", None, "MA", "HAND CLAP / MARACAS"),
    ("rear_out_rs", 314.8, "RS", None, "CL", "RIM SHOT / CLAVES"),
    ("rear_out_ht", 296.1, "HT", None, "HC", "HI TOM / CONGA"),
    ("rear_out_mt", 277.7, "MT", None, "MC", "MID TOM / CONGA"),
    ("rear_out_lt", 259.3, "LT", None, "LC", "LOW TOM / CONGA"),
    ("rear_out_sd", 240.7, "SD", None, None, "SNARE DRUM"),
    ("rear_out_bd", 222.3, "BD", None, None, "BASS DRUM"),
    ("rear_trig_cb", 201.6, "CB", None, None, "TRIGGER OUT CB"),
    ("rear_trig_cp", 182.9, "CP", None, None, "TRIGGER OUT CP"),
    ("rear_trig_ac", 164.4, "AC", None, None, "TRIGGER OUT AC"),
    ("rear_pedal_start_stop", 143.4, "START/STOP", 18, None, "PEDAL START/STOP"),
    ("rear_pedal_fill_in", 125.1, "FILL-IN", 11.9, None, "PEDAL FILL-IN"),
]
for iid, x, below, below_w, above, label in rear_items:
    item = {"id": iid, "x": x, "y": 36.2, "w": JACK, "h": JACK, "below": below}
    if below_w is not None:
        item["below_w"] = below_w
    if above is not None:
        item["above"] = above
    item["label"] = label
    item["kind"] = "jack"
    REAR_PANEL["items"].append(item)
REAR_PANEL["items"].append({"id": "rear_sync_din", "x": 97.2, "y": 37.1, "w": 27.9, "h": 15.1, "label": "SYNC",
                            "kind": "din5"})
REAR_PANEL["items"].append({"id": "rear_sync_switch", "x": 75.5, "y": 36.4, "w": 5.5, "h": 12.4,
                            "label": "SYNC INPUT / OUTPUT", "kind": "slide"})

ORDER = ["case", "region", "line", "fill", "symbol", "text", "button", "outline_box", "rotary_switch", "label_box",
         "key", "dial", "knob", "slide_switch", "logo", "lever_switch", "led"]


def document():
    out = []
    for t in ORDER:
        out.extend(elements[t])
    return {
        "units": "mm",
        "origin": "top-left (rear-left) corner of the case seen from above; x to the right, y towards the player",
        "frame": {"w": W, "h": D, "note": "508 x 305 mm: the instrument's width and depth (service notes)"},
        "panel": {"plate": [PLATE_X0, PLATE_Y0, PLATE_X1, PLATE_Y1], "column_pitch": COL_PITCH,
                  "column_left": r2(COL_LEFT), "key_pitch": KEY_PITCH,
                  "note": "The twelve instrument columns and the sixteen step keys are regular grids; "
                          "everything else is placed from them and the measured anchors."},
        "accuracy": "Measured: the case, BD LEVEL, MODE, TEMPO, step key 1, the LOW CONGA plate's baseline and "
                    "the pre-scale positions. Every other position is derived (see the elements' notes) and good "
                    "to a few millimetres at best.",
        "fonts": "Helvetica-style legends; cap heights in mm ('cap_h'); 'medium' unless 'bold' or 'regular'.",
        "conventions": "Angles in degrees from twelve o'clock, clockwise. Points [x, y]; boxes [x0, y0, x1, y1]. "
                       "A text's bbox is its ink from cap height to baseline.",
        "sources": "Roland TR-808 Service Notes (dimensions, part names: KNOB N-128, N-165, N-127, key caps "
                   "N-167 to N-180, LED TLR124 RED); panel legends and the pre-scale chart as printed on the "
                   "instrument.",
        "colours": {name: {"hex": hexv} for name, hexv in COLOURS},
        "pointers": POINTERS,
        "elements": out,
        "rear_panel": REAR_PANEL,
    }


# --- outline plot ----------------------------------------------------------------------------------

def svg(doc):
    cols = {k: v["hex"] for k, v in doc["colours"].items()}
    s = 3.0
    o = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 508 305">' % (W * s, D * s)]
    o.append('<rect x="0" y="0" width="508" height="305" fill="#fff"/>')

    def c(name, fallback="#f0f"):
        return cols.get(name, fallback)

    def poly(points, closed):
        return " ".join("%s,%s" % (p[0], p[1]) for p in points)

    order = ["case", "region", "fill", "line", "outline_box", "label_box", "text", "symbol", "logo", "knob",
             "rotary_switch", "dial", "slide_switch", "lever_switch", "key", "button", "led"]
    by_type = {t: [e for e in doc["elements"] if e["type"] == t] for t in order}
    for t in order:
        for e in by_type[t]:
            b = e.get("bbox", [0, 0, 0, 0])
            col = c(e.get("colour", ""))
            x, y, w, h = b[0], b[1], b[2] - b[0], b[3] - b[1]
            cx = e.get("x", x + w / 2)
            cy = e.get("y", y + h / 2)
            if t in ("case", "region", "fill"):
                if "points" in e:
                    o.append('<polygon points="%s" fill="%s"/>' % (poly(e["points"], True), col))
                else:
                    o.append('<rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s"/>'
                             % (x, y, w, h, e.get("corner_r", 0), col))
            elif t == "line":
                tag = "polygon" if e.get("closed") else "polyline"
                o.append('<%s points="%s" fill="none" stroke="%s" stroke-width="%s"/>'
                         % (tag, poly(e["points"], False), col, e.get("stroke", 0.4)))
            elif t == "outline_box":
                o.append('<rect x="%s" y="%s" width="%s" height="%s" fill="none" stroke="%s" stroke-width="0.3"/>'
                         % (x, y, w, h, col))
            elif t == "label_box":
                o.append('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>' % (x, y, w, h, col))
                txt = "".join(sp["text"] for sp in e.get("spans", [])) or e.get("label", "")
                if txt:
                    o.append('<text x="%s" y="%s" font-family="sans-serif" font-size="%s" text-anchor="middle" '
                             'fill="%s">%s</text>' % (x + w / 2, y + h - 1.2, min(h * 0.7, 4.0),
                                                     c(e.get("text_colour", ""), "#000"), txt))
            elif t == "text":
                o.append('<text x="%s" y="%s" font-family="sans-serif" font-size="%s" text-anchor="middle" '
                         'fill="%s">%s</text>' % (cx, b[3], h / 0.717, col, e["label"]))
                o.append('<rect x="%s" y="%s" width="%s" height="%s" fill="none" stroke="#0a0" stroke-width="0.1"/>'
                         % (x, y, w, h))
            elif t == "symbol":
                if e.get("label") in ("dot", "screw"):
                    o.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (cx, cy, e.get("d", w) / 2, col))
                elif "points" in e:
                    o.append('<polygon points="%s" fill="%s"/>' % (poly(e["points"], True), col))
                else:
                    o.append('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>' % (x, y, w, h, col))
            elif t == "logo":
                o.append('<rect x="%s" y="%s" width="%s" height="%s" fill="none" stroke="%s" stroke-width="0.3"/>'
                         % (x, y, w, h, col))
                o.append('<text x="%s" y="%s" font-family="serif" font-style="italic" font-size="%s" '
                         'text-anchor="middle" fill="%s">%s</text>' % (x + w / 2, y + h * 0.75, h * 0.7, col,
                                                                       e["label"]))
            elif t == "knob":
                sc = e.get("scale", {})
                if sc.get("type") == "ticks":
                    for i in range(sc.get("count", 11)):
                        a = math.radians(i * sc.get("step_deg", 30) - 150)
                        p0 = (cx + sc["r_inner"] * math.sin(a), cy - sc["r_inner"] * math.cos(a))
                        p1 = (cx + sc["r_outer"] * math.sin(a), cy - sc["r_outer"] * math.cos(a))
                        o.append('<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="%s" stroke-width="0.45"/>'
                                 % (p0[0], p0[1], p1[0], p1[1], c(sc.get("colour", ""))))
                o.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (cx, cy, e["knob_d"] / 2, c("knob_black")))
                if e.get("cap_d"):
                    o.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>'
                             % (cx, cy, e["cap_d"] / 2, c(e.get("cap_colour", ""))))
                o.append('<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="#e4502e" stroke-width="0.6"/>'
                         % (cx, cy, cx, cy - e["knob_d"] / 2))
            elif t == "rotary_switch":
                for p in e["positions"]:
                    if "dot" in p and "number" not in p:
                        o.append('<circle cx="%s" cy="%s" r="0.5" fill="%s"/>' % (p["dot"][0], p["dot"][1],
                                                                                 c("print_white")))
                o.append('<circle cx="%s" cy="%s" r="%s" fill="#0e0e0e" stroke="#555" stroke-width="0.3"/>'
                         % (cx, cy, e["knob_d"] / 2))
            elif t == "dial":
                ro, ri = e["ring_outer_d"] / 2, e["ring_inner_d"] / 2
                o.append('<circle cx="%s" cy="%s" r="%s" fill="none" stroke="%s" stroke-width="%s"/>'
                         % (cx, cy, (ro + ri) / 2, c(e["ring_colour"]), ro - ri))
                for dg in e["digits"]:
                    db = dg["bbox"]
                    o.append('<text x="%s" y="%s" font-family="sans-serif" font-size="%s" text-anchor="middle" '
                             'fill="%s">%s</text>' % ((db[0] + db[2]) / 2, db[3], dg["cap_h"] / 0.717,
                                                     c(e["digit_colour"]), dg["label"]))
                dd = e["dots"]
                for i in range(dd["count"]):
                    a = math.radians(dd["start_deg"] + dd["step_deg"] * i)
                    o.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>'
                             % (cx + dd["r"] * math.sin(a), cy - dd["r"] * math.cos(a), dd["d"] / 2,
                                c(dd["colour"])))
                o.append('<circle cx="%s" cy="%s" r="%s" fill="#0e0e0e" stroke="#555" stroke-width="0.3"/>'
                         % (cx, cy, e["knob"]["knob_d"] / 2))
            elif t in ("slide_switch", "lever_switch"):
                o.append('<rect x="%s" y="%s" width="%s" height="%s" fill="%s" stroke="#888" stroke-width="0.2"/>'
                         % (x, y, w, h, c(e.get("slot_colour", ""))))
            elif t == "key":
                if "cutout_bbox" in e:
                    cb = e["cutout_bbox"]
                    o.append('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>'
                             % (cb[0], cb[1], cb[2] - cb[0], cb[3] - cb[1], c("key_window")))
                if e.get("shape") == "round":
                    o.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (cx, cy, e["d"] / 2, c(e["bezel_colour"])))
                    o.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (cx, cy, e["cap_d"] / 2, col))
                else:
                    o.append('<rect x="%s" y="%s" width="%s" height="%s" rx="0.8" fill="%s"/>' % (x, y, w, h, col))
                for on in doc["elements"]:
                    if on.get("on") == e["id"] and on["type"] == "text":
                        ob = on["bbox"]
                        o.append('<text x="%s" y="%s" font-family="sans-serif" font-size="%s" text-anchor="middle" '
                                 'fill="%s">%s</text>' % ((ob[0] + ob[2]) / 2, ob[3], (ob[3] - ob[1]) / 0.717,
                                                         c(on["colour"]), on["label"]))
            elif t == "button":
                o.append('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>' % (x, y, w, h, col))
            elif t == "led":
                o.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (cx, cy, e.get("d", 3) / 2, c("led_lit")))
    o.append("</svg>")
    return "\n".join(o)


def main(argv):
    doc = document()
    counts = {t: len(elements[t]) for t in ORDER}
    assert sum(counts.values()) == 419, counts
    path = os.path.join(HERE, "panel.json")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(json.dumps(doc, indent=1, ensure_ascii=False))
        f.write("\n")
    if "--svg" in argv:
        with open(argv[argv.index("--svg") + 1], "w", encoding="utf-8") as f:
            f.write(svg(doc))


if __name__ == "__main__":
    main(sys.argv[1:])
