# Block names: up to the first '.', cut to 39 characters, and unique without regard to case, in
# the order the BLOCKs are written (from the list handle, the last symbol): the last symbol's
# name is cut to 39, the 45-character name with the same first 39 characters ends in _2 within
# the 39; DOOR.SYM is DOOR, DOOR.OLD and door give DOOR_2 and door_3. Every INSERT of a symbol
# uses its block name.
from dwgfile import *

long_a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs"
long_b = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmXYZ.SYM"
names = ["DOOR.SYM", "DOOR.OLD", "door", long_a, long_b]
Drawing(symbols=[Symbol(n, [Line(0, 0, i + 1, 0)], box=(0, 0, i + 1, 0)) for i, n in enumerate(names)],
        visible=[Instance(n, i, 0) for i, n in enumerate(names)]).save("plan.dwg")
