"""Decodes a Korvid drawing file (versions 100, 200 and 300) into plain Python objects, field by
field, the way the drawing file stores them. The counterpart of dwgfile.py (which builds files).

Usage:

    from dwgdecode import decode, dump
    d = decode(open("plan.dwg", "rb").read())
    d.version, d.header["created"], d.store_name
    for item in d.visible:            # dicts with "kind" ("line", "arc", ...) and the record's fields
        ...
    print(dump(d))                    # a readable listing, one item a line, floats as stored

Items are dicts: every kind has "layer", "color", "style", "spare"; a line has x1, y1, x2, y2 (the
compression bits are removed from style and reported as "mode"); an arc cx, cy, radius,
start_angle, sweep; a marker, text and instance a "place" tuple (x, y, scale_x, scale_y, rotation,
slant); a text "length" and "text" (bytes, without its NUL); a polygon "spare4", "flags" (as in
memory), "count", "points"; an instance "name", "note", and "symbol" (the symbol's name) or
"items" (a group); a symbol "box", "name", "note", "items". Raises ValueError on a damaged file.
"""
import struct

KINDS = {1: "line", 2: "arc", 4: "marker", 8: "text", 16: "polygon", 32: "instance", 64: "symbol"}
LOGOS = {
    b"Korvid-II qvne/hdw 555-206-3947": 100,
    b"korvid CAD drawing\r\nqvne/hdw\r\n\x1a": 200,
    b"Korvid 1 Vana-3 (555) 730-2264\n": 300,
}


class _Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("file ends at byte %d, %d more wanted" % (len(self.data), n))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def i16(self):
        return struct.unpack("<h", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def f32(self, n=1):
        values = struct.unpack("<%df" % n, self.take(4 * n))
        return values[0] if n == 1 else values

    def f64(self, n=1):
        values = struct.unpack("<%dd" % n, self.take(8 * n))
        return values[0] if n == 1 else values

    def cstr(self):
        end = self.data.find(b"\0", self.pos)
        if end < 0:
            raise ValueError("string at byte %d has no NUL" % self.pos)
        out = self.data[self.pos:end]
        self.pos = end + 1
        return out


class DrawingFile:
    pass


def _attr(r):
    return {"layer": r.u8(), "color": r.u8(), "style": r.u8(), "spare": r.u8()}


def _place(r, version):
    if version == 100:
        x, y, size, rotation = r.f32(4)
        return (x, y, size, size, rotation, 0.0)
    return r.f32(6)


def _note(r):
    n = r.u16()
    if n == 0:
        return None
    data = r.take(n)
    return data[:-1] if data.endswith(b"\0") else data


def _unpack_flags(word):
    flags = 0
    for bit in range(4):
        if word & (1 << (15 - bit)):
            flags |= 1 << bit
    return flags | (((word >> 8) & 0x0F) << 4)


def _item(r, kind, version):
    name = KINDS.get(kind)
    if name is None:
        raise ValueError("kind word %d at byte %d is no kind" % (kind, r.pos - 2))
    if name == "symbol":
        if version == 100:
            r.take(4)
        item = {"kind": name, "box": r.f32(4)}
        if version == 100:
            r.take(12)
        item["name"] = r.cstr()
        item["note"] = _note(r) if version != 100 else None
        item["items"] = _item_list(r, version)
        return item
    item = {"kind": name}
    item.update(_attr(r))
    if name == "line":
        item["mode"] = item["style"] & 0xC0
        item["style"] &= 0x3F
        item["x1"], item["y1"] = r.f32(2)
        if item["mode"] == 0:
            item["x2"], item["y2"] = r.f32(2)
        elif item["mode"] == 0x40:
            item["x2"], item["y2"] = item["x1"], r.f32()
        else:
            item["x2"], item["y2"] = r.f32(), item["y1"]
    elif name == "arc":
        item["cx"], item["cy"], item["radius"], item["start_angle"], item["sweep"] = r.f32(5)
    elif name == "marker":
        item["place"] = _place(r, version)
    elif name == "text":
        item["place"] = _place(r, version)
        item["length"] = r.u16()
        if version == 100:
            r.take(4)
        data = r.take(item["length"] + 1)
        item["text"] = data[:-1]
    elif name == "polygon":
        item["spare4"] = r.take(4)
        word = r.u16()
        item["flags"] = word if version == 300 else _unpack_flags(word)
        item["count"] = r.u16()
        r.take(4)
        item["points"] = [r.f32(2) for _ in range(item["count"])]
    elif name == "instance":
        item["place"] = _place(r, version)
        if version == 100:
            r.take(12)
        item["name"] = r.cstr()
        item["note"] = _note(r) if version == 300 else None
        if item["style"] == 2:
            item["symbol"] = r.cstr()
        else:
            item["items"] = _item_list(r, version)
    return item


def _item_list(r, version):
    items = []
    while True:
        kind = r.u16()
        if kind == 0:
            return items
        items.append(_item(r, kind, version))


def decode(data):
    r = _Reader(bytes(data))
    d = DrawingFile()
    logo = r.take(32)
    d.logo = logo.split(b"\0", 1)[0]
    if d.logo not in LOGOS:
        raise ValueError("unknown logo %r" % d.logo)
    d.version = r.i16()
    d.program_version = r.f32()
    d.preamble_spare = r.take(4)
    d.sheet = r.take(52)
    d.header = {
        "product_name": r.take(32), "program_name": r.take(32), "company_name": r.take(64),
        "version_text": r.take(64),
        "created": tuple(r.i16() for _ in range(6)), "modified": tuple(r.i16() for _ in range(6)),
    }
    if d.version == 200:
        m = list(d.header["modified"])
        m[1], m[2] = m[2], m[1]
        d.header["modified"] = tuple(m)
    d.stats = None
    if d.version != 100:
        rows = [(r.u32(), r.u32(), r.i16()) for _ in range(7)]
        d.stats = {"rows": rows, "total_count": r.u32(), "total_bytes": r.u32(), "spare": r.take(6)}
    g = {}
    g["bytes13"] = list(r.take(13))
    g["text1"], g["text2"] = r.take(64), r.take(64)
    g["table16"] = list(r.take(16))
    g["shorts"] = [r.i16() for _ in range(21)]
    g["floats"] = list(r.f32(26))
    g["doubles"] = list(r.f64(11))
    if d.version != 300:
        g["extra_byte"] = r.u8()
    g["doubles"] += list(r.f64(2))
    g["floats4"] = list(r.f32(4))
    g["views"] = [r.f32(4) for _ in range(8 if d.version == 100 else 16)]
    d.globals = g
    d.view_names = [r.cstr() for _ in range(16)] if d.version != 100 else []
    d.range_names, d.layer_names = [], []
    for names in (d.range_names, d.layer_names):
        while True:
            tag = r.i16()
            if tag == 0:
                break
            index, n = r.u8(), r.u16()
            names.append((index, r.take(n).split(b"\0", 1)[0]))
    d.store_name = r.cstr()
    d.symbols = _item_list(r, d.version)
    d.visible = _item_list(r, d.version)
    d.groups = _item_list(r, d.version)
    d.masked = _item_list(r, d.version)
    d.trailing = r.data[r.pos:]
    return d


def _g(v):
    return "%.9g" % v


def describe(item):
    """One line for an item (its nested items follow on their own lines in dump)."""
    k = item["kind"]
    if k == "symbol":
        return "symbol %r box=(%s) note=%r" % (item["name"], ", ".join(map(_g, item["box"])), item["note"])
    a = "L%d C%d S%d" % (item["layer"], item["color"], item["style"])
    if k == "line":
        return "line %s (%s, %s)-(%s, %s)" % (a, _g(item["x1"]), _g(item["y1"]), _g(item["x2"]), _g(item["y2"]))
    if k == "arc":
        return "arc %s c=(%s, %s) r=%s start=%s sweep=%s" % (
            a, _g(item["cx"]), _g(item["cy"]), _g(item["radius"]), _g(item["start_angle"]), _g(item["sweep"]))
    if k in ("marker", "text", "instance"):
        p = "(%s)" % ", ".join(map(_g, item["place"]))
        if k == "marker":
            return "marker %s %s" % (a, p)
        if k == "text":
            return "text %s %s len=%d %r" % (a, p, item["length"], item["text"])
        if "symbol" in item:
            return "instance %s %s name=%r symbol=%r note=%r" % (a, p, item["name"], item["symbol"], item["note"])
        return "group %s %s name=%r note=%r" % (a, p, item["name"], item["note"])
    return "polygon %s flags=%d count=%d %s" % (
        a, item["flags"], item["count"], " ".join("(%s, %s)" % (_g(x), _g(y)) for x, y in item["points"]))


def dump(d):
    lines = ["version %d, store %r" % (d.version, d.store_name)]
    if d.stats is not None:
        lines.append("stats " + " ".join("%d/%d" % (n, b) for n, b, _ in d.stats["rows"]) +
                     " total %d/%d" % (d.stats["total_count"], d.stats["total_bytes"]))

    def walk(items, depth):
        for item in items:
            lines.append("  " * depth + describe(item))
            if "items" in item:
                walk(item["items"], depth + 1)

    for title, items in (("symbols", d.symbols), ("visible", d.visible), ("groups", d.groups),
                         ("masked", d.masked)):
        lines.append("%s: %d" % (title, len(items)))
        walk(items, 1)
    return "\n".join(lines)


if __name__ == "__main__":
    import sys
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            print(dump(decode(f.read())))
