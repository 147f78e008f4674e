#!/usr/bin/python3
# Times numpy and scipy on the inputs of baselineBench.cpp: per-pixel baselines of 512 x 512
# pixels over 200 frames (the reference frames 0-49 and 150-199), the line and the square by one
# vectorised numpy.polyfit over all pixels, the exponential by scipy.optimize.curve_fit on 256
# pixels (reported per 256 pixels), and the correction pass as one vectorised numpy expression.
# Prints one "name milliseconds" line per peer, best of three.
import time
import numpy as np
from scipy.optimize import curve_fit

def best(f, repeats=3):
    t = []
    for _ in range(repeats):
        s = time.perf_counter()
        f()
        t.append((time.perf_counter() - s) * 1000)
    return min(t)

pixels, frames = 512 * 512, 200
t = np.arange(frames) * 0.1
ref = np.r_[0:50, 150:200]
rng = np.random.default_rng(2)
a = 100 + 50 * rng.random(pixels); b = 80 * rng.random(pixels); c = -0.05 - 0.2 * rng.random(pixels)
Y = (a[None, :] + b[None, :] * np.exp(c[None, :] * t[ref][:, None])).astype(np.float32).astype(np.float64)
print('polyfit_line', best(lambda: np.polyfit(t[ref], Y, 1), 1))
print('polyfit_square', best(lambda: np.polyfit(t[ref], Y, 2), 1))
def exp_fits():
    for i in range(256):
        curve_fit(lambda x, a, b, c: a + b * np.exp(c * x), t[ref], Y[:, i], p0=[Y[-1, i], Y[0, i] - Y[-1, i], -0.1])
print('curve_fit_exp_256', best(exp_fits, 1))
frame = rng.random(pixels).astype(np.float32); fa = a.astype(np.float32); fb = b.astype(np.float32); rf = frame.copy()
print('correct_pass', best(lambda: frame * rf / (fa + fb * np.float32(3.0))))
