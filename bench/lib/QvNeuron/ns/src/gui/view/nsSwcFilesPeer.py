# numpy.loadtxt of the benchmark's two SWC files (the 100,000-vertex file the import reads and the
# 1,000,000-vertex file the save wrote), and numpy.savetxt writing the second one's table again;
# prints "load_import", "load_save" and "savetxt" with their milliseconds (best of three).
import sys
import tempfile
import time

import numpy as np


def best(f, n=3):
    t = []
    for _ in range(n):
        s = time.perf_counter()
        f()
        t.append((time.perf_counter() - s) * 1000)
    return min(t)


small, large = sys.argv[1], sys.argv[2]
print('load_import', best(lambda: np.loadtxt(small, comments='#')))
table = np.loadtxt(large, comments='#')
print('load_save', best(lambda: np.loadtxt(large, comments='#'), 1))
with tempfile.NamedTemporaryFile(suffix='.swc') as out:
    fmt = ['%d', '%d', '%.6f', '%.6f', '%.6f', '%.6f', '%d']
    print('savetxt', best(lambda: np.savetxt(out.name, table, fmt=fmt), 1))
