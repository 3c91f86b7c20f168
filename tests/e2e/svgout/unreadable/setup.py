# Neither a DXF file nor a drawing file: the error of the drawing reader, and no picture is
# written (an existing one stays as it was).
open("plan.dwg", "wb").write(b"not a drawing at all\n")
open("plan.svg", "w").write("<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n")
