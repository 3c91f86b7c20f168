import os

os.makedirs(os.path.dirname('sub.d/plan.dwg'), exist_ok=True)
open('sub.d/plan.dwg', 'wb').write(b'drawing\n')
