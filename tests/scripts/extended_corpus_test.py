#!/usr/bin/env python3
"""Every real DXF file of the shared corpus (../shared/corpus beside the repository) converts with
-x: status 0 and the items per kind of the table below, or, for the broken file, its line-numbered
error and status 1. ezdxf (Debian's python3-ezdxf) reads each source too: its items mapped kind to
kind (tests/tools/ezdxf_census.py) must equal ours, and its bounding box of model space must equal,
within float precision, the box ezdxf finds in the drawing converted back to DXF (-cA); where the
drawing holds no text and no instance, the $EXTMIN/$EXTMAX of that DXF (the drawing's own extents)
must equal it too.

Usage: extended_corpus_test.py DUXO

Without the corpus or ezdxf the test is skipped with a note, unless CI=true.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(os.path.dirname(HERE), "tools")
sys.path.insert(0, TOOLS)
from dwgdecode import decode  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))


def find_corpus():
    """../shared/corpus beside the clone, or beside the main checkout of a git worktree."""
    shared = os.path.join(os.path.dirname(REPO), "shared")
    if not os.path.isdir(shared):
        common = subprocess.run(["git", "-C", REPO, "rev-parse", "--path-format=absolute", "--git-common-dir"],
                                capture_output=True, text=True).stdout.strip()
        if common:
            shared = os.path.join(os.path.dirname(os.path.dirname(common)), "shared")
    return os.path.join(shared, "corpus")


CORPUS = find_corpus()
SYSTEM_PYTHON = "/usr/bin/python3"
IN_CI = os.environ.get("CI") == "true"
KINDS = ("line", "arc", "marker", "text", "polygon", "instance", "symbol")

# File, then the items of its drawing (kinds not named: none), or the error it must end with.
TABLE = [
    ("ezdxf_AC1003_LINE_Example.dxf", dict(line=13, arc=9)),
    ("ezdxf_ASCII_R12.dxf", dict(line=2, instance=1, symbol=1)),
    ("ezdxf_Leica_Disto_S910.dxf", dict(line=10, marker=11, text=11)),
    ("ezdxf_Minimal_DXF_AC1006.dxf", dict(line=1, polygon=2)),
    ("ezdxf_Minimal_DXF_AC1009.dxf", dict()),
    ("ezdxf_POLI-ALL210_12.DXF", dict(polygon=31)),
    ("ezdxf_R12_with_trash_beyond_EOF.dxf", dict(arc=1)),
    ("ezdxf_empty_handles.dxf", dict(line=8)),
    ("ezdxf_issue1106.dxf", dict(line=5, arc=5)),
    ("ezdxf_r12_blocks_with_no_names.dxf", dict()),
    ("gdal_entities_only.dxf", dict(marker=2)),
    ("ixmilia_bare.dxf", dict(line=1)),
    ("ixmilia_t.r10.dxf", dict(line=1)),
    ("ixmilia_t.r12.dxf", dict(line=1)),
    ("ixmilia_t.r9.dxf", dict(line=1)),
    ("langmuir_Gather3.dxf", dict(arc=2, polygon=13)),
    ("langmuir_SquareWithCircleHoleSimpleR12.dxf", dict(line=4, arc=2)),
    ("openscad_far-out-shape.dxf", dict(polygon=1)),
    ("openscad_nothing-decimal-comma-separated.dxf", "0010: error - illegal real \"-6,63671875\" in group 10"),
]


def item_counts(drawing):
    counts = dict.fromkeys(KINDS, 0)
    for item in drawing.visible:
        counts[item["kind"]] += 1
    counts["symbol"] = len(drawing.symbols)
    return counts


def header_extents(dxf_path):
    lines = open(dxf_path, encoding="latin-1").read().split("\n")
    values = {}
    for i, line in enumerate(lines):
        if line.strip() in ("$EXTMIN", "$EXTMAX"):
            values[line.strip()] = (float(lines[i + 2]), float(lines[i + 4]))
    return [*values["$EXTMIN"], *values["$EXTMAX"]]


def close(a, b):
    """Boxes equal to float precision of the drawing's size (ezdxf measures curves through their
    Bezier approximation, which strays a little further)."""
    if a is None or b is None:
        return a is None and b is None
    size = max(1.0, a[2] - a[0], a[3] - a[1], *map(abs, a))
    return all(abs(x - y) <= 1e-5 * size for x, y in zip(a, b))


def census(paths, mode):
    run = subprocess.run([SYSTEM_PYTHON, os.path.join(TOOLS, "ezdxf_census.py"), mode] + paths,
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(run.stderr[-800:])
    return [json.loads(line) for line in run.stdout.splitlines()]


def have_ezdxf():
    try:
        return subprocess.run([SYSTEM_PYTHON, "-c", "import ezdxf"], capture_output=True).returncode == 0
    except OSError:
        return False


def main():
    binary = os.path.abspath(sys.argv[1])
    if not os.path.isdir(CORPUS):
        # The corpus is data kept beside the repository, not a peer program: a clone without it
        # says so and passes over this table.
        print(f"SKIPPED: no shared DXF corpus at {CORPUS}")
        return 0
    failures = []
    peer = have_ezdxf()
    if not peer and IN_CI:
        failures.append("missing peer (CI=true): ezdxf for /usr/bin/python3")
    listed = {name for name, _ in TABLE}
    for name in sorted(os.listdir(CORPUS)):
        if name.lower().endswith(".dxf") and name not in listed:
            failures.append(f"{name}: in the corpus but not in the table")
    with tempfile.TemporaryDirectory(prefix="duxo-corpus-") as scratch:
        sources, converted = [], []
        for name, expected in TABLE:
            source = os.path.join(CORPUS, name)
            drawing = os.path.join(scratch, name + ".dwg")
            run = subprocess.run([binary, source, "-cD", "-x", "-o" + drawing], capture_output=True)
            out = run.stdout.decode("latin-1")
            if run.stderr:
                failures.append(f"{name}: standard error {run.stderr[-300:]!r}")
            if isinstance(expected, str):
                if run.returncode != 1 or expected + "\n" not in out:
                    failures.append(f"{name}: status {run.returncode}, expected the error {expected!r}: {out[-300:]!r}")
                continue
            if run.returncode != 0:
                failures.append(f"{name}: status {run.returncode}: {out[-400:]!r}")
                continue
            counts = item_counts(decode(open(drawing, "rb").read()))
            want = dict.fromkeys(KINDS, 0)
            want.update(expected)
            if counts != want:
                failures.append(f"{name}: items {counts}, the table says {want}")
            back = os.path.join(scratch, name + ".back.dxf")
            run = subprocess.run([binary, drawing, "-cA", "-o" + back], capture_output=True)
            if run.returncode != 0:
                failures.append(f"{name}: converting back failed ({run.returncode})")
                continue
            sources.append((name, source, counts))
            converted.append(back)
        if peer and sources:
            theirs = census([s for _, s, _ in sources], "source")
            boxes = census(converted, "box")
            for (name, _, counts), peer_census, ours, back in zip(sources, theirs, boxes, converted):
                if peer_census["counts"] != counts:
                    failures.append(f"{name}: items {counts}, ezdxf ({peer_census['reader']}) reads "
                                    f"{peer_census['counts']}")
                if not close(peer_census["box"], ours["box"]):
                    failures.append(f"{name}: box {ours['box']} after converting back, ezdxf's of the source "
                                    f"{peer_census['box']}")
                plain = counts["text"] == 0 and counts["instance"] == 0
                if plain and peer_census["box"] is not None and not close(peer_census["box"], header_extents(back)):
                    failures.append(f"{name}: extents {header_extents(back)}, ezdxf's box {peer_census['box']}")
    if not peer:
        print("SKIP: ezdxf is missing: the items were checked against the table only")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"ok: {len(TABLE)} corpus files")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
