# The numpy peer of the correlation estimator in mode 1, kept running beside the benchmark so that
# both are timed in turn: argv[1] the int16 samples (channel A, then channel B), argv[2] the int32
# lags in samples, argv[3] a float64 file of our curves (A's, B's, then the cross curve, one value
# a lag). At every lag L the curve is the normalised correlation of adjacent bins of L samples,
# <X(k) Y(k+1)> / (<X><Y>) - 1, each mean over the bins that enter a product, as a numpy user
# writes it for every lag of a long trace: the bin sums are differences of the cumulative sum
# taken every L samples (summing the samples lag by lag would read the trace 600 times), their
# sums and products exact in 64-bit integers. Each "run" line is answered with the time of the
# three curves in ms; "check" with the largest difference from our curves.
import sys
import time

import numpy as np

d = np.fromfile(sys.argv[1], dtype="<i2")
n = len(d) // 2
lags = np.fromfile(sys.argv[2], dtype="<i4")
curves = None


def run():
    ca = np.concatenate(([0], np.cumsum(d[:n], dtype=np.int64)))
    cb = np.concatenate(([0], np.cumsum(d[n:], dtype=np.int64)))
    out = np.zeros((3, len(lags)))
    for i, lag in enumerate(lags):
        m = n // int(lag)
        if m < 2:
            continue
        x = np.diff(ca[0 : m * lag + 1 : lag])
        y = np.diff(cb[0 : m * lag + 1 : lag])
        for row, (lead, direct) in enumerate(((x, x), (y, y), (x, y))):
            den = float(lead[:-1].sum()) * float(direct[1:].sum())
            prod = float(np.dot(lead[:-1], direct[1:]))
            out[row, i] = (m - 1) * prod / den - 1.0 if den != 0 else 0.0
    return out


for line in sys.stdin:
    if line.strip() == "run":
        start = time.perf_counter()
        curves = run()
        print("ms", (time.perf_counter() - start) * 1000.0, flush=True)
    elif line.strip() == "check":
        if curves is None:
            curves = run()
        ours = np.fromfile(sys.argv[3], dtype="<f8").reshape(3, len(lags))
        print("max_abs_diff", float(np.abs(ours - curves).max()), flush=True)
