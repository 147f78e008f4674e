# Times Pillow (which decodes LZW through libtiff) reading every page of a TIFF file into an
# array. Prints the seconds and the page count. Run with /usr/bin/python3: tiffPillowPeer.py <file>.
import sys
import time
import numpy
from PIL import Image

t = time.perf_counter()
pages = 0
with Image.open(sys.argv[1]) as im:
    while True:
        numpy.asarray(im)
        pages += 1
        try:
            im.seek(im.tell() + 1)
        except EOFError:
            break
print("%.6f %d" % (time.perf_counter() - t, pages))
