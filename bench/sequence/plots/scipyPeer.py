# Times scipy on the values the benchmark wrote: argv[1] the float32 file of units x points
# (unit after unit), argv[2] units, argv[3] points, argv[4] the sample rate. Prints one line per
# filter: its name and the best of three runs in milliseconds, filtering every unit.
import sys
import time

import numpy as np
from scipy import ndimage, signal

x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64).reshape(int(sys.argv[2]), int(sys.argv[3]))
fs = float(sys.argv[4])
sos = signal.butter(6, 20.0, "lowpass", fs=fs, output="sos")
runs = {
    "mean101": lambda: ndimage.uniform_filter1d(x, 101, axis=1, origin=50),
    "median101": lambda: ndimage.median_filter(x, size=(1, 101), origin=(0, -50)),
    "butterworth6": lambda: signal.sosfilt(sos, x, axis=1),
}
for name, run in runs.items():
    best = float("inf")
    for _ in range(3):
        t = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - t)
    print(name, best * 1000.0)
