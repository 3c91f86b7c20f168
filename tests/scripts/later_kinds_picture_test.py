#!/usr/bin/env python3
"""A drawing with every later kind the -x reading converts (tests/tools/later_kinds_drawing.py,
without the kinds it passes over), written by ezdxf, converted with -x and back to DXF with -cA;
both DXF files are drawn by ezdxf's drawing add-on (matplotlib) in the same window, and the two
pictures must agree by their ink (pixels that are not background): at most a share of the ink of
either picture may lie further than NEAR (3) pixels from ink of the other: MAX_APART_GEOMETRY (3%)
with the texts left out of both drawings, MAX_APART_ALL (20%) with them. DXF as -cA writes it has no
filled polygon, so the source is measured with its hatches drawn as outlines (source_hatch_outlines.png;
source.png shows it as a CAD program does); texts are drawn in other fonts after the round trip,
which is why the agreement is measured with that slack. ezdxf's drawing add-on fails on a SHAPE
inside a block, so the markers of the converted drawing are left out of its picture; it draws a
spline with unclamped (periodic) knots from a wrong start, so the closed spline here has clamped
knots (periodic ones are compared with ezdxf's evaluation in later_kinds_test).

Both pictures and the measure are kept for a person to look at, in DUXO_PICTURES or else in
test-output/later_kinds_picture/ of the build directory (two levels above the binary).

Usage: later_kinds_picture_test.py DUXO
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
IN_CI = os.environ.get("CI") == "true"
SYSTEM_PYTHON = "/usr/bin/python3"
NEAR = 3                 # pixels
MAX_APART_GEOMETRY = 0.03  # share of a picture's ink, texts left out of both
MAX_APART_ALL = 0.20       # share of a picture's ink, texts included
SIZE = 800        # pixels a side

try:
    import ezdxf
    import matplotlib
except ImportError:
    # The peers are Debian's python3-ezdxf and python3-matplotlib: run again under the system's Python.
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    ezdxf = None
if ezdxf is not None:
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy
    from ezdxf import bbox
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.config import Configuration, HatchPolicy
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
    from later_kinds_drawing import build_every_kind


TEXT_KINDS = ("TEXT", "MTEXT", "ATTRIB", "ATTDEF")


def render(path, window, picture, outline_hatches=False, texts=True):
    doc = ezdxf.readfile(path)
    if not texts:
        for layout in [doc.modelspace()] + list(doc.blocks):
            for entity in list(layout):
                if entity.dxftype() in TEXT_KINDS:
                    layout.delete_entity(entity)
            for insert in layout.query("INSERT"):
                for attrib in list(insert.attribs):
                    insert.attribs.remove(attrib)
    # ezdxf's drawing add-on fails on a SHAPE inside a block (the markers a DIMENSION's defining
    # points become); they name shapes it cannot draw anyway, so they are left out.
    for layout in [doc.modelspace()] + list(doc.blocks):
        for shape in list(layout.query("SHAPE")):
            layout.delete_entity(shape)
    figure = plt.figure(figsize=(SIZE / 100, SIZE / 100), dpi=100)
    axes = figure.add_axes([0, 0, 1, 1])
    context = RenderContext(doc)
    context.set_current_layout(doc.modelspace())
    config = Configuration.defaults()
    if outline_hatches:
        config = config.with_changes(hatch_policy=HatchPolicy.SHOW_OUTLINE)
    Frontend(context, MatplotlibBackend(axes, adjust_figure=False), config=config).draw_layout(
        doc.modelspace(), finalize=False)
    axes.set_xlim(window[0], window[2])
    axes.set_ylim(window[1], window[3])
    axes.set_aspect("auto")
    axes.axis("off")
    figure.savefig(picture, dpi=100, facecolor=axes.get_facecolor())
    plt.close(figure)
    pixels = numpy.asarray(matplotlib.image.imread(picture))[:, :, :3]
    background = pixels[0, 0]
    return (numpy.abs(pixels - background) > 0.1).any(axis=2)


def grow(mask, radius):
    out = mask.copy()
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            out |= numpy.roll(numpy.roll(mask, dy, axis=0), dx, axis=1)
    return out


def apart(a, b):
    """The share of a's ink further than NEAR pixels from b's ink."""
    ink = a.sum()
    return float((a & ~grow(b, NEAR)).sum()) / ink if ink else 1.0


def main():
    binary = os.path.abspath(sys.argv[1])
    if ezdxf is None:
        print(("FAIL: missing peer (CI=true)" if IN_CI else "SKIP") + ": ezdxf and matplotlib for /usr/bin/python3")
        return 1 if IN_CI else 0
    keep = os.environ.get("DUXO_PICTURES") or os.path.join(
        os.path.dirname(os.path.dirname(binary)), "test-output", "later_kinds_picture")
    os.makedirs(keep, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="duxo-picture-") as scratch:
        source = os.path.join(scratch, "every_kind.dxf")
        doc = build_every_kind("R2018", passed_over=False, periodic=False)
        doc.saveas(source)
        drawing = os.path.join(scratch, "every_kind.dwg")
        back = os.path.join(scratch, "every_kind_back.dxf")
        for args in ([source, "-cD", "-x", "-o" + drawing], [drawing, "-cA", "-o" + back]):
            run = subprocess.run([binary] + args, capture_output=True)
            if run.returncode != 0:
                print(f"FAIL: {' '.join(args)}: status {run.returncode}: {run.stdout[-300:]!r}")
                return 1
        box = bbox.extents(doc.modelspace())
        margin = 0.05 * max(box.size.x, box.size.y)
        side = max(box.size.x, box.size.y) + 2 * margin
        window = (box.extmin.x - margin, box.extmin.y - margin, box.extmin.x - margin + side, box.extmin.y - margin + side)
        render(source, window, os.path.join(keep, "source.png"))
        pictures = {}
        for texts in (True, False):
            suffix = "" if texts else "_without_texts"
            pictures[texts] = (
                render(source, window, os.path.join(keep, "source_hatch_outlines%s.png" % suffix), True, texts),
                render(back, window, os.path.join(keep, "converted%s.png" % suffix), False, texts))
    report = ""
    failures = []
    for texts, limit in ((False, MAX_APART_GEOMETRY), (True, MAX_APART_ALL)):
        theirs, ours = pictures[texts]
        what = "with texts" if texts else "without texts"
        for label, share in (("source ink missing", apart(theirs, ours)), ("converted ink extra", apart(ours, theirs))):
            report += f"{what}: {label} (further than {NEAR} px from the other's ink): {share:.1%}, allowed {limit:.0%}\n"
            if share > limit:
                failures.append(f"{what}: {label} {share:.1%}")
    with open(os.path.join(keep, "agreement.txt"), "w") as out:
        out.write(report)
    print(report + "pictures in " + keep)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
