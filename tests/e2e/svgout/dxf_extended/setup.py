# With -x a DXF file of a later release is read as -cD -x reads it: here a closed LWPOLYLINE with
# a bulge and a POINT (a marker of size 0, drawn as a dot), among the handles and subclass markers of R2000.
lines = ["0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "0", "ENDSEC",
         "0", "SECTION", "2", "ENTITIES",
         "0", "LWPOLYLINE", "5", "2A", "100", "AcDbEntity", "8", "walls", "62", "1", "100", "AcDbPolyline",
         "90", "4", "70", "1", "10", "0", "20", "0", "10", "4", "20", "0", "42", "1", "10", "4", "20", "2",
         "10", "0", "20", "2",
         "0", "POINT", "5", "2B", "100", "AcDbEntity", "8", "0", "62", "3", "100", "AcDbPoint",
         "10", "2", "20", "1", "30", "0",
         "0", "ENDSEC", "0", "EOF"]
open("room.dxf", "w").write("\n".join(lines) + "\n")
