# Times scikit-image's marching_cubes on the same float cube the benchmark wrote (x fastest),
# at the same level; prints "marching_cubes_ms <milliseconds>" and "marching_cubes_triangles <n>".
import sys, time
import numpy as np
from skimage.measure import marching_cubes

path, w, h, d, level = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
v = np.fromfile(path, dtype=np.float32).reshape(d, h, w)
t0 = time.perf_counter()
verts, faces, normals, values = marching_cubes(v, level)
print("marching_cubes_ms", (time.perf_counter() - t0) * 1000.0)
print("marching_cubes_triangles", len(faces))
