# numpy's maximum and sum of the benchmark's 1024 x 1024 x 200 16-bit volume over each of the
# three axes (the three projections); prints "max" and "sum" with the best of three times in
# milliseconds.
import time

import numpy as np

v = ((np.arange(1024 * 1024 * 200, dtype=np.uint64) * 2654435761) >> 20).astype(np.uint16).reshape(200, 1024, 1024)


def best(f):
    times = []
    for _ in range(3):
        t = time.perf_counter()
        for axis in range(3):
            f(v, axis=axis)
        times.append(time.perf_counter() - t)
    return min(times) * 1000


print('max %.1f' % best(np.max))
print('sum %.1f' % best(np.sum))
