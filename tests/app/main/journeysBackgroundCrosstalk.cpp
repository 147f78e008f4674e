// The crosstalk correction of a three-channel time lapse, switched on and its coefficients typed
// in "Average, Bleach, Autofluorescence...": the image's channels are then unmixed as numpy
// unmixes the TIFF that tifffile wrote.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace journey;

namespace qvj_journeysBackgroundCrosstalk {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace backgroundCrosstalkJourney {

SeqImageOnDisk* threeChannelLapse()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->chanN == 3 && im->frameCount == 4 ? im : nullptr;
}

JOURNEY(background_settings_switch_the_crosstalk_correction_on_with_typed_coefficients)
{
    const QString tif = folder() + QStringLiteral("/rgb.tif");
    // Four frames of 16 × 24 pixels; each channel its own level and pattern.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:4, 0:16, 0:24]\n"
                          "rgb = numpy.stack([1000 + 90 * x + 20 * t, 2000 + 60 * y + 30 * t, 3000 + 40 * x + 40 * y], axis=-1)\n"
                          "tifffile.imwrite(sys.argv[1], rgb.astype(numpy.uint16), photometric='rgb')\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rgb.tif"));
    waitFor(QStringLiteral("a three-channel time lapse"), [] { return onMain([] { return threeChannelLapse() != nullptr; }); });
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence...: crosstalk correction on, coefficients typed, OK"));
    journeySteps::bringImageWindowToFront(QStringLiteral("rgb.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);
    click(dialog, QStringLiteral("crosstalk correction"));
    // The fields take 0 to 5 in hundredths.
    const double coefficients[9] = {1.0, 0.12, 0.05, 0.25, 0.87, 0.06, 0.03, 0.5, 1.25};
    for (int i = 0; i < 9; ++i)
        typeNumber(dialog, 200 + i, coefficients[i], 2);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    step(QStringLiteral("the corrected first frame against numpy's unmixing"));
    const QString expected = folder() + QStringLiteral("/expected.u16");
    QStringList args{tif, expected};
    for (double v : coefficients)
        args << QString::number(v, 'f', 2);
    // x = M^-1 s over the three colour channels (no background), truncated into 16 bits.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "s = tifffile.imread(sys.argv[1])[0].astype(numpy.float64)\n"
                          "m = numpy.array([float(v) for v in sys.argv[3:12]]).reshape(3, 3)\n"
                          "x = numpy.einsum('ck,hwk->chw', numpy.linalg.inv(m), s)\n"
                          "numpy.clip(numpy.trunc(x), 0, 65535).astype('<u2').tofile(sys.argv[2])\n"),
           args);
    QFile file(expected);
    check(file.open(QIODevice::ReadOnly), QStringLiteral("numpy wrote the expected channels"));
    const QByteArray bytes = file.readAll();
    constexpr int kPixels = 16 * 24;
    check(bytes.size() == 3 * kPixels * 2, QStringLiteral("numpy's expected channels have 3 × 384 values"));
    const auto* want = reinterpret_cast<const uint16_t*>(bytes.constData());
    const QString unmixed = onMain([want] {
        SeqImageOnDisk* im = threeChannelLapse();
        return journeySteps::unmixedAgainst(im, want, kPixels);
    });
    check(unmixed.isEmpty(), QStringLiteral("the three channels are unmixed as numpy unmixes them: ") + unmixed);
    quit();
}

} // namespace backgroundCrosstalkJourney

} // namespace qvj_journeysBackgroundCrosstalk
