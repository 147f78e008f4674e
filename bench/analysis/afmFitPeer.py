# Times numpy on the heights the AFM benchmark wrote: argv[1] the float64 frame (row after row),
# argv[2] width, argv[3] height, argv[4] threshold. The ten-term background over the pixels at or
# below the threshold with np.linalg.lstsq on unit-norm columns, as the fit's tests check it;
# best of five runs in ms, the whole fit (design matrix included) and the lstsq call alone. With
# argv[5] "session" it stays running instead: each "run" line read times one whole fit as the
# analysis makes it (whole_fit below) and prints "fit_ms <its time>"; "coef <k>" prints
# "coef <coefficient k of the last fit>" (the terms' order as above, the constant included).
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


def whole_fit():
    """The fit as the analysis makes it, in numpy's best form: the threshold is read against
    levelled heights, so first every pixel is fitted and the frame levelled (float32, the
    constant left in), then the pixels at or below the threshold of that levelling are fitted
    again and again until they are the same pixels (20 passes at most, a levelling that leaves
    no pixel keeping the one before); the final fit over those pixels is subtracted (without its
    constant) and its residual summed. The design matrix is made once, its rows picked per fit."""
    zf = z.reshape(h, w)
    y, x = np.divmod(np.arange(w * h, dtype=np.int64), w)
    x = x.astype(float)
    y = y.astype(float)
    A = np.stack([np.ones_like(x), x, x * x, x * x * x, y, y * y, y * y * y, x * y, x * y * y, x * y * y * y], axis=1)
    xs = np.arange(w, dtype=float)
    ys = np.arange(h, dtype=float)[:, None]

    def fit(rows):
        As = A if rows is None else A[rows]
        norms = np.linalg.norm(As, axis=0)
        c, *_ = np.linalg.lstsq(As / norms, z if rows is None else z[rows], rcond=None)
        return c / norms

    def background(c):
        return (c[4] * ys + c[5] * ys**2 + c[6] * ys**3) + (c[1] + c[7] * ys + c[8] * ys**2 + c[9] * ys**3) * xs + (
            c[2] * xs**2 + c[3] * xs**3)

    levelled, kept = None, None
    for p in range(20):
        c = fit(None if p == 0 else levelled.ravel() <= thr)
        following = (zf - background(c)).astype(np.float32)
        keeping = following.ravel().astype(float) <= thr
        if not keeping.any():
            break
        levelled = following
        if kept is not None and np.array_equal(keeping, kept):
            break
        kept = keeping
    picked = np.ones(w * h, bool) if levelled is None else levelled.ravel().astype(float) <= thr
    c = fit(picked)
    level = zf - background(c)
    residual = float(np.sum((c[0] - level.ravel()[picked]) ** 2))
    return c, level, residual


if len(sys.argv) > 5 and sys.argv[5] == "session":
    last = np.zeros(10)
    for line in sys.stdin:
        words = line.split()
        if words == ["run"]:
            t0 = time.perf_counter()
            last, levelled, residual = whole_fit()
            print("fit_ms", (time.perf_counter() - t0) * 1000.0, flush=True)
        elif len(words) == 2 and words[0] == "coef":
            print("coef", repr(float(last[int(words[1])])), flush=True)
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
