#!/usr/bin/python3
# numpy's side of baselineBench.cpp's sequence correction, taken in turn with ours: the file
# named first holds the frames' times (float64), the fitted a and b of every pixel (float32) and
# the frames (float32, frame after frame), then ours corrected; pixels and frames follow. Each
# "run" line read corrects a fresh copy of the frames frame by frame, in place and without a
# temporary (the fastest of the three forms a numpy user would write: the expression over each
# frame and the one over the whole sequence took 1.3 and 3 to 9 times as long), and prints
# "ms <time of the pass>"; "check" prints "max_rel_diff <largest difference from ours, relative
# to ours>".
import sys
import time
import numpy as np

path, pixels, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def read(at, count):
    return np.fromfile(path, np.float32 if at else np.float64, count, offset=at)


times = read(0, frames)
at = frames * 8
fa, fb = read(at, pixels), read(at + pixels * 4, pixels)
at += 2 * pixels * 4
orig = read(at, frames * pixels).reshape(frames, pixels)
ours = read(at + frames * pixels * 4, frames * pixels).reshape(frames, pixels)
work = np.empty_like(orig)
F = np.empty_like(fa)

for line in sys.stdin:
    if line.strip() == 'run':
        np.copyto(work, orig)
        start = time.perf_counter()
        ref = fa + fb * np.float32(times[0])
        for f in range(1, frames):
            np.multiply(fb, np.float32(times[f]), out=F)
            F += fa
            np.divide(ref, F, out=F)
            work[f] *= F
        print('ms', (time.perf_counter() - start) * 1000, flush=True)
    elif line.strip() == 'check':
        print('max_rel_diff', float(np.max(np.abs(work - ours) / np.maximum(np.abs(ours), 1e-30))), flush=True)
