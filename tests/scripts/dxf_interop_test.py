#!/usr/bin/env python3
"""Converts a rich drawing file to DXF in both flavours and reads the result with three DXF
readers of other makers: ezdxf (its auditor must report no errors), GDAL's ogrinfo (it must
print no ERROR line) and a small dxflib program. Each must find the entities the drawing holds:
the counts per type, the block names, and the coordinates of the entities.

Usage: dxf_interop_test.py <path of the duxo binary>

The peers come from Debian: python3-ezdxf (for /usr/bin/python3), gdal-bin and libdxflib-dev.
With CI=true in the environment a missing peer is a failure; otherwise it is skipped with a note.
"""
import collections
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))

from dwgfile import Arc, Drawing, Group, Instance, Line, Marker, Polygon, Symbol, Text, POLY_CLOSED  # noqa: E402

SYSTEM_PYTHON = "/usr/bin/python3"
IN_CI = os.environ.get("CI") == "true"
PI = math.pi

# ---------------------------------------------------------------------------------------------
# The drawing, with what each item must become. Entities are tuples (type, values...) rounded to
# 3 decimals: LINE x1 y1 x2 y2; ARC cx cy r start end; CIRCLE cx cy r; TEXT x y height text;
# SHAPE name x y; POLYLINE closed (x, y)...; INSERT block x y sx sy angle.

SYMBOLS = [
    Symbol("DOOR.SYM", [Line(0, 0, 1, 0, color=2), Arc(0, 0, 0.5, 0.0, PI, color=2)], box=(-0.5, 0, 1, 0.5)),
    # A second symbol whose block name would also be DOOR: it becomes door_2.
    Symbol("door.old", [Line(0, 0, 0, 1, color=6, style=2)], box=(0, 0, 0, 1)),
    Symbol("FRAME", [Instance("DOOR.SYM", x=1, y=0), Line(0, 0, 0, 2, color=3, style=1)], box=(0, 0, 2, 2)),
    Symbol("UNUSED", [Line(0, 0, 1, 1)], box=(0, 0, 1, 1)),
]
BLOCKS = {
    "DOOR": [("LINE", 0, 0, 1, 0), ("ARC", 0, 0, 0.5, 0, 180)],
    "door_2": [("LINE", 0, 0, 0, 1)],
    "FRAME": [("LINE", 0, 0, 0, 2), ("INSERT", "DOOR", 1, 0, 1, 1, 0)],
}
BLOCK_COLORS = {"DOOR": 2, "door_2": 6, "FRAME": 3}

VISIBLE = [
    (Line(0, 0, 10, 0, color=1, layer=3), ("LINE", 0, 0, 10, 0)),
    (Line(0, 0, 0, 10, color=2, style=3, layer=4), ("LINE", 0, 0, 0, 10)),
    (Arc(5, 5, 2, 0.0, PI / 2, color=3), ("ARC", 5, 5, 2, 0, 90)),
    (Arc(5, 5, 3, 0.0, -PI / 2, color=3), ("ARC", 5, 5, 3, 270, 0)),
    (Arc(1, 1, 1, 0.5, 2 * PI, color=4), ("CIRCLE", 1, 1, 1)),
    (Marker(2, 2, 0.25, style=3, color=5), ("SHAPE", "DIAMOND", 2, 2)),
    (Marker(3, 3, 0.25, style=40, color=5), ("SHAPE", "CROSS", 3, 3)),
    (Text("LMHello\nWorld", 1, 8, scale_y=0.2, color=6),
     [("TEXT", 1, 8, 0.2, "Hello"), ("TEXT", 1, 7.7, 0.2, "World")]),
    (Text("LM100\xf8 \xf1 0.5\xed", 1, 12, scale_y=0.4, style=14, color=7),
     ("TEXT", 1, 12, 0.4, "100%%d %%p 0.5%%c")),
    (Polygon([(0, 0), (4, 0), (4, 3)], flags=POLY_CLOSED, color=8, style=2),
     ("POLYLINE", 1, (0, 0), (4, 0), (4, 3), (0, 0))),
    (Polygon([(6, 0), (8, 1), (9, 0), (10, 2)], color=9), ("POLYLINE", 0, (6, 0), (8, 1), (9, 0), (10, 2))),
    (Instance("FRAME", 20, 20, 2.0, rotation=0.5), ("INSERT", "FRAME", 20, 20, 2, 2, 28.648)),
    (Instance("door.old", 30, 30), ("INSERT", "door_2", 30, 30, 1, 1, 0)),
    (Instance("DOOR.SYM", 40, 30, 1.5, 0.5), ("INSERT", "DOOR", 40, 30, 1.5, 0.5, 0)),
]
GROUP_MEMBERS = [
    (Line(-1, -1, -2, -2, color=10, style=4), ("LINE", -1, -1, -2, -2)),
    (Instance("DOOR.SYM", -5, -5), ("INSERT", "DOOR", -5, -5, 1, 1, 0)),
    (Text("LMin a group", -3, -3, color=11), ("TEXT", -3, -3, 0.2, "in a group")),
]
MASKED = [(Line(50, 50, 51, 51, color=12), ("LINE", 50, 50, 51, 51))]


def build_drawing():
    return Drawing(symbols=SYMBOLS, visible=[item for item, _ in VISIBLE],
                   groups=[Group([item for item, _ in GROUP_MEMBERS], name="G1")],
                   masked=[item for item, _ in MASKED])


def flat(pairs):
    out = []
    for _, expected in pairs:
        out.extend(expected if isinstance(expected, list) else [expected])
    return out


def expected_entities():
    return sorted(flat(VISIBLE) + flat(GROUP_MEMBERS) + flat(MASKED), key=repr)


# ---------------------------------------------------------------------------------------------
# Normalising what the readers report.

def r(value):
    value = round(float(value), 3)
    return 0.0 if value == 0 else value


def norm(entity):
    head, values = entity[0], entity[1:]
    out = [head]
    for v in values:
        if isinstance(v, tuple):
            out.append(tuple(r(c) for c in v))
        elif isinstance(v, (int, float)) and not isinstance(v, bool):
            out.append(r(v))
        else:
            out.append(v)
    return tuple(out)


def normalised(entities):
    return sorted((norm(e) for e in entities), key=repr)


def without(entities, kinds):
    return [e for e in entities if e[0] not in kinds]


class Failures:
    def __init__(self):
        self.items = []

    def check(self, condition, message):
        if not condition:
            self.items.append(message)

    def same(self, label, got, want):
        if got != want:
            missing = [e for e in want if e not in got]
            extra = [e for e in got if e not in want]
            self.items.append(f"{label}: missing {missing[:6]}, unexpected {extra[:6]}")


# ---------------------------------------------------------------------------------------------
# ezdxf, run under the system interpreter that has it.

EZDXF_REPORT = r'''
import json, sys
import ezdxf

def entity(e):
    t = e.dxftype()
    d = e.dxf
    if t == "LINE":
        return ["LINE", d.start[0], d.start[1], d.end[0], d.end[1]]
    if t == "ARC":
        return ["ARC", d.center[0], d.center[1], d.radius, d.start_angle, d.end_angle]
    if t == "CIRCLE":
        return ["CIRCLE", d.center[0], d.center[1], d.radius]
    if t == "TEXT":
        return ["TEXT", d.insert[0], d.insert[1], d.height, d.text]
    if t == "SHAPE":
        return ["SHAPE", d.name, d.insert[0], d.insert[1]]
    if t == "POLYLINE":
        return ["POLYLINE", 1 if e.is_closed else 0] + [[v.dxf.location[0], v.dxf.location[1]] for v in e.vertices]
    if t == "INSERT":
        return ["INSERT", d.name, d.insert[0], d.insert[1], d.xscale, d.yscale, d.rotation]
    return [t]

doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
layers = {layer.dxf.name: layer.dxf.color for layer in doc.layers}

def listing(space):
    return [{"entity": entity(e), "layer": e.dxf.layer} for e in space]

print(json.dumps({
    "errors": [str(e.message) for e in auditor.errors],
    "modelspace": listing(doc.modelspace()),
    "blocks": {b.name: listing(b) for b in doc.blocks if not b.name.startswith("*")},
    "layers": layers,
}))
'''


def entity_from_json(raw):
    if raw[0] == "POLYLINE":
        return tuple(raw[:2]) + tuple(tuple(p) for p in raw[2:])
    return tuple(raw)


def check_ezdxf(dxf, flavour, failures):
    if not os.path.exists(SYSTEM_PYTHON):
        return f"{SYSTEM_PYTHON} is missing"
    probe = subprocess.run([SYSTEM_PYTHON, "-c", "import ezdxf"], capture_output=True)
    if probe.returncode != 0:
        return "ezdxf is not installed for /usr/bin/python3 (python3-ezdxf)"
    result = subprocess.run([SYSTEM_PYTHON, "-c", EZDXF_REPORT, dxf], capture_output=True, text=True)
    if result.returncode != 0:
        failures.check(False, f"ezdxf {flavour}: cannot read the file: {result.stderr.strip()[-800:]}")
        return None
    report = json.loads(result.stdout)
    failures.check(report["errors"] == [], f"ezdxf {flavour}: auditor errors {report['errors']}")
    model = [entity_from_json(e["entity"]) for e in report["modelspace"]]
    failures.same(f"ezdxf {flavour} entities", normalised(model), normalised(expected_entities()))
    failures.check(sorted(report["blocks"]) == sorted(BLOCKS), f"ezdxf {flavour}: blocks {sorted(report['blocks'])}")
    for name, entities in BLOCKS.items():
        got = [entity_from_json(e["entity"]) for e in report["blocks"].get(name, [])]
        failures.same(f"ezdxf {flavour} block {name}", normalised(got), normalised(entities))

    # Layers: INSERTs on 0; in 2.5 every entity names its item's layer number; in 2.1 every layer
    # an entity names is in the LAYER table with the item's color, inside blocks too.
    colors = {}
    for item, expected in VISIBLE + GROUP_MEMBERS + MASKED:
        for e in expected if isinstance(expected, list) else [expected]:
            colors[repr(norm(e))] = (item.color, item.layer)
    for listing, block in [(report["modelspace"], None)] + [(v, k) for k, v in report["blocks"].items()]:
        for e in listing:
            entity = norm(entity_from_json(e["entity"]))
            if entity[0] == "INSERT":
                failures.check(e["layer"] == "0", f"ezdxf {flavour}: INSERT on layer {e['layer']}")
                continue
            color, layer = (BLOCK_COLORS.get(block), 0) if block else colors.get(repr(entity), (None, None))
            if flavour == "2.5":
                if block is None:
                    failures.check(e["layer"] == str(layer), f"ezdxf 2.5: {entity} on layer {e['layer']}")
            else:
                failures.check(report["layers"].get(e["layer"]) == color,
                               f"ezdxf 2.1: {entity} on layer {e['layer']}, table color "
                               f"{report['layers'].get(e['layer'])}, item color {color}")
    return None


# ---------------------------------------------------------------------------------------------
# GDAL's ogrinfo. It exits 0 even when its DXF driver fails, so its output is read. Its DXF
# driver has no SHAPE entity; ARCs and CIRCLEs come as point strings; %%c, %%p and %%d are
# decoded.

def parse_ogrinfo(text):
    """Features by layer ("entities", "blocks"). A feature's own label may name another layer
    (the INSERTs inside blocks are labelled entities), so the layer heading decides."""
    layers = collections.defaultdict(list)
    layer = current = None
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("Layer name: "):
            layer, current = stripped[len("Layer name: "):], None
        elif stripped.startswith("OGRFeature("):
            current = {"fields": {}, "geometry": None}
            layers[layer].append(current)
        elif current is not None and " (" in stripped and ") = " in stripped:
            name, rest = stripped.split(" (", 1)
            current["fields"][name] = rest.split(") = ", 1)[1]
        elif current is not None and stripped[:1].isalpha() and stripped.split(" ")[0].isupper() and "(" in stripped:
            current["geometry"] = stripped
    return layers


def coordinates(geometry):
    body = geometry[geometry.index("(") + 1:geometry.rindex(")")].replace("(", "").replace(")", "")
    return [tuple(float(c) for c in point.split()[:2]) for point in body.split(",") if point.strip()]


def gdal_entity(feature):
    fields, geometry = feature["fields"], feature["geometry"] or ""
    if "BlockName" in fields:
        x, y = coordinates(geometry)[0]
        return ("INSERT", fields["BlockName"], x, y)
    if "Text" in fields:
        x, y = coordinates(geometry)[0]
        return ("TEXT", x, y, fields["Text"])
    points = coordinates(geometry)
    if len(points) == 2:
        return ("LINE",) + points[0] + points[1]
    if len(points) > 8:
        return ("CIRCLE",) if points[0] == points[-1] else ("ARC",)
    return ("POLYLINE",) + tuple(points)


def gdal_expected(entity):
    kind = entity[0]
    if kind == "INSERT":
        return ("INSERT", entity[1], entity[2], entity[3])
    if kind == "TEXT":
        text = entity[4].replace("%%c", "\u2300").replace("%%p", "\u00b1").replace("%%d", "\u00b0")
        return ("TEXT", entity[1], entity[2], text)
    if kind in ("ARC", "CIRCLE"):
        return (kind,)
    if kind == "POLYLINE":
        return ("POLYLINE",) + entity[2:]
    return entity


def check_gdal(dxf, flavour, failures):
    ogrinfo = shutil.which("ogrinfo")
    if ogrinfo is None:
        return "ogrinfo is not installed (gdal-bin)"
    result = subprocess.run([ogrinfo, "-ro", "-al", "--config", "DXF_INLINE_BLOCKS", "FALSE", dxf],
                            capture_output=True, text=True)
    output = result.stdout + result.stderr
    errors = [line for line in output.splitlines() if "ERROR" in line]
    failures.check(result.returncode == 0 and not errors, f"ogrinfo {flavour}: status {result.returncode}, {errors[:5]}")
    failures.check("using driver `DXF' successful" in output, f"ogrinfo {flavour}: not opened as DXF")
    layers = parse_ogrinfo(result.stdout)
    got = normalised(gdal_entity(f) for f in layers.get("entities", []))
    want = normalised(gdal_expected(e) for e in without(expected_entities(), {"SHAPE"}))
    failures.same(f"ogrinfo {flavour} entities", got, want)
    names = sorted({f["fields"].get("Block") for f in layers.get("blocks", [])})
    failures.check(names == sorted(BLOCKS), f"ogrinfo {flavour}: blocks {names}")
    return None


# ---------------------------------------------------------------------------------------------
# dxflib, through a small program built here. It reports no errors, so what it found is compared.

def build_dxflib_probe(scratch):
    compiler = shutil.which("g++")
    if compiler is None:
        return None, "g++ is missing"
    if not os.path.exists("/usr/include/dxflib/dl_dxf.h"):
        return None, "dxflib headers are not installed (libdxflib-dev)"
    probe = os.path.join(scratch, "dxflib_probe")
    result = subprocess.run([compiler, "-std=c++17", "-O1", "-I/usr/include/dxflib", "-o", probe,
                             os.path.join(HERE, "dxflib_probe.cpp"), "-ldxflib"], capture_output=True, text=True)
    if result.returncode != 0:
        return None, "cannot build the dxflib probe: " + result.stderr[-800:]
    return probe, None


def parse_dxflib(text):
    model, blocks, current = [], {}, None
    target = model
    for line in text.splitlines():
        word, _, rest = line.partition(" ")
        values = rest.split(" ")
        if word == "BLOCK":
            current = values[0]
            target = blocks.setdefault(current, [])
        elif word == "ENDBLK":
            target = model
        elif word == "LINE":
            target.append(("LINE",) + tuple(float(v) for v in values[1:5]))
        elif word == "ARC":
            target.append(("ARC",) + tuple(float(v) for v in values[1:6]))
        elif word == "CIRCLE":
            target.append(("CIRCLE",) + tuple(float(v) for v in values[1:4]))
        elif word == "TEXT":
            x, y, height = (float(v) for v in values[1:4])
            target.append(("TEXT", x, y, height, rest.split(" ", 5)[5]))
        elif word == "POLYLINE":
            target.append(["POLYLINE", 1 if int(values[1]) & 1 else 0])
        elif word == "VERTEX":
            target[-1].append((float(values[0]), float(values[1])))
        elif word == "INSERT":
            target.append(("INSERT", values[1]) + tuple(float(v) for v in values[2:7]))
    fix = lambda entities: [tuple(e) for e in entities]  # noqa: E731
    return fix(model), {name: fix(v) for name, v in blocks.items()}


def check_dxflib(dxf, flavour, failures, probe):
    result = subprocess.run([probe, dxf], capture_output=True, text=True)
    failures.check(result.returncode == 0, f"dxflib {flavour}: status {result.returncode} {result.stdout[-200:]}")
    model, blocks = parse_dxflib(result.stdout)
    # dxflib has no SHAPE entity.
    failures.same(f"dxflib {flavour} entities", normalised(model),
                  normalised(without(expected_entities(), {"SHAPE"})))
    failures.check(sorted(blocks) == sorted(BLOCKS), f"dxflib {flavour}: blocks {sorted(blocks)}")
    for name, entities in BLOCKS.items():
        failures.same(f"dxflib {flavour} block {name}", normalised(blocks.get(name, [])), normalised(entities))
    return None


# ---------------------------------------------------------------------------------------------

def main():
    binary = os.path.abspath(sys.argv[1])
    failures = Failures()
    missing = []
    with tempfile.TemporaryDirectory(prefix="duxo-interop-") as scratch:
        build_drawing().save(os.path.join(scratch, "plan.dwg"))
        probe, why = build_dxflib_probe(scratch)
        if why:
            missing.append(why)
        for flavour, args in (("2.1", ["-cA", "-ox21"]), ("2.5", ["-cA", "-ox25", "-v2.5"])):
            run = subprocess.run([binary, "plan"] + args, cwd=scratch, capture_output=True, text=True)
            dxf = os.path.join(scratch, args[1][2:] + ".dxf")
            if run.returncode != 0 or not os.path.exists(dxf):
                failures.check(False, f"conversion {flavour} failed ({run.returncode}): {run.stdout[-600:]}")
                continue
            for check in (check_ezdxf, check_gdal):
                why = check(dxf, flavour, failures)
                if why and why not in missing:
                    missing.append(why)
            if probe:
                check_dxflib(dxf, flavour, failures, probe)
    for why in missing:
        if IN_CI:
            failures.check(False, f"missing peer (CI=true): {why}")
        else:
            print(f"SKIP: {why}")
    for failure in failures.items:
        print("FAIL:", failure)
    if not failures.items:
        print("ok: ezdxf, ogrinfo and dxflib read both flavours" if not missing else "ok (with skips)")
    return 1 if failures.items else 0


if __name__ == "__main__":
    sys.exit(main())
