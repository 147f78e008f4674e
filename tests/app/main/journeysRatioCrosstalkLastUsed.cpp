// The crosstalk coefficients typed for one ratio image are offered for the next: a three-channel
// recording (an RGB time lapse written by tifffile) is saved in the program's own format and
// copied, the coefficients are typed into "Average, Bleach, Autofluorescence..." of the first
// copy, and the second copy's dialog offers them, so switching its correction on unmixes its
// frames as numpy does with those coefficients.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/HighImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QDoubleSpinBox>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysRatioCrosstalkLastUsed {

namespace {

// The last opened image when it is a three-channel ratio image other than `other`, or null.
HighImage* lastThreeChannelRatioImage(const HighImage* other)
{
    auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
    return hi && hi != other && hi->chanN == 3 ? hi : nullptr;
}

} // namespace

JOURNEY(ratio_crosstalk_coefficients_last_used_offered_for_the_next_image)
{
    const QString rgb = folder() + QStringLiteral("/rgb.tif");
    const QString first = folder() + QStringLiteral("/first.dts");
    const QString second = folder() + QStringLiteral("/second.dts");
    // Six frames of 20 × 28 pixels, each channel at its own level.
    python(QStringLiteral(
               "import sys, numpy, tifffile\n"
               "rng = numpy.random.default_rng(5)\n"
               "f, h, w = 6, 20, 28\n"
               "rgb = numpy.empty((f, h, w, 3), numpy.uint16)\n"
               "for c, level in enumerate((1000, 2000, 3000)):\n"
               "    rgb[..., c] = level + rng.integers(0, 50, (f, h, w))\n"
               "tifffile.imwrite(sys.argv[1], rgb, photometric='rgb')\n"),
           {rgb});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("open the RGB time lapse"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({rgb});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("re:rgb"));
    waitFor(QStringLiteral("a three-channel image"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 3 && im->frameCount == 6;
    });

    step(QStringLiteral("File › Export › Qorvane format... into first.dts"));
    bringToFront(QStringLiteral("re:rgb"));
    journeySteps::exportInQorvaneFormat(first);

    step(QStringLiteral("open first.dts and type its crosstalk coefficients"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({first});
    waitFor(QStringLiteral("the first ratio image"), [] { return lastThreeChannelRatioImage(nullptr) != nullptr; });
    const auto firstImage = reinterpret_cast<uintptr_t>(onMain([] { return lastThreeChannelRatioImage(nullptr); }));
    // Read back whole, the exported file is complete: it is duplicated as a user would in the file
    // manager, before anything of the first image is written back into it.
    check(QFile::copy(first, second), QStringLiteral("the exported file is copied as second.dts"));
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    const QString menuItem = QStringLiteral("Average, Bleach, Autofluorescence...");
    chooseMenu({QStringLiteral("ImageOption(each image)"), menuItem});
    waitWindow(dialog);
    const double coefficients[9] = {1.0, 0.12, 0.05, 0.25, 0.87, 0.06, 0.03, 0.5, 1.25};
    for (int i = 0; i < 9; ++i)
        typeNumber(dialog, 200 + i, coefficients[i], 2);
    setChecked(dialog, 199, true);
    click(dialog, 1);
    waitWindowGone(dialog);

    step(QStringLiteral("the first image's dialog again, with its correction on; Cancel"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), menuItem});
    waitWindow(dialog);
    click(dialog, 2);
    waitWindowGone(dialog);

    step(QStringLiteral("open second.dts: its dialog offers the coefficients typed for the first"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({second});
    waitFor(QStringLiteral("the second ratio image"), [firstImage] {
        return lastThreeChannelRatioImage(reinterpret_cast<const HighImage*>(firstImage)) != nullptr;
    });
    const bool offAtFirst = onMain([firstImage] {
        HighImage* hi = lastThreeChannelRatioImage(reinterpret_cast<const HighImage*>(firstImage));
        return hi && !hi->correction.unmix;
    });
    check(offAtFirst, QStringLiteral("the second image opens without crosstalk correction"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), menuItem});
    waitWindow(dialog);
    const QString offered = onMain([dialog, &coefficients] {
        for (int i = 0; i < 9; ++i) {
            auto* box = qobject_cast<QDoubleSpinBox*>(control(dialog, 200 + i));
            if (!box)
                return QStringLiteral("edit %1 is missing").arg(200 + i);
            if (std::abs(box->value() - coefficients[i]) > 1e-9)
                return QStringLiteral("edit %1 offers %2, typed %3").arg(200 + i).arg(box->value()).arg(coefficients[i]);
        }
        return QString();
    });
    check(offered.isEmpty(), QStringLiteral("the coefficient edits offer the first image's: ") + offered);
    setChecked(dialog, 199, true);
    click(dialog, 1);
    waitWindowGone(dialog);

    step(QStringLiteral("the second image's first frame against numpy's unmixing"));
    const QString expected = folder() + QStringLiteral("/expected.u16");
    QStringList args{rgb, expected};
    for (double v : coefficients)
        args << QString::number(v, 'f', 2);
    // x = M^-1 s over the three colour channels, truncated into 16 bits as stored.
    python(QStringLiteral(
               "import sys, numpy, tifffile\n"
               "s = tifffile.imread(sys.argv[1])[0].astype(numpy.float64)\n"
               "m = numpy.array([float(v) for v in sys.argv[3:12]]).reshape(3, 3)\n"
               "x = numpy.einsum('ck,hwk->chw', numpy.linalg.inv(m), s)\n"
               "numpy.clip(numpy.trunc(x), 0, 65535).astype('<u2').tofile(sys.argv[2])\n"),
           args);
    QFile file(expected);
    check(file.open(QIODevice::ReadOnly), QStringLiteral("numpy wrote the expected channels"));
    const QByteArray bytes = file.readAll();
    constexpr int kPixels = 20 * 28;
    check(bytes.size() == 3 * kPixels * 2, QStringLiteral("numpy's expected channels have 3 × 560 values"));
    const auto* want = reinterpret_cast<const uint16_t*>(bytes.constData());
    const QString unmixed = onMain([want, firstImage, &coefficients] {
        HighImage* hi = lastThreeChannelRatioImage(reinterpret_cast<const HighImage*>(firstImage));
        if (!hi || !hi->correction.unmix)
            return QStringLiteral("the crosstalk correction is not on");
        for (int i = 0; i < 9; ++i)
            if (std::abs(double(hi->stored.crosstalk[i]) - coefficients[i]) > 1e-3)
                return QStringLiteral("coefficient %1 is %2").arg(i).arg(hi->stored.crosstalk[i]);
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const auto* got = static_cast<const uint16_t*>(hi->frameData(0, c, 0, 0, 0, false, nullptr));
            if (!got)
                return QStringLiteral("channel %1 has no corrected frame").arg(c);
            for (int i = 0; i < kPixels; ++i)
                worst = std::max(worst, std::abs(int(got[i]) - int(want[c * kPixels + i])));
        }
        if (worst > 1)
            return QStringLiteral("a corrected value is %1 off numpy's").arg(worst);
        return QString();
    });
    check(unmixed.isEmpty(), QStringLiteral("the second image is unmixed with the coefficients offered: ") + unmixed);
    quit();
}

} // namespace qvj_journeysRatioCrosstalkLastUsed
