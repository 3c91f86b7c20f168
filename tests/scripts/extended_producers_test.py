#!/usr/bin/env python3
"""DXF of other producers read with -x. ezdxf writes one drawing (lines, arcs, circles, bulged
LWPOLYLINEs, closed POLYLINEs, TEXTs in each alignment, an INSERT array of a nested block, a
mirrored arc and a mirrored INSERT array, texts beyond ASCII, a 3DFACE and, where the release has
them, a solid HATCH, a hatched one of lines) as R12, R2000, R2004, R2007, R2010, R2013 and R2018; dxflib's writer
(tests/scripts/dxflib_writer.cpp) writes a smaller one as R12 and R2000; GDAL's ogr2ogr writes a
small GeoJSON as DXF. Each converts with -x and back to DXF with -cA, and ezdxf's
reading of the result is compared entity by entity with its reading of the source, inserts
exploded: the same lines, circles, arcs (a polyline's bulges count as arcs), polylines and points,
within float precision; texts with their string in code page 437 ('?' for what it lacks), height,
rotation and a base point that puts the alignment point where the source has it.

Usage: extended_producers_test.py DUXO

Needs ezdxf for /usr/bin/python3 (the test runs itself there) and ogr2ogr; without them it is
skipped with a note, unless CI=true.
"""
import json
import re
import math
import os
import shutil
import subprocess
import sys
import tempfile

SYSTEM_PYTHON = "/usr/bin/python3"
IN_CI = os.environ.get("CI") == "true"

try:
    import ezdxf
    from ezdxf.disassemble import recursive_decompose
    from ezdxf.enums import TextEntityAlignment
    from ezdxf.math import bulge_to_arc, OCS, Vec3
except ImportError:
    ezdxf = None

VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]
# The drawing's texts: horizontal share of the width left of the alignment point, and the height
# share below it, by alignment (the drawing measures a text as characters x 0.875 x height).
ALIGNMENTS = {
    "LEFT": (0, 0), "CENTER": (0.5, 0), "RIGHT": (1, 0), "MIDDLE": (0.5, 0.5), "ALIGNED": None, "FIT": None,
    "BOTTOM_LEFT": (0, 0), "BOTTOM_CENTER": (0.5, 0), "BOTTOM_RIGHT": (1, 0),
    "MIDDLE_LEFT": (0, 0.5), "MIDDLE_CENTER": (0.5, 0.5), "MIDDLE_RIGHT": (1, 0.5),
    "TOP_LEFT": (0, 1), "TOP_CENTER": (0.5, 1), "TOP_RIGHT": (1, 1),
}
WIDTH_RATIO = 0.875
# Written text -> what the drawing holds (code page 437, '?' for what it lacks).
TEXTS = {"Caf\u00e9 100\u00b0 \u00b10.5": "Caf\u00e9 100\u00b0 \u00b10.5", "\u03a9mega \u20ac \u00df": "\u03a9mega ? \u00df"}
GEOJSON = {
    "type": "FeatureCollection",
    "features": [
        {"type": "Feature", "properties": {"name": "a"}, "geometry": {"type": "Point", "coordinates": [3.5, 4.25]}},
        {"type": "Feature", "properties": {"name": "b"},
         "geometry": {"type": "LineString", "coordinates": [[0, 0], [10, 5], [20, 0]]}},
        {"type": "Feature", "properties": {"name": "c"},
         "geometry": {"type": "Polygon", "coordinates": [[[30, 0], [40, 0], [40, 10], [30, 10], [30, 0]]]}},
        {"type": "Feature", "properties": {"name": "d"},
         "geometry": {"type": "MultiLineString", "coordinates": [[[50, 0], [55, 5]], [[60, 0], [65, -5]]]}},
    ],
}


def make_drawing(version, path):
    doc = ezdxf.new(version)
    inner = doc.blocks.new("Inner")
    inner.add_line((0, 0), (2, 0))
    inner.add_circle((1, 1), 0.5)
    inner.add_arc((0, 0), 1, 0, 90)
    outer = doc.blocks.new("OUTER")
    outer.add_line((0, 0), (0, 3))
    # The name in another case: DXF compares block names without regard to case.
    outer.add_blockref("INNER", (1, 1), dxfattribs={"rotation": 30, "xscale": 1.5, "yscale": 1.5})
    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 5))
    msp.add_arc((5, 5), 2, 30, 120)
    msp.add_circle((20, 0), 3)
    msp.add_arc((10, 20), 4, 0, 90, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_polyline2d([(0, 10, 0, 0, 0.5), (5, 10, 0, 0, 0), (5, 15, 0, 0, -1)], format="xyseb", close=True)
    msp.add_polyline2d([(30, 0), (35, 2), (40, 0)])
    if version != "R12":
        msp.add_lwpolyline([(0, 30, 0, 0, 1), (4, 30, 0, 0, 0), (4, 34, 0, 0, -0.4142), (0, 34)], format="xyseb",
                           close=True)
        msp.add_lwpolyline([(10, 30), (12, 31), (14, 30)])
    array = msp.add_blockref("OUTER", (50, 50), dxfattribs={"rotation": 15, "xscale": 2, "yscale": 2})
    array.grid(size=(2, 3), spacing=(8, 10))
    # Seen from below: the array and the block mirrored.
    mirrored = msp.add_blockref("OUTER", (150, 50), dxfattribs={"rotation": 25, "extrusion": (0, 0, -1)})
    mirrored.grid(size=(2, 2), spacing=(9, 6))
    for i, name in enumerate(ALIGNMENTS):
        text = msp.add_text("Text" + name, dxfattribs={"height": 1.0, "rotation": 20.0 if i % 2 else 0.0})
        second = (90, 5 + 3 * i) if ALIGNMENTS[name] is None else None
        text.set_placement((80, 5 + 3 * i), second, align=TextEntityAlignment[name])
    for i, content in enumerate(TEXTS):
        msp.add_text(content, dxfattribs={"height": 1.5, "insert": (0, -10 - 4 * i)})
    # Later kinds whose points are those of the entity (curves are compared in later_kinds_test).
    msp.add_3dface([(60, 0, 0), (70, 0, 1), (70, 8, 0), (60, 8, 2)])
    if version != "R12":
        hatch = msp.add_hatch(color=3)
        hatch.paths.add_polyline_path([(60, 20), (70, 20), (72, 26), (60, 28)], is_closed=True)
        lines = msp.add_hatch(color=4)
        lines.set_pattern_fill("ANSI31")
        edges = lines.paths.add_edge_path()
        for a, b in (((80, 20), (90, 20)), ((90, 20), (85, 28)), ((85, 28), (80, 20))):
            edges.add_line(a, b)
    doc.saveas(path)


def xy(p):
    return (float(p[0]), float(p[1]))


def wcs(entity, point):
    return xy(OCS(entity.dxf.get("extrusion", (0, 0, 1))).to_wcs(Vec3(point)))


def geometry(msp):
    """Lines, circles, arcs, polylines and points of model space, inserts exploded, in world XY."""
    out = []
    for e in recursive_decompose(msp):
        kind = e.dxftype()
        if kind == "LINE":
            out.append(("LINE", tuple(sorted([xy(e.dxf.start), xy(e.dxf.end)]))))
        elif kind == "CIRCLE":
            out.append(("CIRCLE", wcs(e, e.dxf.center), e.dxf.radius))
        elif kind == "ARC":
            out.append(("ARC", wcs(e, e.dxf.center), e.dxf.radius, tuple(sorted([xy(e.start_point), xy(e.end_point)]))))
        elif kind in ("POINT",):
            out.append(("POINT", xy(e.dxf.location)))
        elif kind == "SHAPE":
            out.append(("POINT", xy(e.dxf.insert)))
        elif kind == "3DFACE":
            corners = [xy(v) for v in e.wcs_vertices()]
            if len(corners) == 4 and corners[3] == corners[2]:
                corners.pop()
            out.append(("POLY", tuple(corners), True))
        elif kind == "HATCH":
            # Boundaries of straight segments: each loop is a closed polygon of its corners.
            for path in e.paths:
                if hasattr(path, "vertices"):
                    corners = [wcs(e, (x, y, e.dxf.elevation[2])) for x, y, _ in path.vertices]
                else:
                    corners = [wcs(e, (edge.start[0], edge.start[1], e.dxf.elevation[2])) for edge in path.edges]
                while len(corners) > 1 and corners[-1] == corners[0]:
                    corners.pop()
                out.append(("POLY", tuple(corners), True))
        elif kind in ("LWPOLYLINE", "POLYLINE"):
            if kind == "LWPOLYLINE":
                points = [(x, y, b) for x, y, b in e.get_points("xyb")]
                closed = e.closed
                elevation = e.dxf.get("elevation", 0.0)
            else:
                points = [(v.dxf.location.x, v.dxf.location.y, v.dxf.get("bulge", 0.0)) for v in e.vertices]
                closed = e.is_closed
                elevation = e.dxf.get("elevation", (0, 0, 0))[2]
            vertices = [wcs(e, (x, y, elevation)) for x, y, _ in points]
            # A closed polygon of the drawing repeats its first point, and -cA writes it once more.
            while closed and len(vertices) > 1 and vertices[-1] == vertices[0]:
                vertices.pop()
            out.append(("POLY", tuple(vertices), bool(closed)))
            n = len(points)
            for k in range(n if closed else n - 1):
                x, y, b = points[k]
                if b == 0.0:
                    continue
                q = points[(k + 1) % n]
                centre, start, end, radius = bulge_to_arc((x, y), (q[0], q[1]), b)
                ends = [(centre[0] + radius * math.cos(a), centre[1] + radius * math.sin(a)) for a in (start, end)]
                out.append(("ARC", wcs(e, (centre[0], centre[1], elevation)), radius,
                            tuple(sorted(wcs(e, (px, py, elevation)) for px, py in ends))))
    return out


def flat(value):
    if isinstance(value, (tuple, list)):
        return [x for v in value for x in flat(v)]
    return [value] if isinstance(value, (int, float)) and not isinstance(value, bool) else []


def near(a, b):
    fa, fb = flat(a), flat(b)
    if len(fa) != len(fb) or a[0] != b[0]:
        return False
    return all(abs(x - y) <= 2e-5 * max(1.0, abs(x), abs(y)) for x, y in zip(fa, fb))


def compare_geometry(label, source, back, failures):
    """Each source entity must have one back entity within float precision, and no more."""
    remaining = list(back)
    for entity in source:
        match = next((i for i, other in enumerate(remaining) if near(entity, other)), None)
        if match is None:
            failures.append(f"{label}: no entity like {entity}")
        else:
            remaining.pop(match)
    for entity in remaining:
        failures.append(f"{label}: extra entity {entity}")


def drawing_text(content):
    """A text as -cA writes it (%%nnn for bytes beyond ASCII), in the characters of code page 437."""
    content = content.replace("%%d", "\u00b0").replace("%%p", "\u00b1").replace("%%c", "\u03c6")
    return re.sub(r"%%(\d{3})", lambda m: bytes([int(m.group(1)) % 256]).decode("cp437"), content)


def source_text(content):
    """A text as ezdxf reads it from the source: \\U+XXXX escapes (R12 to R2004) decoded."""
    return re.sub(r"\\U\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), content)


def compare_texts(label, source_doc, back_doc, failures):
    back = {drawing_text(t.dxf.text): t for t in back_doc.modelspace().query("TEXT")}
    for t in source_doc.modelspace().query("TEXT"):
        content = source_text(t.dxf.text)
        expected = TEXTS.get(content, content)
        got = back.get(expected)
        if got is None:
            failures.append(f"{label}: no text {expected!r} among {sorted(back)}")
            continue
        align, p1, p2 = t.get_placement()
        rotation = t.dxf.get("rotation", 0.0)
        if align.name in ("ALIGNED", "FIT"):
            rotation = math.degrees(math.atan2(p2[1] - p1[1], p2[0] - p1[0]))  # the two points give it
        turn = abs((got.dxf.get("rotation", 0.0) - rotation + 180) % 360 - 180)
        if abs(got.dxf.height - t.dxf.height) > 1e-5 or turn > 1e-3:
            failures.append(f"{label}: text {expected!r} height/rotation {got.dxf.height}/{got.dxf.get('rotation', 0)}")
        base = xy(got.dxf.insert)
        shares = ALIGNMENTS.get(align.name, (0, 0))
        if shares is None or shares == (0, 0):
            want = xy(p1)
        else:
            r = math.radians(t.dxf.get("rotation", 0.0))
            along = shares[0] * len(expected) * WIDTH_RATIO * t.dxf.height
            up = shares[1] * t.dxf.height
            # ezdxf gives the alignment point as the only point of these alignments.
            p2 = p2 if p2 is not None else p1
            want = (p2[0] - along * math.cos(r) + up * math.sin(r), p2[1] - along * math.sin(r) - up * math.cos(r))
        if not near(("T", base), ("T", want)):
            failures.append(f"{label}: text {expected!r} ({align.name}) at {base}, expected {want}")


def build_dxflib_writer(scratch):
    """The dxflib program that writes the drawing of tests/scripts/dxflib_writer.cpp, or why not."""
    compiler = shutil.which("g++")
    if compiler is None or not os.path.exists("/usr/include/dxflib/dl_dxf.h"):
        return None, "g++ or dxflib (libdxflib-dev) is missing"
    writer = os.path.join(scratch, "dxflib_writer")
    run = subprocess.run([compiler, "-std=c++17", "-O1", "-I/usr/include/dxflib", "-o", writer,
                          os.path.join(os.path.dirname(os.path.abspath(__file__)), "dxflib_writer.cpp"), "-ldxflib"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, "cannot build the dxflib writer: " + run.stderr[-600:]
    return writer, None


def convert(binary, source, scratch, stem, failures):
    drawing = os.path.join(scratch, stem + ".dwg")
    back = os.path.join(scratch, stem + ".back.dxf")
    run = subprocess.run([binary, source, "-cD", "-x", "-o" + drawing], capture_output=True)
    if run.returncode != 0 or run.stderr:
        failures.append(f"{stem}: -x conversion failed ({run.returncode}): {run.stdout[-400:]!r} {run.stderr[-200:]!r}")
        return None
    run = subprocess.run([binary, drawing, "-cA", "-o" + back], capture_output=True)
    if run.returncode != 0:
        failures.append(f"{stem}: converting back failed ({run.returncode})")
        return None
    return back


def main():
    binary = os.path.abspath(sys.argv[1])
    if ezdxf is None:
        if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
            return subprocess.run([SYSTEM_PYTHON] + sys.argv).returncode
        print(("FAIL: missing peer (CI=true)" if IN_CI else "SKIP") + ": ezdxf for /usr/bin/python3")
        return 1 if IN_CI else 0
    failures = []
    with tempfile.TemporaryDirectory(prefix="duxo-producers-") as scratch:
        for version in VERSIONS:
            source = os.path.join(scratch, version + ".dxf")
            make_drawing(version, source)
            back = convert(binary, source, scratch, version, failures)
            if back is None:
                continue
            source_doc = ezdxf.readfile(source)
            back_doc = ezdxf.readfile(back, encoding="cp437")
            compare_geometry(version, geometry(source_doc.modelspace()), geometry(back_doc.modelspace()), failures)
            compare_texts(version, source_doc, back_doc, failures)
        writer, why = build_dxflib_writer(scratch)
        if writer is None:
            if IN_CI:
                failures.append(f"missing peer (CI=true): {why}")
            else:
                print(f"SKIP: {why}")
        else:
            for version in ("R12", "R2000"):
                source = os.path.join(scratch, "dxflib-" + version + ".dxf")
                run = subprocess.run([writer, version, source], capture_output=True, text=True)
                if run.returncode != 0:
                    failures.append(f"dxflib {version}: the writer failed ({run.returncode})")
                    continue
                back = convert(binary, source, scratch, "dxflib-" + version, failures)
                if back is None:
                    continue
                source_doc = ezdxf.readfile(source)
                back_doc = ezdxf.readfile(back, encoding="cp437")
                source_geometry = geometry(source_doc.modelspace())
                if len(source_geometry) < 7:
                    failures.append(f"dxflib {version}: ezdxf reads only {source_geometry}")
                compare_geometry("dxflib " + version, source_geometry, geometry(back_doc.modelspace()), failures)
                compare_texts("dxflib " + version, source_doc, back_doc, failures)
        ogr2ogr = shutil.which("ogr2ogr")
        if ogr2ogr is None:
            if IN_CI:
                failures.append("missing peer (CI=true): ogr2ogr")
            else:
                print("SKIP: ogr2ogr is missing")
        else:
            geojson = os.path.join(scratch, "shapes.geojson")
            with open(geojson, "w") as out:
                json.dump(GEOJSON, out)
            source = os.path.join(scratch, "gdal.dxf")
            run = subprocess.run([ogr2ogr, "-f", "DXF", source, geojson], capture_output=True, text=True)
            if run.returncode != 0:
                failures.append(f"ogr2ogr failed: {run.stderr[-300:]}")
            else:
                back = convert(binary, source, scratch, "gdal", failures)
                if back is not None:
                    source_geometry = geometry(ezdxf.readfile(source).modelspace())
                    # The polygon comes as a HATCH.
                    if len(source_geometry) < 5:
                        failures.append(f"gdal: ezdxf reads only {source_geometry}")
                    compare_geometry("gdal", source_geometry, geometry(ezdxf.readfile(back).modelspace()), failures)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"ok: ezdxf {', '.join(VERSIONS)}, dxflib R12 and R2000, and ogr2ogr")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
