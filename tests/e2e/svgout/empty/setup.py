# A drawing without items: a blank picture one unit square (with its margin).
from dwgfile import *

Drawing().save("plan.dwg")
