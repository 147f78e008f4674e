# Times numpy on the stack the benchmark wrote: argv[1] the uint16 file, argv[2] frames, argv[3]
# the side of a square frame, argv[4] a float32 file of our means (frame after frame, one per ROI),
# then one "x,y,w,h" rectangle per ROI. The mean of every ROI in every frame by a slice mean; best
# of thirty runs in ms, as ours is; then the largest difference from our means.
import sys
import time

import numpy as np

frames, side = int(sys.argv[2]), int(sys.argv[3])
stack = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(frames, side, side)
rects = [tuple(int(v) for v in r.split(",")) for r in sys.argv[5:]]


def run():
    return [stack[:, y : y + h, x : x + w].mean(axis=(1, 2)) for x, y, w, h in rects]


best = float("inf")
means = None
for _ in range(30):
    start = time.perf_counter()
    means = run()
    best = min(best, time.perf_counter() - start)
print("numpy_ms", best * 1000.0)
ours = np.fromfile(sys.argv[4], dtype=np.float32).reshape(frames, len(rects))
print("numpy_max_abs_diff", float(np.abs(ours - np.stack(means, axis=1)).max()))
