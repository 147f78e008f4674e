# Times tifffile on the file the benchmark wrote: reading every page, then writing the same pages
# as plain (uncompressed, one strip per page) pages of a new file. Prints the seconds of both
# together. Run with /usr/bin/python3: tiffPeer.py <written file> <peer's output file>.
import sys
import time
import tifffile

src, dst = sys.argv[1], sys.argv[2]
t = time.perf_counter()
with tifffile.TiffFile(src) as f:
    pages = [p.asarray() for p in f.pages]
read = time.perf_counter() - t
t = time.perf_counter()
with tifffile.TiffWriter(dst) as w:
    for p in pages:
        w.write(p, contiguous=False, rowsperstrip=p.shape[0], photometric="minisblack")
write = time.perf_counter() - t
print("%.6f %.6f %d" % (read + write, read, len(pages)))
