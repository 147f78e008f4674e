# The benchmark's tree (vertex i at radius 500 i / N, angle 0.37 i, height i mod 17, parent
# (i - 1) // 2) cut into 1,000 shells from 0 to its farthest point, shell by shell over all edges
# with numpy; prints "sholl" and the milliseconds of the shell loop alone.
import sys
import time

import numpy as np

n = int(sys.argv[1]) if len(sys.argv) > 1 else 100001
shells = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
i = np.arange(n, dtype=np.float64)
p = np.stack([500 * i / n * np.cos(0.37 * i), 500 * i / n * np.sin(0.37 * i), i % 17], axis=1)
r = 0.5 + (np.arange(n) % 5) * 0.1
child = np.arange(1, n)
parent = (child - 1) // 2
A, B, ra, rb = p[parent], p[child], r[parent], r[child]
c = p[0]
D = B - A
a = np.einsum('ij,ij->i', D, D)
b = 2 * np.einsum('ij,ij->i', D, A - c)
ac = np.einsum('ij,ij->i', A - c, A - c)
far = np.max(np.linalg.norm(p - c, axis=1) + r)
delta = far / shells


def inside(R):
    disc = b * b - 4 * a * (ac - R * R)
    ok = disc >= 0
    s = np.sqrt(np.where(ok, disc, 0))
    t1 = np.clip((-b - s) / (2 * a), 0, 1)
    t2 = np.clip((-b + s) / (2 * a), 0, 1)
    return np.where(ok & (t2 > t1), t1, 0), np.where(ok & (t2 > t1), t2, 0)


t = time.perf_counter()
length = np.zeros(shells)
volume = np.zeros(shells)
for k in range(shells):
    o1, o2 = inside((k + 1) * delta)
    i1, i2 = inside(k * delta)
    for lo, hi in ((o1, np.where(i2 > i1, i1, o2)), (np.where(i2 > i1, i2, o2), o2)):
        h = np.maximum(hi - lo, 0) * np.sqrt(a)
        r1 = (1 - lo) * ra + lo * rb
        r2 = (1 - hi) * ra + hi * rb
        length[k] += h.sum()
        volume[k] += (np.pi / 3 * h * (r1 * r1 + r1 * r2 + r2 * r2)).sum()
print('sholl %.1f' % ((time.perf_counter() - t) * 1000))
