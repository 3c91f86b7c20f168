# Twenty bytes: not even the logo is there.
from dwgfile import Drawing

open("short.dwg", "wb").write(Drawing().to_bytes()[:20])
