// "Correct Gap between F1&F2..." on a two-channel image: one notch of the wheel over the x field
// moves the second channel one pixel while the dialog is still open, and OK keeps it. The
// corrected plane the program then reads is the stored one moved by a pixel, as numpy finds it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QWheelEvent>

#include <cstring>

using namespace journey;

namespace qvj_journeysGapCorrectionSlides {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace gapCorrectionSlidesJourney {

const QString kDialog = QStringLiteral("Gap between F1 and F2");
const QString kImage = QStringLiteral("pair.tif");
constexpr int kWidth = 16, kHeight = 12;

// The text of the dialog's field `tag` (main thread).
QString gapFieldText(int tag)
{
    auto* f = qobject_cast<QLineEdit*>(control(kDialog, tag));
    return f ? f->text() : QString();
}

SeqImageOnDisk* pairImage()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->chanN == 2 ? im : nullptr;
}

} // namespace gapCorrectionSlidesJourney

using namespace gapCorrectionSlidesJourney;

JOURNEY(gap_correction_x_field_slides_one_pixel_with_the_wheel_and_ok_keeps_it)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // The first channel grows downwards, the second to the right, 20 a column.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "c, y, x = numpy.mgrid[0:2, 0:%1, 0:%2]\n"
                          "a = numpy.where(c == 0, 100 + 20 * y, 100 + 20 * x)\n"
                          "tifffile.imwrite(sys.argv[1], a.astype(numpy.uint16), imagej=True, metadata={'axes': 'CYX'})\n")
               .arg(kHeight)
               .arg(kWidth),
           {folder() + QLatin1Char('/') + kImage});
    journeySteps::openWrittenTimeLapse(kImage);
    waitFor(QStringLiteral("a two-channel image"), [] { return onMain([] { return pairImage() != nullptr; }); });
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(kImage);

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Correct Gap between F1&F2...")});
    waitDialogTakesInput(kDialog);
    const QString offered = onMain([] { return gapFieldText(4); });
    check(offered == QStringLiteral("0"), QStringLiteral("the dialog offers no gap: ") + offered);
    step(QStringLiteral("one notch of the wheel up over the x field"));
    runOnMain([] {
        QWidget* f = control(kDialog, 4);
        if (!f)
            return;
        const QPointF local(f->width() / 2.0, f->height() / 2.0);
        QCoreApplication::postEvent(f, new QWheelEvent(local, f->mapToGlobal(local), QPoint(), QPoint(0, 120),
                                                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    });
    waitFor(QStringLiteral("the x field at one pixel"), [] { return onMain([] { return gapFieldText(4); }) == QStringLiteral("1"); });
    waitFor(QStringLiteral("the gap applied while the dialog is open"), [] {
        return onMain([] {
            SeqImageOnDisk* im = pairImage();
            return im && im->stored.gapCorrectX == 1 && im->stored.gapCorrectY == 0;
        });
    });
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);

    // The second channel as the program reads it now, against the stored picture moved by one
    // pixel: each column shows its right neighbour.
    const QString plane = folder() + QStringLiteral("/corrected.raw");
    const bool written = onMain([plane] {
        SeqImageOnDisk* im = pairImage();
        if (!im || im->stored.gapCorrectX != 1 || im->pixelType != 2)
            return false;
        const void* p = im->frameData(0, 1, 0, 0, 0, false, nullptr);
        if (!p)
            return false;
        QFile out(plane);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        const qint64 bytes = qint64(kWidth) * kHeight * 2;
        return out.write(static_cast<const char*>(p), bytes) == bytes;
    });
    check(written, QStringLiteral("the gap kept after OK and the second channel read"));
    const QString out = python(QStringLiteral(R"(
import sys, numpy, tifffile
stored = tifffile.imread(sys.argv[1])[1].astype(numpy.int64)
got = numpy.fromfile(sys.argv[2], dtype='<u2').reshape(stored.shape).astype(numpy.int64)
assert (got[:, :-1] == stored[:, 1:]).all(), got
print(int(got[0, 0]))
)"),
                               {folder() + QLatin1Char('/') + kImage, plane});
    step(QStringLiteral("the second channel moved one pixel, its first column ") + out.trimmed());
    quit();
}

} // namespace qvj_journeysGapCorrectionSlides
