// Line Compress... with "ratio to Fbase" on a one-channel recording whose F2 frames before and
// after its data give Fbase, its last ROI stored as the background: every line, the F2 frames'
// lines too, loses the last ROI's mean in its own frame, and each data frame's line is divided as
// numpy divides it (F2 over F, the F2 lines interpolated in the frames' times with an integer
// step). The F2 frames' lines once kept their background, read from a second channel the
// recording does not have.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/roi/Roi.h"

#include <QString>
#include <QStringList>

#include <cstdint>

using namespace journey;

namespace qvj_journeysLineCompressF2BackgroundRoi {

namespace lineCompressF2BackgroundJourney {

constexpr int kF2BgFrames = 6, kF2BgWidth = 8;

// Column x of the F2 frame before the data holds 300 + 4 x, of the one after 500 + 6 x, of data
// frame f 1000 + 10 f + 3 x; the same down each column.
uint16_t f2BackgroundPixel(int f, int, int x)
{
    if (f == 0)
        return uint16_t(300 + 4 * x);
    if (f == kF2BgFrames - 1)
        return uint16_t(500 + 6 * x);
    return uint16_t(1000 + 10 * f + 3 * x);
}

// The line-compressed image: one float frame, a row for each of the four data frames; or null.
SeqImageOnDisk* f2BackgroundCompressed()
{
    auto* im = dynamic_cast<SeqImageOnDisk*>(ImageDocumentList::shared().last());
    if (!im || im->frameCount != 1 || im->pixelType != 6 || !im->dataLoaded)
        return nullptr;
    const rectT<int> r = im->subregionRect(0);
    return r.s.x == kF2BgWidth && r.s.y == kF2BgFrames - 2 ? im : nullptr;
}

} // namespace lineCompressF2BackgroundJourney

using namespace lineCompressF2BackgroundJourney;

JOURNEY(line_compress_ratio_takes_the_background_roi_off_the_f2_frames_lines)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("a one-channel recording with F2 frames, its last ROI (column 0) the background"));
    const QString path = journeySteps::writeF2Recording(
        QStringLiteral("f2bgroi.dts"), "f2bg000001", kF2BgFrames, f2BackgroundPixel, [](SeqImageOffline& seq) {
            seq.timeStamps = {0, 100, 200, 300, 400, 500};
            seq.ratio.ratioMode = 5;   // F1/F2
            seq.stored.frameLayoutFlags = uint16_t(seq.stored.frameLayoutFlags | 0x2);
            seq.roiList.add(Roi(rectT<double>(3, 1, 4, 4)));
            seq.roiList.add(Roi(rectT<double>(0, 0, 1, 6)));
        });
    const QString title = journeySteps::openAndWaitForImageOfDataId(
        path, QStringLiteral("f2bg000001"), QStringLiteral("the recording with its F2 frames and two ROIs"),
        [](const SeqImageOnDisk& doc) {
            return doc.frameCount == kF2BgFrames && doc.stored.firstF2 && doc.stored.lastF2 != 0 &&
                   (doc.stored.frameLayoutFlags & 0x2) != 0 && doc.roiList.count() == 2 && doc.ratio.ratioMode == 5 &&
                   doc.dispMode != 3;
        });

    step(QStringLiteral("Analyze › Line Compress...: average, ratio to Fbase"));
    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Line Compress...")});
    const QString dialog = QStringLiteral("Line Compress");
    waitWindow(dialog);
    click(dialog, QStringLiteral("average"));
    click(dialog, QStringLiteral("ratio to Fbase"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the line-compressed image"), [] { return f2BackgroundCompressed() != nullptr; });

    const QString lines = onMain([] {
        SeqImageOnDisk* im = f2BackgroundCompressed();
        const auto* p = static_cast<const float*>(im->rawDataPtr(0, 0, 0));
        QStringList v;
        for (int i = 0; p && i < (kF2BgFrames - 2) * kF2BgWidth; ++i)
            v << QString::number(double(p[i]), 'g', 9);
        return v.join(QLatin1Char(' '));
    });
    const QString verdict =
        python(QStringLiteral("import sys, numpy\n"
                              "x = numpy.arange(8)\n"
                              "t = [0, 100, 200, 300, 400, 500]\n"
                              "def frame(f):\n"
                              "    return 300 + 4 * x if f == 0 else 500 + 6 * x if f == 5 else 1000 + 10 * f + 3 * x\n"
                              "line = lambda f: frame(f) - frame(f)[0]\n"
                              "a, b = line(0), line(5)\n"
                              "want = []\n"
                              "for f in range(1, 5):\n"
                              "    d = (b - a) * (t[f] - t[0]) / (t[5] - t[0])\n"
                              "    base = a + numpy.trunc(d)\n"
                              "    F = line(f)\n"
                              "    want += [float(base[i]) / F[i] if F[i] != 0 else 0.0 for i in range(8)]\n"
                              "got = [float(v) for v in sys.argv[1].split()]\n"
                              "ok = len(got) == len(want) and numpy.allclose(got, want, rtol=1e-6)\n"
                              "print('ok' if ok else 'differs: %r against %r' % (got, want))\n"),
               {lines})
            .trimmed();
    check(verdict == QStringLiteral("ok"), QStringLiteral("each line is numpy's F2 line over the frame's: ") + verdict);
    quit();
}

} // namespace qvj_journeysLineCompressF2BackgroundRoi
