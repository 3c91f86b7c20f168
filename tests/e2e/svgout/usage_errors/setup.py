# The picture options belong to -cS: with another direction they are a usage error.
from dwgfile import *

Drawing().save("plan.dwg")
