# Times scipy on the frame the benchmark wrote: argv[1] the uint16 file of height x width,
# argv[2] width, argv[3] height, argv[4] threshold. Labels (4-connectivity), sizes and centroids
# the particles; best of three runs in ms.
import sys
import time

import numpy as np
from scipy import ndimage

w, h, t = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
v = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(h, w)


def run():
    lab, n = ndimage.label(v >= t)
    index = np.arange(1, n + 1)
    ndimage.sum_labels(np.ones(v.shape, dtype=np.int32), lab, index)
    ndimage.sum_labels(v, lab, index)
    ndimage.center_of_mass(np.ones(v.shape), lab, index)


best = float("inf")
for _ in range(3):
    start = time.perf_counter()
    run()
    best = min(best, time.perf_counter() - start)
print("label_ms", best * 1000.0)
