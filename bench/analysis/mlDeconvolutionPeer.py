# A numpy transcription of the program's Richardson-Lucy iteration on scipy.fft.rfftn (all
# threads), on a seeded 512 x 512 x 20 block padded by the 32-voxel kernel (544 x 544 x 52),
# 10 iterations; prints "scipy_rfftn_ms <total milliseconds>".
import sys, time
import numpy as np
import scipy.fft as sfft

w, h, Z, it = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = np.random.default_rng(3)
v = rng.uniform(10, 210, size=(Z, h, w)).astype(np.float32)
D, H, W = Z + 32, h + 32, w + 32
O = np.zeros((D, H, W), np.float32); O[:Z, :h, :w] = v
z, y, x = np.meshgrid(np.arange(32) - 16, np.arange(32) - 16, np.arange(32) - 16, indexing='ij')
k = np.exp(-0.5 * ((x * x + y * y) / 4.0 + z * z / 1.0)).astype(np.float32)
k[0, :, :] = 0; k[:, 0, :] = 0; k[:, :, 0] = 0; k /= k.sum()
K = np.zeros((D, H, W), np.float32); K[:32, :32, :32] = k; K = np.roll(K, (-16, -16, -16), axis=(0, 1, 2))
F = sfft.rfftn(K, workers=-1)
conv = lambda a: sfft.irfftn(sfft.rfftn(a, workers=-1) * F, s=a.shape, workers=-1)
t0 = time.perf_counter()
E = O.copy(); S = O.sum()
for i in range(it):
    t = conv(E)
    r = np.where(np.abs(t) < 1e-5, 0, O / np.where(t == 0, 1, t))
    E = E * conv(r)
    E *= S / E.sum()
print("scipy_rfftn_ms", (time.perf_counter() - t0) * 1000.0)
