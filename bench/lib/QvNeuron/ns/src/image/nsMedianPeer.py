# scipy.ndimage.median_filter (size 3) of the benchmark's 1024 x 1024 x 100 16-bit volume; prints
# "median_filter" and the time of the filter alone in milliseconds.
import time

import numpy as np
import scipy.ndimage as nd

v = ((np.arange(1024 * 1024 * 100, dtype=np.uint64) * 2654435761) >> 20).astype(np.uint16).reshape(100, 1024, 1024)
t = time.perf_counter()
nd.median_filter(v, size=3)
print('median_filter %.1f' % ((time.perf_counter() - t) * 1000))
