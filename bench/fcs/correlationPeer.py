#!/usr/bin/python3
# Times multipletau on the samples correlationBench.cpp writes (two int16 channels, planar):
# the two autocorrelations and the cross-correlation, m = 16, normalised. Run with
# /usr/bin/python3 PATH; prints one "name milliseconds" line.
import sys
import time
import numpy as np
import multipletau

d = np.fromfile(sys.argv[1], dtype='<i2').astype(np.float64)
n = len(d) // 2
a, b = d[:n], d[n:]
best = None
for _ in range(2):
    s = time.perf_counter()
    multipletau.autocorrelate(a, m=16, normalize=True)
    multipletau.autocorrelate(b, m=16, normalize=True)
    multipletau.correlate(a, b, m=16, normalize=True)
    t = time.perf_counter() - s
    best = t if best is None else min(best, t)
print('multipletau', best * 1000.0)
