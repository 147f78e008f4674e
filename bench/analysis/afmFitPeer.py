# Times numpy on the heights the AFM benchmark wrote: argv[1] the float64 frame (row after row),
# argv[2] width, argv[3] height, argv[4] threshold. The ten-term background over the pixels at or
# below the threshold with np.linalg.lstsq on unit-norm columns, as the fit's tests check it;
# best of five runs in ms, the whole fit (design matrix included) and the lstsq call alone. With
# argv[5] "session" it stays running instead: each "run" line read times one fit and prints
# "lstsq_ms <the lstsq call alone>".
import sys
import time

import numpy as np

z = np.fromfile(sys.argv[1], dtype=np.float64)
w, h, thr = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])


def design():
    y, x = np.mgrid[0:h, 0:w].astype(float)
    terms = [np.ones_like(x), x, x**2, x**3, y, y**2, y**3, x * y, x * y**2, x * y**3]
    A = np.stack([t.ravel() for t in terms], axis=1)
    sel = z <= thr
    As = A[sel]
    norms = np.linalg.norm(As, axis=0)
    return As / norms, z[sel], norms


if len(sys.argv) > 5 and sys.argv[5] == "session":
    for line in sys.stdin:
        if line.strip() == "run":
            As, zs, norms = design()
            t1 = time.perf_counter()
            c, *_ = np.linalg.lstsq(As, zs, rcond=None)
            c = c / norms
            print("lstsq_ms", (time.perf_counter() - t1) * 1000.0, flush=True)
    sys.exit(0)

best_all = best_lstsq = float("inf")
for _ in range(5):
    t0 = time.perf_counter()
    As, zs, norms = design()
    t1 = time.perf_counter()
    c, *_ = np.linalg.lstsq(As, zs, rcond=None)
    c = c / norms
    t2 = time.perf_counter()
    best_all = min(best_all, t2 - t0)
    best_lstsq = min(best_lstsq, t2 - t1)
print("numpy_fit_ms", best_all * 1000.0)
print("numpy_lstsq_ms", best_lstsq * 1000.0)
