// Analyze › Fourier Transform filter... with "3D (z slices or frames)" on a stack of 12 z slices:
// the cube takes 8 of them (power-of-two length, as offered), and with no band the result's 8
// frames are the first 8 slices as the file holds them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/core/BioImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QStringList>

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysFftVolume {

JOURNEY(analyses_fft_filter_volume_of_z_slices)
{
    const QString tif = folder() + QStringLiteral("/slices.tif");
    // The file written, and the pixels of its first 8 slices as read back from it.
    const QStringList words = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                    "z, y, x = numpy.mgrid[0:12, 0:16, 0:16]\n"
                                                    "tifffile.imwrite(sys.argv[1], (100 + 7 * x + 3 * y + 50 * z).astype(numpy.uint16))\n"
                                                    "v = tifffile.imread(sys.argv[1])\n"
                                                    "print(' '.join(str(int(a)) for a in v[:8].ravel()))\n"),
                                     {tif})
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    check(words.size() == 8 * 16 * 16, QStringLiteral("the file gave %1 values").arg(words.size()));
    std::vector<double> expected;
    for (const QString& word : words)
        expected.push_back(word.toDouble());

    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("slices.tif"));
    bringToFront(QStringLiteral("slices.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("Fourier Transform filter...")});
    const QString dialog = QStringLiteral("Fourier Transform filter");
    waitWindow(dialog);
    waitDialogTakesInput(dialog);
    // The radio button clicked on its round button, as a user does.
    const QString cell = QStringLiteral("3D (z slices or frames)");
    const int h = onMain([&] { return button(dialog, cell) ? button(dialog, cell)->height() : 0; });
    check(h > 0, QStringLiteral("no \"%1\" in \"%2\"").arg(cell, dialog));
    clickAt([dialog, cell] { return button(dialog, cell); }, QPoint(7, h / 2));
    waitFor(QStringLiteral("\"%1\" on").arg(cell), [dialog, cell] {
        auto* b = qobject_cast<QAbstractButton*>(button(dialog, cell));
        return b && b->isChecked();
    });
    waitDialogTakesInput(dialog);
    click(dialog, 1);
    waitWindowGone(dialog);
    waitWindow(QStringLiteral("FFT filtered"));
    waitFor(QStringLiteral("the filter done"), [] { return programIdle(); });

    step(QStringLiteral("8 frames holding the first 8 slices"));
    const QString verdict = onMain([&]() -> QString {
        SeqImageOnDisk* result = journeySteps::lastImage();
        if (!result || result->windowTitle != QStringLiteral("FFT filtered"))
            return QStringLiteral("the last image is not the filter's result");
        const rectT<int> r = result->subregionRect(0);
        if (std::abs(r.s.x) != 16 || std::abs(r.s.y) != 16 || result->frameCount != 8 ||
            result->pixelType != BioImage::kPixelFloat)
            return QStringLiteral("the result is %1 x %2 x %3 frames of type %4")
                .arg(r.s.x)
                .arg(r.s.y)
                .arg(result->frameCount)
                .arg(result->pixelType);
        for (int k = 0; k < 8; ++k) {
            const auto* px = static_cast<const float*>(result->rawDataPtr(k, 0, 0));
            if (!px)
                return QStringLiteral("frame %1 has no pixels").arg(k);
            for (int i = 0; i < 256; ++i)
                if (std::abs(double(px[i]) - expected[size_t(k * 256 + i)]) > 0.01)
                    return QStringLiteral("frame %1 pixel %2 is %3, the file holds %4")
                        .arg(k)
                        .arg(i)
                        .arg(double(px[i]))
                        .arg(expected[size_t(k * 256 + i)]);
        }
        return QString();
    });
    check(verdict.isEmpty(), verdict);
    quit();
}

} // namespace qvj_journeysFftVolume
