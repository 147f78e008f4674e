// A one-channel recording of a camera that stamps its frames in 0.1 ms, with an F2 reference frame
// before its three data frames and one after them, F1/F2 as its stored ratio: opened from its
// file, shown in the Ratio display and sent to Igor Pro with all frames.
// Each data frame is divided by the F2 plane interpolated to its stamp (3.3, 5 and 7 ms of 10),
// as numpy computes it with integer steps; times in whole milliseconds put the first data frame
// at 3 ms and shifted its F2 plane by up to a tenth of the F2 frames' difference.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QString>

#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysRatioF2StampsBelowAMillisecond {

namespace f2StampsJourney {

// Frame 0 (the first F2 frame) holds 100 + x + 3 y, frames 1 to 3 hold 500 + 10 y + x + 20 f,
// frame 4 (the last F2 frame) 200 + 2 x + 5 y; 8 x 6 pixels, stamped 0, 33, 50, 70 and 100.
uint16_t f2StampsPixel(int f, int y, int x)
{
    if (f == 0)
        return uint16_t(100 + x + 3 * y);
    if (f == 4)
        return uint16_t(200 + 2 * x + 5 * y);
    return uint16_t(500 + 10 * y + x + 20 * f);
}

JOURNEY(ratio_f2_interpolation_follows_stamps_below_a_millisecond)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString imagePath = journeySteps::writeF2Recording(
        QStringLiteral("f2stamps.dts"), "f2s0000001", 5, f2StampsPixel, [](SeqImageOffline& seq) {
            seq.stored.cameraType = 19;   // stamps in 0.1 ms
            seq.timeStamps = {0, 33, 50, 70, 100};
            seq.ratio.ratioMode = 5;      // F1/F2
        });
    const QString title = journeySteps::openAndWaitForImageOfDataId(
        imagePath, QStringLiteral("f2s0000001"),
        QStringLiteral("the recording's window with its F2 frames, stamps and ratio"), [](const SeqImageOnDisk& doc) {
            return doc.frameCount == 5 && doc.stored.firstF2 && doc.stored.lastF2 != 0 &&
                   std::abs(doc.timeUnitMs - 0.1) < 1e-12 && doc.timeStamps.size() == 5 && doc.timeStamps[1] == 33 &&
                   doc.ratio.ratioMode == 5;
        });
    journeySteps::chooseDisplayModeByKeys(title, QStringLiteral("Ratio"), 3);
    journeySteps::bringImageWindowToFront(title);
    const QString itx = journeySteps::igorTextOfAllFrames();

    const QString verdict = python(
        QStringLiteral("import sys, re, numpy\n"
                       "y, x = numpy.mgrid[0:6, 0:8].astype(numpy.int64)\n"
                       "P = 100 + x + 3 * y\n"
                       "Q = 200 + 2 * x + 5 * y\n"
                       "stamps = [0, 33, 50, 70, 100]\n"
                       "want = []\n"
                       "for f in (1, 2, 3):\n"
                       "    step = (Q - P) * (stamps[f] - stamps[0])\n"
                       "    f2 = P + numpy.sign(step) * (numpy.abs(step) // (stamps[4] - stamps[0]))\n"
                       "    want.append((500 + 10 * y + x + 20 * f) / f2)\n"
                       "want = numpy.array(want, dtype=numpy.float64)\n"
                       "text = open(sys.argv[1], encoding='latin-1').read()\n"
                       "waves = re.findall(r'WAVES(/\\S+)*/N=\\((\\d+),(\\d+),(\\d+)\\)\\s+(\\S+)\\s*\\nBEGIN\\n(.*?)\\nEND', text, re.S)\n"
                       "if len(waves) != 1:\n"
                       "    print('waves', len(waves)); sys.exit()\n"
                       "flags, w, h, n, name, body = waves[0]\n"
                       "w, h, n = int(w), int(h), int(n)\n"
                       "if (n, h, w) != want.shape:\n"
                       "    print('dimensions', (w, h, n)); sys.exit()\n"
                       "a = numpy.array(body.split(), dtype=float).reshape(n, w, h).transpose(0, 2, 1)\n"
                       "print(bool(numpy.allclose(a, want, rtol=1e-5)), float(numpy.abs(a - want).max()))\n"),
        QStringList{itx})
                              .trimmed();
    step(QStringLiteral("numpy reads ") + verdict);
    check(verdict.startsWith(QStringLiteral("True ")),
          QStringLiteral("every data frame over the F2 plane at its stamp: ") + verdict);
    quit();
}

} // namespace f2StampsJourney

} // namespace qvj_journeysRatioF2StampsBelowAMillisecond
