"""The placement peer of the automatic ROI placement bench, on a small frame made here.

Two bright spots over a flat background, whose brightest pixels are known: the peer places one
ROI on each, finds no ROI in one placement only when ours are the same, and names ours on a pixel
that is no regional maximum when one of ours lies beside its spot's peak. With a flat top of
2 x 2 equal brightest pixels on each spot, the peer centres its ROI on the top's first pixel in
raster order, as the placement does.
"""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER = os.path.join(ROOT, "bench", "sequence", "core", "autoPlacePeer.py")
PYTHON = "/usr/bin/python3"


def has_peer_modules():
    return subprocess.run([PYTHON, "-c", "import numpy, scipy, skimage"], capture_output=True).returncode == 0


@unittest.skipUnless(os.access(PYTHON, os.X_OK) and has_peer_modules(), "Debian's numpy, scipy and scikit-image")
class AutoPlacePeer(unittest.TestCase):
    W, H = 64, 48
    PEAKS = ((20, 15), (45, 30))  # (x, y)

    def ask(self, ours, words, flat_tops=False):
        # The frame and the peer's files are made by Debian's Python, which has numpy.
        make = (
            "import sys, numpy as np\n"
            "w, h, d = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]\n"
            "peaks = [tuple(int(v) for v in p.split(',')) for p in sys.argv[4].split(';')]\n"
            "ours = [int(v) for v in sys.argv[5].split(',')]\n"
            "y, x = np.mgrid[0:h, 0:w]\n"
            "f = np.full((h, w), 100.0)\n"
            "for px, py in peaks:\n"
            "    f += 1000 * np.exp(-((x - px) ** 2 + (y - py) ** 2) / (2 * 3.0 ** 2))\n"
            "f = f.astype(np.uint16)\n"
            "if sys.argv[6] == '1':\n"
            "    for px, py in peaks:\n"
            "        f[py:py + 2, px:px + 2] = f.max() + 50\n"
            "f.tofile(d + '/frame.raw')\n"
            "np.asarray(ours, np.int32).tofile(d + '/ours.raw')\n"
            "np.zeros((h, w), np.uint8).tofile(d + '/lines.raw')\n"
        )
        with tempfile.TemporaryDirectory() as d:
            peaks = ";".join(f"{px},{py}" for px, py in self.PEAKS)
            flat = ",".join(str(v) for r in ours for v in r)
            tops = str(int(flat_tops))
            subprocess.run([PYTHON, "-c", make, str(self.W), str(self.H), d, peaks, flat, tops], check=True)
            args = [PYTHON, PEER, d + "/frame.raw", str(self.W), str(self.H), "400", "20", "8", "8",
                    d + "/ours.raw", d + "/lines.raw"]
            out = subprocess.run(args, input="\n".join(words) + "\n", capture_output=True, text=True, check=True)
        return [float(line.split()[1]) for line in out.stdout.splitlines()]

    def test_same_rois_agree(self):
        ours = [(px - 4, py - 4) for px, py in self.PEAKS]
        self.assertEqual(self.ask(ours, ["run", "peer_rois", "one_side"])[1:], [2, 0])

    def test_a_roi_beside_its_peak_is_told_apart(self):
        ours = [(self.PEAKS[0][0] - 4, self.PEAKS[0][1] - 4), (self.PEAKS[1][0] - 3, self.PEAKS[1][1] - 4)]
        # The shifted ROI and the peer's own at that peak are in one placement only; ours lies on
        # no regional maximum.
        self.assertEqual(self.ask(ours, ["one_side", "off_maxima"]), [2, 1])

    def test_a_flat_top_centres_on_its_first_pixel_in_raster_order(self):
        # Each top's first pixel in raster order is its spot's peak: the two placements agree,
        # whichever of a top's four equal pixels a sort of the values puts last.
        ours = [(px - 4, py - 4) for px, py in self.PEAKS]
        self.assertEqual(self.ask(ours, ["peer_rois", "one_side", "unexplained"], flat_tops=True), [2, 0, 0])


if __name__ == "__main__":
    unittest.main()
