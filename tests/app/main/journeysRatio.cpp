// Ratio images as a user reaches them: a four-channel recording built from two TIFF files written
// by tifffile (an RGB time lapse and a one-channel time lapse as its second file), saved in the
// program's own format from File › Export, opened again as a ratio image, and its crosstalk
// coefficients and fourth fixed background typed into "Average, Bleach, Autofluorescence...".
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/HighImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysRatio {

namespace {

// The last opened image that is a ratio image with four channels, or null.
HighImage* fourChannelRatioImage()
{
    auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
    return hi && hi->chanN == 4 ? hi : nullptr;
}

} // namespace

JOURNEY(ratio_crosstalk_coefficients_typed_on_a_four_channel_image)
{
    const QString rgb = folder() + QStringLiteral("/rgb.tif");
    const QString fourth = folder() + QStringLiteral("/fourth.tif");
    const QString saved = folder() + QStringLiteral("/four.dts");
    // Eight frames of 24 × 32 pixels; each channel its own level, so the channels can be told apart.
    python(QStringLiteral(
               "import sys, numpy, tifffile\n"
               "rng = numpy.random.default_rng(3)\n"
               "f, h, w = 8, 24, 32\n"
               "rgb = numpy.empty((f, h, w, 3), numpy.uint16)\n"
               "for c, level in enumerate((1000, 2000, 3000)):\n"
               "    rgb[..., c] = level + rng.integers(0, 50, (f, h, w))\n"
               "tifffile.imwrite(sys.argv[1], rgb, photometric='rgb')\n"
               "tifffile.imwrite(sys.argv[2], (4000 + rng.integers(0, 50, (f, h, w))).astype(numpy.uint16),\n"
               "                 photometric='minisblack')\n"),
           {rgb, fourth});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("open the RGB time lapse with the one-channel file as its second file"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({rgb});
    const QString options = QStringLiteral("TIFF read options");
    waitWindow(options);
    setChecked(options, 13, true);
    setChecked(options, 20, true);
    setChecked(options, 30, true);
    answerOpenPanel({fourth});
    click(options, 1);
    waitWindowGone(options);
    waitFor(QStringLiteral("a four-channel image"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 4 && im->frameCount == 8;
    });
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("File › Export › Qorvane format... into four.dts"));
    bringToFront(QStringLiteral("re:rgb"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Qorvane format...")});
    const QString exportTitle = QStringLiteral("Export Image data");
    waitWindow(exportTitle);
    click(exportTitle, QStringLiteral("Browse..."));
    answerSavePanel(saved);
    click(exportTitle, QStringLiteral("OK"));
    answerAlert(QStringLiteral("As they are"));
    waitFor(QStringLiteral("the image written in the program's format"), [saved] { return QFileInfo(saved).size() > 0; });

    step(QStringLiteral("open four.dts again: a ratio image of four channels"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the ratio image of four channels"), [] { return fourChannelRatioImage() != nullptr; });
    const bool levelsKept = onMain([] {
        HighImage* hi = fourChannelRatioImage();
        // The fourth channel is the second file's: its level, not a copy of the third.
        const auto* p3 = static_cast<const uint16_t*>(hi->rawDataPtr(0, 3, 0));
        const auto* p2 = static_cast<const uint16_t*>(hi->rawDataPtr(0, 2, 0));
        return p3 && p2 && p3[0] >= 4000 && p3[0] < 4050 && p2[0] >= 3000 && p2[0] < 3050;
    });
    check(levelsKept, QStringLiteral("the saved image keeps the four channels' levels"));

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence..."));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);
    // The fields take 0 to 5 in hundredths.
    const double coefficients[9] = {1.0, 0.12, 0.05, 0.25, 0.87, 0.06, 0.03, 0.5, 1.25};
    for (int i = 0; i < 9; ++i)
        typeNumber(dialog, 200 + i, coefficients[i], 2);
    setChecked(dialog, 36, true);
    // The fixed backgrounds of the first three channels, which the unmixing takes off first and
    // puts back after.
    const double backgrounds[3] = {100.0, 200.0, 300.0};
    const int backgroundTags[3] = {37, 27, 74};
    for (int c = 0; c < 3; ++c)
        typeNumber(dialog, backgroundTags[c], backgrounds[c], 1);
    setChecked(dialog, 199, true);
    check(onMain([dialog] {
              QWidget* w = control(dialog, 73);
              return w && w->isVisible();
          }),
          QStringLiteral("the fourth channel's fixed background (item 73) is shown on a four-channel image"));
    typeNumber(dialog, 73, 12.5, 1);
    click(dialog, 1);
    waitWindowGone(dialog);

    const QString kept = onMain([&coefficients] {
        HighImage* hi = fourChannelRatioImage();
        if (!hi)
            return QStringLiteral("the ratio image is gone");
        for (int i = 0; i < 9; ++i)
            if (std::abs(double(hi->stored.crosstalk[i]) - coefficients[i]) > 1e-3)
                return QStringLiteral("coefficient %1 is %2, typed %3").arg(i).arg(hi->stored.crosstalk[i]).arg(coefficients[i]);
        if (std::abs(double(hi->stored.backgroundValue[3]) - 12.5) > 1e-6)
            return QStringLiteral("the fourth background is %1, typed 12.5").arg(hi->stored.backgroundValue[3]);
        return QString();
    });
    check(kept.isEmpty(), QStringLiteral("the image holds what was typed: ") + kept);

    step(QStringLiteral("the corrected first frame against numpy's unmixing"));
    const QString expected = folder() + QStringLiteral("/expected.u16");
    QStringList args{rgb, expected};
    for (double v : coefficients)
        args << QString::number(v, 'f', 2);
    for (double b : backgrounds)
        args << QString::number(b, 'f', 1);
    // x = M^-1 (s - b) + b over the three colour channels, truncated into 16 bits as stored.
    python(QStringLiteral(
               "import sys, numpy, tifffile\n"
               "s = tifffile.imread(sys.argv[1])[0].astype(numpy.float64)\n"
               "m = numpy.array([float(v) for v in sys.argv[3:12]]).reshape(3, 3)\n"
               "b = numpy.array([float(v) for v in sys.argv[12:15]])\n"
               "x = numpy.einsum('ck,hwk->chw', numpy.linalg.inv(m), s - b) + b[:, None, None]\n"
               "numpy.clip(numpy.trunc(x), 0, 65535).astype('<u2').tofile(sys.argv[2])\n"),
           args);
    QFile file(expected);
    check(file.open(QIODevice::ReadOnly), QStringLiteral("numpy wrote the expected channels"));
    const QByteArray bytes = file.readAll();
    constexpr int kPixels = 24 * 32;
    check(bytes.size() == 3 * kPixels * 2, QStringLiteral("numpy's expected channels have 3 × 768 values"));
    const auto* want = reinterpret_cast<const uint16_t*>(bytes.constData());
    const QString unmixed = onMain([want] {
        HighImage* hi = fourChannelRatioImage();
        return journeySteps::unmixedAgainst(hi, want, kPixels);
    });
    check(unmixed.isEmpty(), QStringLiteral("the first three channels are unmixed as numpy unmixes them: ") + unmixed);
    quit();
}

} // namespace qvj_journeysRatio
