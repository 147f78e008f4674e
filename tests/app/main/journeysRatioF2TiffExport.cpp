// A one-channel recording with an F2 reference frame before its three data frames and one after
// them, F1/F2 as its stored ratio: opened from its file, shown in the Ratio display and exported
// with File › Export › TIFF... and "All frames" into one file of 32-bit floats. The file holds the
// three data frames alone, each divided by the F2 plane at its stamp (a quarter, a half and three
// quarters of the way from the first F2 frame to the last), as numpy computes it from the values
// the journey wrote; the first F2 frame stopped the export with an alert and no file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QFileInfo>
#include <QUrl>

#include <cstdint>

using namespace journey;

namespace qvj_journeysRatioF2TiffExport {

namespace f2TiffExportJourney {

// Frame 0 (the first F2 frame) holds 100 + x + 3 y, frames 1 to 3 hold 600 + 9 y + 2 x + 40 f,
// frame 4 (the last F2 frame) 300 + 4 x + 2 y; 10 x 7 pixels, stamped 0, 25, 50, 75 and 100 ms.
uint16_t f2TiffPixel(int f, int y, int x)
{
    if (f == 0)
        return uint16_t(100 + x + 3 * y);
    if (f == 4)
        return uint16_t(300 + 4 * x + 2 * y);
    return uint16_t(600 + 9 * y + 2 * x + 40 * f);
}

JOURNEY(ratio_display_tiff_export_of_all_frames_writes_its_data_frames)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString imagePath = folder() + QStringLiteral("/f2tiff.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 10, 7, 1, 5, 1, nullptr, nullptr, 0))
            return s;
        for (int f = 0; f < 5; ++f) {
            auto* p = static_cast<uint16_t*>(seq.rawDataPtr(f, 0, 0));
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 10; ++x)
                    p[y * 10 + x] = f2TiffPixel(f, y, x);
        }
        seq.stored.firstF2 = true;
        seq.stored.lastF2 = 1;
        seq.timeStamps = {0, 25, 50, 75, 100};
        seq.ratio.ratioMode = 5;   // F1/F2
        seq.setDataID("f2t0000001", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(imagePath));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({imagePath});
    QString title;
    waitFor(QStringLiteral("the recording's window with its F2 frames and ratio"), [&title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("f2t0000001") && doc->windowOpen &&
                !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return doc->frameCount == 5 && doc->stored.firstF2 && doc->stored.lastF2 != 0 &&
                       doc->ratio.ratioMode == 5;
            }
        return false;
    });
    journeySteps::chooseDisplayModeByKeys(title, QStringLiteral("Ratio"), 3);
    journeySteps::bringImageWindowToFront(title);
    const QString out = folder() + QStringLiteral("/ratio.tif");
    journeySteps::exportAllFramesAsFloatTiff(out);
    waitFor(QStringLiteral("the TIFF written"), [out] { return QFileInfo(out).size() > 0 && programIdle(); });

    const QString verdict = python(
        QStringLiteral("import sys, numpy, tifffile\n"
                       "y, x = numpy.mgrid[0:7, 0:10].astype(numpy.int64)\n"
                       "P = 100 + x + 3 * y\n"
                       "Q = 300 + 4 * x + 2 * y\n"
                       "stamps = [0, 25, 50, 75, 100]\n"
                       "want = []\n"
                       "for f in (1, 2, 3):\n"
                       "    step = (Q - P) * (stamps[f] - stamps[0])\n"
                       "    f2 = P + numpy.sign(step) * (numpy.abs(step) // (stamps[4] - stamps[0]))\n"
                       "    want.append((600 + 9 * y + 2 * x + 40 * f) / f2)\n"
                       "want = numpy.array(want, dtype=numpy.float64)\n"
                       "with tifffile.TiffFile(sys.argv[1]) as t:\n"
                       "    pages = [p.asarray() for p in t.pages]\n"
                       "if len(pages) != 3 or any(p.dtype != numpy.float32 or p.shape != (7, 10) for p in pages):\n"
                       "    print('pages', len(pages), [(str(p.dtype), p.shape) for p in pages]); sys.exit()\n"
                       "a = numpy.array(pages, dtype=numpy.float64)\n"
                       "print(bool(numpy.allclose(a, want, rtol=1e-6)), float(numpy.abs(a - want).max()))\n"),
        QStringList{out})
                              .trimmed();
    step(QStringLiteral("tifffile and numpy read ") + verdict);
    check(verdict.startsWith(QStringLiteral("True ")),
          QStringLiteral("a page for each data frame, over the F2 plane at its stamp: ") + verdict);
    quit();
}

} // namespace f2TiffExportJourney

} // namespace qvj_journeysRatioF2TiffExport
