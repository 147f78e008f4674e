# numpy's maximum and sum of the benchmark's 1024 x 1024 x 200 16-bit volume over each axis, each
# axis timed on its own (best of three, milliseconds); prints "max_z", "max_x", "max_y", "max"
# (the three together), and the same for "sum".
import time

import numpy as np

v = ((np.arange(1024 * 1024 * 200, dtype=np.uint64) * 2654435761) >> 20).astype(np.uint16).reshape(200, 1024, 1024)


def best(f, axis):
    times = []
    for _ in range(3):
        t = time.perf_counter()
        f(v, axis=axis)
        times.append(time.perf_counter() - t)
    return min(times) * 1000


for name, f in (('max', np.max), ('sum', np.sum)):
    per_axis = {a: best(f, axis) for a, axis in (('z', 0), ('y', 1), ('x', 2))}
    for a in ('z', 'x', 'y'):
        print('%s_%s %.1f' % (name, a, per_axis[a]))
    print('%s %.1f' % (name, sum(per_axis.values())))
