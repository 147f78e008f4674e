# The numpy peer of the ROI time courses, kept running beside the benchmark so that both are
# timed in turn: argv[1] the uint16 stack file, argv[2] frames, argv[3] the side of a square frame,
# argv[4] a float32 file of our means (frame after frame, one per ROI), then one "x,y,w,h"
# rectangle per ROI. Each "run" line is answered with the time of one slice mean of every ROI in
# every frame, in ms; "check" with the largest difference from our means.
import sys
import time

import numpy as np

frames, side = int(sys.argv[2]), int(sys.argv[3])
stack = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(frames, side, side)
rects = [tuple(int(v) for v in r.split(",")) for r in sys.argv[5:]]
means = None

for line in sys.stdin:
    if line.strip() == "run":
        start = time.perf_counter()
        means = [stack[:, y : y + h, x : x + w].mean(axis=(1, 2)) for x, y, w, h in rects]
        print("ms", (time.perf_counter() - start) * 1000.0, flush=True)
    elif line.strip() == "check":
        ours = np.fromfile(sys.argv[4], dtype=np.float32).reshape(frames, len(rects))
        print("max_abs_diff", float(np.abs(ours - np.stack(means, axis=1)).max()), flush=True)
