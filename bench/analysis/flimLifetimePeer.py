# Times scipy.optimize.curve_fit of a single exponential on pooled 4096-bin decay histograms, as
# many fits as asked, and prints "<name> <milliseconds per fit>". Histograms are drawn here with
# the same photon count, decay and time axis as the benchmark's (seeded), fitted from the peak
# over the same window (1 ns after the peak, 10 ns long).
import sys, time
import numpy as np
from scipy.optimize import curve_fit

bin_ns = 50.0 / 4096.0
fits = int(sys.argv[1])
photons = int(sys.argv[2])
rng = np.random.default_rng(7)
t = np.arange(4096) * bin_ns

def model(x, a, tau):
    return a * np.exp(-x / tau)

hists = []
for k in range(fits):
    ch = np.minimum(4094, 100 + (rng.exponential(2.0, photons) / bin_ns).astype(int))
    hists.append(np.bincount(ch, minlength=4096).astype(float))
t0 = time.perf_counter()
for h in hists:
    peak = int(np.argmax(np.convolve(h, np.ones(9), 'valid')))
    lo = peak + int(1.0 / bin_ns)
    hi = min(4095, peak + int(10.0 / bin_ns))
    x = t[lo:hi + 1] - t[lo]
    y = h[lo:hi + 1]
    try:
        curve_fit(model, x, y, p0=(max(y[0], 1.0), 1.0), maxfev=2000)
    except Exception:
        pass
elapsed = (time.perf_counter() - t0) * 1000.0
print("curve_fit_ms_per_fit", elapsed / fits)
