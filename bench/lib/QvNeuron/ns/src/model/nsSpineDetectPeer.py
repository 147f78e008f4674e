# The spine benchmark's volume (8-bit, z slowest) read from the file named first, with its width,
# height and length following; thresholded at 100 like the detection's fixed threshold. Prints
# "edt" (scipy's distance_transform_edt of the background, the distance to the bright structure)
# and "label" (scikit-image's 26-connected label of the bright voxels) in milliseconds.
import sys
import time

import numpy as np
from scipy.ndimage import distance_transform_edt
from skimage.measure import label

path, w, h, d = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
v = np.fromfile(path, dtype=np.uint8).reshape(d, h, w)
mask = v >= 100
t = time.perf_counter()
distance_transform_edt(~mask, sampling=(0.25, 0.25, 0.25))
print('edt %.1f' % ((time.perf_counter() - t) * 1000))
t = time.perf_counter()
label(mask, connectivity=3)
print('label %.1f' % ((time.perf_counter() - t) * 1000))
