#!/usr/bin/env python3
"""SVG pictures in a real browser, against an independent renderer of the same drawing.

For examples/plan.dwg and for a drawing holding every item kind, DUXO writes the SVG picture
(-cS) and the DXF file (-cA -v2.5) of the drawing. Debian's chromium, headless, renders the SVG
to PNG at the picture's own size; ezdxf's drawing add-on with matplotlib renders the DXF to PNG
over the same rectangle (the DXF's extents with the picture's 2 % margin, y up). Then:

  * the browser's picture is not blank: at least MIN_INK of its pixels are ink (any pixel that
    differs from the white background by more than INK_THRESHOLD in some channel);
  * the ink masks agree: of the outline ink of each picture (ink with an empty pixel beside it,
    so that a filled polygon counts as its outline: the DXF writer writes no fill), at least
    AGREEMENT lies within NEAR pixels of ink in the other. Lines are one pixel wide in the SVG and
    thinner or thicker in matplotlib, fonts differ (matplotlib draws DXF text smaller than its
    capital height), the DXF writer drops the justification of texts and the marker shapes are
    unknown to a DXF reader: NEAR and AGREEMENT leave room for that and for nothing more.

The pictures stay in svg_pictures/ beside the build's src/ directory for a person to look at.
Usage: svg_browser_test.py <duxo binary>. Needs chromium, /usr/bin/python3 with ezdxf,
matplotlib and PIL; under CI=true a missing one fails the test.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))

if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
    # ezdxf, matplotlib and PIL are Debian's packages, installed for the system interpreter.
    os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

from dwgfile import *  # noqa: E402,F403

INK_THRESHOLD = 40
MIN_INK = 0.002
NEAR = 4
AGREEMENT = 0.85


def missing_peer(what):
    print(f"missing peer: {what}")
    sys.exit(1 if os.environ.get("CI") == "true" else 0)


try:
    import logging

    logging.getLogger("matplotlib.font_manager").setLevel(logging.ERROR)
    import ezdxf
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
    from ezdxf.addons.drawing.properties import LayoutProperties
    from PIL import Image, ImageFilter
except ImportError as error:
    missing_peer(str(error))
CHROMIUM = shutil.which("chromium")
if CHROMIUM is None:
    missing_peer("chromium")


def every_kind():
    door = Symbol("DOOR", [Line(0, 0, 0, 1, color=3), Arc(0, 0, 1, 0.0, math.pi / 2, color=3, style=1)],
                  box=(0, 0, 1, 1))
    frame = Symbol("FRAME", [Instance("DOOR", 0.5, 0), Polygon([(0, 0), (3, 0), (3, 0.2), (0, 0.2)],
                                                                flags=POLY_CLOSED, color=5)], box=(0, 0, 3, 1))
    texts = [Text("LMPlain text", 1, 9, scale_x=0.25, scale_y=0.4, color=1),
             Text("LMTwo lines\nof text", 1, 7.5, scale_x=0.2, scale_y=0.3, color=2),
             Text("LMTurned", 14, 1, scale_x=0.25, scale_y=0.4, rotation=math.pi / 2, color=6)]
    markers = [Marker(9 + i, 9, 0.5, style=i, color=1 + i % 6) for i in range(6)]
    return Drawing(symbols=[door, frame], visible=[
        Line(0, 0, 15, 0, color=7), Line(15, 0, 15, 10), Line(15, 10, 0, 10, color=7), Line(0, 10, 0, 0, color=7),
        Line(0, 5, 15, 5, color=1, style=2), Line(7.5, 0, 7.5, 10, color=4, style=3),
        Arc(4, 3, 1.5, 0.0, 2 * math.pi, color=1), Arc(4, 3, 2.2, 0.5, 2.0, color=2),
        Polygon([(9, 1), (12, 1), (12, 3), (9, 3)], flags=POLY_CLOSED | POLY_FILLED, color=3),
        Polygon([(9, 3.5), (10, 4.5), (11, 3.5), (12, 4.5)], color=5),
        Instance("FRAME", 1, 5.5), Instance("FRAME", 13, 6, -1.0, 1.0), Instance("DOOR", 12, 8, 1.0, 1.0, rotation=1.0),
        Group([Line(1, 1, 2, 2, color=6), Line(2, 1, 1, 2, color=6)], name="X"),
    ] + texts + markers)


def ink_mask(path):
    image = Image.open(path).convert("RGB")
    width, height = image.size
    pixels = image.load()
    mask = Image.new("L", image.size, 0)
    out = mask.load()
    for y in range(height):
        for x in range(width):
            r, g, b = pixels[x, y]
            if max(255 - r, 255 - g, 255 - b) > INK_THRESHOLD:
                out[x, y] = 255
    return mask


def share_near(mask, other):
    """The share of mask's outline ink within NEAR pixels of other's ink."""
    inner = mask.filter(ImageFilter.MinFilter(3))
    grown = other.filter(ImageFilter.MaxFilter(2 * NEAR + 1))
    ink = near = 0
    for a, i, b in zip(mask.getdata(), inner.getdata(), grown.getdata()):
        if a and not i:
            ink += 1
            near += 1 if b else 0
    return near / ink if ink else 0.0


def svg_size(path):
    import re

    text = open(path, encoding="utf-8").read(2000)
    found = re.search(r'<svg [^>]*width="(\d+)" height="(\d+)"', text)
    return int(found.group(1)), int(found.group(2))


def render_svg(svg, png, size, scratch):
    command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--no-first-run",
               f"--user-data-dir={os.path.join(scratch, 'profile')}", f"--screenshot={png}",
               f"--window-size={size[0]},{size[1]}", "file://" + os.path.abspath(svg)]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    result = subprocess.run(command, capture_output=True, timeout=120)
    return result.returncode == 0 and os.path.exists(png)


def render_dxf(dxf, png, size):
    doc = ezdxf.readfile(dxf)
    low, high = doc.header["$EXTMIN"], doc.header["$EXTMAX"]
    side = max(high[0] - low[0], high[1] - low[1])
    margin = side * 0.02 if side > 0 else 0.5
    figure = plt.figure(figsize=(size[0] / 100, size[1] / 100), dpi=100)
    axes = figure.add_axes([0, 0, 1, 1])
    axes.set_axis_off()
    properties = LayoutProperties.from_layout(doc.modelspace())
    properties.set_colors("#ffffff")
    Frontend(RenderContext(doc), MatplotlibBackend(axes)).draw_layout(
        doc.modelspace(), finalize=True, layout_properties=properties)
    axes.set_xlim(low[0] - margin, high[0] + margin)
    axes.set_ylim(low[1] - margin, high[1] + margin)
    axes.set_aspect("auto")
    axes.set_position([0, 0, 1, 1])
    figure.set_size_inches(size[0] / 100, size[1] / 100)
    figure.savefig(png, dpi=100, facecolor="#ffffff")
    plt.close(figure)


def main():
    binary = os.path.abspath(sys.argv[1])
    keep = os.path.join(os.path.dirname(os.path.dirname(binary)), "svg_pictures")
    os.makedirs(keep, exist_ok=True)
    failures = []
    with tempfile.TemporaryDirectory(prefix="duxo-svg-") as scratch:
        shutil.copyfile(os.path.join(ROOT, "examples", "plan.dwg"), os.path.join(scratch, "plan.dwg"))
        every_kind().save(os.path.join(scratch, "kinds.dwg"))
        for name in ("plan", "kinds"):
            for args in ([f"{name}.dwg", "-cS"], [f"{name}.dwg", "-cA", "-v2.5"]):
                result = subprocess.run([binary] + args, cwd=scratch, capture_output=True, timeout=60)
                if result.returncode != 0:
                    failures.append(f"{' '.join(args)}: status {result.returncode}: {result.stdout[-300:]!r}")
            svg = os.path.join(scratch, f"{name}.svg")
            if not os.path.exists(svg):
                continue
            size = svg_size(svg)
            browser_png = os.path.join(keep, f"{name}.browser.png")
            peer_png = os.path.join(keep, f"{name}.ezdxf.png")
            shutil.copyfile(svg, os.path.join(keep, f"{name}.svg"))
            if not render_svg(svg, browser_png, size, scratch):
                failures.append(f"{name}: chromium rendered no picture")
                continue
            render_dxf(os.path.join(scratch, f"{name}.dxf"), peer_png, size)
            browser, peer = ink_mask(browser_png), ink_mask(peer_png)
            if browser.size != peer.size:
                failures.append(f"{name}: pictures of {browser.size} and {peer.size} pixels")
                continue
            ink = sum(1 for v in browser.getdata() if v) / (size[0] * size[1])
            to_peer, to_browser = share_near(browser, peer), share_near(peer, browser)
            print(f"{name}: {size[0]}x{size[1]} px, ink {ink:.2%}; browser outline near ezdxf ink {to_peer:.1%}, "
                  f"ezdxf outline near browser ink {to_browser:.1%} (within {NEAR} px; {AGREEMENT:.0%} needed)")
            if ink < MIN_INK:
                failures.append(f"{name}: the browser's picture is blank ({ink:.3%} ink)")
            if to_peer < AGREEMENT or to_browser < AGREEMENT:
                failures.append(f"{name}: the pictures disagree ({to_peer:.1%}, {to_browser:.1%})")
    print(f"pictures kept in {keep}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
