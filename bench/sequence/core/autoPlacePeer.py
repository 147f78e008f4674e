# The scikit-image peer of the automatic ROI placement, kept running beside the benchmark so that
# both are timed in turn. The same rule as the placement, written as a scikit-image user would:
# the frame as floats; its regional maxima (plateaus included, 8-connected) labelled as markers;
# a watershed of the negated frame from them (8-connected, with lines between the basins), so the
# flood runs from the brightest level down; every basin of at least N pixels whose brightest
# pixel lies above T gives one w x h ROI centred on that pixel (the first in raster order of
# equal brightest values).
#
# argv: the uint16 frame file, width, height, T, N, ROI width, ROI height, a file of our ROIs
# (int32 left and top of each) and a file of our line mask (uint8, 1 on a line). "run" is
# answered with one placement's time in ms; the other words with counts of the ROIs in one
# placement only (as sets of rectangles), after a placement when none ran:
#   one_side     all of them;
#   off_maxima   ours on a pixel that is no regional maximum: our flood makes a pixel that only
#                watershed pixels reach watershed too, so its lines can be wide, and the inside of
#                a wide line (watershed pixels around it) is a region between lines, a basin of
#                its own; the peer's lines are one pixel wide;
#   across       ours in a peer basin of fewer than N pixels (or on a peer line), or the peer's in
#                one of our basins of fewer than N (or on our line): the two floods draw their
#                lines apart, and the basin's sizes lie on both sides of N;
#   unexplained  the rest: a ROI in one placement only for another cause.
import sys
import time

import numpy as np
from scipy import ndimage
from skimage import measure, morphology, segmentation

w, h = int(sys.argv[2]), int(sys.argv[3])
frame = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(h, w)
threshold, min_pixels = float(sys.argv[4]), int(sys.argv[5])
roi_w, roi_h = int(sys.argv[6]), int(sys.argv[7])
ours_path, lines_path = sys.argv[8], sys.argv[9]


def place(pixels):
    plane = pixels.astype(np.float32)
    markers = measure.label(morphology.local_maxima(plane, connectivity=2), connectivity=2)
    basins = segmentation.watershed(-plane, markers, connectivity=2, watershed_line=True)
    count = np.bincount(basins.ravel())
    index = np.arange(1, count.size)
    brightest = np.asarray(ndimage.maximum(plane, basins, index))
    keep = index[(count[1:] >= min_pixels) & (brightest > threshold)]
    # Each basin's first pixel in raster order of its brightest value. ndimage.maximum_position
    # is not that pixel where the brightest value lies on two or more pixels of a basin (a flat
    # top): it sorts the values with an unstable argsort and keeps the last of the equals there.
    flat = basins.ravel()
    top = np.zeros(count.size, plane.dtype)
    top[1:] = brightest
    on_top = np.flatnonzero((flat > 0) & (plane.ravel() == top[flat]))
    labels, first = np.unique(flat[on_top], return_index=True)
    at = np.zeros(count.size, np.int64)
    at[labels] = on_top[first]
    rois = [(int(p % w) - roi_w // 2, int(p // w) - roi_h // 2) for p in at[keep]]
    return rois, basins, count


def apart(rois, basins, count):
    ours = {tuple(int(v) for v in r) for r in np.fromfile(ours_path, dtype=np.int32).reshape(-1, 2)}
    theirs = set(rois)
    maxima = morphology.local_maxima(frame.astype(np.float32), connectivity=2)
    # Our basins: the 4-connected regions off our lines, with their sizes.
    our_basins, _ = ndimage.label(np.fromfile(lines_path, dtype=np.uint8).reshape(h, w) == 0)
    our_count = np.bincount(our_basins.ravel())
    found = {"one_side": 0, "off_maxima": 0, "across": 0, "unexplained": 0}
    for side, other in ((ours, theirs), (theirs, ours)):
        for x, y in side - other:
            cx, cy = x + roi_w // 2, y + roi_h // 2
            found["one_side"] += 1
            if side is ours and not maxima[cy, cx]:
                found["off_maxima"] += 1
                continue
            label, sizes = (basins[cy, cx], count) if side is ours else (our_basins[cy, cx], our_count)
            if label == 0 or sizes[label] < min_pixels:
                found["across"] += 1
            else:
                found["unexplained"] += 1
    return found


rois, basins, count = None, None, None
for line in sys.stdin:
    word = line.strip()
    if word == "run":
        start = time.perf_counter()
        rois, basins, count = place(frame)
        print("ms", (time.perf_counter() - start) * 1000.0, flush=True)
    elif word == "peer_rois":
        if rois is None:
            rois, basins, count = place(frame)
        print("rois", len(rois), flush=True)
    elif word in ("one_side", "off_maxima", "across", "unexplained"):
        if rois is None:
            rois, basins, count = place(frame)
        print(word, apart(rois, basins, count)[word], flush=True)
