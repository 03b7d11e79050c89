#!/usr/bin/env python3
"""Writes boards.json, the TR-808's circuit boards in panel millimetres: outlines, parts with their pads, the
drilled holes and the mains transformer.

    python3 resources/boards/make_boards.py            # writes resources/boards/boards.json

Inputs: circuit_parts.txt beside this script (the voice board's parts list as `tolvo-parts-list` prints it:
board, designator, owner, pin count, value; run `build/tolvo-parts-list > resources/boards/circuit_parts.txt`
after the netlists change) and resources/panel/panel.json (the knob, switch and LED positions).

Every listed designator gets one part on its board (the sections "IC12a", "IC12b" share the package "IC12"),
together with the parts the netlists leave out: the CPU and clock section, the power section, connectors,
switches, jumpers, trimmers and test points. Pots, switches and LEDs sit under their panel elements; the other
parts are packed in rows on a 1.27 mm grid, each voice in its own column under its knobs. Deterministic: the
same inputs always give the same bytes. Only the standard library.
"""

import json
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

GRID = 1.27
PITCH = 2.54
GAP_X = 0.635     # beside an obstacle
GAP_Y = 1.905     # between rows: room for a designator


def snap(v):
    return round(round(v / GRID) * GRID, 3)


def r2(v):
    return round(v + 0.0, 2)


# --- Boards (description frame; the switch board is shown 62 mm further forward) ---------------------------
BOARDS = [
    {"id": "main", "name": "MAIN BOARD", "number": "OP3116-130 (KLN-1153)", "level": 1,
     "outline": [(74, 52), (333, 52), (333, 276.5), (22, 276.5), (22, 162), (74, 162)]},
    {"id": "voicing", "name": "VOICING BOARD", "number": "VG3116-140 (KLN-1154)", "level": 1,
     "outline": [(335, 52), (486, 52), (486, 264), (474, 276.5), (347, 276.5), (335, 264)]},
    {"id": "switch", "name": "SWITCH BOARD", "number": "OP3116-090 (KLN-1151)", "level": 0,
     "outline": [(118, 225.7), (432, 225.7), (432, 283.5), (118, 283.5)]},
    {"id": "jacka", "name": "JACK BOARD A", "number": "OP3116-100", "level": 2,
     "outline": [(148, 36), (182, 36), (182, 50), (148, 50)]},
    {"id": "jackb", "name": "JACK BOARD B", "number": "OP3116-110", "level": 2,
     "outline": [(300, 8), (482, 8), (482, 48), (300, 48)]},
    {"id": "power", "name": "POWER SUPPLY BOARD", "number": "OP3116-120", "level": 3,
     "outline": [(24, 24), (72, 24), (72, 86), (24, 86)]},
]

TRANSFORMER = {"name": "POWER TRANSFORMER", "box": [27, 90, 69, 154]}

# Jack board A carries the DIN sync and trigger jacks' solder points only.
JACKA_HOLES = [(175.92, 43.32), (170.41, 43.32), (165.09, 43.32), (159.97, 43.52), (154.94, 43.03)]

# Pots under their knobs, by board and designator.
POTS = {
    "main": {"VR1": "dial_tempo", "VR2": "knob_fine", "VR3": "knob_ac_level", "VR4": "knob_bd_level",
             "VR5": "knob_bd_tone", "VR6": "knob_bd_decay", "VR7": "knob_sd_level", "VR8": "knob_sd_tone",
             "VR9": "knob_sd_snappy", "VR10": "knob_lt_level", "VR11": "knob_lt_tuning", "VR12": "knob_mt_level",
             "VR13": "knob_mt_tuning", "VR14": "knob_ht_level", "VR15": "knob_ht_tuning", "VR16": "knob_rs_level",
             "VR17": "knob_cp_level"},
    "voicing": {"VR1": "knob_volume", "VR2": "knob_cy_decay", "VR3": "knob_oh_decay", "VR4": "knob_cy_tone",
                "VR5": "knob_cb_level", "VR6": "knob_cy_level", "VR7": "knob_oh_level", "VR8": "knob_ch_level"},
}

# Switches under their panel elements: (element, shape).
SWITCHES = {
    "main": {"SW1": ("switch_lc_lt", "slide"), "SW2": ("switch_mc_mt", "slide"), "SW3": ("switch_hc_ht", "slide"),
             "SW4": ("switch_cl_rs", "slide"), "SW5": ("switch_ma_cp", "slide"),
             "SW6": ("switch_prescale", "slide"), "SW7": ("switch_instrument", "rotary"),
             "SW8": ("switch_autofill", "rotary"), "SW9": ("lever_basic_variation", "lever"),
             "SW10": ("key_start_stop", "tact")},
    "voicing": {"SW1": ("lever_if_variation", "lever"), "SW3": ("key_tap", "tact")},
}

# The main board's variation and part LEDs, drawn through the panel's windows.
MAIN_LEDS = {"D76": "led_variation_b", "D77": "led_variation_a", "D78": "led_part_1st", "D79": "led_part_2nd"}


def rng(prefix, a, b, skip=()):
    return ["%s%d" % (prefix, n) for n in range(a, b + 1) if n not in skip]


# Parts the netlists do not model, by board and group. Main board: the CPU with its RAM and logic, the INT and
# tempo clocks (with the printed-value parts and the revised ones), the power section, connectors and jumpers.
EXTRA = {
    "main": [
        ("clock", ["IC1", "R48", "R49", "C11", "C203", "TM1", "TP2", "IC11", "R32", "R38", "R39", "R40", "R41",
                   "R42", "R43", "R44", "D13", "C12", "C13", "TM2", "TP3", "Q1", "Q2", "R45", "R46", "R47"]),
        ("cpu", ["IC4", "IC7", "IC8", "IC9", "IC10", "IC2", "IC3", "IC5", "IC6"]
                + rng("R", 1, 16) + rng("R", 33, 36) + ["R91", "R25"]
                + rng("C", 1, 8) + rng("D", 1, 8) + rng("D", 14, 18) + rng("Q", 3, 8)
                + ["R101", "C201", "R127", "R129", "CN1", "CN2", "CN3"]
                + rng("J", 1, 8)),
        ("power", ["CN4", "D40", "D41", "D42", "D43", "C20", "C21", "C22", "C23", "Q25", "Q26", "Q27", "R95",
                   "R96", "R97", "R98", "R99", "R100", "TP1", "D44", "D45"]),
    ],
    "voicing": [
        ("cbosc", ["IC1", "R40", "R41", "R42", "R43", "R44", "R45", "C1", "C2", "C3", "C4", "C5", "C6", "TM1",
                   "TM2", "TP6", "TP7", "R34", "R36", "R38", "Q9", "Q10", "Q11", "Q12", "C7", "C8"]),
        ("wiring", ["CN1", "CN2", "D9", "D10", "C24", "C25", "C26", "C27"] + rng("J", 1, 8)),
    ],
    "switch": [("wiring", ["CN1", "CN2"] + rng("R", 1, 8) + ["D1", "D2", "J1", "J2", "J3"])],
    "jackb": [("wiring", ["CN1", "CN2"])],
}

# Test points beside the circuits they serve.
VOICE_TPS = {"main": {"noise": ["TP4"], "cp": ["TP5"]}}

# Trimmers that sit in a voice's column.
# (TM3 and TM4 of the main board are in the parts list: the clap's offset and the noise level.)

# Printed values used to size the unmodelled capacitors.
PRINTED = {("main", "C11"): "0.047u", ("main", "C203"): "0.039u", ("voicing", "C1"): "0.018u",
           ("voicing", "C2"): "0.01u", ("voicing", "C3"): "0.01u", ("voicing", "C4"): "0.018u",
           ("voicing", "C5"): "0.018u", ("voicing", "C6"): "0.022u", ("main", "C20"): "2200u",
           ("main", "C21"): "1000u", ("main", "C22"): "470u", ("main", "C23"): "100u", ("main", "C12"): "1u",
           ("main", "C13"): "10u"}

# Integrated circuit packages: pins and row spacing (0 for a single row).
PACKAGES = {("main", "IC4"): (42, 15.24), ("main", "IC7"): (18, 7.62), ("main", "IC8"): (18, 7.62),
            ("main", "IC9"): (18, 7.62), ("main", "IC10"): (18, 7.62), ("main", "IC5"): (16, 7.62),
            ("main", "IC22"): (9, 0), ("main", "IC23"): (14, 7.62), ("main", "IC1"): (14, 7.62),
            ("main", "IC2"): (14, 7.62), ("main", "IC3"): (14, 7.62), ("main", "IC6"): (14, 7.62),
            ("main", "IC11"): (14, 7.62), ("voicing", "IC1"): (14, 7.62)}

# Packing regions (x0, y0, x1, y1) per board: the voice columns are split from COLUMNS by part count.
COLUMNS = {"main": (135.0, 54.0, 331.0, 274.0), "voicing": (337.0, 54.0, 484.0, 262.0)}
VOICE_ORDER = {"main": [["accent", "noise"], ["bd"], ["sd"], ["lt"], ["mt"], ["ht"], ["rs"], ["cp", "ma"]],
               "voicing": [["cbosc", "mtrig", "metal"], ["cb"], ["cy"], ["oh"], ["mix", "wiring"]]}
MIN_COLUMN = 14.0
# Groups with a place of their own, tried before the board's shared regions.
GROUP_REGIONS = {("main", "power"): [(24, 164, 72, 232)]}
REGIONS = {
    "main": {"left": [(76, 54, 133, 160), (24, 164, 133, 230)],
             "front": [(24, 232, 133, 274)]},
    "voicing": {"front": [(349, 262, 472, 274)]},
    "switch": {"left": [(121, 264, 429, 282)]},
    "jackb": {"left": [(303, 30, 479, 46)]},
}


def value_of(text):
    """A value text in ohms or farads, or -1 (the same reading as the program's)."""
    t = text.split("(")[0]
    if t.endswith("M"):
        t = t[:-1] + "meg"
    m = re.match(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", t)
    if not t or "{" in t or not m:
        return -1.0
    v = float(m.group(0))
    rest = t[m.end():].lower()
    scales = {"f": 1e-15, "p": 1e-12, "n": 1e-9, "u": 1e-6, "m": 1e-3, "k": 1e3, "g": 1e9, "t": 1e12}
    if rest.startswith("meg"):
        return v * 1e6
    if rest[:1] in scales:
        return v * scales[rest[:1]]
    return v


def prefix(ref):
    m = re.match(r"^[^0-9]*", ref)
    return m.group(0)


# --- Footprints: pads relative to the top left of the part's box, the box's size --------------------------
def footprint(board, ref, value):
    """(width, height, [(dx, dy, pad kind)], pin1) with the pads on the grid. Every third resistor and diode
    stands across the row, as on the instrument's boards, where rows of upright-placed parts alternate with
    rows of parts lying along them."""
    w, h, pads, pin1 = lying(board, ref, value)
    digits = re.sub(r"^[^0-9]*", "", ref)
    if prefix(ref) in ("R", "D") and digits.isdigit() and int(digits) % 3 == 0:
        # Upright at 5.08 mm: room for each one's designator.
        return h + 2.54, w, [(y + 1.27, x, {1: 2, 2: 1}.get(k, k)) for x, y, k in pads], pin1
    return w, h, pads, pin1


def lying(board, ref, value):
    p = prefix(ref)
    if p == "R":
        span = 10.16 if len(ref) % 4 == 0 else 7.62
        return box([(0, 0), (span, 0)], 1.27, 1.27, 0)
    if p == "D":
        return box([(0, 0), (7.62, 0)], 1.27, 1.27, 0)
    if p == "J":
        span = 10.16 if sum(map(ord, ref)) % 3 == 0 else 7.62
        return box([(0, 0), (span, 0)], 1.27, 1.27, 3)
    if p == "C":
        v = value_of(value)
        if v >= 1e-6:
            d = 12.5 if v >= 1e-3 else 10.0 if v >= 470e-6 else 8.0 if v >= 100e-6 else 6.3 if v >= 33e-6 else 5.0
            span = 5.08 if d >= 8 else 2.54
            margin = snap(d / 2 - span / 2 + 0.8) if d / 2 - span / 2 + 0.8 > 1.27 else 1.27
            return box([(0, 0), (span, 0)], margin, snap(d / 2 + 0.7), 0)
        if 0 < v < 1e-9:
            return box([(0, 0), (5.08, 0)], 1.27, 1.27, 0)
        return box([(0, 0), (5.08, 0)], 1.27, 1.905, 0)
    if p == "Q":
        w, h, pads, pin1 = box([(0, 0), (2.54, 0), (5.08, 0)], 1.27, 1.27, 2)
        return w, h + 3.175, pads, pin1
    if p == "IC":
        pins, rows = PACKAGES.get((board, ref), (8, 7.62))
        if rows == 0:
            return box([(PITCH * i, 0) for i in range(pins)], 1.905, 1.905, 2, True)
        half = pins // 2
        pads = [(PITCH * i, rows) for i in range(half)] + [(PITCH * (half - 1 - i), 0) for i in range(half)]
        return box(pads, 1.905, 1.27, 2, True)
    if p == "CN":
        n = {"CN1": 12, "CN2": 10, "CN3": 8, "CN4": 6}.get(ref, 8)
        return box([(PITCH * i, 0) for i in range(n)], 1.905, 2.54, 0, True)
    if p == "TM":
        return box([(0, 2.54), (5.08, 2.54), (2.54, 0)], 1.905, 1.905, 0)
    if p == "TP":
        return box([(0, 0)], 3.175, 1.905, 0)  # room for its designator beside the next one
    raise ValueError("no footprint for " + ref)


def box(pads, mx, my, kind, pin1=False):
    xs = [x for x, _ in pads]
    ys = [y for _, y in pads]
    w = max(xs) - min(xs) + 2 * mx
    h = max(ys) - min(ys) + 2 * my
    return w, h, [(x - min(xs) + mx, y - min(ys) + my, kind) for x, y in pads], pin1


# --- Packing ---------------------------------------------------------------------------------------------
class Packer:
    """Rows of parts in a list of regions, stepping over the boxes already taken."""

    def __init__(self):
        self.taken = []

    def take(self, rect):
        self.taken.append(rect)

    def clash(self, rect):
        x0, y0, x1, y1 = rect
        for t in self.taken:
            if x0 < t[2] and t[0] < x1 and y0 < t[3] and t[1] < y1:
                return t
        return None

    def place(self, items, regions):
        """items: (key, width, height); returns key -> top left; raises when the regions are full."""
        where = {}
        queue = sorted(items, key=lambda item: -item[2])  # like heights share rows
        for region in regions:
            x, y, row = snap(region[0]), snap(region[1]), 0.0
            while queue:
                key, w, h = queue[0]
                if snap(region[0]) + w > region[2]:
                    break
                if x + w > region[2]:
                    x, y, row = snap(region[0]), snap(y + row + GAP_Y), 0.0
                    continue
                if y + h > region[3]:
                    break
                hit = self.clash((x, y, x + w, y + h))
                if hit is not None:
                    x = snap(hit[2] + GAP_X + GRID / 2 - 0.01)
                    continue
                where[key] = (x, y)
                self.take((x, y, x + w, y + h))
                x = snap(x + w)
                row = max(row, h)
                queue.pop(0)
            if not queue:
                return where
        raise RuntimeError("no room for %d parts, first %s" % (len(queue), queue[0][0]))


def load_circuit_parts():
    rows = []
    with open(os.path.join(HERE, "circuit_parts.txt"), encoding="utf-8") as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) >= 5:
                rows.append({"board": cols[0], "designator": cols[1], "owner": cols[2], "value": cols[4]})
    return rows


def package_of(designator):
    """IC12a -> IC12; every other designator stands for itself."""
    m = re.match(r"^(IC\d+)[a-zA-Z]$", designator)
    return m.group(1) if m else designator


def elements():
    with open(os.path.join(ROOT, "resources", "panel", "panel.json"), encoding="utf-8") as f:
        doc = json.load(f)
    out = {}
    for e in doc["elements"]:
        x, y = e.get("x"), e.get("y")
        if x is None or y is None:
            b = e["bbox"]
            x, y = (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
        out[e["id"]] = (x, y)
    return out


def fixed_parts(board, el):
    """Pots, switches and LEDs under their panel elements: ref -> (pads with kinds, box, pin1)."""
    out = {}
    for ref, eid in POTS.get(board, {}).items():
        x, y = el[eid]
        cy = snap(y + 10.4)
        pads = [(snap(x) - 3.81, cy, 2), (snap(x), cy, 2), (snap(x) + 3.81, cy, 2)]
        out[ref] = (pads, (x - 5.5, y - 8.2, x + 5.5, cy + 1.6), False)
    for ref, (eid, shape) in SWITCHES.get(board, {}).items():
        x, y = snap(el[eid][0]), snap(el[eid][1])
        if shape == "slide":
            pads = [(x, y - PITCH, 2), (x, y, 2), (x, y + PITCH, 2)]
            rect = (x - 3.6, y - 4.2, x + 3.6, y + 4.2)
        elif shape == "rotary":
            pads = [(r2(x + 6.35 * math.sin(math.pi * k / 6)), r2(y - 6.35 * math.cos(math.pi * k / 6)), 0)
                    for k in range(12)]
            rect = (x - 8.2, y - 8.2, x + 8.2, y + 8.2)
        elif shape == "lever":
            pads = [(x + PITCH * i, y + PITCH * j, 1) for j in (-0.5, 0.5) for i in (-1, 0, 1)]
            rect = (x - 5, y - 3.2, x + 5, y + 3.2)
        else:
            pads = [(x + dx, y + dy, 0) for dy in (-2.54, 2.54) for dx in (-3.81, 3.81)]
            rect = (x - 5.4, y - 4.2, x + 5.4, y + 4.2)
        out[ref] = (pads, rect, False)
    if board == "main":
        for ref, eid in MAIN_LEDS.items():
            x, y = el[eid]
            pads = [(r2(x - 1.27), r2(y), 0), (r2(x + 1.27), r2(y), 0)]
            out[ref] = (pads, (x - 2.6, y - 2, x + 2.6, y + 2), False)
    if board == "switch":
        for n in range(1, 17):
            kx, ky = el["key_step_%d" % n]
            lx, ly = el["led_step_%d" % n]
            x, y = snap(kx), snap(ky)
            out["SW%d" % n] = ([(x + dx, y + dy, 0) for dy in (-2.54, 2.54) for dx in (-3.81, 3.81)],
                               (x - 5.4, y - 4.2, x + 5.4, y + 4.2), False)
            out["LED%d" % n] = ([(r2(lx - 1.27), r2(ly), 0), (r2(lx + 1.27), r2(ly), 0)],
                                (lx - 2.6, ly - 2, lx + 2.6, ly + 2), False)
    return out


def columns(board, groups):
    x0, y0, x1, y1 = COLUMNS[board]
    order = VOICE_ORDER[board]
    counts = [sum(len(groups.get(o, [])) for o in owners) for owners in order]
    spare = (x1 - x0) - MIN_COLUMN * len(order)
    out, x = {}, x0
    for owners, n in zip(order, counts):
        w = MIN_COLUMN + spare * n / max(sum(counts), 1)
        for o in owners:
            out[o] = [(x, y0, x + w - 1.0, y1)]
        x += w
    return out


def build():
    el = elements()
    circuit = load_circuit_parts()
    doc_parts = []
    holes = {b["id"]: [] for b in BOARDS}

    for board in ["main", "voicing", "switch", "jackb"]:
        packer = Packer()
        fixed = fixed_parts(board, el)
        for _, rect, _ in fixed.values():
            packer.take(rect)

        # Groups in list order: each circuit designator's package, once, in its first owner's group.
        groups, seen, values = {}, set(), {}
        for row in circuit:
            if row["board"] != board:
                continue
            ref = package_of(row["designator"])
            values.setdefault(ref, row["value"])
            if ref in seen or ref in fixed:
                seen.add(ref)
                continue
            seen.add(ref)
            groups.setdefault(row["owner"], []).append(ref)
        for owner, refs in VOICE_TPS.get(board, {}).items():
            groups.setdefault(owner, []).extend(r for r in refs if r not in seen)
            seen.update(refs)
        extra_groups = []
        for name, refs in EXTRA.get(board, []):
            fresh = [r for r in refs if r not in seen and r not in fixed]
            seen.update(fresh)
            groups.setdefault(name, []).extend(fresh)
            extra_groups.append(name)

        shapes = {}
        for refs in groups.values():
            for ref in refs:
                value = PRINTED.get((board, ref), values.get(ref, ""))
                shapes[ref] = footprint(board, ref, value)

        def items(refs):
            return [(ref, shapes[ref][0], shapes[ref][1]) for ref in refs]

        where = {}
        regions = REGIONS.get(board, {})
        if board in COLUMNS:
            cols = columns(board, groups)
            first = [g for g in extra_groups if g not in cols]
            first.sort(key=lambda g: (board, g) not in GROUP_REGIONS)
            for g in first:
                where.update(packer.place(items(groups[g]), GROUP_REGIONS.get((board, g), [])
                                          + regions.get("left", []) + regions.get("front", [])))
            for owners in VOICE_ORDER[board]:
                for o in owners:
                    if o in groups:
                        where.update(packer.place(items(groups[o]), cols[o] + regions.get("front", [])))
        else:
            for g, refs in groups.items():
                where.update(packer.place(items(refs), regions.get("left", [])))

        placed = []
        for ref, (pads, _, pin1) in fixed.items():
            placed.append((ref, pads, pin1))
        for ref, (x, y) in where.items():
            _, _, pads, pin1 = shapes[ref]
            placed.append((ref, [(r2(x + dx), r2(y + dy), k) for dx, dy, k in pads], pin1))

        placed.sort(key=lambda p: order_key(p[0]))
        for ref, pads, pin1 in placed:
            doc_parts.append({"ref": ref, "board": board, "pads": [[px, py] for px, py, _ in pads],
                              "pin1": pin1, "how": "fixed" if ref in fixed else "packed"})
            holes[board].extend([px, py, k] for px, py, k in pads)

    # Unowned holes: jack board A's solder points, jack board B's jack sockets, mounting holes.
    holes["jacka"] = [[x, y, 0] for x, y in JACKA_HOLES]
    for n in range(13):
        x = 312.0 + 12.7 * n
        holes["jackb"].extend([[r2(x - 2.54), 16.0, 1], [r2(x + 2.54), 16.0, 1], [r2(x), 22.35, 2]])
    for b in BOARDS:
        if b["id"] in ("main", "voicing", "switch"):
            for cx, cy in inset_corners(b["outline"]):
                holes[b["id"]].append([cx, cy, 0])

    doc = {
        "source": "Plausible layout generated by make_boards.py from the parts list and the panel description;"
                  " outlines, levels, numbers and the transformer after the instrument's service notes.",
        "frame": "panel millimetres: x from the left seen from the front, y from the rear edge towards the player",
        "levels": "0 nearest the top panel; a lower level covers a higher one",
        "placement": "the switch board is shown 62 mm further towards the player",
        "pad_kinds": {"0": "round", "1": "oval along x", "2": "oval along y", "3": "jumper wire"},
        "boards": [{"id": b["id"], "name": b["name"], "number": b["number"], "level": b["level"],
                    "outline": [[x, y] for x, y in b["outline"]]} for b in BOARDS],
        "pads": {b["id"]: holes[b["id"]] for b in BOARDS},
        "parts": doc_parts,
        "transformer": TRANSFORMER,
    }
    return doc


def inset_corners(outline):
    xs = [x for x, _ in outline]
    ys = [y for _, y in outline]
    x0, x1, y0, y1 = min(xs) + 4, max(xs) - 4, min(ys) + 4, max(ys) - 4
    return [(r2(x0), r2(y0)), (r2(x1), r2(y0)), (r2(x1), r2(y1)), (r2(x0 + 10), r2(y1))]


def order_key(ref):
    p = prefix(ref)
    n = re.sub(r"^[^0-9]*", "", ref)
    kinds = ["IC", "Q", "D", "R", "C", "VR", "TM", "SW", "LED", "CN", "J", "TP"]
    return (kinds.index(p) if p in kinds else len(kinds), p, int(n) if n.isdigit() else 0, ref)


def main(argv):
    doc = build()
    path = os.path.join(HERE, "boards.json")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(json.dumps(doc, separators=(",", ":"), ensure_ascii=False))
        f.write("\n")
    counts = {}
    for p in doc["parts"]:
        counts[p["board"]] = counts.get(p["board"], 0) + 1
    print("parts", counts, "holes", {k: len(v) for k, v in doc["pads"].items()})


if __name__ == "__main__":
    main(sys.argv[1:])
