// The crosstalk correction of a three-channel time lapse with its last ROI as the background:
// the ROI drawn on the left half of the frame and then dragged onto the right half, where each
// channel has another level. The unmixed first frame follows the ROI: before the move it is
// numpy's unmixing with the left half's levels as background, after it with the right half's.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFile>

#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysCrosstalkBackgroundRoiMoved {

namespace {

const QString kTitle = QStringLiteral("halves.tif");
constexpr int kRows = 48, kCols = 96, kPixels = kRows * kCols;
const double kCoefficients[9] = {1.0, 0.12, 0.05, 0.25, 0.87, 0.06, 0.03, 0.5, 1.25};

SeqImageOnDisk* threeChannelLapse()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->chanN == 3 && im->frameCount == 4 ? im : nullptr;
}

// numpy's unmixing of frame 1 with the mean of the ROI's pixels as each channel's background,
// x = M⁻¹ (s − b) + b, against the image's corrected first frame.
void checkUnmixedWithTheBackgroundOf(const QString& tif, const rectT<double>& roi, const QString& what)
{
    const QString expected = folder() + QStringLiteral("/expected.u16");
    QStringList args{tif, expected, QString::number(roi.o.x), QString::number(roi.o.y), QString::number(roi.s.x),
                     QString::number(roi.s.y)};
    for (double v : kCoefficients)
        args << QString::number(v, 'f', 2);
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "s = numpy.moveaxis(tifffile.imread(sys.argv[1])[0].astype(numpy.float64), -1, 0)\n"
                          "x0, y0, w, h = (int(float(v)) for v in sys.argv[3:7])\n"
                          "b = s[:, y0:y0 + h, x0:x0 + w].mean(axis=(1, 2))\n"
                          "m = numpy.array([float(v) for v in sys.argv[7:16]]).reshape(3, 3)\n"
                          "x = numpy.einsum('ck,khw->chw', numpy.linalg.inv(m), s - b[:, None, None]) + b[:, None, None]\n"
                          "numpy.clip(numpy.round(x), 0, 65535).astype('<u2').tofile(sys.argv[2])\n"),
           args);
    QFile file(expected);
    check(file.open(QIODevice::ReadOnly), QStringLiteral("numpy wrote the expected channels"));
    const QByteArray bytes = file.readAll();
    check(bytes.size() == 3 * kPixels * 2, QStringLiteral("numpy's expected channels have 3 × %1 values").arg(kPixels));
    const auto* want = reinterpret_cast<const uint16_t*>(bytes.constData());
    const QString unmixed = onMain([want] { return journeySteps::unmixedAgainst(threeChannelLapse(), want, kPixels); });
    check(unmixed.isEmpty(), what + QStringLiteral(": ") + unmixed);
}

} // namespace

JOURNEY(crosstalk_correction_follows_the_background_roi_dragged_elsewhere)
{
    const QString tif = folder() + QLatin1Char('/') + kTitle;
    // Four frames; each channel flat on each half of the frame, another level on the right.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.empty((4, 48, 96, 3), numpy.uint16)\n"
                          "d[:, :, :48] = (1000, 2000, 3000)\n"
                          "d[:, :, 48:] = (1500, 2600, 3400)\n"
                          "tifffile.imwrite(sys.argv[1], d, photometric='rgb')\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, kTitle);
    waitFor(QStringLiteral("a three-channel time lapse"), [] { return onMain([] { return threeChannelLapse() != nullptr; }); });
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("a ROI on the left half"));
    journeySteps::bringImageWindowToFront(kTitle);
    const QPoint from = onMain([] { return journeySteps::imageViewPointOfPixel(kTitle, 8, 10); });
    const QPoint to = onMain([] { return journeySteps::imageViewPointOfPixel(kTitle, 36, 34); });
    journeySteps::drawFirstRoi(kTitle, from, to);
    const rectT<double> drawn = onMain(journeySteps::firstRoiBoundsOfLastImage);
    check(drawn.o.x >= 0 && drawn.o.x + drawn.s.x <= 48 && drawn.s.x >= 1 && drawn.s.y >= 1,
          QStringLiteral("the ROI lies on the left half"));

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence...: crosstalk correction, its coefficients, "
                        "the last ROI as background, OK"));
    journeySteps::bringImageWindowToFront(kTitle);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);
    click(dialog, QStringLiteral("crosstalk correction"));
    for (int i = 0; i < 9; ++i)
        typeNumber(dialog, 200 + i, kCoefficients[i], 2);
    click(dialog, QStringLiteral("last ROI is the background"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    checkUnmixedWithTheBackgroundOf(tif, drawn, QStringLiteral("unmixed with the left half as background"));

    step(QStringLiteral("the ROI dragged by its middle 48 pixels to the right, onto the right half"));
    journeySteps::bringImageWindowToFront(kTitle);
    const double cx = drawn.o.x + drawn.s.x / 2, cy = drawn.o.y + drawn.s.y / 2;
    const QPoint grab = onMain([&] { return journeySteps::imageViewPointOfPixel(kTitle, cx, cy); });
    const QPoint drop = onMain([&] { return journeySteps::imageViewPointOfPixel(kTitle, cx + 48, cy); });
    drag([] { return journeySteps::imageViewport(kTitle); }, grab, drop);
    waitFor(QStringLiteral("the ROI moved 48 pixels to the right"), [&] {
        const rectT<double> now = onMain(journeySteps::firstRoiBoundsOfLastImage);
        return std::abs(now.o.x - (drawn.o.x + 48)) < 1e-9 && std::abs(now.o.y - drawn.o.y) < 1e-9;
    });
    const rectT<double> moved = onMain(journeySteps::firstRoiBoundsOfLastImage);
    checkUnmixedWithTheBackgroundOf(tif, moved, QStringLiteral("unmixed with the right half as background"));
    quit();
}

} // namespace qvj_journeysCrosstalkBackgroundRoiMoved
