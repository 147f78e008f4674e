# The nearest-edge benchmark's peer: a branching random walk of the same size (parents among the
# last eight vertices), its edges sampled every
# 0.25 along their length into a scipy cKDTree, queried with the same number of points; prints
# "ckdtree" and the milliseconds of building and querying.
import sys
import time

import numpy as np
from scipy.spatial import cKDTree

n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
queries = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
rng = np.random.default_rng(11)
p = np.zeros((n + 1, 3))
parent = np.zeros(n + 1, dtype=np.int64)
steps = rng.uniform(-1, 1, size=(n + 1, 3))
for i in range(1, n + 1):
    parent[i] = i - 1 - rng.integers(0, min(8, i))
    p[i] = p[parent[i]] + steps[i]
a, b = p[parent[1:]], p[1:]
t = np.linspace(0, 1, 5)
samples = (a[:, None, :] + (b - a)[:, None, :] * t[None, :, None]).reshape(-1, 3)
owner = np.repeat(np.arange(n), len(t))
q = p[rng.integers(0, n + 1, size=queries)] + rng.uniform(-1, 1, size=(queries, 3))
start = time.perf_counter()
tree = cKDTree(samples)
_, idx = tree.query(q)
edges = owner[idx]
print('ckdtree %.1f' % ((time.perf_counter() - start) * 1000))
