// The mask editor's threshold on an image of one channel, after an image of two channels left its
// second channel chosen in the editor's channel pop-up: the one-channel image, which shows no
// pop-up, masks its own pixels at the threshold the editor offers (the display minimum).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/pref.h"
#include "image/core/BioImageMask.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace journey;

namespace qvj_journeysMaskThresholdOneChannel {

namespace maskThresholdOneChannelJourney {

const QString kTwo = QStringLiteral("twochannelmask.tif");
const QString kOne = QStringLiteral("onechannelmask.tif");
const QString kMask = QStringLiteral("Mask");

// The text of a control of the mask editor (main thread asked); empty when it is not shown.
QString maskText(int tag)
{
    return onMain([tag] {
        QWidget* w = control(kMask, tag);
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        if (auto* field = qobject_cast<QLineEdit*>(w))
            return field->text();
        return QString();
    });
}

// The masked pixels of the last image's planes, or -1 without an image (main thread asked).
int64_t maskedPixelsOfTheLastImage()
{
    return onMain([]() -> int64_t {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im)
            return -1;
        int64_t n = 0;
        for (int64_t r = 0; r < im->mask.planeCount(); ++r)
            for (int64_t i = 0; i < im->mask.pixelCount(r); ++i)
                n += im->mask.bit(r, i) ? 1 : 0;
        return n;
    });
}

} // namespace maskThresholdOneChannelJourney

using namespace maskThresholdOneChannelJourney;

JOURNEY(mask_threshold_of_a_one_channel_image_after_a_second_channel_was_chosen)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // Two channels of a ramp, and one channel whose lowest value, 100, fills a 4 x 4 block of
    // the top-left corner; numpy counts the pixels at or below that value.
    const QString counted = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "y, x = numpy.mgrid[0:24, 0:32]\n"
        "two = numpy.stack([100 + x + y, 300 + x + y]).astype(numpy.uint16)\n"
        "tifffile.imwrite(sys.argv[1], two, imagej=True, metadata={'axes': 'CYX'})\n"
        "one = (100 + x // 4 + y // 4).astype(numpy.uint16)\n"
        "tifffile.imwrite(sys.argv[2], one)\n"
        "print(int((one <= one.min()).sum()))\n"),
        {folder() + QLatin1Char('/') + kTwo, folder() + QLatin1Char('/') + kOne});
    const int64_t expected = counted.trimmed().toLongLong();
    check(expected == 16, QStringLiteral("numpy counts 16 pixels at the lowest value, not %1").arg(counted));

    step(QStringLiteral("the two-channel image: Mask... with ch2 chosen in the channel pop-up, then OK"));
    journeySteps::openWrittenTimeLapse(kTwo);
    waitFor(QStringLiteral("a two-channel image"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 2;
    });
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(kTwo);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(kMask);
    waitDialogTakesInput(kMask);
    post([] {
        if (auto* box = qobject_cast<QComboBox*>(control(kMask, 31))) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("ch2 chosen"),
            [] { return onMain([] { return BioImageMask::thresholdChannelPref() == 1; }); });
    click(kMask, QStringLiteral("OK"));
    waitWindowGone(kMask);

    step(QStringLiteral("the one-channel image: Mask..., threshold at the offered value, OK"));
    journeySteps::openWrittenTimeLapse(kOne);
    waitFor(QStringLiteral("a one-channel image"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1;
    });
    journeySteps::bringImageWindowToFront(kOne);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(kMask);
    waitDialogTakesInput(kMask);
    check(onMain([] {
              QWidget* popup = control(kMask, 31);
              return !popup || !popup->isVisible();
          }),
          QStringLiteral("no channel pop-up for one channel"));
    const QString offered = maskText(30);
    step(QStringLiteral("the threshold offered: %1").arg(offered));
    check(offered == QStringLiteral("100"), QStringLiteral("the display minimum, 100, offered"));
    click(kMask, QStringLiteral("threshold"));
    waitFor(QStringLiteral("the editor counting numpy's %1 masked pixels").arg(expected),
            [expected] { return maskText(16).toLongLong() == expected; });
    click(kMask, QStringLiteral("OK"));
    waitWindowGone(kMask);
    check(maskedPixelsOfTheLastImage() == expected, QStringLiteral("the image keeps a mask of %1 pixels").arg(expected));
    check(onMain([] { return BioImageMask::thresholdChannelPref() == 1; }), QStringLiteral("ch2 stays chosen"));
    quit();
}

} // namespace qvj_journeysMaskThresholdOneChannel
