# Times numpy on the stack the benchmark wrote: argv[1] the uint16 file, argv[2] frames, argv[3]
# the side of a square frame, then one "x,y,w,h" rectangle per ROI. The mean of every ROI in
# every frame by a slice mean; best of three runs in ms.
import sys
import time

import numpy as np

frames, side = int(sys.argv[2]), int(sys.argv[3])
stack = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(frames, side, side)
rects = [tuple(int(v) for v in r.split(",")) for r in sys.argv[4:]]


def run():
    return [stack[:, y : y + h, x : x + w].mean(axis=(1, 2)) for x, y, w, h in rects]


best = float("inf")
for _ in range(3):
    start = time.perf_counter()
    run()
    best = min(best, time.perf_counter() - start)
print("numpy_ms", best * 1000.0)
