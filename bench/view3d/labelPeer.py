# scipy.ndimage.label on the benchmark's mask (its default structure is the 6-connected cross),
# best of three, in ms. Arguments: the raw mask file (uint8, planes of rows), width, height, planes.
import sys
import time

import numpy as np
from scipy import ndimage

path, w, h, p = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
mask = np.fromfile(path, dtype=np.uint8).reshape(p, h, w)
best = None
for _ in range(3):
    t = time.perf_counter()
    ndimage.label(mask)
    d = time.perf_counter() - t
    best = d if best is None else min(best, d)
print(best * 1000.0)
