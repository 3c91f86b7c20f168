import os

os.makedirs('plan.dxf', exist_ok=True)
