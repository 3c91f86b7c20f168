#!/usr/bin/env python3
"""Round trips through both directions of the program.

A. drawing file -> DXF (both flavours) -> drawing file. Every line, arc, polygon, text line and
   symbol instance of a rich drawing comes back with equal coordinates (the drawing uses values
   that six significant digits hold exactly; angles and the base points of further text lines are
   computed, so they agree to float precision). The order is the defined one: the DXF writer
   starts each list with its last item, the DXF reader turns each list round.
   Expected differences, as the two directions define them:
   - markers become SHAPEs, which the reader drops: they do not come back;
   - a text comes back as one text per line, left-justified ("LM"), with the character width
     0.6 x height, and a font outside 12 to 15 comes back as 12;
   - an arc with a negative sweep comes back running the other way (positive sweep from its end);
     a full circle comes back starting at 0;
   - a closed polygon comes back with its first point twice more at the end (the writer repeats
     it, the conversion closes the polyline again); the filled flag is lost (flags 10 or 8);
   - line styles come back as 0 (line types are named by numbers, which are no standard names);
   - layers: the 2.1 flavour gives the index of the item's (colour, style) layer in the LAYER
     table, the 2.5 flavour layer 0; colours survive, except for instances (INSERT carries none:
     colour 1); slant and notes are not written; symbol names lose everything from the first
     '.'; unused symbols are not written; symbol boxes are measured again.
B. DXF -> drawing file -> DXF (2.5 flavour). The entities of a rich DXF file come back with equal
   coordinates. Expected differences: SOLID and TRACE become closed POLYLINEs (SOLID corners in
   the order 2, 1, 3, 4); a bulged POLYLINE segment becomes an ARC beside the chord; an INSERT
   array becomes one INSERT per cell; a block's entities are moved to its base point, which
   becomes the origin; TEXT gets width factor 0.6 and a style named by its font; a zero-length
   LINE and an empty TEXT do not come back; colours come back resolved through the LAYER table.

Usage: convert_roundtrip_test.py <duxo binary>.
"""
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))

from dwgdecode import decode  # noqa: E402
from dwgfile import Arc, Drawing, Instance, Line, Marker, Polygon, Symbol, Text, f32  # noqa: E402

TWO_PI = 6.283185307179586
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(binary, directory, *args):
    result = subprocess.run([binary] + list(args), cwd=directory, capture_output=True, timeout=120)
    check(result.returncode == 0, "%s: status %d\n%s" % (" ".join(args), result.returncode, result.stdout[-400:]))
    check(result.stderr == b"", "%s: standard error %r" % (" ".join(args), result.stderr[:400]))
    return result.stdout.decode("latin-1")


def near(a, b):
    return abs(a - b) <= 2e-6 * max(1.0, abs(a), abs(b))


def near_angle(a, b):
    d = abs(a - b) % TWO_PI
    return min(d, TWO_PI - d) <= 2e-6


# ---- A: drawing -> DXF -> drawing -------------------------------------------------------------

def rich_drawing():
    chair = Symbol("CHAIR.SYM", [
        Line(0, 0, 0.5, 0, color=3),
        Line(0.5, 0, 0.5, 0.5, color=4, style=1),
        Arc(0.25, 0.5, 0.25, 0.0, f32(math.pi)),
        Polygon([(0, 0), (0.5, 0), (0.5, 0.5), (0, 0.5)], flags=2, color=3),
    ], box=(0, 0, 0.5, 0.75))
    table = Symbol("TABLE", [
        Instance("CHAIR.SYM", x=-1, y=0),
        Instance("CHAIR.SYM", x=2, y=0, rotation=f32(math.pi), scale_x=1.5, scale_y=1.5),
        Polygon([(0, 0), (1.5, 0), (1.5, 1), (0, 1)], flags=3),
    ], box=(-1, -1.125, 2, 1))
    unused = Symbol("SPARE", [Line(0, 0, 1, 1)], box=(0, 0, 1, 1))
    visible = [
        Line(0, 0, 10, 0, color=3),                 # horizontal
        Line(2.5, -1, 2.5, 7.125, color=5, layer=7, style=2),  # vertical
        Line(-3.75, 1.5, 12.25, 9.875, color=2, style=3),
        Arc(5, 5, 2.5, f32(math.pi / 2), f32(math.pi / 2)),
        Arc(-2, 3, 1.25, f32(math.pi), f32(-math.pi / 2), color=6),  # negative sweep
        Arc(0, 0, 4, f32(math.pi / 4), f32(TWO_PI), color=2),        # full circle not from 0
        Marker(1, 1, 0.25, style=3),
        Text(b"LMPlan\n", 1, 2, 0.3, 0.5, style=12, color=4),
        Text(b"CMFirst line\nSecond\nThird \xf8\n", 10, 20, 0.3, 0.25, rotation=f32(math.pi / 2), style=14),
        Text(b"RMno feed", -5, -5, 0.1, 0.125, style=3),
        Polygon([(0, 0), (4, 0), (4, 3)], color=3),
        Polygon([(10, 10), (14, 10), (14, 13), (10, 13)], flags=2, color=3),
        Polygon([(20, 0), (21, 0), (21, 1)], flags=3, color=5, style=1),
        Instance("TABLE", x=30, y=40, rotation=f32(math.pi / 2), scale_x=2, scale_y=2, color=4, note="seat"),
        Instance("CHAIR.SYM", x=-10, y=-20, slant=0.25),
    ]
    return Drawing(symbols=[chair, table, unused], visible=visible)


def written_order(items):
    """The DXF writer starts a list with its handle, the last item, then goes on from the first."""
    return items[-1:] + items[:-1]


def block_names(symbols):
    return {s.name: s.name.split(".", 1)[0] for s in symbols}


def pair_of(item):
    """The (colour, style) pair whose layer the 2.1 flavour puts an item on; None for an INSERT."""
    if isinstance(item, (Line, Arc, Polygon)):
        return (item.color, item.style)
    if isinstance(item, (Marker, Text)):
        return (item.color, 0)
    return None


class Flavour:
    def __init__(self, drawing, v25):
        self.v25 = v25
        # 2.1 flavour: (colour, style) pairs in the order the writer registers them: (0, 0) for
        # the symbols, the visible list's pairs, then the pairs the blocks meet first, in the
        # order they are written (each symbol after the symbols it places).
        self.pairs = []
        if v25:
            return
        used = [sym for sym in drawing.symbols if self.used(drawing, sym)]
        if used:
            self.pairs.append((0, 0))
        for item in written_order(drawing.visible):
            self.register(pair_of(item) or (0, 0))
        by_name = {sym.name: sym for sym in drawing.symbols}
        done = set()

        def write_block(sym):
            for item in written_order(sym.items):
                if isinstance(item, Instance):
                    write_block(by_name[item.name])
            if sym.name not in done:
                done.add(sym.name)
                for item in written_order(sym.items):
                    if pair_of(item) is not None:
                        self.register(pair_of(item))

        for sym in written_order(drawing.symbols):
            if sym in used and sym.name not in done:
                write_block(sym)

    def register(self, pair):
        if pair not in self.pairs:
            self.pairs.append(pair)

    @staticmethod
    def used(drawing, symbol):
        def places(items):
            return any(isinstance(i, Instance) and i.name == symbol.name for i in items)
        return places(drawing.visible) or any(places(s.items) for s in drawing.symbols if s is not symbol)

    def attributes(self, item):
        """layer, colour, style of the item as it comes back."""
        if self.v25:
            return 0, item.color, 0
        return self.pairs.index(pair_of(item)) & 0xFF, item.color, 0


def back_items(items, flavour, names):
    """The items one list comes back as, in list order."""
    out = []
    for item in written_order(items):
        if isinstance(item, Marker):
            continue
        if isinstance(item, Text):
            out.extend(text_lines(item, flavour))
            continue
        layer, colour, style = flavour.attributes(item) if not isinstance(item, Instance) else (0, 1, 2)
        if isinstance(item, Line):
            out.append(dict(kind="line", attr=(layer, colour, style), x1=item.x1, y1=item.y1, x2=item.x2, y2=item.y2))
        elif isinstance(item, Arc):
            start, sweep = item.start_angle, item.sweep
            if abs(sweep) >= TWO_PI:
                start, sweep = 0.0, f32(TWO_PI)
            elif sweep < 0:
                start, sweep = f32(start + sweep), -sweep
            out.append(dict(kind="arc", attr=(layer, colour, style), cx=item.cx, cy=item.cy, radius=item.radius,
                            start_angle=math.fmod(start + TWO_PI, TWO_PI), sweep=sweep))
        elif isinstance(item, Polygon):
            closed = item.flags & 2
            points = item.points + ([item.points[0]] * 2 if closed else [])
            out.append(dict(kind="polygon", attr=(layer, colour, style), flags=10 if closed else 8, points=points))
        elif isinstance(item, Instance):
            out.append(dict(kind="instance", attr=(0, 1, 2), place=(item.x, item.y, item.scale_x, item.scale_y,
                                                                       item.rotation), symbol=names[item.name]))
    return list(reversed(out))


def text_lines(item, flavour):
    layer, colour, _ = flavour.attributes(item)
    font = item.style if item.style in (12, 13, 14, 15) else 12
    visible = item.text[2:]
    lines = visible.split(b"\n")
    if visible.endswith(b"\n"):
        lines.pop()
    out = []
    for i, line in enumerate(lines):
        d = i * (f32(item.scale_y) * 1.5)
        x = f32(d * math.sin(item.rotation) + item.x)
        y = f32(item.y - d * math.cos(item.rotation))
        out.append(dict(kind="text", attr=(layer, colour, font), x=x, y=y, height=item.scale_y,
                        width=f32(f32(0.6) * f32(item.scale_y)), rotation=item.rotation, text=b"LM" + line + b"\n"))
    return out


def compare(label, got, want):
    if not check(len(got) == len(want), "%s: %d items, expected %d: %r" % (
            label, len(got), len(want), [g["kind"] for g in got])):
        return
    for i, (g, w) in enumerate(zip(got, want)):
        where = "%s item %d (%s)" % (label, i, w["kind"])
        if not check(g["kind"] == w["kind"], "%s: is a %s" % (where, g["kind"])):
            continue
        if w["kind"] == "text":
            attr = (g["layer"], g["color"], g["style"])
            p = g["place"]
            check(attr == w["attr"] and g["text"] == w["text"] and near(p[0], w["x"]) and near(p[1], w["y"]) and
                  p[3] == f32(w["height"]) and p[2] == w["width"] and near_angle(p[4], w["rotation"]),
                  "%s: %r, expected %r" % (where, g, w))
            continue
        attr = (g["layer"], g["color"], g["style"])
        check(attr == w["attr"], "%s: layer, colour, style %r, expected %r" % (where, attr, w["attr"]))
        if w["kind"] == "line":
            check((g["x1"], g["y1"], g["x2"], g["y2"]) == tuple(f32(w[k]) for k in ("x1", "y1", "x2", "y2")),
                  "%s: %r, expected %r" % (where, g, w))
        elif w["kind"] == "arc":
            check((g["cx"], g["cy"], g["radius"]) == (f32(w["cx"]), f32(w["cy"]), f32(w["radius"])) and
                  near_angle(g["start_angle"], w["start_angle"]) and near(g["sweep"], w["sweep"]),
                  "%s: %r, expected %r" % (where, g, w))
        elif w["kind"] == "polygon":
            check(g["flags"] == w["flags"] and g["points"] == [(f32(x), f32(y)) for x, y in w["points"]],
                  "%s: %r, expected %r" % (where, g, w))
        elif w["kind"] == "instance":
            p = g["place"]
            check(g["symbol"].decode() == w["symbol"] and p[:4] == tuple(f32(v) for v in w["place"][:4]) and
                  near_angle(p[4], w["place"][4]) and p[5] == 0.0 and g["note"] is None,
                  "%s: %r, expected %r" % (where, g, w))


def drawing_round_trip(binary):
    original = rich_drawing()
    names = block_names(original.symbols)
    for v25 in (False, True):
        label = "drawing -> DXF %s -> drawing" % ("2.5" if v25 else "2.1")
        with tempfile.TemporaryDirectory(prefix="duxo-roundtrip-") as d:
            original.save(os.path.join(d, "plan.dwg"))
            run(binary, d, "plan", "-cA", "-v2.5" if v25 else "-v2.1")
            out = run(binary, d, "plan.dxf", "-cD", "-oback")
            check("Some entities cannot be converted" not in out, "%s: %s" % (label, out))
            with open(os.path.join(d, "back.dwg"), "rb") as f:
                back = decode(f.read())
        flavour = Flavour(original, v25)
        compare(label + ", visible", back.visible, back_items(original.visible, flavour, names))
        symbols = {s["name"].decode(): s for s in back.symbols}
        used = [s for s in original.symbols if Flavour.used(original, s)]
        check(sorted(symbols) == sorted(names[s.name] for s in used), "%s: symbols %r" % (label, sorted(symbols)))
        for s in used:
            got = symbols.get(names[s.name])
            if got is None:
                continue
            compare("%s, symbol %s" % (label, s.name), got["items"], back_items(s.items, flavour, names))
            check(all(near(a, b) for a, b in zip(got["box"], s.box)), "%s: box of %s %r, expected %r" % (
                label, s.name, got["box"], s.box))


# ---- B: DXF -> drawing -> DXF -----------------------------------------------------------------

def g(code, value):
    return "%3d\n%s\n" % (code, value)


def entity(kind, *groups):
    return g(0, kind) + "".join(g(c, v) for c, v in groups)


RICH_DXF = (
    g(0, "SECTION") + g(2, "TABLES") +
    g(0, "TABLE") + g(2, "LAYER") + g(70, 2) +
    g(0, "LAYER") + g(2, "0") + g(62, 7) + g(6, "CONTINUOUS") + g(70, 0) +
    g(0, "LAYER") + g(2, "WALLS") + g(62, -3) + g(6, "CONTINUOUS") + g(70, 0) +
    g(0, "ENDTAB") + g(0, "ENDSEC") +
    g(0, "SECTION") + g(2, "BLOCKS") +
    g(0, "BLOCK") + g(8, "0") + g(2, "WINDOW") + g(70, 0) + g(10, 1) + g(20, 2) +
    entity("LINE", (8, "WALLS"), (10, 1), (20, 2), (11, 3.5), (21, 2)) +
    entity("ARC", (8, "0"), (10, 2), (20, 2), (40, 1), (50, 0), (51, 180)) +
    g(0, "ENDBLK") + g(8, "0") +
    g(0, "ENDSEC") +
    g(0, "SECTION") + g(2, "ENTITIES") +
    entity("LINE", (8, "WALLS"), (10, 0), (20, 0), (11, 10), (21, 0)) +
    entity("LINE", (8, "0"), (62, 2), (10, -2.5), (20, 1.25), (11, 7.75), (21, 12.5)) +
    entity("LINE", (8, "0"), (10, 3), (20, 3), (11, 3), (21, 3)) +
    entity("CIRCLE", (8, "WALLS"), (10, 5), (20, 5), (40, 2.5)) +
    entity("ARC", (8, "0"), (10, -1), (20, 4), (40, 1.5), (50, 30), (51, 120)) +
    entity("ARC", (8, "0"), (10, 6), (20, -4), (40, 2), (50, 300), (51, 45)) +
    entity("TEXT", (8, "WALLS"), (10, 1), (20, 2), (40, 0.5), (1, "Room %%c 12"), (50, 90)) +
    entity("TEXT", (8, "0"), (10, 4), (20, 2), (40, 0.25), (1, "%%u")) +
    entity("SOLID", (8, "0"), (10, 0), (20, 0), (11, 2), (21, 0), (12, 0), (22, 2), (13, 2), (23, 2)) +
    entity("TRACE", (8, "0"), (10, 5), (20, 0), (11, 6), (21, 0), (12, 5), (22, 1), (13, 6), (23, 1)) +
    entity("POLYLINE", (8, "WALLS"), (66, 1), (70, 1)) +
    entity("VERTEX", (8, "WALLS"), (10, 0), (20, 10)) + entity("VERTEX", (8, "WALLS"), (10, 4), (20, 10), (42, 1)) +
    entity("VERTEX", (8, "WALLS"), (10, 4), (20, 14)) + entity("SEQEND", (8, "WALLS")) +
    entity("INSERT", (8, "0"), (2, "WINDOW"), (10, 20), (20, 30), (50, 90), (70, 2), (71, 2), (44, 5), (45, 3)) +
    g(0, "ENDSEC") + g(0, "EOF"))


def parse_dxf(text):
    """The ENTITIES and each block's entities as lists of (type, {code: [values]}); the VERTEXes
    of a POLYLINE become its "points"."""
    lines = text.split("\n")
    pairs = [(int(lines[i]), lines[i + 1].strip()) for i in range(0, len(lines) - 1, 2)]
    entities, blocks = [], {}
    section = target = record = block_name = None
    for code, value in pairs:
        if code == 0:
            record = None
            if value == "SECTION":
                section = "?"
            elif value == "ENDSEC":
                section = target = None
            elif value == "EOF":
                break
            elif section == "BLOCKS" and value == "BLOCK":
                record, target = ("BLOCK", None), None
            elif section == "BLOCKS" and value == "ENDBLK":
                blocks[block_name], target = target, None
            elif target is None or value == "SEQEND":
                pass
            elif value == "VERTEX":
                target[-1][1].setdefault("points", []).append([])
                record = ("VERTEX", target[-1][1]["points"][-1])
            else:
                target.append((value, {}))
                record = target[-1]
        elif section == "?":
            section = value
            target = entities if value == "ENTITIES" else None
        elif record is None:
            pass
        elif record[0] == "BLOCK":
            if code == 2:
                block_name, target = value, []
        elif record[0] == "VERTEX":
            if code in (10, 20):
                record[1].append(float(value))
        else:
            record[1].setdefault(code, []).append(value)
    return entities, blocks


def signature(kind, groups):
    def r(code, i=0):
        return round(float(groups[code][i]), 4)

    colour = int(groups[62][0]) if 62 in groups else None
    if kind == "LINE":
        return (kind, colour, r(10), r(20), r(11), r(21))
    if kind == "CIRCLE":
        return (kind, colour, r(10), r(20), r(40))
    if kind == "ARC":
        return (kind, colour, r(10), r(20), r(40), round(r(50) % 360, 3), round(r(51) % 360, 3))
    if kind == "TEXT":
        return (kind, colour, r(10), r(20), r(40), round(r(50) % 360, 3), groups[1][0])
    if kind == "POLYLINE":
        return (kind, colour, int(groups[70][0]), tuple((round(x, 4), round(y, 4)) for x, y in groups["points"]))
    if kind == "INSERT":
        return (kind, groups[2][0], r(10), r(20), r(41), r(42), round(r(50) % 360, 3))
    return (kind,)


def expected_signatures(entities, layer_colours, base=(0.0, 0.0)):
    """What the entities of the rich DXF come back as (2.5 flavour)."""
    bx, by = base
    out = []
    for kind, groups in entities:
        layer = groups[8][0] if 8 in groups else None
        colour = int(groups[62][0]) if 62 in groups else abs(layer_colours.get(layer.lower(), 1)) if layer else 1

        def r(code, shift=0.0):
            return round(float(groups[code][0]) - shift, 4)

        if kind == "LINE":
            if (r(10), r(20)) != (r(11), r(21)):
                out.append(("LINE", colour, r(10, bx), r(20, by), r(11, bx), r(21, by)))
        elif kind == "CIRCLE":
            out.append(("CIRCLE", colour, r(10, bx), r(20, by), r(40)))
        elif kind == "ARC":
            out.append(("ARC", colour, r(10, bx), r(20, by), r(40), round(r(50) % 360, 3), round(r(51) % 360, 3)))
        elif kind == "TEXT":
            string = groups[1][0].replace("%%u", "")
            if string:
                out.append(("TEXT", colour, r(10, bx), r(20, by), r(40), round(float(groups.get(50, [0])[0]) % 360, 3),
                            string))
        elif kind in ("SOLID", "TRACE"):
            corners = [(r(10 + i, bx), r(20 + i, by)) for i in range(4)]
            if kind == "SOLID":
                corners = [corners[1], corners[0], corners[2]] + ([] if corners[3] == corners[2] else [corners[3]])
            out.append(("POLYLINE", colour, 1, tuple(corners + [corners[0]])))
        elif kind == "POLYLINE":
            points = [(round(x - bx, 4), round(y - by, 4)) for x, y in groups["points"]]
            closed = int(groups[70][0]) & 1
            # The only bulge of the rich drawing: 1 from (4, 10) to (4, 14), a half circle
            # centred on (4, 12), running counter-clockwise from 270 to 90 degrees.
            out.append(("ARC", colour, round(4 - bx, 4), round(12 - by, 4), 2.0, 270.0, 90.0))
            # The writer repeats the first point of a closed polygon; the conversion had already
            # closed the polyline, so the first point comes twice at the end.
            out.append(("POLYLINE", colour, closed, tuple(points + ([points[0]] * 2 if closed else []))))
        elif kind == "INSERT":
            for row in range(int(groups[71][0])):
                for col in range(int(groups[70][0])):
                    out.append(("INSERT", groups[2][0], round(r(10) + col * r(44), 4), round(r(20) + row * r(45), 4),
                                1.0, 1.0, round(r(50) % 360, 3)))
    return sorted(out, key=repr)


def dxf_round_trip(binary):
    label = "DXF -> drawing -> DXF 2.5"
    with tempfile.TemporaryDirectory(prefix="duxo-roundtrip-") as d:
        with open(os.path.join(d, "rich.dxf"), "w") as f:
            f.write(RICH_DXF)
        out = run(binary, d, "rich", "-cD")
        check(out.count(">>>> Some entities cannot be converted.") == 1, "%s: %s" % (label, out))
        run(binary, d, "rich.dwg", "-cA", "-v2.5", "-oback")
        with open(os.path.join(d, "back.dxf")) as f:
            back_entities, back_blocks = parse_dxf(f.read())
    entities, blocks = parse_dxf(RICH_DXF)
    layer_colours = {"0": 7, "walls": -3}
    got = sorted((signature(k, gr) for k, gr in back_entities), key=repr)
    want = expected_signatures(entities, layer_colours)
    check(got == want, "%s: entities\n  got  %r\n  want %r" % (label, got, want))
    check(sorted(back_blocks) == ["WINDOW"], "%s: blocks %r" % (label, sorted(back_blocks)))
    if "WINDOW" in back_blocks:
        got = sorted((signature(k, gr) for k, gr in back_blocks["WINDOW"]), key=repr)
        want = expected_signatures(blocks["WINDOW"], layer_colours, base=(1.0, 2.0))
        check(got == want, "%s: block WINDOW\n  got  %r\n  want %r" % (label, got, want))


def main():
    binary = os.path.abspath(sys.argv[1])
    drawing_round_trip(binary)
    dxf_round_trip(binary)
    for failure in failures:
        print(failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
