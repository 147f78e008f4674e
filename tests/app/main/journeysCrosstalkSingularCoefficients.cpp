// Crosstalk coefficients typed in "Average, Bleach, Autofluorescence..." whose matrix cannot be
// inverted (every coefficient 1): the three channels are shown as tifffile stored them, and the
// program's standard output holds "gaussj: Singular Matrix" and where it was found.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace journey;

namespace qvj_journeysCrosstalkSingularCoefficients {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace singularCrosstalkJourney {

SeqImageOnDisk* threeChannelLapse()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->chanN == 3 && im->frameCount == 2 ? im : nullptr;
}

// The channels of frame 0 as the program serves them, against the stored values numpy read;
// empty when every value matches.
QString channelsAgainst(const uint16_t* want, int pixels)
{
    SeqImageOnDisk* im = threeChannelLapse();
    if (!im || !im->correction.unmix)
        return QStringLiteral("the crosstalk correction is not on");
    int differing = 0;
    for (int c = 0; c < 3; ++c) {
        const auto* got = static_cast<const uint16_t*>(im->frameData(0, c, 0, 0, 0, false, nullptr));
        if (!got)
            return QStringLiteral("channel %1 has no frame").arg(c);
        for (int i = 0; i < pixels; ++i)
            differing += got[i] != want[c * pixels + i];
    }
    return differing ? QStringLiteral("%1 values differ from the stored ones").arg(differing) : QString();
}

JOURNEY(background_settings_with_crosstalk_coefficients_that_cannot_be_inverted)
{
    const QString tif = folder() + QStringLiteral("/rgb3.tif");
    const QString expected = folder() + QStringLiteral("/stored.u16");
    // Two frames of 12 × 20 pixels; each channel its own pattern. The expected values are the
    // stored first frame, channel by channel.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:2, 0:12, 0:20]\n"
                          "rgb = numpy.stack([500 + 70 * x + 9 * t, 1500 + 80 * y, 2500 + 30 * x + 50 * y], axis=-1)\n"
                          "tifffile.imwrite(sys.argv[1], rgb.astype(numpy.uint16), photometric='rgb')\n"
                          "first = tifffile.imread(sys.argv[1])[0]\n"
                          "numpy.moveaxis(first, -1, 0).astype('<u2').tofile(sys.argv[2])\n"),
           {tif, expected});
    // The program's standard output goes to a file of the journey's folder, read at the end.
    const QByteArray outPath = (folder() + QStringLiteral("/stdout.txt")).toLocal8Bit();
    std::fflush(stdout);
    const int savedOut = ::dup(1);
    const int outFile = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(savedOut >= 0 && outFile >= 0 && ::dup2(outFile, 1) == 1, QStringLiteral("standard output goes to a file"));
    ::close(outFile);

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rgb3.tif"));
    waitFor(QStringLiteral("a three-channel time lapse"), [] { return onMain([] { return threeChannelLapse() != nullptr; }); });
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence...: crosstalk correction on, every coefficient 1, OK"));
    journeySteps::bringImageWindowToFront(QStringLiteral("rgb3.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);
    click(dialog, QStringLiteral("crosstalk correction"));
    for (int i = 0; i < 9; ++i)
        typeNumber(dialog, 200 + i, 1.0, 2);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    step(QStringLiteral("the channels as stored, and the singular matrix named on standard output"));
    QFile file(expected);
    check(file.open(QIODevice::ReadOnly), QStringLiteral("numpy wrote the stored channels"));
    const QByteArray bytes = file.readAll();
    constexpr int kPixels = 12 * 20;
    check(bytes.size() == 3 * kPixels * 2, QStringLiteral("numpy's stored channels have 3 × 240 values"));
    const auto* want = reinterpret_cast<const uint16_t*>(bytes.constData());
    const QString differs = onMain([want] { return channelsAgainst(want, kPixels); });
    check(differs.isEmpty(), QStringLiteral("the three channels pass as they are stored: ") + differs);
    std::fflush(stdout);
    QFile out(QString::fromLocal8Bit(outPath));
    check(out.open(QIODevice::ReadOnly), QStringLiteral("the standard output file can be read"));
    const QByteArray printed = out.readAll();
    ::dup2(savedOut, 1);
    ::close(savedOut);
    check(printed.contains("gaussj: Singular Matrix\n     in file correctionKernels.cpp at line "),
          QStringLiteral("standard output names the singular matrix: ") + QString::fromLocal8Bit(printed.left(400)));
    quit();
}

} // namespace singularCrosstalkJourney

} // namespace qvj_journeysCrosstalkSingularCoefficients
