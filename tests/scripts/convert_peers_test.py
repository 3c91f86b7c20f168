#!/usr/bin/env python3
"""DXF files that other programs wrote, converted to drawing files.

1. ezdxf's R12 writer (ezdxf.addons.r12writer, with and without its fixed TABLES section) writes
   a seeded random drawing of lines, circles, arcs, solids, 2-D polylines (bulged, closed, longer
   than one polygon holds), texts and points. The drawing file must hold exactly what ezdxf reads
   back from the same DXF file, entity by entity in reverse file order, as the conversion rules
   make it. Known differences: every TEXT is discarded by the reader, because the writer gives it
   a group 73 (vertical alignment), which early TEXT entities do not have; POINTs give nothing.
2. Every file of the shared DXF corpus (../shared/corpus beside the clone) runs to a clean end:
   the exit status and the message the reader defines for what it meets, nothing on standard
   error (a sanitizer report would land there), and for the files that convert, the items per
   kind; for the files that use only the early vocabulary, the items match ezdxf's entities.

Usage: convert_peers_test.py <duxo binary>. Needs /usr/bin/python3 with ezdxf.
"""
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))

from dwgdecode import decode  # noqa: E402
from dwgfile import f32  # noqa: E402

TWO_PI = 6.283185307179586
MAX_POINTS = 320

if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
    # ezdxf is Debian's package, installed for the system interpreter.
    os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
import ezdxf  # noqa: E402
from ezdxf.addons import r12writer  # noqa: E402
from ezdxf.math import bulge_to_arc  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(binary, directory, name):
    result = subprocess.run([binary, name, "-cD"], cwd=directory, capture_output=True, timeout=120)
    return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")


def rad(degrees):
    return f32(f32(degrees) * math.pi / 180.0)


# ---- what the conversion makes of the entities ezdxf reads ------------------------------------

STANDARD_LINE_TYPES = {"continuous": 0, "dashed": 2, "hidden": 1, "center": 3, "phantom": 4, "dot": 5,
                       "dashdot": 3, "border": 7, "divide": 6}


def groups_of(path):
    with open(path, encoding="latin-1") as f:
        lines = f.read().split("\n")
    return [(lines[i].strip(), lines[i + 1].strip()) for i in range(0, len(lines) - 1, 2)]


class Tables:
    """The LAYER and LTYPE tables as the file holds them (ezdxf adds defaults of its own)."""

    def __init__(self, path, doc):
        groups = groups_of(path)
        kinds = {groups[i + 1][1].upper() for i in range(len(groups) - 1)
                 if groups[i] == ("0", "TABLE") and groups[i + 1][0] == "2"}
        self.layers = [(layer.dxf.name.lower(), layer.dxf.color) for layer in doc.layers] if "LAYER" in kinds else []
        self.ltypes = {lt.dxf.name.lower() for lt in doc.linetypes} if "LTYPE" in kinds else set()

    def layer_index(self, name):
        names = [n for n, _ in self.layers]
        return names.index(name.lower()) if name.lower() in names else -1

    def attributes(self, e):
        index = self.layer_index(e.dxf.layer)
        layer = max(index, 0) & 0xFF
        if e.dxf.hasattr("color"):
            colour = e.dxf.color & 0xFF
        else:
            colour = abs(self.layers[index][1]) & 0xFF if index >= 0 else 1
        name = e.dxf.linetype.lower() if e.dxf.hasattr("linetype") else None
        style = 0
        if name is not None and name in self.ltypes:
            style = STANDARD_LINE_TYPES.get(name, 0)
        return layer, colour, style


def expected_items(entities, tables):
    """Expected item dicts (kind and the fields compared), in list order: reverse file order."""
    out = []
    for e in reversed(list(entities)):
        t = e.dxftype()
        colour = tables.attributes(e)  # layer, colour, line style of the items
        if t == "LINE":
            s, n = e.dxf.start, e.dxf.end
            if (f32(s.x), f32(s.y)) != (f32(n.x), f32(n.y)):
                out.append(dict(kind="line", attr=colour, coords=(s.x, s.y, n.x, n.y)))
        elif t == "CIRCLE":
            c = e.dxf.center
            out.append(dict(kind="arc", attr=colour, coords=(c.x, c.y, e.dxf.radius, 0.0, TWO_PI)))
        elif t == "ARC":
            c = e.dxf.center
            s, n = rad(e.dxf.start_angle), rad(e.dxf.end_angle)
            if n < s:
                n = f32(n + TWO_PI)
            out.append(dict(kind="arc", attr=colour, coords=(c.x, c.y, e.dxf.radius, math.fmod(s, TWO_PI), n - s)))
        elif t in ("SOLID", "TRACE"):
            v = [(p.x, p.y) for p in (e.dxf.vtx0, e.dxf.vtx1, e.dxf.vtx2, e.dxf.vtx3)]
            pts = v if t == "TRACE" else [v[1], v[0], v[2]] + ([] if f32(v[3][0]) == f32(v[2][0]) and
                                                                   f32(v[3][1]) == f32(v[2][1]) else [v[3]])
            out.append(dict(kind="polygon", attr=colour, flags=11, points=pts))
        elif t == "POLYLINE" and not e.is_3d_polyline:
            out.extend(polyline_items(e, colour))
    return out


def polyline_items(e, colour):
    """Polygons of at most 320 points, each after the first starting with the last point of the
    one before; every bulged segment's arc comes right before the polygon its start point is first
    put in (the closing arc before the polygon that takes the closing point)."""
    vertices = [(v.dxf.location.x, v.dxf.location.y, v.dxf.bulge) for v in e.vertices]
    if not vertices:
        return []
    closed = e.is_closed
    points = [(x, y) for x, y, _ in vertices] + ([vertices[0][:2]] if closed else [])
    out, current, arcs = [], [], []
    for i, p in enumerate(points):
        if len(current) == MAX_POINTS:
            out.extend(arcs)
            out.append(dict(kind="polygon", attr=colour, flags=8, points=current))
            current, arcs = [current[-1]], []
        current.append(p)
        if i + 1 < len(vertices):
            if vertices[i][2] != 0:
                arcs.append(bulge_item(vertices[i][:2], vertices[i + 1][:2], vertices[i][2], colour))
        elif i == len(vertices) and vertices[-1][2] != 0:  # the closing point
            arcs.append(bulge_item(vertices[-1][:2], vertices[0][:2], vertices[-1][2], colour))
    flags = 10 if closed and len(points) <= MAX_POINTS else 8
    out.extend(arcs)
    out.append(dict(kind="polygon", attr=colour, flags=flags, points=current))
    return out


def bulge_item(start, end, bulge, colour):
    centre, _, _, radius = bulge_to_arc(start, end, bulge)
    return dict(kind="arc", attr=colour, bulge=(centre.x, centre.y, radius, 4 * math.atan(bulge), start))


def close(a, b, scale=1.0):
    return abs(a - b) <= 1e-5 * max(1.0, abs(scale))


def compare_items(label, got, want):
    kinds_got = {}
    for item in got:
        kinds_got[item["kind"]] = kinds_got.get(item["kind"], 0) + 1
    kinds_want = {}
    for item in want:
        kinds_want[item["kind"]] = kinds_want.get(item["kind"], 0) + 1
    if not check(kinds_got == kinds_want, "%s: items per kind %r, ezdxf gives %r" % (label, kinds_got, kinds_want)):
        return
    for i, (g, w) in enumerate(zip(got, want)):
        where = "%s item %d (%s)" % (label, i, w["kind"])
        if not check(g["kind"] == w["kind"], "%s: is a %s" % (where, g["kind"])):
            return
        attr = (g["layer"], g["color"], g["style"])
        check(attr == w["attr"], "%s: layer, colour, style %r, expected %r" % (where, attr, w["attr"]))
        if w["kind"] == "line":
            check((g["x1"], g["y1"], g["x2"], g["y2"]) == tuple(f32(v) for v in w["coords"]),
                  "%s: %r" % (where, g))
        elif w["kind"] == "arc" and "bulge" in w:
            cx, cy, r, sweep, start = w["bulge"]
            ok = close(g["cx"], cx, r) and close(g["cy"], cy, r) and close(g["radius"], r, r) and \
                close(g["sweep"], sweep)
            sx = g["cx"] + g["radius"] * math.cos(g["start_angle"])
            sy = g["cy"] + g["radius"] * math.sin(g["start_angle"])
            ok = ok and close(sx, start[0], r) and close(sy, start[1], r)
            check(ok, "%s: %r, expected centre (%g, %g) radius %g sweep %g" % (where, g, cx, cy, r, sweep))
        elif w["kind"] == "arc":
            cx, cy, r, start, sweep = w["coords"]
            check((g["cx"], g["cy"], g["radius"]) == (f32(cx), f32(cy), f32(r)) and
                  g["start_angle"] == f32(start) and g["sweep"] == f32(sweep), "%s: %r, expected %r" % (where, g, w))
        else:
            pts = [(f32(x), f32(y)) for x, y in w["points"]]
            check(g["flags"] == w["flags"] and g["points"] == pts,
                  "%s: flags %d, %d points, expected flags %d, %d points" % (
                      where, g["flags"], g["count"], w["flags"], len(pts)))


# ---- 1. ezdxf's R12 writer ------------------------------------------------------------------

def write_random_drawing(path, seed, fixed_tables):
    rng = random.Random(seed)

    def pt():
        return (round(rng.uniform(-500, 500), 3), round(rng.uniform(-500, 500), 3))

    texts = 0
    with r12writer(path, fixed_tables=fixed_tables) as dxf:
        dxf.add_line((1, 1), (1, 1))  # zero length: dropped
        for _ in range(300):
            choice = rng.randrange(9)
            colour = rng.choice([None, 1, 3, 5, 255])
            if choice == 0:
                dxf.add_line(pt(), pt(), color=colour)
            elif choice == 1:
                dxf.add_circle(pt(), radius=round(rng.uniform(0.1, 50), 3), color=colour)
            elif choice == 2:
                dxf.add_arc(pt(), radius=round(rng.uniform(0.1, 50), 3), start=rng.randrange(0, 360),
                            end=rng.randrange(0, 360), color=colour)
            elif choice == 3:
                dxf.add_solid([pt(), pt(), pt()] + ([pt()] if rng.random() < 0.5 else []), color=colour)
            elif choice in (4, 5):
                n = rng.choice([2, 3, 5, 319, 320, 321, 400, 700])
                bulged = rng.random() < 0.5
                points = [pt() + ((round(rng.uniform(-2, 2), 3) if rng.random() < 0.7 else 0),) for _ in range(n)]
                if bulged:
                    dxf.add_polyline_2d(points, format="xyb", closed=rng.random() < 0.5, color=colour)
                else:
                    dxf.add_polyline_2d([p[:2] for p in points], closed=rng.random() < 0.5, color=colour)
            elif choice == 6:
                dxf.add_text("T%d %%%%d" % texts, insert=pt(), height=2.5, rotation=rng.randrange(360))
                texts += 1
            elif choice == 7:
                dxf.add_point(pt())
            else:
                # DASHED and HIDDEN are in the fixed LTYPE table, FENCE is in none.
                dxf.add_line(pt(), pt(), layer="WALLS", linetype=rng.choice(["DASHED", "HIDDEN", "FENCE", None]))
    return texts


def check_r12writer(binary):
    for fixed_tables in (False, True):
        label = "r12writer%s" % (" with fixed tables" if fixed_tables else "")
        with tempfile.TemporaryDirectory(prefix="duxo-peer-") as d:
            path = os.path.join(d, "peer.dxf")
            texts = write_random_drawing(path, 1988 + fixed_tables, fixed_tables)
            status, out, err = run(binary, d, "peer")
            check(status == 0, "%s: exit status %d" % (label, status))
            check(err == "", "%s: standard error %r" % (label, err[:500]))
            discarded = re.findall(r"^\d{4,}: couldn't load (\w+) - discarded$", out, re.M)
            check(discarded == ["text"] * texts, "%s: discarded %r, expected %d texts" % (label, discarded, texts))
            check("3-D entities encountered" not in out, "%s: 3-D notice" % label)
            check(out.count(">>>> Ignoring zero length line.") == 1, "%s: zero-length notice" % label)
            doc = ezdxf.readfile(path)
            with open(os.path.join(d, "peer.dwg"), "rb") as f:
                drawing = decode(f.read())
            check(drawing.symbols == [], "%s: symbols" % label)
            compare_items(label, drawing.visible, expected_items(doc.modelspace(), Tables(path, doc)))


# ---- 2. the shared corpus ---------------------------------------------------------------------

# Per file: exit status, the last line of the transcript (line numbers and figures masked), and
# the items per kind of the drawing file written (None when the run ends before writing).
ENDS_IN_HEADER = 'NNNN: error - found "0.0" while expecting ENDSEC'
CORPUS = {
    # 30/31 (z) groups: every LINE and ARC discarded; an empty drawing is written.
    "ezdxf_AC1003_LINE_Example.dxf": (0, "MEMORY", {}),
    # $EXTMAX etc. carry a group 30 where the next group 9 is due: the HEADER ends there.
    "ezdxf_ASCII_R12.dxf": (1, ENDS_IN_HEADER, None),
    # A VPORT table: not one the reader knows.
    "ezdxf_Leica_Disto_S910.dxf": (1, 'NNNN: error - found "vport" while expecting table', None),
    "ezdxf_Minimal_DXF_AC1006.dxf": (1, ENDS_IN_HEADER, None),
    "ezdxf_Minimal_DXF_AC1009.dxf": (0, "MEMORY", {}),
    "ezdxf_POLI-ALL210_12.DXF": (1, ENDS_IN_HEADER, None),
    "ezdxf_R12_with_trash_beyond_EOF.dxf": (0, "MEMORY", {"arc": 1}),
    # Group 5 (handles) in every LINE: all discarded.
    "ezdxf_empty_handles.dxf": (0, "MEMORY", {}),
    "ezdxf_issue1106.dxf": (1, ENDS_IN_HEADER, None),
    "ezdxf_r12_blocks_with_no_names.dxf": (1, ENDS_IN_HEADER, None),
    # POINTs with a group 30: discarded.
    "gdal_entities_only.dxf": (0, "MEMORY", {}),
    "ixmilia_bare.dxf": (0, "MEMORY", {}),
    "ixmilia_t.r10.dxf": (1, ENDS_IN_HEADER, None),
    "ixmilia_t.r12.dxf": (1, ENDS_IN_HEADER, None),
    "ixmilia_t.r9.dxf": (0, "MEMORY", {"line": 1}),
    # POLYLINEs carry a dummy point (10/20/30), CIRCLEs a 30: all discarded, and so their VERTEXes.
    "langmuir_Gather3.dxf": (0, "MEMORY", {}),
    "langmuir_SquareWithCircleHoleSimpleR12.dxf": (1, ENDS_IN_HEADER, None),
    "openscad_far-out-shape.dxf": (1, ENDS_IN_HEADER, None),
    # Decimal commas: "0,5" is read as 0 and the HEADER ends at the next group.
    "openscad_nothing-decimal-comma-separated.dxf": (1, 'NNNN: error - found "0,5" while expecting ENDSEC', None),
}
# Files that use only the early vocabulary: their items must match ezdxf's entities.
EARLY_VOCABULARY = ["ixmilia_t.r9.dxf", "ezdxf_Minimal_DXF_AC1009.dxf", "ezdxf_R12_with_trash_beyond_EOF.dxf"]


def find_corpus():
    shared = os.path.join(ROOT, "..", "shared")
    if not os.path.isdir(shared):
        common = subprocess.run(["git", "-C", ROOT, "rev-parse", "--path-format=absolute", "--git-common-dir"],
                                capture_output=True, text=True).stdout.strip()
        if common:
            shared = os.path.join(os.path.dirname(os.path.dirname(common)), "shared")
    corpus = os.path.join(shared, "corpus")
    return corpus if os.path.isdir(corpus) else None


def last_line(transcript):
    lines = transcript.rstrip("\n").split("\n")
    line = lines[-1] if lines else ""
    if re.fullmatch(r">>>> Drawing file uses about -?\d+K of memory\.", line):
        return "MEMORY"
    return re.sub(r"^\d{4,}: ", "NNNN: ", line)


def check_corpus(binary):
    corpus = find_corpus()
    if corpus is None:
        print("SKIPPED: no shared DXF corpus beside the clone")
        return
    files = sorted(f for f in os.listdir(corpus) if f.lower().endswith(".dxf"))
    check(sorted(CORPUS) == files, "corpus files %r, described %r" % (files, sorted(CORPUS)))
    for name in files:
        if name not in CORPUS:
            continue
        want_status, want_last, want_kinds = CORPUS[name]
        with tempfile.TemporaryDirectory(prefix="duxo-corpus-") as d:
            shutil.copyfile(os.path.join(corpus, name), os.path.join(d, "in.dxf"))
            status, out, err = run(binary, d, "in.dxf")
            check(err == "", "%s: standard error %r" % (name, err[:500]))
            check(status == want_status, "%s: exit status %d, expected %d" % (name, status, want_status))
            check(last_line(out) == want_last, "%s: ends with %r, expected %r" % (name, last_line(out), want_last))
            dwg = os.path.join(d, "in.dwg")
            if want_kinds is None:
                # A run that stops leaves no output and no temporary file behind.
                left = sorted(os.listdir(d))
                check(left == ["in.dxf"], "%s: files left %r" % (name, left))
                continue
            with open(dwg, "rb") as f:
                data = f.read()
            drawing = decode(data)
            kinds = {}
            for item in drawing.visible + drawing.symbols:
                kinds[item["kind"]] = kinds.get(item["kind"], 0) + 1
            check(kinds == want_kinds, "%s: items %r, expected %r" % (name, kinds, want_kinds))
            if name in EARLY_VOCABULARY:
                doc = ezdxf.readfile(os.path.join(corpus, name))
                tables = Tables(os.path.join(corpus, name), doc)
                compare_items(name, drawing.visible, expected_items(doc.modelspace(), tables))


def main():
    binary = os.path.abspath(sys.argv[1])
    check_r12writer(binary)
    check_corpus(binary)
    for failure in failures:
        print(failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
