# Times scipy.ndimage.median_filter on a noisy-sine trace of 1,000,000 int16 samples with a
# window of 1,001, the peer figure for BM_RunningMedian. Run with /usr/bin/python3.
import time
import numpy as np
from scipy import ndimage

n, k = 1_000_000, 1001
rng = np.random.default_rng(11)
i = np.arange(n)
x = (150 + 3000 * np.sin(2 * np.pi * i / 2000) + rng.integers(-200, 201, n)).astype(np.int16)
best = None
for _ in range(3):
    t = time.perf_counter()
    # origin shifts the centred window to start at each sample, as the A/D filter's does
    ndimage.median_filter(x, size=k, mode="nearest", origin=-(k // 2))
    dt = time.perf_counter() - t
    best = dt if best is None else min(best, dt)
print("scipy.ndimage.median_filter n=%d k=%d: %.1f ms" % (n, k, best * 1000))
