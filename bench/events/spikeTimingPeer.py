# Times numpy on the trains the benchmark wrote: argv[1] the float64 file (the count of train A,
# then A, then B, each sorted), argv[2] range start, argv[3] range end, argv[4] bin width, all in
# seconds. The correlogram of B - A as a numpy user writes it for long trains: A in chunks of
# 50,000 spikes, for each chunk the searchsorted windows over B, the differences and their
# histogram, added up (the differences of all spikes at once would take gigabytes). Best of three
# runs in ms, as ours is; then the number of differences in the range and every bin's count, for
# the benchmark to compare with its own.
import sys
import time

import numpy as np

raw = np.fromfile(sys.argv[1], dtype=np.float64)
na = int(raw[0])
a, b = raw[1 : 1 + na], raw[1 + na :]
lo_t, hi_t, width = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
bins = int(round((hi_t - lo_t) / width))
CHUNK = 50000


def run():
    h = np.zeros(bins, dtype=np.int64)
    for start in range(0, na, CHUNK):
        part = a[start : start + CHUNK]
        lo = np.searchsorted(b, part + lo_t, "left")
        hi = np.searchsorted(b, part + hi_t, "left")
        n = hi - lo
        total = int(n.sum())
        first = np.repeat(lo - (np.cumsum(n) - n), n) + np.arange(total)
        d = b[first] - np.repeat(part, n)
        h += np.histogram(d, bins=bins, range=(lo_t, hi_t))[0]
    return h


best = float("inf")
h = None
for _ in range(3):
    start = time.perf_counter()
    h = run()
    best = min(best, time.perf_counter() - start)
print("numpy_ms", best * 1000.0)
print("numpy_in_range", int(h.sum()))
for i, c in enumerate(h):
    print(f"numpy_bin_{i}", int(c))
