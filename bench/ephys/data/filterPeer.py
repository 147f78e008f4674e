# Times the peers of the A/D filters on the trace the benchmark wrote: argv[1] the int16 file,
# argv[2] the sample rate. Prints one line per peer: its name and the best of three runs in ms.
import sys
import time

import numpy as np
from scipy import ndimage, signal

x = np.fromfile(sys.argv[1], dtype=np.int16)
fs = float(sys.argv[2])
sos = signal.butter(6, 1000.0, "lowpass", fs=fs, output="sos")
k = 1001
runs = {
    "sosfilt": lambda: signal.sosfilt(sos, x.astype(np.float64)),
    "fft_ifft": lambda: np.fft.ifft(np.fft.fft(x.astype(np.float64))),
    "median_filter": lambda: ndimage.median_filter(x, size=k, mode="nearest", origin=-(k // 2)),
}
for name, run in runs.items():
    best = float("inf")
    for _ in range(3):
        t = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - t)
    print(name, best * 1000.0)
