# A DXF file opening with a comment (999) and CR LF line ends, under a name that says nothing.
lines = ["999", "made by hand", "  0", "SECTION", "  2", "ENTITIES",
         "  0", "LINE", "  8", "0", " 62", "4", " 10", "0", " 20", "0", " 11", "3", " 21", "4",
         "  0", "ENDSEC", "  0", "EOF"]
open("drawing.txt", "wb").write(("\r\n".join(lines) + "\r\n").encode())
