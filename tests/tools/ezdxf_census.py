#!/usr/bin/python3
"""What ezdxf reads from DXF files, in the terms of the drawing a conversion makes: the items each
kind of entity must give, and the bounding box of model space. Run with Debian's python3-ezdxf.

Usage: ezdxf_census.py source FILE...     items and box of each source file, one JSON line each
       ezdxf_census.py box FILE...        the box alone (for DXF that duxo wrote back)

Items per drawing kind, from the entities of model space:
  line      LINE (not of zero length), visible polyface-mesh edges (each once)
  arc       CIRCLE, ARC, each bulged polyline segment
  marker    POINT
  text      TEXT with a non-empty string
  polygon   polyline pieces of at most 320 points, SOLID, TRACE, each row and column of a mesh,
            3DFACE, ELLIPSE (not a circle), SPLINE, LEADER, each HATCH loop (of a filled one,
            each loop that is not a hole: holes join the loop around them)
  text      also each MTEXT line that shows (no reference width), each visible ATTRIB
  arc       also an ELLIPSE that is a circle in XY
  instance  INSERT cells (columns x rows) of a block that becomes a symbol, a DIMENSION's block
  symbol    blocks other than layouts, external references and blocks without a name
Kinds the conversion does not carry over are listed under "skipped". The box leaves out texts
(their size depends on fonts) and what is skipped; INSERTs count by the entities of their blocks.
A file that ezdxf's recover mode cannot load is counted from its tags (ezdxf's tag loader).
"""
import json
import math
import os
import sys
import tempfile

import ezdxf
from ezdxf import bbox, recover
from ezdxf.disassemble import recursive_decompose
from ezdxf.lldxf.tagger import ascii_tags_loader

MAX_POINTS = 320
CONVERTED = {"LINE", "POINT", "CIRCLE", "ARC", "TEXT", "INSERT", "LWPOLYLINE", "POLYLINE", "SOLID", "TRACE",
             "3DFACE", "ELLIPSE", "SPLINE", "MTEXT", "HATCH", "LEADER", "DIMENSION"}
LAYOUT_PREFIXES = ("*MODEL_SPACE", "*PAPER_SPACE", "$MODEL_SPACE", "$PAPER_SPACE")
BOXED = {"LINE", "POINT", "CIRCLE", "ARC", "LWPOLYLINE", "POLYLINE", "SOLID", "TRACE", "SHAPE",
         "3DFACE", "ELLIPSE", "SPLINE", "HATCH", "LEADER"}


def pieces(points):
    """Polygons a chain of this many points is split into (each next one repeats the last point)."""
    if points <= MAX_POINTS:
        return 1 if points > 0 else 0
    return 1 + math.ceil((points - MAX_POINTS) / (MAX_POINTS - 1))


def text_shows(text):
    plain = text.replace("%%%", "%")
    for code in ("%%c", "%%d", "%%p", "%%C", "%%D", "%%P"):
        plain = plain.replace(code, "x")
    return plain.strip("%") != "" or "%%%" in text


def is_symbol_block(block):
    name = block.name.upper()
    if name == "" or name.startswith(LAYOUT_PREFIXES):
        return False
    return not (block.block.dxf.get("flags", 0) & (4 | 8))


def flat_xy(extrusion):
    return abs(extrusion[0]) < 1e-9 and abs(extrusion[1]) < 1e-9


def count_entities(entities, symbols, counts, skipped):
    for e in entities:
        kind = e.dxftype()
        if kind not in CONVERTED:
            skipped[kind] = skipped.get(kind, 0) + 1
            continue
        if e.dxf.hasattr("paperspace") and e.dxf.paperspace:
            continue
        if kind == "LINE":
            s, t = e.dxf.start, e.dxf.end
            counts["line"] += 0 if (s[0], s[1]) == (t[0], t[1]) else 1
        elif kind == "POINT":
            counts["marker"] += 1
        elif kind in ("CIRCLE", "ARC"):
            counts["arc" if flat_xy(e.dxf.get("extrusion", (0, 0, 1))) else "polygon"] += 1
        elif kind == "TEXT":
            counts["text"] += 1 if text_shows(e.dxf.get("text", "")) else 0
        elif kind == "INSERT":
            if e.dxf.name.upper() in symbols:
                counts["instance"] += max(1, e.dxf.get("column_count", 1)) * max(1, e.dxf.get("row_count", 1))
            counts["text"] += sum(1 for a in e.attribs if not a.dxf.get("flags", 0) & 1 and text_shows(a.dxf.text))
        elif kind == "DIMENSION":
            counts["instance"] += 1 if e.dxf.get("geometry", "").upper() in symbols else 0
        elif kind == "3DFACE":
            counts["polygon"] += 1
        elif kind == "ELLIPSE":
            circle = abs(e.dxf.ratio - 1.0) < 1e-9 and flat_xy(e.dxf.get("extrusion", (0, 0, 1)))
            counts["arc" if circle else "polygon"] += 1
        elif kind == "SPLINE":
            counts["polygon"] += 1 if e.control_point_count() >= 2 or e.fit_point_count() >= 2 else 0
        elif kind == "LEADER":
            counts["polygon"] += 1 if len(e.vertices) >= 2 else 0
        elif kind == "MTEXT":
            from ezdxf.tools.text import plain_mtext
            counts["text"] += sum(1 for line in plain_mtext(e.text, split=True) if line.strip())
        elif kind == "HATCH":
            counts["polygon"] += hatch_polygons(e)
        elif kind in ("SOLID", "TRACE"):
            counts["polygon"] += 1
        elif kind == "LWPOLYLINE":
            add_chain(counts, [p[4] for p in e.get_points("xyseb")], e.closed, tilted(e))
        elif kind == "POLYLINE":
            if e.is_poly_face_mesh:
                counts["line"] += polyface_edges(e)
            elif e.is_polygon_mesh:
                counts["polygon"] += e.dxf.m_count + e.dxf.n_count
            else:
                bulges = [v.dxf.get("bulge", 0.0) for v in e.vertices if not v.dxf.get("flags", 0) & 16]
                add_chain(counts, [0.0] * len(bulges) if e.is_3d_polyline else bulges, e.is_closed, tilted(e))


def hatch_polygons(hatch):
    """Loops of a hatch; a filled one joins each hole (a loop inside an odd number of others) to
    the loop around it."""
    from ezdxf import path as ezpath
    loops = [list(p.flattening(0.01)) for p in ezpath.from_hatch(hatch)]
    loops = [loop for loop in loops if len(loop) >= 2]
    if not (hatch.dxf.solid_fill or hatch.gradient is not None):
        return len(loops)

    def inside(polygon, p):
        result = False
        for i in range(len(polygon)):
            a, b = polygon[i], polygon[i - 1]
            if (a[1] > p[1]) != (b[1] > p[1]) and p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0]:
                result = not result
        return result

    depth = [sum(1 for j, other in enumerate(loops) if j != i and inside(other, loop[0])) for i, loop in enumerate(loops)]
    return sum(1 for d in depth if d % 2 == 0)


def tilted(e):
    return not flat_xy(e.dxf.get("extrusion", (0, 0, 1)))


def add_chain(counts, bulges, closed, in_tilted_plane):
    """A chain of vertices: its pieces, and an arc per bulged segment, except in a plane tilted
    against XY, where such a segment shows as part of an ellipse and becomes points of the
    polygon (a few more points, assumed to stay within one piece)."""
    n = len(bulges)
    if n == 0:
        return
    counts["polygon"] += pieces(n + (1 if closed else 0))
    segments = bulges if closed else bulges[:-1]
    if not in_tilted_plane:
        counts["arc"] += sum(1 for b in segments if b != 0.0)


def polyface_edges(polyline):
    locations = [v for v in polyline.vertices if v.dxf.flags & 64]
    edges = set()
    for v in polyline.vertices:
        if not v.dxf.flags & 128 or v.dxf.flags & 64:
            continue
        indices = [v.dxf.get(a, 0) for a in ("vtx0", "vtx1", "vtx2", "vtx3")]
        indices = [i for i in indices if i != 0]
        for k, a in enumerate(indices):
            b = abs(indices[(k + 1) % len(indices)])
            if a < 0 or a == b or a > len(locations) or b > len(locations):
                continue
            edges.add((min(a, b), max(a, b)))
    return len(edges)


def without_widths(entities):
    """Polyline widths are not carried over (a drawing's polygons have none): they leave the box."""
    for e in entities:
        if e.dxftype() == "LWPOLYLINE":
            e.dxf.const_width = 0.0
            e.set_points([(x, y, 0.0, 0.0, b) for x, y, _, _, b in e.get_points("xyseb")], format="xyseb")
        elif e.dxftype() == "POLYLINE":
            for target in [e] + list(e.vertices):
                for name in ("default_start_width", "default_end_width", "start_width", "end_width"):
                    if target.dxf.hasattr(name):
                        target.dxf.discard(name)
        if e.dxf.hasattr("thickness"):
            e.dxf.discard("thickness")
    return entities


def box_of(entities):
    flat = [e for e in without_widths(list(recursive_decompose(entities))) if e.dxftype() in BOXED]
    shapes = [e for e in flat if e.dxftype() == "SHAPE"]
    rest = [e for e in flat if e.dxftype() != "SHAPE"]
    points = []
    if rest:
        box = bbox.extents(rest)
        if box.has_data:
            points += [box.extmin, box.extmax]
    points += [e.dxf.insert for e in shapes]
    if not points:
        return None
    return [min(p[0] for p in points), min(p[1] for p in points), max(p[0] for p in points), max(p[1] for p in points)]


def census_from_tags(path):
    """Entity kinds of the ENTITIES section, read by ezdxf's tag loader, and their items."""
    counts = dict.fromkeys(("line", "arc", "marker", "text", "polygon", "instance", "symbol"), 0)
    skipped = {}
    with open(path, "rt", encoding="cp1252", errors="replace") as stream:
        tags = list(ascii_tags_loader(stream))
    section = None
    entity = None
    entities = []
    for tag in tags:
        if tag.code == 0:
            if entity is not None and section == "ENTITIES":
                entities.append(entity)
            entity = {"type": tag.value}
            continue
        if entity is not None and entity["type"] == "SECTION" and tag.code == 2:
            section = tag.value
        if entity is not None:
            entity.setdefault(tag.code, tag.value)
    points = []
    for e in entities:
        kind = e["type"]
        if kind in ("LINE",):
            counts["line"] += 1
            points += [(float(e[10]), float(e[20])), (float(e[11]), float(e[21]))]
        elif kind in ("CIRCLE", "ARC"):
            counts["arc"] += 1
            cx, cy, r = float(e[10]), float(e[20]), float(e[40])
            start, end = (float(e.get(50, 0)), float(e.get(51, 360))) if kind == "ARC" else (0.0, 360.0)
            if end <= start:
                end += 360.0
            angles = [start, end] + [a for a in range(0, 721, 90) if start < a < end]
            points += [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in angles]
        elif kind not in ("ENDSEC", "EOF", "SECTION"):
            skipped[kind] = skipped.get(kind, 0) + 1
    box = None
    if points:
        box = [min(p[0] for p in points), min(p[1] for p in points), max(p[0] for p in points),
               max(p[1] for p in points)]
    return {"counts": counts, "skipped": skipped, "box": box, "reader": "tags"}


def top_level_entities(path):
    """The number of entities (not counting VERTEX, SEQEND, ATTRIB) in the ENTITIES section."""
    with open(path, "rt", encoding="cp1252", errors="replace") as stream:
        tags = list(ascii_tags_loader(stream))
    count, section, expect_name = 0, None, False
    for tag in tags:
        if tag.code == 0:
            expect_name = tag.value == "SECTION"
            if tag.value == "ENDSEC":
                section = None
            elif section == "ENTITIES" and tag.value not in ("VERTEX", "SEQEND", "ATTRIB", "SECTION"):
                count += 1
        elif tag.code == 2 and expect_name:
            section, expect_name = tag.value, False
    return count, tags


def without_handles(path, tags):
    """A copy of a file without its group-5 handles: R12 files may repeat a handle, and ezdxf then
    drops the entities that share it; their geometry does not depend on it."""
    copy = tempfile.NamedTemporaryFile("wt", suffix=".dxf", delete=False, encoding="cp1252", errors="replace")
    with copy:
        for tag in tags:
            if tag.code != 5:
                copy.write("%d\n%s\n" % (tag.code, tag.value))
    return copy.name


def census(path):
    try:
        doc, _ = recover.readfile(path)
        written, tags = top_level_entities(path)
        reader = "recover"
        if len(doc.modelspace()) < written:
            copy = without_handles(path, tags)
            try:
                doc, _ = recover.readfile(copy)
            finally:
                os.unlink(copy)
            reader = "recover without handles"
    except Exception:  # ezdxf's own reading fails on some real files: their tags still count
        return census_from_tags(path)
    counts = dict.fromkeys(("line", "arc", "marker", "text", "polygon", "instance", "symbol"), 0)
    skipped = {}
    symbols = set()
    for block in doc.blocks:
        if is_symbol_block(block) and block.name.upper() not in symbols:
            symbols.add(block.name.upper())
    counts["symbol"] = len(symbols)
    msp = doc.modelspace()
    count_entities(msp, symbols, counts, skipped)
    return {"counts": counts, "skipped": skipped, "box": box_of(msp), "reader": reader}


def main():
    mode, files = sys.argv[1], sys.argv[2:]
    for path in files:
        if mode == "source":
            print(json.dumps(census(path)))
        else:
            doc, _ = recover.readfile(path)
            print(json.dumps({"box": box_of(doc.modelspace())}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
