# An output that is the input file itself is refused and the file is left as it was.
open("plan.svg", "w").write("<svg/>\n")
