"""A drawing written by ezdxf that holds every later entity kind the -x reading converts, and the
kinds it passes over, each where the release has it. Used by the later-kinds tests.

    from later_kinds_drawing import build_every_kind
    doc = build_every_kind("R2018")   # an ezdxf document
    doc = build_every_kind("R2018", passed_over=False)   # without the kinds that are passed over
    (periodic=False: the closed spline has clamped knots instead of periodic ones)
"""
import math

import ezdxf
from ezdxf.math import closed_uniform_bspline

# The kinds build_every_kind adds that the conversion passes over.
PASSED_OVER = ("XLINE", "RAY", "REGION", "3DSOLID", "BODY", "MESH", "WIPEOUT", "TOLERANCE")


def _try(add):
    """Adds an entity unless the release has no such kind."""
    try:
        return add()
    except (ezdxf.DXFVersionError, ezdxf.DXFTypeError, AttributeError, ValueError):
        return None


def build_every_kind(version, passed_over=True, periodic=True):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    later = version != "R12"
    if later:
        msp.add_ellipse((0, 0), major_axis=(10, 0), ratio=0.4)
        msp.add_ellipse((30, 0), major_axis=(6, 8), ratio=0.3, start_param=0.5, end_param=4.0)
        msp.add_ellipse((55, 0), major_axis=(5, 0), ratio=1.0, start_param=0, end_param=math.pi)
        msp.add_ellipse((80, 0), major_axis=(8, 0), ratio=0.5, start_param=0.2, end_param=2.5,
                        dxfattribs={"extrusion": (0, 0, -1)})
        msp.add_spline([(0, 20), (5, 30), (10, 15), (15, 28), (20, 20)])
        msp.add_open_spline([(30, 20), (35, 32), (40, 14), (45, 30), (50, 20)], degree=3)
        msp.add_rational_spline([(60, 20), (60, 30), (70, 30)], [1, 0.7071067811865476, 1], degree=2)
        if periodic:
            s = msp.add_spline()
            s.apply_construction_tool(closed_uniform_bspline([(80, 20), (90, 20), (90, 30), (80, 30)], order=4))
            s.closed = True
        else:  # closed by its control points, with clamped knots
            msp.add_open_spline([(85, 20), (90, 20), (90, 30), (80, 30), (80, 20), (85, 20)], degree=3)
        msp.add_mtext("First line\\PSecond {\\fArial;line}\\P\\S1/2; inch",
                      dxfattribs={"insert": (0, 55), "char_height": 2.5, "attachment_point": 1})
        msp.add_mtext("Centred text", dxfattribs={"insert": (45, 50), "char_height": 2, "attachment_point": 5,
                                                   "rotation": 20})
        h = msp.add_hatch(color=1)
        h.paths.add_polyline_path([(0, 70, 0), (20, 70, 0.5), (20, 85, 0), (0, 85, 0)], is_closed=True, flags=1)
        h.paths.add_polyline_path([(5, 74), (10, 74), (10, 80), (5, 80)], is_closed=True, flags=16)
        h = msp.add_hatch(color=5)
        h.set_pattern_fill("ANSI31", scale=0.5)
        e = h.paths.add_edge_path()
        e.add_line((30, 70), (50, 70))
        e.add_arc((50, 77.5), radius=7.5, start_angle=-90, end_angle=90)
        e.add_line((50, 85), (40, 85))
        e.add_ellipse((35, 85), major_axis=(5, 0), ratio=0.5, start_angle=0, end_angle=180)
        e.add_spline(control_points=[(30, 85), (27, 80), (33, 75), (30, 70)], degree=3)
        msp.add_leader([(60, 100), (70, 105), (80, 105)])
    block = doc.blocks.new("TAGGED")
    block.add_circle((0, 0), 2)
    block.add_attdef("NAME", (-2, -4), dxfattribs={"height": 1})
    ins = msp.add_blockref("TAGGED", (70, 75))
    ins.add_auto_attribs({"NAME": "Pump 1"})
    dim = msp.add_linear_dim(base=(0, 100), p1=(0, 95), p2=(30, 95))
    dim.render()
    msp.add_3dface([(90, 95, 0), (100, 95, 2), (100, 105, 0), (90, 105, 1)])
    if later and passed_over:
        _try(lambda: msp.add_xline((0, 0), (1, 1)))
        _try(lambda: msp.add_ray((0, 0), (1, 0)))
        _try(lambda: msp.add_region())
        _try(lambda: msp.add_3dsolid())
        _try(lambda: msp.add_body())
        _try(lambda: msp.add_mesh())
        _try(lambda: msp.add_wipeout([(110, 0), (120, 0), (120, 10)]))
        _try(lambda: msp.new_entity("TOLERANCE", {"insert": (110, 20), "content": "{\\Fgdt;j}%%v0.1"}))
    return doc
