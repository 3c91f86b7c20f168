import os

os.makedirs('sub', exist_ok=True)
