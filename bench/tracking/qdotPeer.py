# Peers of the quantum-dot tracker benchmark, on the frames the benchmark wrote:
#   detect <file> <frames> <w> <h>: the FFT detection pipeline (local mean, local deviation and
#     the template correlation, each a forward and an inverse 2-D transform on the padded size)
#     with scipy.fft, plus the 5 x 5 maxima with scipy.ndimage; "scipy_detect ms_per_frame".
#   msd <file> <n>: the MSD of an n-point run for every lag 1 .. n - 1, vectorised per lag;
#     "numpy_msd ms".
#   link <file> <frames> <n>: scipy.optimize.linear_sum_assignment on the gated distance matrix
#     of every frame pair; "scipy_lsa ms_per_pair".
import sys, time
import numpy as np
import scipy.fft, scipy.ndimage, scipy.optimize

mode = sys.argv[1]
if mode == 'detect':
    path, frames, w, h = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    data = np.fromfile(path, dtype=np.float32).reshape(frames, h, w)
    W = 1 << int(np.ceil(np.log2(w + 1)))
    H = 1 << int(np.ceil(np.log2(h + 1)))
    px, py = (W - w + 1) // 2, (H - h + 1) // 2
    box = np.zeros((H, W), np.float32)
    box[H // 2 - 2:H // 2 + 3, W // 2 - 2:W // 2 + 3] = 1
    B = scipy.fft.rfft2(box)
    r = (1.22 * 625 / (2 * 1.42)) / 3 / 163.9
    yy, xx = np.mgrid[0:5, 0:5]
    tpl = np.zeros((H, W), np.float32)
    tpl[H // 2 - 2:H // 2 + 3, W // 2 - 2:W // 2 + 3] = 3000 * np.exp(-((xx - 2.5) ** 2 + (yy - 2.5) ** 2) / (2 * r * r))
    T = np.conj(scipy.fft.rfft2(tpl - tpl.mean()))
    t0 = time.perf_counter()
    for f in range(frames):
        padded = np.pad(data[f], ((py, H - h - py), (px, W - w - px)), mode='symmetric')
        mean = np.fft.fftshift(scipy.fft.irfft2(scipy.fft.rfft2(padded) * B, s=(H, W))) / 25
        dev = (padded - mean) ** 2
        sig = np.sqrt(np.maximum(np.fft.fftshift(scipy.fft.irfft2(scipy.fft.rfft2(dev) * B, s=(H, W))) / 16, 0))
        corr = np.fft.fftshift(scipy.fft.irfft2(scipy.fft.rfft2(padded - padded.mean()) * T, s=(H, W)))
        c = corr[py:py + h, px:px + w] / sig[py:py + h, px:px + w]
        m = scipy.ndimage.maximum_filter(c, size=5, mode='wrap') == c
    print('scipy_detect', (time.perf_counter() - t0) * 1000 / frames)
elif mode == 'msd':
    path, n = sys.argv[2], int(sys.argv[3])
    a = np.fromfile(path, dtype=np.float32).reshape(n, 2)
    t0 = time.perf_counter()
    reps = 5
    for r in range(reps):
        msd = [((a[lag:] - a[:-lag]) ** 2).sum(1).mean() for lag in range(1, n)]
    print('numpy_msd', (time.perf_counter() - t0) * 1000 / reps)
elif mode == 'link':
    path, frames, n = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    pts = np.fromfile(path, dtype=np.float32).reshape(frames, n, 2)
    t0 = time.perf_counter()
    for f in range(1, frames):
        d = np.sqrt(((pts[f - 1][:, None, :] - pts[f][None, :, :]) ** 2).sum(-1))
        d[d > 8.8] = 1e6
        rows, cols = scipy.optimize.linear_sum_assignment(d)
    print('scipy_lsa', (time.perf_counter() - t0) * 1000 / (frames - 1))
