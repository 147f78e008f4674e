# networkx on the benchmark's folder of SWC tracings: each file parsed, built into a directed tree
# (parent -> child, nodes numbered by line as the analysis takes them) and walked depth first from
# the soma, classifying branch points and tips, cutting the segments and summing their planar
# lengths and the nodes' distances from the soma. Prints "networkx" and the milliseconds of the
# whole folder.
import math
import os
import sys
import time

import networkx as nx

folder = sys.argv[1]
t = time.perf_counter()
cells = 0
for name in sorted(os.listdir(folder)):
    if not name.lower().endswith('.swc'):
        continue
    pos = []
    parents = []
    with open(os.path.join(folder, name)) as f:
        for line in f:
            if line.startswith('#'):
                continue
            v = line.split()
            if len(v) < 7:
                continue
            pos.append((float(v[2]), float(v[3]), float(v[4])))
            parents.append(int(v[6]))
    g = nx.DiGraph()
    g.add_nodes_from(range(1, len(pos) + 1))
    g.add_edges_from((p, i + 1) for i, p in enumerate(parents) if 1 <= p <= len(pos))
    cx, cy, cz = pos[0]
    branch = tips = segments = 0
    length = 0.0
    far = 0.0
    for u, w in nx.dfs_edges(g, 1):
        a, b = pos[u - 1], pos[w - 1]
        length += math.hypot(a[0] - b[0], a[1] - b[1])
        far = max(far, math.sqrt((b[0] - cx) ** 2 + (b[1] - cy) ** 2 + (b[2] - cz) ** 2))
        d = g.out_degree(w)
        if d == 0:
            tips += 1
        elif d == 2:
            branch += 1
        if u == 1 or g.out_degree(u) == 2:
            segments += 1
    cells += 1
print('networkx %.1f' % ((time.perf_counter() - t) * 1000))
print('cells %d' % cells)
