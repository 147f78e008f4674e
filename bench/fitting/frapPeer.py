#!/usr/bin/python3
# Times numpy on the inputs of frapBench.cpp: one FRAP simulation (32 x 32 cells, 50 frames,
# nsub 64) as a vectorised five-point flux stencil of the same scheme, and the line compression
# of 500 frames of 512 x 512 uint16 (mean over the rows, and the mean of the 5 brightest by
# numpy.partition). Prints one "name milliseconds" line per peer, best of three.
import time
import numpy as np

def best(f, repeats=3):
    t = []
    for _ in range(repeats):
        s = time.perf_counter()
        f()
        t.append((time.perf_counter() - s) * 1000)
    return min(t)

# The FRAP cells: the same formula as frapBench.cpp.
w = h = 32
frames = 50
y, x = np.mgrid[0:h, 0:w].astype(np.float64)
cells = np.empty((frames, h, w))
for k in range(frames):
    f0 = 200 + 40 * np.sin(0.3 * x) + 20 * np.cos(0.2 * y)
    depth = 0 if k == 0 else 0.7 * np.exp(-((x - 16) ** 2 + (y - 16) ** 2) / (8 + 6 * k))
    cells[k] = f0 * (1 - depth)
cells = cells.astype(np.float32).astype(np.float64)

def simulate(d=0.01, interval=1.0, tau=40.0, nsub=64):
    A = cells[0]; u = cells[1].copy()
    decay = np.exp(-interval / (nsub * tau))
    border = np.zeros((h, w), bool); border[0, :] = border[-1, :] = True; border[:, 0] = border[:, -1] = True
    ai = A[1:-1, 1:-1]
    cl, cr, cu, cd = ai + A[1:-1, :-2], ai + A[1:-1, 2:], ai + A[:-2, 1:-1], ai + A[2:, 1:-1]
    total = 0.0; count = 0
    for m in range(2, frames):
        Mp, Mm = cells[m - 1], cells[m]
        for j in range(nsub):
            wt = (nsub - 1 - j) / nsub
            c = u / A
            ci = c[1:-1, 1:-1]
            new = np.empty_like(u)
            new[1:-1, 1:-1] = decay * (u[1:-1, 1:-1] + d / 2 * (cl * (c[1:-1, :-2] - ci) + cr * (c[1:-1, 2:] - ci)
                                                             + cu * (c[:-2, 1:-1] - ci) + cd * (c[2:, 1:-1] - ci)))
            new[border] = ((Mp - Mm) * wt + Mm)[border]
            u = new
        ok = (u > 10) & (Mm > 10)
        r = np.maximum(u, Mm)[ok] / np.minimum(u, Mm)[ok]
        total += float(((r - 1) ** 2).sum()); count += int(ok.sum())
    return total / count

print('frap_numpy', best(simulate))

n = 500
rng = np.random.default_rng(1)
stack = rng.integers(0, 4096, size=(n, 512, 512), dtype=np.uint16)
print('line_mean_numpy', best(lambda: stack.mean(axis=1, dtype=np.float64).astype(np.uint16)))
print('line_highest5_numpy', best(lambda: np.partition(stack, 512 - 5, axis=1)[:, 512 - 5:, :].mean(axis=1).astype(np.uint16), 1))
