#!/usr/bin/env python3
"""Hostile inputs, made at test time: deep nesting, long symbol and block chains, exponential
symbol DAGs, sizes declared far beyond the end of the file, a 100 MB line and a file of blank
lines. Each must convert with its message and exit status, print nothing on standard error (no
sanitizer report) and finish within TIME_LIMIT seconds (longer for a sanitized binary).
Every input is also drawn as an SVG picture (-cS, the "svg_" cases): the same message and status,
and a picture that xmllint accepts when the status is 0, none otherwise.

Usage: hostile_test.py DUXO [CASE...]   (all cases without names)
"""
import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from dwgdecode import decode  # noqa: E402
from dwgfile import Drawing, Instance, Line, NameEntry, Raw, Symbol, Text, nested_groups  # noqa: E402

# Seconds per case. The heaviest case (a chain of 100,000 symbols placed 30,000 times) takes about
# a second in a release build and about eight times as long in the sanitizer build, more while the
# rest of the suite runs beside it; work growing faster than the input takes minutes. A sanitized
# binary gets a longer limit, so that a loaded machine does not fail it.
TIME_LIMIT = 20
SANITIZED_TIME_FACTOR = 4

KIND_POLYGON = 16
KIND_INSTANCE = 32


def dxf(*groups):
    """A DXF text from (code, value) pairs."""
    return "".join("%3d\n%s\n" % (code, value) for code, value in groups).encode("latin-1")


def chain(parts):
    """The groups of many parts as one tuple (summing tuples would copy them over and over)."""
    return tuple(itertools.chain.from_iterable(parts))


def section(name, *groups):
    return ((0, "SECTION"), (2, name)) + groups + ((0, "ENDSEC"),)


END = ((0, "EOF"),)


def block(name, *entities):
    return ((0, "BLOCK"), (8, "0"), (2, name), (70, 0), (10, 0.0), (20, 0.0)) + entities + ((0, "ENDBLK"),)


def insert(name, x=0.0, y=0.0):
    return ((0, "INSERT"), (8, "0"), (2, name), (10, x), (20, y))


LINE = ((0, "LINE"), (8, "0"), (10, 0.0), (20, 0.0), (11, 1.0), (21, 1.0))


def block_chain(count):
    """Blocks B0..B(count-1), each inserting the one before, written last first so that the reader
    has to order them; one INSERT of the last."""
    blocks = [block("B0", *LINE)] + [block("B%d" % i, *insert("B%d" % (i - 1), x=1.0)) for i in range(1, count)]
    groups = chain(reversed(blocks))
    return dxf(*section("BLOCKS", *groups), *section("ENTITIES", *insert("B%d" % (count - 1))), *END)


def block_dag(levels):
    """Blocks L0..L(levels-1), each inserting the one below twice: 2^(levels-1) paths to L0."""
    blocks = [block("L0", *LINE)]
    for i in range(1, levels):
        below = "L%d" % (i - 1)
        blocks.append(block("L%d" % i, *insert(below), *insert(below, x=1.0)))
    top = "L%d" % (levels - 1)
    return dxf(*section("BLOCKS", *chain(blocks)), *section("ENTITIES", *insert(top), *insert(top, y=1.0)), *END)


def symbol_chain(count):
    """Symbols S0..S(count-1) of a drawing file, each placing the one before; two instances of the
    last one."""
    symbols = [Symbol("S0", [Line(0, 0, 1, 1)], box=(0, 0, 1, 1))]
    symbols += [Symbol("S%d" % i, [Instance("S%d" % (i - 1), x=1.0)], box=(0, 0, i + 1, 1)) for i in range(1, count)]
    top = "S%d" % (count - 1)
    return Drawing(symbols=symbols, visible=[Instance(top), Instance(top, y=2.0)]).to_bytes()


def symbol_chain_placed(count, placements):
    """A chain of count symbols, the last one placed placements times: counting uses walks the
    chain again for every placement unless its counts stop early."""
    symbols = [Symbol("S0", [Line(0, 0, 1, 1)], box=(0, 0, 1, 1))]
    symbols += [Symbol("S%d" % i, [Instance("S%d" % (i - 1), x=1.0)], box=(0, 0, i + 1, 1)) for i in range(1, count)]
    top = "S%d" % (count - 1)
    return Drawing(symbols=symbols, visible=[Instance(top, y=float(i)) for i in range(placements)]).to_bytes()


def insert_array(columns, rows):
    """One INSERT of a one-line block as an array of columns x rows cells."""
    return dxf(*section("BLOCKS", *block("A", *LINE)),
               *section("ENTITIES", (0, "INSERT"), (8, "0"), (2, "A"), (10, 0.0), (20, 0.0), (70, columns),
                        (71, rows), (44, 1.0), (45, 1.0)), *END)


def symbol_dag(levels):
    """Symbols L0..L(levels-1), each placing the one below twice."""
    symbols = [Symbol("L0", [Line(0, 0, 1, 1)], box=(0, 0, 1, 1))]
    for i in range(1, levels):
        below = "L%d" % (i - 1)
        symbols.append(Symbol("L%d" % i, [Instance(below), Instance(below, x=1.0)], box=(0, 0, i + 1, 1)))
    top = "L%d" % (levels - 1)
    return Drawing(symbols=symbols, visible=[Instance(top), Instance(top, y=1.0)]).to_bytes()


def many_symbols_placed(count):
    """count symbols and count instances of the first one: a reader that walks the symbol list for
    each instance does count^2 / 2 name comparisons."""
    symbols = [Symbol("S%d" % i, [Line(0, 0, 1, 1)], box=(0, 0, 1, 1)) for i in range(count)]
    return Drawing(symbols=symbols, visible=[Instance("S0", x=float(i)) for i in range(count)]).to_bytes()


def many_blocks_inserted(count):
    """count blocks and count INSERTs of the first one (the only symbol a drawing file then keeps)."""
    blocks = chain(block("B%d" % i, *LINE) for i in range(count))
    inserts = chain(insert("B0", x=float(i)) for i in range(count))
    return dxf(*section("BLOCKS", *blocks), *section("ENTITIES", *inserts), *END)


def many_layers_used(count):
    """A LAYER and an LTYPE table of count entries each, and count entities on the last layer with
    the last line type."""
    layers = chain(((0, "LAYER"), (2, "L%d" % i), (70, 0), (62, 1), (6, "CONTINUOUS")) for i in range(count))
    ltypes = chain(((0, "LTYPE"), (2, "T%d" % i), (70, 0)) for i in range(count))
    last = count - 1
    lines = chain(((0, "LINE"), (8, "L%d" % last), (6, "T%d" % last), (10, 0.0), (20, 0.0), (11, 1.0),
                   (21, float(i + 1))) for i in range(count))
    return dxf(*section("TABLES", (0, "TABLE"), (2, "LAYER"), (70, count), *layers, (0, "ENDTAB"),
                        (0, "TABLE"), (2, "LTYPE"), (70, count), *ltypes, (0, "ENDTAB")),
               *section("ENTITIES", *lines), *END)


def block_cycle():
    """Blocks A and B inserting each other, C inserting itself, D holding a line; INSERTs of A, C
    and D. Only D can become a symbol."""
    blocks = chain([block("A", *insert("B")), block("B", *insert("a")), block("C", *insert("c")), block("D", *LINE)])
    return dxf(*section("BLOCKS", *blocks), *section("ENTITIES", *insert("A"), *insert("C"), *insert("D")), *END)


def lwpolyline_claiming(count):
    """An LWPOLYLINE announcing count vertices that holds three."""
    return dxf(*section("ENTITIES", (0, "LWPOLYLINE"), (100, "AcDbPolyline"), (90, count), (70, 1), (10, 0.0),
                        (20, 0.0), (10, 1.0), (20, 0.0), (10, 1.0), (20, 1.0)), *END)


def mesh_claiming(m, n):
    """A polygon mesh announcing m x n vertices that holds two."""
    vertex = ((0, "VERTEX"), (10, 0.0), (20, 0.0), (30, 0.0), (70, 64))
    return dxf(*section("ENTITIES", (0, "POLYLINE"), (66, 1), (70, 16), (71, m), (72, n), *vertex, *vertex,
                        (0, "SEQEND")), *END)


def extended_data_of(size):
    """A LINE carrying one extended-data binary chunk of size hexadecimal digits."""
    head = dxf(*section("ENTITIES", *LINE, (1001, "APP")))[:-len(dxf((0, "ENDSEC")))]
    return head + b"1004\n" + b"0F" * (size // 2) + b"\n" + dxf((0, "ENDSEC"), *END)


def binary_string_of(size):
    """A binary DXF file whose LINE holds a group 1000 string of size bytes that never ends."""
    import struct
    head = b"AutoCAD Binary DXF\r\n\x1a\x00" + b"\x00\x00SECTION\x00\x02\x00ENTITIES\x00\x00\x00LINE\x00"
    return head + struct.pack("<H", 1000) + b"x" * size


def hatch_claiming(paths, edges):
    """A solid HATCH announcing that many boundary paths, the first announcing that many edges,
    holding one line edge."""
    return dxf(*section("ENTITIES", (0, "HATCH"), (2, "SOLID"), (70, 1), (91, paths), (92, 1), (93, edges), (72, 1),
                        (10, 0.0), (20, 0.0), (11, 1.0), (21, 1.0), (97, 0)), *END)


def filled_star(points):
    """A solid HATCH whose one boundary is a polyline of that many vertices, concave everywhere."""
    import math
    vertices = []
    for k in range(points):
        r = 10.0 if k % 2 == 0 else 3.0
        a = 2 * math.pi * k / points
        vertices += [(10, r * math.cos(a)), (20, r * math.sin(a))]
    return dxf(*section("ENTITIES", (0, "HATCH"), (2, "SOLID"), (70, 1), (91, 1), (92, 3), (72, 0), (73, 1),
                        (93, points), *vertices, (97, 0)), *END)


def spline_zigzag(degree, count):
    """A SPLINE of that degree through count control points zigzagging on a long strip."""
    points = []
    for k in range(count):
        points += [(10, float(k)), (20, float(k % 2))]
    return dxf(*section("ENTITIES", (0, "SPLINE"), (71, degree), *points), *END)


def cut_after_visible(raw_item):
    """A drawing file that ends right after raw_item, the first item of the visible list."""
    marker = b"\x5a\xa5END\xa5\x5a"
    data = Drawing(visible=[Raw(raw_item + marker)]).to_bytes()
    return data[:data.index(marker)]


def polygon_claiming(count):
    """A polygon head claiming count points, and the file ends: 20 bytes of item, no points."""
    head = bytes([0, 1, 0, 0]) + b"\0" * 4 + (0).to_bytes(2, "little") + count.to_bytes(2, "little") + b"\0" * 4
    return cut_after_visible(KIND_POLYGON.to_bytes(2, "little") + head + b"\0" * 2)


def name_entry_claiming(n):
    """A layer-name entry claiming n name bytes, and the file ends after 2 of them."""
    data = Drawing(layer_names=[NameEntry(3, "x", n=n, raw=b"AB" + b"\x5aEND")]).to_bytes()
    return data[:data.index(b"AB\x5aEND") + 2]


def text_claiming(length):
    """A text claiming length characters, and the file ends after 5 of them."""
    data = Drawing(visible=[Text("LMabc\x5aEND", length=length)]).to_bytes()
    return data[:data.index(b"\x5aEND")]


def note_claiming(n):
    """An instance whose note claims n bytes, and the file ends after 3 of them."""
    data = Drawing(symbols=[Symbol("S", [Line(0, 0, 1, 1)])], visible=[Instance("S", note="ab\x5aEND")]).to_bytes()
    at = data.index(b"ab\x5aEND")
    return data[:at - 2] + n.to_bytes(2, "little") + data[at:at + 3]


def table_claiming(count):
    """A LAYER table announcing count entries that holds two."""
    return dxf(*section("TABLES", (0, "TABLE"), (2, "LAYER"), (70, count), (0, "LAYER"), (2, "A"), (70, 0),
                        (62, 1), (6, "CONTINUOUS"), (0, "LAYER"), (2, "B"), (70, 0), (62, 2), (6, "CONTINUOUS"),
                        (0, "ENDTAB")),
               *section("ENTITIES", *LINE), *END)


def dxf_counts(path):
    """How often each entity, BLOCK and section keyword stands as a group 0 value, and the names
    of the BLOCKs in file order."""
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    counts, blocks = {}, []
    entity = None
    for i in range(0, len(lines) - 1, 2):
        code, value = lines[i].strip(), lines[i + 1]
        if code == "0":
            entity = value
            counts[value] = counts.get(value, 0) + 1
        elif code == "2" and entity == "BLOCK":
            blocks.append(value)
    return counts, blocks


def dxf_has(blocks, inserts, first_block=None):
    """A check of the DXF written: the numbers of BLOCKs and INSERTs, and the first BLOCK's name."""
    def check(output):
        counts, names = dxf_counts(output)
        got = (counts.get("BLOCK", 0), counts.get("INSERT", 0))
        failures = [] if got == (blocks, inserts) else ["%d BLOCKs and %d INSERTs written, expected %d and %d"
                                                        % (got + (blocks, inserts))]
        if first_block is not None and names[:1] != [first_block]:
            failures.append("first BLOCK %r, expected %r" % (names[:1], first_block))
        return failures
    return check


def drawing_has(symbols, kinds):
    """A check of the drawing file written: the number of symbols, and of each item kind in the
    visible list."""
    def check(output):
        with open(output, "rb") as f:
            d = decode(f.read())
        got = {}
        for item in d.visible:
            got[item["kind"]] = got.get(item["kind"], 0) + 1
        if (len(d.symbols), got) == (symbols, kinds):
            return []
        return ["%d symbols and visible items %r written, expected %d and %r" % (len(d.symbols), got, symbols, kinds)]
    return check


def line_layers(layer, count):
    """A check of the drawing file written: count visible lines, all on the given layer."""
    def check(output):
        with open(output, "rb") as f:
            d = decode(f.read())
        layers = [item["layer"] for item in d.visible if item["kind"] == "line"]
        if len(layers) == count and set(layers) == {layer}:
            return []
        return ["%d lines on layers %r written, expected %d on layer %d" % (len(layers), sorted(set(layers)), count,
                                                                              layer)]
    return check


HUNDRED_MB = 100 * 1024 * 1024

class Case:
    """input_name and the maker of its bytes, the options, the exit status, lines the transcript
    must hold, and a check of the output file."""

    def __init__(self, input_name, make, options, status, lines=(), check=None):
        self.input_name, self.make, self.options = input_name, make, options
        self.status, self.lines, self.check = status, list(lines), check


CASES = {
    "nested_groups_10000": Case(
        "in.dwg", lambda: Drawing(visible=[nested_groups(10000, inner=[Line(0, 0, 1, 1)])]).to_bytes(), ["-cA"], 0,
        ["!!!! Drawing load read error.", "!!!! Fatal error reading visible list."]),
    "symbol_chain_10000": Case("in.dwg", lambda: symbol_chain(10000), ["-cA"], 0,
                               check=dxf_has(10000, 10001, first_block="S0")),
    "symbol_chain_10000_flavour_25": Case("in.dwg", lambda: symbol_chain(10000), ["-cA", "-v2.5"], 0,
                                          check=dxf_has(10000, 10001, first_block="S0")),
    "symbol_dag_40_levels": Case("in.dwg", lambda: symbol_dag(40), ["-cA"], 0,
                                 check=dxf_has(40, 2 + 2 * 39, first_block="L0")),
    "symbol_chain_100000_placed_30000_times": Case("in.dwg", lambda: symbol_chain_placed(100000, 30000), ["-cA"], 0,
                                                   check=dxf_has(100000, 100000 - 1 + 30000, first_block="S0")),
    "block_chain_3000": Case("in.dxf", lambda: block_chain(3000), ["-cD"], 0, check=drawing_has(3000, {"instance": 1})),
    "block_chain_10000": Case("in.dxf", lambda: block_chain(10000), ["-cD"], 0,
                              check=drawing_has(10000, {"instance": 1})),
    "block_dag_40_levels": Case("in.dxf", lambda: block_dag(40), ["-cD"], 0, check=drawing_has(40, {"instance": 2})),
    "symbols_100000_placed_100000_times": Case("in.dwg", lambda: many_symbols_placed(100000), ["-cA"], 0,
                                               check=dxf_has(1, 100000, first_block="S0")),
    "blocks_100000_inserted_100000_times": Case("in.dxf", lambda: many_blocks_inserted(100000), ["-cD"], 0,
                                                check=drawing_has(1, {"instance": 100000})),
    "layers_100000_used_100000_times": Case("in.dxf", lambda: many_layers_used(100000), ["-cD"], 0,
                                            check=line_layers(99999 & 0xFF, 100000)),
    "insert_array_32767_by_32767": Case("in.dxf", lambda: insert_array(32767, 32767), ["-cD"], 1,
                                        ["!!!! Out of memory."]),
    "polygon_claiming_65535_points": Case(
        "in.dwg", lambda: polygon_claiming(65535), ["-cA"], 0,
        ["!!!! Polygon has to many coords...ignoring them.", "!!!! Fatal error reading visible list."]),
    "name_entry_claiming_65535_bytes": Case(
        "in.dwg", lambda: name_entry_claiming(65535), ["-cA"], 0, ["!!!! Fatal error reading layers/ranges."]),
    "text_claiming_65535_characters": Case(
        "in.dwg", lambda: text_claiming(65535), ["-cA"], 0, ["!!!! Fatal error reading visible list."]),
    "note_claiming_65535_bytes": Case(
        "in.dwg", lambda: note_claiming(65535), ["-cA"], 0, ["!!!! Fatal error reading visible list."]),
    "table_claiming_32767_entries": Case("in.dxf", lambda: table_claiming(32767), ["-cD"], 0,
                                         check=line_layers(0, 1)),
    "line_of_100mb_blanks": Case("in.dxf", lambda: b" " * HUNDRED_MB, ["-cD"], 1, ["794377: unexpected End of File"]),
    "line_of_100mb_letters": Case(
        "in.dxf", lambda: dxf((0, "SECTION"), (2, "ENTITIES"), (0, "TEXT"), (8, "0")) + b"  1\n" + b"A" * HUNDRED_MB,
        ["-cD"], 1, ['0011: illegal integer "' + "A" * 132 + '"']),
    "x_block_chain_10000": Case("in.dxf", lambda: block_chain(10000), ["-cD", "-x"], 0,
                                check=drawing_has(10000, {"instance": 1})),
    "x_block_dag_40_levels": Case("in.dxf", lambda: block_dag(40), ["-cD", "-x"], 0,
                                  check=drawing_has(40, {"instance": 2})),
    "x_block_cycles": Case("in.dxf", block_cycle, ["-cD", "-x"], 0, [">>>> Some entities cannot be converted."],
                           check=drawing_has(1, {"instance": 1})),
    "x_blocks_100000_inserted_100000_times": Case("in.dxf", lambda: many_blocks_inserted(100000), ["-cD", "-x"], 0,
                                                  check=drawing_has(1, {"instance": 100000})),
    "x_insert_array_32767_by_32767": Case("in.dxf", lambda: insert_array(32767, 32767), ["-cD", "-x"], 1,
                                          ["!!!! Out of memory."]),
    "x_lwpolyline_claiming_2147483647_vertices": Case("in.dxf", lambda: lwpolyline_claiming(2147483647),
                                                      ["-cD", "-x"], 0, check=drawing_has(0, {"polygon": 1})),
    "x_mesh_claiming_32767_by_32767": Case("in.dxf", lambda: mesh_claiming(32767, 32767), ["-cD", "-x"], 0,
                                           check=drawing_has(0, {"polygon": 1})),
    "x_extended_data_chunk_of_100mb": Case("in.dxf", lambda: extended_data_of(HUNDRED_MB), ["-cD", "-x"], 0,
                                           check=drawing_has(0, {"line": 1})),
    "x_binary_string_of_100mb_unended": Case("in.dxf", lambda: binary_string_of(HUNDRED_MB), ["-cD", "-x"], 1,
                                             ["0008: error - unexpected end of file"]),
    "x_hatch_claiming_2147483647_paths_and_edges": Case("in.dxf", lambda: hatch_claiming(2147483647, 2147483647),
                                                        ["-cD", "-x"], 0, check=drawing_has(0, {"polygon": 1})),
    "x_filled_hatch_of_200000_points": Case("in.dxf", lambda: filled_star(200000), ["-cD", "-x"], 0),
    "x_spline_degree_25_of_20000_points": Case("in.dxf", lambda: spline_zigzag(25, 20000), ["-cD", "-x"], 0),
    "x_line_of_100mb_blanks": Case("in.dxf", lambda: b" " * HUNDRED_MB, ["-cD", "-x"], 0, check=drawing_has(0, {})),
    "only_blank_lines": Case("in.dxf", lambda: b"\n" * 1000000, ["-cD"], 1, ["1000001: unexpected End of File"]),
}



def svg_valid(output):
    """A check of the SVG picture written: well-formed for xmllint (without its size limits)."""
    if shutil.which("xmllint") is None:
        return ["xmllint (libxml2-utils) is missing"] if os.environ.get("CI") == "true" else []
    result = subprocess.run(["xmllint", "--noout", "--huge", output], capture_output=True, timeout=120)
    return [] if result.returncode == 0 else ["xmllint rejects the picture: %r" % result.stderr[:1000]]


# Inputs of blanks alone are no DXF by their content: drawn as pictures they are read as drawing
# files, which they are not either.
NO_DXF_BY_CONTENT = ("line_of_100mb_blanks", "x_line_of_100mb_blanks", "only_blank_lines")


def as_picture(name, case):
    options = ["-cS"] + [o for o in case.options if o == "-x"]
    if name in NO_DXF_BY_CONTENT:
        return Case(case.input_name, case.make, options, 1, ["!!!! Cannot read korvid drawing file."])
    return Case(case.input_name, case.make, options, case.status, case.lines, check=svg_valid)


# The same inputs drawn as pictures, each right after its own case so that its input is made once;
# the DXF flavour of -cA does not matter to them.
CASES = dict(itertools.chain.from_iterable(
    [(name, case)] + ([("svg_" + name, as_picture(name, case))] if "-v2.5" not in case.options else [])
    for name, case in CASES.items()))
last_input = [None, None]  # the maker and the bytes it made last


def input_of(case):
    if last_input[0] is not case.make:
        last_input[:] = [None, None]  # the old bytes go before the new ones are made
        last_input[:] = [case.make, case.make()]
    return last_input[1]


def run_case(binary, name, scratch, time_limit):
    case = CASES[name]
    data = input_of(case)
    path = os.path.join(scratch, case.input_name)
    with open(path, "wb") as f:
        f.write(data)
    if "-cS" in case.options:
        output = os.path.join(scratch, "out.svg")
    else:
        output = os.path.join(scratch, "out" + (".dwg" if case.input_name.endswith(".dxf") else ".dxf"))
    started = time.monotonic()
    try:
        result = subprocess.run([binary, path] + case.options + ["-o" + output], cwd=scratch, capture_output=True,
                                timeout=time_limit)
    except subprocess.TimeoutExpired:
        return ["did not finish within %d s" % time_limit]
    seconds = time.monotonic() - started
    print("%-36s %10d bytes in, status %d, %.2f s" % (name, len(data), result.returncode, seconds))
    failures = []
    if result.returncode != case.status:
        failures.append("exit status %d, expected %d" % (result.returncode, case.status))
    lines = result.stdout.decode("latin-1").splitlines()
    for line in case.lines:
        if line not in lines:
            failures.append("missing line %r" % line[:200])
    if result.stderr:
        failures.append("standard error: %r" % result.stderr[:3000])
    if case.check is not None and not failures and case.status == 0:
        failures += case.check(output)
    if "-cS" in case.options and case.status != 0 and os.path.exists(output):
        failures.append("a picture was written by a run that failed")
    if failures:
        failures.append("transcript (first 30 lines):\n  " + "\n  ".join(line[:200] for line in lines[:30]))
    return failures


def main():
    binary = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or list(CASES)
    with open(binary, "rb") as f:
        sanitized = b"__asan_init" in f.read()
    time_limit = TIME_LIMIT * (SANITIZED_TIME_FACTOR if sanitized else 1)
    failed = 0
    for name in names:
        with tempfile.TemporaryDirectory(prefix="duxo-hostile-") as scratch:
            failures = run_case(binary, name, scratch, time_limit)
        if failures:
            failed += 1
            print("FAIL %s\n  %s" % (name, "\n  ".join(failures)))
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
