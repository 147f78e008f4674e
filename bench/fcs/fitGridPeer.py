#!/usr/bin/python3
# Times scipy.optimize.least_squares (trf, bounds) per start on the curves of fitGridBench.cpp:
# one FCS curve of 200 lags (3D model: offset, amplitude, diffusion time) and the three curves
# of an FCCS point (cross-talk model: tauD, tauD2, C1, C2, C3, tauD3, RrDivGg). Prints
# "name milliseconds-per-start" lines.
import time
import numpy as np
from scipy.optimize import least_squares

i = np.arange(200)
t = 1e-3 * 10 ** (6.0 * i / 199)
x = t / 0.3
g = 0.05 / (1 + x) / np.sqrt(1 + x / 25) + 0.002 + 0.0005 * np.sin(i * 12.9898)

def fcs(c):
    x = t / c[2]
    return c[1] / (1 + x) / np.sqrt(1 + x / 25) + c[0] - g

starts = [(0, a, d) for a in np.linspace(0.001, 1.0, 3) for d in np.linspace(0.1, 50.0, 3)]
n = 0
s = time.perf_counter()
for _ in range(20):
    for p0 in starts:
        least_squares(fcs, p0, bounds=([0, 1e-6, 1e-6], [1, 10, 1e6]), method='trf', x_scale=[0.001, 1e-4, 0.001])
        n += 1
print('least_squares_fcs', (time.perf_counter() - s) * 1000 / n)

# FCCS: V from rxy 0.2, rz 1 (two-photon), 3D terms with kappa^2 = 25.
V = (np.pi / 2) ** 1.5 * 0.04 * 1.0
tt = 1e-3 * 10 ** (5.0 * np.arange(120) / 119)
def d(T):
    return 1 / ((1 + tt / T) * np.sqrt(1 + tt / (25 * T)))
def curves(c):
    tau, tau2, c1, c2, c3, tau3, rho = c
    gamma = 0.1
    q = gamma / rho
    gg, gr, gx = d(tau), d(tau2), d(tau3)
    fr = gamma * c1 + rho * c2 + (gamma + rho) * c3
    G = (c1 * gg + c3 * gx) / (c1 + c3) ** 2 / V
    R = (gamma ** 2 * c1 * gg + rho ** 2 * c2 * gr + (gamma + rho) ** 2 * c3 * gx) / fr ** 2 / V
    X = (gamma * c1 * gg + (gamma + rho) * c3 * gx) / (fr * (c1 + c3)) / V
    return G, R, X
G0, R0, X0 = curves([0.3, 0.5, 40, 25, 10, 0.8, 1.0])
sr, sx = G0.sum() / R0.sum(), G0.sum() / X0.sum()
def fccs(c):
    G, R, X = curves(c)
    return np.sqrt((G0 - G) ** 2 + (sr * (R0 - R)) ** 2 + (sx * (X0 - X)) ** 2)
lo = [0.001, 0.001, 0, 0, 0, 0.001, 0]
hi = [1e4, 1e4, 1e5, 1e5, 1e5, 1e4, 1e8]
n = 0
s = time.perf_counter()
for tau in np.linspace(0.1, 50.0, 5):
    for rho in np.linspace(3.0, 1.0, 5):
        c1 = 1 / (V * G0[:5].mean())
        c2 = 1 / (V * R0[:5].mean())
        least_squares(fccs, [tau, tau, c1, c2, min(c1, c2) / 5, tau, rho], bounds=(lo, hi), method='trf')
        n += 1
print('least_squares_fccs', (time.perf_counter() - s) * 1000 / n)
