# Times scipy on the trace the benchmark wrote: argv[1] the float32 file, argv[2] lambda,
# argv[3] iterations. The arPLS weights of the program, each system solved with spsolve; best of
# three runs in ms.
import sys
import time

import numpy as np
from scipy import sparse
from scipy.sparse.linalg import spsolve

y = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
lam, iterations = float(sys.argv[2]), int(sys.argv[3])
n = y.size
D = sparse.diags([1.0, -2.0, 1.0], [0, 1, 2], shape=(n - 2, n), format="csc")
H = lam * (D.T @ D)


def run():
    w = np.ones(n)
    for _ in range(iterations):
        z = spsolve(sparse.diags(w, 0, format="csc") + H, w * y)
        d = y - z
        neg = d[d < 0]
        m, s = neg.mean(), neg.std()
        w = 1.0 / (1.0 + np.exp(2.0 * (d - (2.0 * s - m)) / s))


best = float("inf")
for _ in range(2):
    start = time.perf_counter()
    run()
    best = min(best, time.perf_counter() - start)
print("spsolve_ms", best * 1000.0)
