"""Builds Korvid drawing files (versions 100, 200 and 300) byte by byte from a plain description.

Usage:

    from dwgfile import *

    door = Symbol("DOOR", [Line(0, 0, 0, 1), Arc(0, 0, 1, 0.0, 1.5708)], box=(0, 0, 1, 1))
    frame = Symbol("FRAME", [Instance("DOOR", x=2, y=0), Line(0, 0, 4, 0)])   # places DOOR
    d = Drawing(version=300,
                symbols=[door, frame],                    # a symbol after the symbols it places
                visible=[Line(0, 0, 10, 0, color=3), Text("LMHello", 1, 1, 0.1, 0.2),
                         Polygon([(0, 0), (1, 0), (1, 1)], flags=POLY_CLOSED),
                         Marker(5, 5, 0.25, 0.25, style=2), Instance("FRAME", x=3, y=4, note="n")],
                groups=[Group([Line(0, 0, 1, 1)], name="G1")],
                layer_names=[(5, "walls")])
    open("plan.dwg", "wb").write(d.to_bytes())
    truncated = d.to_bytes()[:500]                          # cut anywhere for damaged files

What each version stores (the builder takes care of it):
  * 100: no statistics and no view names; globals of 552 bytes (one extra byte after the eleventh
    double, eight view windows); placements of 16 bytes (x, y, scale_y as the one size, rotation);
    4 spare bytes after a text's length; 12 spare bytes after an instance's placement; a symbol is
    4 spare bytes, box, 12 spare bytes, name (no note); polygon flags packed.
  * 200: statistics; globals of 680 bytes (the extra byte, sixteen windows); view names; the
    header's modified date stored year, day, month, ...; polygon flags packed; symbols carry a
    note field, instances do not.
  * 300: what the converter writes: no extra byte, instances and symbols carry note fields.

Polygon flags are given as the in-memory `poly_flags`; for 100/200 they are packed
(bit 0 -> bit 15, 1 -> 14, 2 -> 13, 3 -> 12, bits 4-7 -> bits 8-11). `packed=` writes a raw
packed word instead. Lines are compressed like the converter does (vertical: style bit 6 and
y2 only; horizontal: bit 7 and x2 only), unless `mode=` forces 0, 0x40, 0x80 or 0xC0.

Overrides for damaged files: Drawing(logo=bytes, version_field=int); Text(length=, raw=);
Polygon(count=, packed=); Instance(symbol_name=); Name entries as (index, name) or
NameEntry(index, name, tag=, n=, raw=); Raw(bytes) anywhere in an item list writes the bytes as
they are (e.g. Raw(b"\\x07\\x00") for a kind word that is no kind). Strings are str (latin-1)
or bytes.
"""
import math
import struct
from dataclasses import dataclass, field

__all__ = [
    "LOGOS", "POLY_FILLED", "POLY_CLOSED", "Line", "Arc", "Marker", "Text", "Polygon", "Instance",
    "Group", "Symbol", "Raw", "NameEntry", "Globals", "Drawing", "pack_poly_flags", "f32", "nested_groups",
]

LOGOS = {
    100: b"Korvid-II qvne/hdw 555-206-3947",
    200: b"korvid CAD drawing\r\nqvne/hdw\r\n\x1a",
    300: b"Korvid 1 Vana-3 (555) 730-2264\n",
}
POLY_FILLED = 0x0001
POLY_CLOSED = 0x0002

KIND_LINE, KIND_ARC, KIND_MARKER, KIND_TEXT, KIND_POLYGON, KIND_INSTANCE, KIND_SYMBOL = 1, 2, 4, 8, 16, 32, 64
RECORD_SIZES = [20, 24, 28, 34, 16, 40, 34]


def f32(value):
    """The value as the 32-bit float the file holds."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def _b(text):
    return text.encode("latin-1") if isinstance(text, str) else bytes(text)


def _u8(v):
    return struct.pack("<B", v & 0xFF)


def _u16(v):
    return struct.pack("<H", v & 0xFFFF)


def _i16(v):
    return struct.pack("<h", v)


def _u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def _f(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def _d(*values):
    return b"".join(struct.pack("<d", v) for v in values)


def _cstr(text):
    return _b(text) + b"\0"


def _note(note):
    if note is None:
        return _u16(0)
    data = _cstr(note)
    return _u16(len(data)) + data


def pack_poly_flags(flags):
    """The packed flag word of versions 100 and 200 for in-memory poly_flags."""
    packed = 0
    for bit in range(4):
        if flags & (1 << bit):
            packed |= 1 << (15 - bit)
    packed |= ((flags >> 4) & 0x0F) << 8
    return packed


class _Attr:
    """ItemAttributes: layer, color, style, spare."""

    def __init__(self, layer=0, color=1, style=0, spare=0):
        self.layer, self.color, self.style, self.spare = layer, color, style, spare

    def _attr(self, style=None):
        return bytes([self.layer & 0xFF, self.color & 0xFF, (self.style if style is None else style) & 0xFF,
                      self.spare & 0xFF])

    def __repr__(self):
        return "%s(%s)" % (type(self).__name__, ", ".join("%s=%r" % kv for kv in vars(self).items()))


class _Place(_Attr):
    """An item with a Placement: x, y, scale_x, scale_y, rotation, slant."""

    def __init__(self, x, y, scale_x, scale_y, rotation, slant, layer, color, style, spare):
        _Attr.__init__(self, layer, color, style, spare)
        self.x, self.y, self.scale_x, self.scale_y, self.rotation, self.slant = x, y, scale_x, scale_y, rotation, slant

    def _place(self, version):
        if version == 100:
            return _f(self.x, self.y, self.scale_y, self.rotation)
        return _f(self.x, self.y, self.scale_x, self.scale_y, self.rotation, self.slant)


class Line(_Attr):
    """mode: the compression bits written into style (None: as the converter chooses them)."""

    def __init__(self, x1, y1, x2, y2, layer=0, color=1, style=0, spare=0, mode=None):
        _Attr.__init__(self, layer, color, style, spare)
        self.x1, self.y1, self.x2, self.y2, self.mode = x1, y1, x2, y2, mode

    def kind(self):
        return KIND_LINE

    def record(self, version):
        m = self.mode
        if m is None:
            m = 0x40 if f32(self.x1) == f32(self.x2) else 0x80 if f32(self.y1) == f32(self.y2) else 0
        out = self._attr((self.style & 0x3F) | m) + _f(self.x1, self.y1)
        if m == 0:
            return out + _f(self.x2, self.y2)
        return out + (_f(self.y2) if m == 0x40 else _f(self.x2))


class Arc(_Attr):
    def __init__(self, cx, cy, radius, start_angle, sweep, layer=0, color=1, style=0, spare=0):
        _Attr.__init__(self, layer, color, style, spare)
        self.cx, self.cy, self.radius, self.start_angle, self.sweep = cx, cy, radius, start_angle, sweep

    def kind(self):
        return KIND_ARC

    def record(self, version):
        return self._attr() + _f(self.cx, self.cy, self.radius, self.start_angle, self.sweep)


class Marker(_Place):
    """style is the marker shape; scale_y defaults to scale_x."""

    def __init__(self, x, y, scale_x=1.0, scale_y=None, rotation=0.0, slant=0.0, layer=0, color=1, style=0, spare=0):
        _Place.__init__(self, x, y, scale_x, scale_x if scale_y is None else scale_y, rotation, slant,
                        layer, color, style, spare)

    def kind(self):
        return KIND_MARKER

    def record(self, version):
        return self._attr() + self._place(version)


class Text(_Place):
    """text holds the two justification letters first, e.g. "LMHello"; style is the font.
    Version 100 stores scale_y (the height) as the size. length overrides the stored L; raw
    replaces the L + 1 stored text bytes."""

    def __init__(self, text, x=0.0, y=0.0, scale_x=0.1, scale_y=0.2, rotation=0.0, slant=0.0, layer=0, color=1,
                 style=0, spare=0, length=None, raw=None):
        _Place.__init__(self, x, y, scale_x, scale_y, rotation, slant, layer, color, style, spare)
        self.text, self.length, self.raw = text, length, raw

    def kind(self):
        return KIND_TEXT

    def string_length(self):
        return len(_b(self.text))

    def record(self, version):
        data = _b(self.text)
        length = len(data) if self.length is None else self.length
        out = self._attr() + self._place(version) + _u16(length)
        if version == 100:
            out += b"\0" * 4
        return out + (data + b"\0" if self.raw is None else _b(self.raw))


class Polygon(_Attr):
    """points: (x, y) pairs. flags: poly_flags; packed: a raw packed word (100/200); count: the
    stored point_count when it must differ from len(points)."""

    def __init__(self, points, flags=0, layer=0, color=1, style=0, spare=0, poly_spare=b"\0\0\0\0", count=None,
                 packed=None):
        _Attr.__init__(self, layer, color, style, spare)
        self.points, self.flags, self.poly_spare = list(points), flags, bytes(poly_spare)
        self.count, self.packed = count, packed

    def kind(self):
        return KIND_POLYGON

    def record(self, version):
        if version == 300:
            word = self.flags if self.packed is None else self.packed
        else:
            word = pack_poly_flags(self.flags) if self.packed is None else self.packed
        count = len(self.points) if self.count is None else self.count
        out = self._attr() + self.poly_spare + _u16(word) + _u16(count) + b"\0" * 4
        return out + b"".join(_f(x, y) for x, y in self.points)


class Instance(_Place):
    """A symbol instance (instance kind 2) naming a symbol; symbol_name overrides the second name
    string. The note is stored by version 300 only."""

    def __init__(self, name, x=0.0, y=0.0, scale_x=1.0, scale_y=None, rotation=0.0, slant=0.0, layer=0, color=1,
                 note=None, symbol_name=None, spare=0):
        _Place.__init__(self, x, y, scale_x, scale_x if scale_y is None else scale_y, rotation, slant,
                        layer, color, 2, spare)
        self.name, self.note, self.symbol_name = name, note, symbol_name

    def kind(self):
        return KIND_INSTANCE

    def _head(self, version):
        out = self._attr() + self._place(version)
        if version == 100:
            out += b"\0" * 12
        out += _cstr(self.name)
        if version == 300:
            out += _note(self.note)
        return out

    def record(self, version):
        return self._head(version) + _cstr(self.name if self.symbol_name is None else self.symbol_name)


class Group(Instance):
    """A group: an instance whose kind (style) is not 2, holding its own item list."""

    def __init__(self, items, name="", kind=1, x=0.0, y=0.0, scale_x=1.0, scale_y=None, rotation=0.0, slant=0.0,
                 layer=0, color=1, note=None, spare=0):
        Instance.__init__(self, name, x, y, scale_x, scale_y, rotation, slant, layer, color, note, None, spare)
        self.style = kind
        self.items = list(items)

    def record(self, version):
        return self._head(version) + _item_list(self.items, version)


class Symbol:
    """A symbol definition of the symbol list; box is min_x, min_y, max_x, max_y. The note is
    stored by versions 200 and 300."""

    def __init__(self, name, items=(), box=(0.0, 0.0, 0.0, 0.0), note=None):
        self.name, self.items, self.box, self.note = name, list(items), tuple(box), note

    def kind(self):
        return KIND_SYMBOL

    def record(self, version):
        out = b"\0" * 4 if version == 100 else b""
        out += _f(*self.box)
        if version == 100:
            out += b"\0" * 12
        out += _cstr(self.name)
        if version != 100:
            out += _note(self.note)
        return out + _item_list(self.items, version)


@dataclass
class Raw:
    """Bytes written into an item list as they are (no kind word of their own)."""
    data: bytes


@dataclass
class NameEntry:
    index: int
    name: str
    tag: int = 1
    n: int = None     # the stored byte count; None: the name's length + 1
    raw: bytes = None  # the stored name bytes; None: the name and its NUL

    def to_bytes(self):
        data = _cstr(self.name) if self.raw is None else bytes(self.raw)
        n = len(data) if self.n is None else self.n
        return _i16(self.tag) + _u8(self.index) + _u16(n) + data


def _item_list(items, version):
    parts = [item.data if isinstance(item, Raw) else _u16(item.kind()) + item.record(version) for item in items]
    return b"".join(parts) + _u16(0)


def _name_list(entries):
    parts = [(entry if isinstance(entry, NameEntry) else NameEntry(*entry)).to_bytes() for entry in entries]
    return b"".join(parts) + _u16(0)


@dataclass
class Globals:
    """The drawing globals, defaults as a drawing converted from DXF carries them."""
    bytes13: list = field(default_factory=lambda: [1, 0, 0, 0, 0, 76, 12, 0, 0, 1, 0, 0, 0])
    text1: bytes = b""
    text2: bytes = b""
    table16: list = field(default_factory=lambda: [1, 2, 3, 4, 5, 6, 7, 1, 1, 2, 3, 4, 5, 6, 7, 1])
    shorts: list = field(default_factory=lambda: [0, 1, 1, 0, 7, 0, 7, 0, 6, 0, 0, 1, 3, 12, 0, 0, 0, 1, 0, 1, 1])
    floats: list = field(default_factory=lambda: [
        0.0, 0.1875, 0.125, 0.0, 0.0, 0.125, 0.3, 0.125, 0.09375, 0.09375, 0.375, 1.0, 0.0, 0.125, 0.25, 0.125,
        0.0, 0.0, 0.125, 0.5, 0.0, 0.0, 0.125, 0.125, 1.0, 1.0])
    doubles: list = field(default_factory=lambda: [
        1.0, 0.0, 0.0, 0.1, 0.25, math.pi / 4, 0.25, 0.5, math.pi, 0.25, 0.0, 0.0, 0.0])
    floats4: list = field(default_factory=lambda: [0.0, 0.0, 1.0, 0.0])
    views: list = field(default_factory=lambda: [(0.0, 0.0, 0.0, 0.0)] * 16)
    extra_byte: int = 0  # the byte versions 100 and 200 keep after the eleventh double

    def to_bytes(self, version):
        def padded(data):
            data = _b(data)
            assert len(data) <= 64
            return data + b"\0" * (64 - len(data))

        out = bytes(self.bytes13) + padded(self.text1) + padded(self.text2) + bytes(self.table16)
        out += b"".join(_i16(v) for v in self.shorts) + _f(*self.floats) + _d(*self.doubles[:11])
        if version != 300:
            out += _u8(self.extra_byte)
        out += _d(*self.doubles[11:]) + _f(*self.floats4)
        for view in self.views[:8 if version == 100 else 16]:
            out += _f(*view)
        return out


def _default_sheet():
    return _f(17.0, 11.0, 0.75, 0.5, 0.5, 0.5, 1.0) + _d(1.0) + _f(-7.75, -5.0, 8.0, 5.0)


def _fixed(text, width):
    data = _b(text)
    assert len(data) < width
    return data + b"\0" * (width - len(data))


@dataclass
class Drawing:
    version: int = 300
    symbols: list = field(default_factory=list)
    visible: list = field(default_factory=list)
    groups: list = field(default_factory=list)
    masked: list = field(default_factory=list)
    store_name: str = "First"
    range_names: list = field(default_factory=list)  # (index, name) or NameEntry
    layer_names: list = field(default_factory=list)
    view_names: list = field(default_factory=lambda: [" View #%2d" % v for v in range(16)])
    globals: Globals = field(default_factory=Globals)
    sheet: bytes = field(default_factory=_default_sheet)
    product_name: str = "KorvidCAD Zenta"
    program_name: str = "DUXO Conversion"
    company_name: str = "Quenlor Tessalworks"
    version_text: str = "3.01"
    created: tuple = (1988, 11, 4, 9, 30, 0)   # year, month, day, hour, minute, second
    modified: tuple = (1989, 3, 12, 17, 5, 0)
    logo: bytes = None          # None: the logo of `version`
    version_field: int = None   # None: `version`; the 16-bit field is signed
    program_version: float = 3.01
    preamble_spare: bytes = b"\0\0\0\0"
    stats: bytes = None         # None: computed as the converter does

    def compute_stats(self):
        """The 84-byte statistics the converter would write for these lists."""
        rows = [[0, 0] for _ in range(7)]

        def count(items):
            for item in items:
                if isinstance(item, Raw):
                    continue
                row = item.kind().bit_length() - 1
                rows[row][0] += 1
                if isinstance(item, Text):
                    rows[row][1] += item.string_length() + 1
                elif isinstance(item, Polygon):
                    rows[row][1] += len(item.points) * 8
                elif isinstance(item, (Instance, Symbol)):
                    rows[row][1] += len(_b(item.name)) + 1
                    if item.note is not None:
                        rows[row][1] += len(_b(item.note)) + 1
                    if isinstance(item, Symbol):
                        count(item.items)

        for items in (self.symbols, self.visible, self.groups, self.masked):
            count(items)
        out = b""
        total_count = total_bytes = 0
        for (n, extra), size in zip(rows, RECORD_SIZES):
            nbytes = (extra + size * n) & 0xFFFFFFFF
            out += _u32(n) + _u32(nbytes) + _i16(size)
            total_count += n
            total_bytes += nbytes
        return out + _u32(total_count) + _u32(total_bytes) + b"\0" * 6

    def to_bytes(self):
        v = self.version
        logo = LOGOS[v] if self.logo is None else _b(self.logo)
        out = (logo + b"\0" * 32)[:32]
        out += _i16(v if self.version_field is None else self.version_field)
        out += _f(self.program_version) + bytes(self.preamble_spare)
        assert len(out) == 42
        assert len(self.sheet) == 52
        out += bytes(self.sheet)
        out += _fixed(self.product_name, 32) + _fixed(self.program_name, 32)
        out += _fixed(self.company_name, 64) + _fixed(self.version_text, 64)
        modified = list(self.modified)
        if v == 200:
            modified[1], modified[2] = modified[2], modified[1]
        out += b"".join(_i16(x) for x in list(self.created) + modified)
        if v != 100:
            out += self.compute_stats() if self.stats is None else bytes(self.stats)
        out += self.globals.to_bytes(v)
        if v != 100:
            out += b"".join(_cstr(name) for name in self.view_names)
        out += _name_list(self.range_names) + _name_list(self.layer_names)
        out += _cstr(self.store_name)
        for items in (self.symbols, self.visible, self.groups, self.masked):
            out += _item_list(items, v)
        return out

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.to_bytes())


def nested_groups(depth, version=300, inner=()):
    """A Raw item of `depth` groups, each holding the next and the innermost holding `inner`;
    built without recursion, so any depth can be made."""
    head = _u16(KIND_INSTANCE) + Group([])._head(version)
    data = head + _item_list(list(inner), version)
    for _ in range(depth - 1):
        data = head + data + _u16(0)
    return Raw(data)
