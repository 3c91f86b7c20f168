from dwgfile import Drawing, Line

open('plan.dwg', "wb").write(Drawing(version=300, visible=[Line(0, 0, 10, 0)]).to_bytes())
