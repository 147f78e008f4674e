# Reference responses of Butterworth and Bessel designs from scipy.signal, for the IIR tests.
# Input lines: family pass order rate freq width. Output per case: one line of
# "re im" pairs of the response at the frequencies k * rate / 400 (k = 0 .. 199), then one line
# of the first 300 samples of the impulse response.
import sys
import numpy as np
from scipy import signal

for line in sys.stdin:
    fam, btype, order, rate, freq, width = line.split()
    order = int(order)
    rate, freq, width = float(rate), float(freq), float(width)
    wn = [freq - width / 2, freq + width / 2] if btype == "bandpass" else freq
    if fam == "butter":
        sos = signal.butter(order, wn, btype, fs=rate, output="sos")
    else:
        sos = signal.bessel(order, wn, btype, norm="mag", fs=rate, output="sos")
    f = np.arange(200) * rate / 400
    _, h = signal.sosfreqz(sos, worN=f, fs=rate)
    print(" ".join("%.12g %.12g" % (c.real, c.imag) for c in h))
    x = np.zeros(300)
    x[0] = 1
    y = signal.sosfilt(sos, x)
    print(" ".join("%.12g" % v for v in y))
