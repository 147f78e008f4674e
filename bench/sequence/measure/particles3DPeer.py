# Times scipy on the stack the benchmark wrote: argv[1] the uint8 file of planes x height x width,
# argv[2] width, argv[3] height, argv[4] planes, argv[5] low, argv[6] high, argv[7] steps. Labels
# (face connectivity) and sizes the particles at every threshold, best of three runs in ms.
import sys
import time

import numpy as np
from scipy import ndimage

w, h, d = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
low, high, steps = float(sys.argv[5]), float(sys.argv[6]), int(sys.argv[7])
v = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(d, h, w)


def run():
    for i in range(steps):
        t = np.trunc(np.float32(low + i * (high - low) / steps))
        lab, n = ndimage.label(v >= t)
        ndimage.sum_labels(np.ones(v.shape, dtype=np.int32), lab, np.arange(1, n + 1))


best = float("inf")
for _ in range(3):
    start = time.perf_counter()
    run()
    best = min(best, time.perf_counter() - start)
print("label_ms", best * 1000.0)
