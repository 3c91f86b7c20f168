#!/usr/bin/env python3
"""Later DXF kinds read with -x, compared with what ezdxf (Debian's python3-ezdxf) makes of the
same entity: one drawing per case, written by ezdxf, converted with -x, and the drawing's items
decoded (tests/tools/dwgdecode.py).

Curves (ELLIPSE, SPLINE, HATCH loops, LEADER, 3DFACE): every point DUXO makes lies on ezdxf's
curve (its flattening at 1/100 of the tolerance), ezdxf's curve never strays from DUXO's polygon
by more than the chord tolerance (1/1000 of the curve's size: the semi-major axis of an ellipse,
half the diagonal of a spline's control points, half the diagonal of a hatch's box), both within
float precision; and DUXO makes no more points than ezdxf's own flattening at that tolerance.
The table of point counts is printed. DIMENSION, ATTRIB and MTEXT are compared with ezdxf's
block, attribute and plain MTEXT text. The drawing with every kind, written as text DXF and as
binary DXF by ezdxf, converts to the same items in each release that has binary DXF.

Usage: later_kinds_test.py DUXO
"""
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
from dwgdecode import decode  # noqa: E402

IN_CI = os.environ.get("CI") == "true"
SYSTEM_PYTHON = "/usr/bin/python3"
FRACTION = 1e-3

try:
    import ezdxf
except ImportError:
    # The peer is Debian's python3-ezdxf: the test runs again under the system's Python.
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    ezdxf = None
if ezdxf is not None:
    from ezdxf import bbox
    from ezdxf.entities.boundary_paths import BoundaryPathType, EdgeType
    from ezdxf.math import bulge_to_arc
    from ezdxf.tools.text import plain_mtext
    from ezdxf_census import box_of, census
    from later_kinds_drawing import build_every_kind


def float_eps(points):
    size = max([1.0] + [abs(c) for p in points for c in p])
    return 2e-7 * size


def segment_distance(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    dd = dx * dx + dy * dy
    t = 0.0 if dd == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / dd))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def polyline_distance(p, chains):
    best = math.inf
    for chain in chains:
        if len(chain) == 1:
            best = min(best, math.hypot(p[0] - chain[0][0], p[1] - chain[0][1]))
        for a, b in zip(chain, chain[1:]):
            best = min(best, segment_distance(p, a, b))
    return best


def duxo_chains(items):
    """Point chains of the drawing's polygons (closed ones repeat their first point) and arcs."""
    chains = []
    for item in items:
        if item["kind"] == "polygon":
            points = [tuple(p) for p in item["points"]]
            if item["flags"] & 2 and points:
                points.append(points[0])
            chains.append(points)
        elif item["kind"] == "arc":
            n = 720
            chains.append([(item["cx"] + item["radius"] * math.cos(item["start_angle"] + item["sweep"] * k / n),
                            item["cy"] + item["radius"] * math.sin(item["start_angle"] + item["sweep"] * k / n))
                           for k in range(n + 1)])
    return chains


def item_points(items, symbols):
    """Every point of the lines, arcs and polygons of the items, through nested instances."""
    points = [p for chain in duxo_chains(items) for p in chain]
    for item in items:
        if item["kind"] == "line":
            points += [(item["x1"], item["y1"]), (item["x2"], item["y2"])]
        elif item["kind"] == "instance" and item["symbol"].decode() in symbols:
            x, y, sx, sy, r, _ = item["place"]
            for px, py in item_points(symbols[item["symbol"].decode()]["items"], symbols):
                px, py = px * sx, py * sy
                points.append((x + px * math.cos(r) - py * math.sin(r), y + px * math.sin(r) + py * math.cos(r)))
    return points


def half_diagonal(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return math.hypot(max(xs) - min(xs), max(ys) - min(ys)) / 2


def reference(entity):
    """ezdxf's curve as point chains, its chord tolerance, and its own flattening's point count at
    that tolerance (None where ezdxf has no flattening of its own)."""
    kind = entity.dxftype()
    if kind == "ELLIPSE":
        tool = entity.construction_tool()
        tol = FRACTION * tool.major_axis.magnitude
        fine = [[(p.x, p.y) for p in entity.flattening(tol / 100)]]
        return fine, tol, len(list(entity.flattening(tol)))
    if kind == "SPLINE":
        tool = entity.construction_tool()
        tol = FRACTION * half_diagonal(tool.control_points)
        fine = [[(p.x, p.y) for p in tool.flattening(tol / 100)]]
        return fine, tol, len(list(tool.flattening(tol)))
    if kind == "HATCH":
        # Each edge keeps the rule by its own size: the hatch's, or an arc's radius when larger.
        box = bbox.extents([entity])
        size = max([math.hypot(box.size.x, box.size.y) / 2] + hatch_radii(entity))
        tol = FRACTION * size
        return hatch_chains(entity, tol), tol, None
    if kind == "LEADER":
        return [[(v.x, v.y) for v in entity.vertices]], 0.0, None
    if kind == "3DFACE":
        corners = [(v.x, v.y) for v in entity.wcs_vertices()]
        if len(corners) == 4 and corners[3] == corners[2]:
            corners = corners[:3]
        return [corners + corners[:1]], 0.0, None
    raise ValueError(kind)


def hatch_radii(hatch):
    radii = []
    for path in hatch.paths:
        if path.type == BoundaryPathType.POLYLINE:
            vertices = list(path.vertices)
            for i, (x, y, bulge) in enumerate(vertices):
                nx, ny, _ = vertices[(i + 1) % len(vertices)]
                if bulge:
                    radii.append(bulge_to_arc((x, y), (nx, ny), bulge)[3])
        else:
            radii += [e.radius for e in path.edges if e.type == EdgeType.ARC]
            radii += [math.hypot(e.major_axis[0], e.major_axis[1]) for e in path.edges if e.type == EdgeType.ELLIPSE]
    return radii


def hatch_chains(hatch, tol):
    """The boundary of a hatch edge by edge, each as an exact chain of points (ezdxf's paths
    approximate arcs by Bezier curves, which stray further than the tolerance allows)."""
    chains = []
    steps = 2000
    for path in hatch.paths:
        if path.type == BoundaryPathType.POLYLINE:
            vertices = list(path.vertices)
            for i, (x, y, bulge) in enumerate(vertices):
                nx, ny, _ = vertices[(i + 1) % len(vertices)]
                if bulge:
                    centre, start, end, radius = bulge_to_arc((x, y), (nx, ny), bulge)
                    sweep = (end - start) % (2 * math.pi)
                    chain = [(centre.x + radius * math.cos(start + sweep * k / steps),
                              centre.y + radius * math.sin(start + sweep * k / steps)) for k in range(steps + 1)]
                    chains.append(chain)
                else:
                    chains.append([(x, y), (nx, ny)])
            continue
        for edge in path.edges:
            if edge.type == EdgeType.LINE:
                chains.append([(edge.start[0], edge.start[1]), (edge.end[0], edge.end[1])])
            elif edge.type == EdgeType.ARC:
                tool = edge.construction_tool()
                chains.append([(v.x, v.y) for v in tool.vertices(tool.angles(steps))])
            elif edge.type == EdgeType.ELLIPSE:
                tool = edge.construction_tool()
                chains.append([(v.x, v.y) for v in tool.vertices(tool.params(steps))])
            elif edge.type == EdgeType.SPLINE:
                chains.append([(v.x, v.y) for v in edge.construction_tool().flattening(tol / 100)])
    return chains


CURVES = [
    ("ellipse, whole", lambda m: m.add_ellipse((1, 2), major_axis=(10, 0), ratio=0.4)),
    ("ellipse, tilted arc", lambda m: m.add_ellipse((30, 0), major_axis=(6, 8), ratio=0.3, start_param=0.5, end_param=4.0)),
    ("ellipse, arc over 0", lambda m: m.add_ellipse((0, 0), major_axis=(4, 4), ratio=0.6, start_param=5.5, end_param=1.0)),
    ("ellipse, mirrored", lambda m: m.add_ellipse((9, 0), major_axis=(8, 0), ratio=0.5, start_param=0.2, end_param=2.5,
                                                  dxfattribs={"extrusion": (0, 0, -1)})),
    ("ellipse, needle", lambda m: m.add_ellipse((0, 0), major_axis=(50, 10), ratio=0.01)),
    ("ellipse, circle", lambda m: m.add_ellipse((3, 3), major_axis=(0, 5), ratio=1.0, start_param=0.3, end_param=2.0)),
    ("spline, control points", lambda m: m.add_open_spline([(0, 0), (5, 10), (10, -5), (15, 8), (20, 0)], degree=3)),
    ("spline, rational", lambda m: m.add_rational_spline([(0, 0), (0, 10), (10, 10), (10, 0)], [1, 3, 0.5, 1], degree=3)),
    ("spline, periodic closed", lambda m: closed_spline(m)),
    ("spline, fit points", lambda m: m.add_spline([(0, 0), (5, 10), (10, 2), (15, 9), (22, 1), (30, 6)])),
    ("spline, fit points and tangents", lambda m: fit_with_tangents(m)),
    ("spline, degree 2 with a double knot",
     lambda m: m.add_open_spline([(0, 0), (3, 6), (6, 0), (9, 6), (12, 0)], degree=2, knots=[0, 0, 0, 1, 1, 2, 2, 2])),
    ("hatch, polyline with bulges", lambda m: hatch_polyline(m)),
    ("hatch, edges", lambda m: hatch_edges(m)),
    ("hatch, solid with a hole", lambda m: hatch_hole(m)),
    ("leader", lambda m: m.add_leader([(0, 0), (10, 5), (20, 5)])),
    ("3dface", lambda m: m.add_3dface([(0, 0, 0), (10, 0, 3), (10, 8, 0), (0, 8, 1)])),
    ("3dface, triangle", lambda m: m.add_3dface([(0, 0, 0), (10, 0, 0), (5, 8, 0), (5, 8, 0)])),
]


def closed_spline(m):
    from ezdxf.math import closed_uniform_bspline
    s = m.add_spline()
    s.apply_construction_tool(closed_uniform_bspline([(0, 0), (10, 0), (10, 10), (0, 10), (-3, 5)], order=4))
    s.closed = True
    return s


def fit_with_tangents(m):
    s = m.add_spline([(0, 0), (10, 5), (20, 0)])
    s.dxf.start_tangent = (0, 1, 0)
    s.dxf.end_tangent = (1, -1, 0)
    return s


def hatch_polyline(m):
    h = m.add_hatch()
    h.set_pattern_fill("ANSI31")
    h.paths.add_polyline_path([(0, 0, 0), (20, 0, 0.5), (20, 15, -0.3), (0, 15, 0)], is_closed=True)
    return h


def hatch_edges(m):
    h = m.add_hatch()
    h.set_pattern_fill("ANSI31")
    e = h.paths.add_edge_path()
    e.add_line((0, 0), (20, 0))
    e.add_arc((20, 7.5), radius=7.5, start_angle=-90, end_angle=90)
    e.add_line((20, 15), (10, 15))
    e.add_ellipse((5, 15), major_axis=(5, 0), ratio=0.5, start_angle=0, end_angle=180)
    e.add_spline(control_points=[(0, 15), (-3, 10), (3, 5), (0, 0)], degree=3)
    return h


def hatch_large(m):
    h = m.add_hatch(color=1)
    points = []
    for k in range(1000):
        a = 2 * math.pi * k / 1000
        r = 10.0 if k % 2 == 0 else 6.0 + 3.0 * math.sin(7 * a)
        points.append((r * math.cos(a), r * math.sin(a)))
    h.paths.add_polyline_path(points, is_closed=True)
    return h


def shoelace(points):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(points, points[1:] + points[:1])) / 2


def hatch_hole(m):
    h = m.add_hatch(color=1)
    h.paths.add_polyline_path([(0, 0), (30, 0), (30, 20), (0, 20)], is_closed=True, flags=1)
    e = h.paths.add_edge_path(flags=16)
    e.add_arc((15, 10), radius=5, start_angle=0, end_angle=360)
    return h


def convert(binary, doc, scratch, name, fmt="asc"):
    source = os.path.join(scratch, name + ".dxf")
    doc.saveas(source, fmt=fmt)
    drawing = os.path.join(scratch, name + ".dwg")
    run = subprocess.run([binary, source, "-cD", "-x", "-d", "-o" + drawing], capture_output=True)
    if run.returncode != 0:
        raise RuntimeError(f"{name}: status {run.returncode}: {run.stdout[-400:]!r}")
    return decode(open(drawing, "rb").read()), run.stdout.decode("latin-1")


def check_curves(binary, scratch, failures):
    print("%-36s %8s %8s" % ("case", "duxo", "ezdxf"))
    for index, (name, build) in enumerate(CURVES):
        doc = ezdxf.new("R2018")
        entity = build(doc.modelspace())
        drawing, _ = convert(binary, doc, scratch, "curve%d" % index)
        chains = duxo_chains(drawing.visible)
        if not chains:
            failures.append(f"{name}: no items")
            continue
        fine, tol, theirs = reference(entity)
        points = [p for chain in chains for p in chain]
        eps = float_eps(points)
        if name == "ellipse, circle":
            if [i["kind"] for i in drawing.visible] != ["arc"]:
                failures.append(f"{name}: items {[i['kind'] for i in drawing.visible]}, not one arc")
        off = max(polyline_distance(p, fine) for p in points)
        if off > tol / 100 + eps:
            failures.append(f"{name}: a point lies {off:.3g} off ezdxf's curve (tolerance {tol:.3g})")
        stray = max(polyline_distance(p, chains) for chain in fine for p in chain)
        if stray > tol * (1 + 1e-6) + tol / 100 + eps:
            failures.append(f"{name}: ezdxf's curve strays {stray:.3g} from DUXO's polygon (tolerance {tol:.3g})")
        ours = sum(len(i["points"]) for i in drawing.visible if i["kind"] == "polygon")
        print("%-36s %8d %8s" % (name, ours, "-" if theirs is None else theirs))
        if theirs is not None and ours > theirs:
            failures.append(f"{name}: {ours} points, ezdxf's flattening needs {theirs}")
    # A filled hatch with a hole is one filled polygon; a hatched one is outlines; a filled one of
    # more points than a polygon holds is cut into filled pieces of the same area.
    for name, build, filled in (("hatch, solid with a hole", hatch_hole, [1]), ("hatch, edges", hatch_edges, [0]),
                                ("hatch, large solid", hatch_large, None)):
        doc = ezdxf.new("R2018")
        hatch = build(doc.modelspace())
        drawing, _ = convert(binary, doc, scratch, "fill")
        polygons = [i for i in drawing.visible if i["kind"] == "polygon"]
        flags = [i["flags"] & 1 for i in polygons]
        if filled is not None and flags != filled:
            failures.append(f"{name}: polygons filled {flags}")
        if filled is None:
            corners = [(x, y) for x, y, _ in hatch.paths[0].vertices]
            if len(polygons) < 2 or set(flags) != {1} or max(i["count"] for i in polygons) > 320:
                failures.append(f"{name}: {len(polygons)} polygons, filled {set(flags)}, "
                                f"at most {max(i['count'] for i in polygons)} points")
            ours = sum(abs(shoelace(i["points"])) for i in polygons)
            if abs(ours - abs(shoelace(corners))) > 1e-4 * abs(shoelace(corners)):
                failures.append(f"{name}: pieces cover {ours}, the hatch {abs(shoelace(corners))}")


def check_dimension_attrib_mtext(binary, scratch, failures):
    doc = ezdxf.new("R2018")
    msp = doc.modelspace()
    dim = msp.add_linear_dim(base=(0, 10), p1=(0, 5), p2=(30, 5))
    dim.render()
    block = doc.blocks.new("TAGGED")
    block.add_circle((0, 0), 2)
    block.add_attdef("NAME", (0, -4), dxfattribs={"height": 1})
    block.add_attdef("KIND", (0, -6), text="valve", dxfattribs={"height": 1, "flags": 2})  # constant
    insert = msp.add_blockref("TAGGED", (70, 75))
    insert.add_auto_attribs({"NAME": "Pump 1"})
    hidden = msp.add_blockref("TAGGED", (90, 75))
    hidden.add_attrib("NAME", "hidden", (90, 71), dxfattribs={"flags": 1})
    msp.add_mtext("First {\\fArial|b1;line}\\PSecond \\H2x;line\\P\\S1/2; inch",
                  dxfattribs={"insert": (0, 50), "char_height": 2.5, "attachment_point": 1})
    drawing, out = convert(binary, doc, scratch, "annotations")
    visible = drawing.visible
    instances = [i for i in visible if i["kind"] == "instance"]
    dim_block = dim.dimension.dxf.geometry
    if not any(i["symbol"].decode() == dim_block and i["place"][:2] == (0.0, 0.0) for i in instances):
        failures.append(f"DIMENSION: no instance of {dim_block} at the origin: {instances}")
    symbols = {s["name"].decode(): s for s in drawing.symbols}
    if dim_block in symbols:
        want = box_of(list(doc.blocks[dim_block]))
        points = item_points(symbols[dim_block]["items"], symbols)
        box = (min(p[0] for p in points), min(p[1] for p in points), max(p[0] for p in points), max(p[1] for p in points))
        if any(abs(a - b) > 1e-4 for a, b in zip(box, want)):
            failures.append(f"DIMENSION: block box {box}, ezdxf's {want}")
    else:
        failures.append(f"DIMENSION: block {dim_block} is no symbol")
    texts = [(i["text"][2:].rstrip(b"\n").decode("cp437"), i["place"]) for i in visible if i["kind"] == "text"]
    attrib = insert.attribs[0]
    if not any(t == "Pump 1" and abs(p[0] - attrib.dxf.insert.x) < 1e-5 and abs(p[1] - attrib.dxf.insert.y) < 1e-5
               for t, p in texts):
        failures.append(f"ATTRIB: no text 'Pump 1' at {attrib.dxf.insert}: {texts}")
    if any(t == "hidden" for t, _ in texts):
        failures.append("ATTRIB: an invisible attribute is shown")
    tagged = symbols.get("TAGGED", {"items": []})["items"]
    shown = [i["text"][2:].rstrip(b"\n") for i in tagged if i["kind"] == "text"]
    if shown != [b"valve"]:
        failures.append(f"ATTDEF: the block shows {shown}, only the constant one should show")
    mtext = [t for t, p in texts if t not in ("Pump 1",)]
    want = [line for line in plain_mtext(msp.query("MTEXT")[0].text, split=True) if line.strip()]
    if mtext != want:
        failures.append(f"MTEXT: lines {mtext}, ezdxf's plain text {want}")
    first = [p for t, p in texts if t == want[0]]
    if not first or abs(first[0][1] - (50 - 2.5)) > 1e-5:
        failures.append(f"MTEXT: top-left first line's base line at {first}, expected a cap height below 50")


def check_binary(binary, scratch, failures):
    for version in ("R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"):
        doc = build_every_kind(version)
        text, _ = convert(binary, doc, scratch, "every_" + version)
        doc = build_every_kind(version)
        binary_drawing, _ = convert(binary, doc, scratch, "every_bin_" + version, fmt="bin")
        if text.visible != binary_drawing.visible or text.symbols != binary_drawing.symbols:
            failures.append(f"{version}: the binary file converts to other items than the text file")
        ours = {}
        for item in text.visible:
            ours[item["kind"]] = ours.get(item["kind"], 0) + 1
        theirs = {k: v for k, v in census(os.path.join(scratch, "every_" + version + ".dxf"))["counts"].items()
                  if v and k != "symbol"}
        if ours != theirs:
            failures.append(f"{version}: items {ours}, ezdxf's entities give {theirs}")
    # A binary file cut inside a group ends with a line-numbered error.
    doc = build_every_kind("R2018")
    source = os.path.join(scratch, "cut.dxf")
    doc.saveas(source, fmt="bin")
    data = open(source, "rb").read()
    open(source, "wb").write(data[: len(data) * 2 // 3])
    run = subprocess.run([binary, source, "-cD", "-x", "-o" + os.path.join(scratch, "cut.dwg")], capture_output=True)
    out = run.stdout.decode("latin-1")
    if run.returncode != 1 or "error - unexpected end of file" not in out:
        failures.append(f"cut binary file: status {run.returncode}: {out[-300:]!r}")


def main():
    binary = os.path.abspath(sys.argv[1])
    if ezdxf is None:
        print(("FAIL" if IN_CI else "SKIP") + ": ezdxf is missing")
        return 1 if IN_CI else 0
    failures = []
    with tempfile.TemporaryDirectory(prefix="duxo-kinds-") as scratch:
        check_curves(binary, scratch, failures)
        check_dimension_attrib_mtext(binary, scratch, failures)
        check_binary(binary, scratch, failures)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
