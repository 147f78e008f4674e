# numpy's peer of "Import SWC...", kept running beside the benchmark so that both are timed in
# turn: each "run" line is answered with the milliseconds of one numpy.loadtxt of the file named
# on the command line (the table a user of numpy reads it into), the previous table freed before
# the clock starts as the benchmark frees its window's model; "dump PATH" writes the last table's
# type, x, y, z and radius columns to PATH as little-endian doubles, row after row, and answers
# the number of rows.
import sys
import time

import numpy as np

path = sys.argv[1]
table = None

for line in sys.stdin:
    words = line.split()
    if words == ["run"]:
        table = None
        start = time.perf_counter()
        table = np.loadtxt(path, comments='#')
        print("ms", (time.perf_counter() - start) * 1000.0, flush=True)
    elif len(words) == 2 and words[0] == "dump":
        rows = 0 if table is None else table.shape[0]
        if table is not None:
            np.ascontiguousarray(table[:, 1:6], dtype='<f8').tofile(words[1])
        print("rows", rows, flush=True)
