import os

os.makedirs('sub.d', exist_ok=True)
