# numpy's peer of the orthogonal maximum projections, kept running beside the benchmark so that
# both are timed in turn: it makes the benchmark's 1024 x 1024 x 200 16-bit volume, then answers
# each "run" line with the time of numpy's maximum over each of the three axes, in ms, and
# "check" with the sum of every value of the three projections (the same whatever the planes'
# orientation, for a comparison with ours).
import sys
import time

import numpy as np

v = ((np.arange(1024 * 1024 * 200, dtype=np.uint64) * 2654435761) >> 20).astype(np.uint16).reshape(200, 1024, 1024)
projections = []

for line in sys.stdin:
    if line.strip() == "run":
        start = time.perf_counter()
        projections = [np.max(v, axis=axis) for axis in range(3)]
        print("ms", (time.perf_counter() - start) * 1000.0, flush=True)
    elif line.strip() == "check":
        print("sum", float(sum(int(p.sum(dtype=np.uint64)) for p in projections)), flush=True)
