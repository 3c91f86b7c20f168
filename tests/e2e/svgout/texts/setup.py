# Texts: the base point is the first line's left end; 'C' and 'R' centre or right-align each line
# on the first. Lines step 1.5 heights down along the text's own normal; a final line feed adds
# no line, two give an empty one, a CR LF pair an empty one too. Each line is exactly its
# characters times the character width wide (textLength); a text of width 0 keeps the font's
# width. Font 14 is italic. Bytes above 127 are code page 437 in UTF-8, the control bytes its
# screen symbols, and the markup characters are escaped. Spaces are kept (xml:space).
import math
from dwgfile import *

Drawing(visible=[
    Text("LMFirst\nSecond", 0, 0, scale_x=0.12, scale_y=0.2, color=1),
    Text("CMCentre\nlonger line\n", 0, 2, scale_x=0.1, scale_y=0.2, color=2),
    Text("RMRight\n\nThree", 0, 4, scale_x=0.2, scale_y=0.4, color=3, style=14),
    Text("LMUp\r\nDown", 6, 0, scale_x=0.5, scale_y=1.0, rotation=math.pi / 2, color=4),
    Text("LM90\xf8 \xf10.1 \xed5 \x82\xff <a & b>  two\x01\x7f", 0, 8, style=5, color=5),
    Text("LMno width", 0, 10, scale_x=0.0, scale_y=0.3, color=6),
    Text("LM", 5, 5),
    Text("LM\n\n", 5, 6),
]).save("plan.dwg")
