#pragma once
// The journeys' correlation files, laid out field by field by Python's struct: Python defining
// frame(tag, payload), the fit settings and fit record of a fitted curve, the twelve lags `taus`
// (0.01 ms doubling) and unit(colour, g0, taud, samples), one fitted curve of 150,000 photons over
// `samples` samples, framed_correlation(name, point, fccs), one correlation of one point framed
// for a mean, two_curve_correlation(name, scale), one of a point of two fitted curves without a cross
// curve, fccs_point(green, red, cross, taud), a point of a green, a red and a cross curve
// (with the focus's diffusion(t, T) and focus_volume to make them), and write_group(path, segs),
// the file of one group of one mean of such correlations. A journey's own Python follows it, making the points and writing the file.

namespace journey {

inline constexpr const char* kCorrelationFileRecords = R"PY(
import sys, struct
def frame(tag, payload):
    return struct.pack('<II', tag, len(payload)) + payload
def settings():
    p = struct.pack('<f', 8.0)
    for low, high, steps in [(0.001, 1.0, 1), (0.1, 50.0, 1), (0.6, 0.9, 1), (100.0, 2000.0, 1),
                             (0.05, 0.2, 1), (20.0, 100.0, 1), (3.0, 1.0, 1)]:
        p += struct.pack('<ddi', low, high, steps)
    p += struct.pack('<II', 1, 0)            # two-photon, tauD1 fixed
    p += struct.pack('<ii', 7, 1)            # bin factor, components
    p += struct.pack('<III', 0, 0, 0)        # fit kappa, triplet, triplet time fixed
    p += struct.pack('<d', 0.1)              # triplet time
    p += struct.pack('<i', 1)                # 3D
    p += struct.pack('<III', 0, 0, 0)        # extra component, transport, bleach correction
    p += struct.pack('<dddd', 0.2, 4.0, 0.01, 20.48)   # rxy, rz, fit range
    p += struct.pack('<I', 0)                # normalise
    p += struct.pack('<d', 20.0)             # kappa
    p += struct.pack('<III', 0, 1, 1)        # rxy from reference, fit Ginf, weighted
    p += struct.pack('<d', 414.0)
    p += struct.pack('<idd', 1, 0.1, 0.1)    # FCCS model and values
    p += struct.pack('<I', 0)                # v2 concentrations
    p += struct.pack('<Idd', 0, 1.26, 0.0)   # v3 ratios
    p += struct.pack('<III', 0, 0, 0)        # v4, v5, v6 flags
    p += struct.pack('<i', 0)                # v7 option
    p += struct.pack('<ddI', 3.0, 1.0, 0)    # v8 dendrite
    return frame(8, p)
def fit_record(g0, taud):
    p = struct.pack('<f', 3.0) + settings()
    p += struct.pack('<I', 1) + struct.pack('<dddd', 0.01, 4.0, 20.0, 0.002)
    p += struct.pack('<I', 3) + struct.pack('<dddddd', taud, 1.0, 0, 0, 0, 0)
    p += struct.pack('<dddddddd', g0, 0.001, 0, 0.1, 0, 0, 0, 0)
    p += frame(0, struct.pack('<fI', 1.0, 0) + struct.pack('<7d', *([0.0] * 7)))
    p += struct.pack('<dddddd', 1, 0, 0, 0, 0, 0) + struct.pack('<d', 3.0)
    return frame(9, p)
taus = [0.01 * 2 ** i for i in range(12)]
def unit(colour, g0, taud, samples=50000):
    g = [g0 / (1 + t / taud) / (1 + t / (400 * taud)) ** 0.5 + 0.001 for t in taus]
    u = struct.pack('<Id', 1, 2.0) + struct.pack('<HHH', *colour)
    u += struct.pack('<I', 8 * len(g)) + struct.pack('<%dd' % len(g), *g)
    u += struct.pack('<II', samples, 150000)
    u += struct.pack('<I', 8 * len(taus)) + struct.pack('<%dd' % len(taus), *taus)
    return u + fit_record(g0, taud)
def framed_correlation(name, point, fccs=0):
    # One correlation `name` (bytes) of the one `point` over the lags `taus`, framed as a mean
    # holds it; `fccs` 1 where the point stores a cross curve.
    corr = struct.pack('<IdIIII', 3, 1.1, 1, 2, fccs, len(name) + 4) + name
    corr += struct.pack('<I', 8 * len(taus)) + struct.pack('<%dd' % len(taus), *taus) + point
    return frame(7, struct.pack('<dddI', 1.0, 0.0, 0.0, 1) + corr)
# The two-photon focus of 0.2 by 4 µm: its volume in µm³ and the decay of a correlation with
# diffusion time T (ms) at lag t (ms).
import math
focus_volume = (math.pi / 2) ** 1.5 * 0.2 ** 2 * 4.0
focus_kappa2 = (4.0 / 0.2) ** 2
def diffusion(t, T):
    return 1 / ((1 + t / T) * math.sqrt(1 + t / (focus_kappa2 * T)))
def fccs_point(green, red, cross, taud):
    # One point of the green, red and cross curves (values over the lags `taus`), each fitted from
    # tauD `taud`, the cross curve stored as the point's FCCS curve.
    def curve(colour, g):
        u = struct.pack('<Id', 1, 2.0) + struct.pack('<HHH', *colour)
        u += struct.pack('<I', 8 * len(g)) + struct.pack('<%dd' % len(g), *g)
        u += struct.pack('<II', 50000, 150000)
        u += struct.pack('<I', 8 * len(taus)) + struct.pack('<%dd' % len(taus), *taus)
        return u + fit_record(g[0], taud)
    point = struct.pack('<IdII', 2, 1.1, 2, 1)
    return point + curve((3171, 22199, 30340), green) + curve((61440, 0, 0), red) + curve((0, 40000, 0), cross)
def two_curve_correlation(name, scale):
    point = struct.pack('<IdII', 2, 1.1, 2, 0)
    point += unit((3171, 22199, 30340), 0.1 * scale, 0.5) + unit((61440, 0, 0), 0.05 * scale, 0.8)
    return framed_correlation(name, point)
def write_group(path, segs):
    # The file at `path`: one group (expanded) of one mean (expanded) of the framed correlations
    # `segs`.
    mean = struct.pack('<IdII', 4, 1.1, len(segs), 1) + b''.join(segs)
    group = struct.pack('<IdIII', 5, 1.1, 1, 1, 0) + mean
    open(path, 'wb').write(frame(6, struct.pack('<dI', 1.0, 1) + group))
)PY";

} // namespace journey
