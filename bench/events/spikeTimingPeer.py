# Times numpy on the trains the benchmark wrote: argv[1] the float64 file (the count of train A,
# then A, then B, each sorted), argv[2] range start, argv[3] range end, argv[4] bin width, all in
# seconds. The correlogram of B - A by searchsorted windows and histogram; best of three runs in
# ms, and the number of differences in the range.
import sys
import time

import numpy as np

raw = np.fromfile(sys.argv[1], dtype=np.float64)
na = int(raw[0])
a, b = raw[1 : 1 + na], raw[1 + na :]
lo_t, hi_t, width = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
bins = int((hi_t - lo_t) / width)


def run():
    lo = np.searchsorted(b, a + lo_t, "left")
    hi = np.searchsorted(b, a + hi_t, "left")
    n = hi - lo
    total = int(n.sum())
    first = np.repeat(lo - (np.cumsum(n) - n), n) + np.arange(total)
    d = b[first] - np.repeat(a, n)
    h, _ = np.histogram(d, bins=bins, range=(lo_t, hi_t))
    return h


best = float("inf")
h = None
for _ in range(3 if na <= 200000 else 1):
    start = time.perf_counter()
    h = run()
    best = min(best, time.perf_counter() - start)
print("numpy_ms", best * 1000.0)
print("numpy_in_range", int(h.sum()))
