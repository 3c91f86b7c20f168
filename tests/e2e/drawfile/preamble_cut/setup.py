# The logo and the version are there, the spare bytes of the preamble are not.
from dwgfile import Drawing

open("cut.dwg", "wb").write(Drawing(version=200).to_bytes()[:38])
