# A DXF file is told from a drawing file by its content and read as -cD reads it: its entities
# become items and its blocks symbols, and those are drawn (here a line, a circle, a text and a
# block placed twice). The output is room.svg.
lines = ["0", "SECTION", "2", "BLOCKS",
         "0", "BLOCK", "8", "0", "2", "CHAIR", "70", "0", "10", "0", "20", "0",
         "0", "LINE", "8", "1", "62", "5", "10", "0", "20", "0", "11", "1", "21", "0",
         "0", "ENDBLK", "8", "0",
         "0", "ENDSEC",
         "0", "SECTION", "2", "ENTITIES",
         "0", "LINE", "8", "1", "62", "1", "10", "0", "20", "0", "11", "10", "21", "0",
         "0", "CIRCLE", "8", "2", "62", "3", "10", "5", "20", "5", "40", "2",
         "0", "TEXT", "8", "3", "62", "2", "10", "1", "20", "8", "40", "0.5", "1", "Room %%c5",
         "0", "INSERT", "8", "1", "2", "CHAIR", "10", "2", "20", "2",
         "0", "INSERT", "8", "1", "2", "CHAIR", "10", "7", "20", "2", "41", "2", "50", "90",
         "0", "ENDSEC", "0", "EOF"]
open("room.dxf", "w").write("\n".join(lines) + "\n")
