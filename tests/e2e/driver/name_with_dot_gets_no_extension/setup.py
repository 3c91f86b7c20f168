from dwgfile import Drawing, Line

open('plan.old', "wb").write(Drawing(version=300, visible=[Line(0, 0, 10, 0)]).to_bytes())
