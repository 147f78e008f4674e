// The time stamp of an image window with decimals: a frame recorded 1050 ms after the start,
// shown in minutes and seconds with two decimals, reads 0'1.05" (its hundredths with their
// leading zero).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/core/TimeStampFormat.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QUrl>

using namespace journey;

namespace qvj_journeysTimeStampDecimals {

namespace {

const QString kStampDialog = QStringLiteral("Time Stamp");

// One packet of three 8 × 6 frames recorded 1050, 2010 and 3570 ms after the start.
QString writeStampedFrames()
{
    const QString path = folder() + QStringLiteral("/stamped.dts");
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 3, 1, nullptr, nullptr, 0))
            return s;
        seq.timeStamps = {1050, 2010, 3570};
        seq.setDataID("stamped", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(st == 0, QStringLiteral("stamped.dts written (%1)").arg(st));
    return path;
}

SeqImageOnDisk* stampedImage()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->dataIDString().startsWith(QStringLiteral("stamped")))
            return doc.get();
    return nullptr;
}

} // namespace

JOURNEY(image_time_stamp_keeps_the_leading_zeros_of_its_decimals)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = writeStampedFrames();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the window of stamped.dts"), [] {
        SeqImageOnDisk* img = stampedImage();
        return img && img->windowOpen && !img->windowTitle.isEmpty() && window(img->windowTitle) && programIdle();
    });
    const QString title = onMain([] { return stampedImage()->windowTitle; });
    const double firstMs = onMain([] { return stampedImage()->frameTimeSec(0); });
    check(firstMs == 1050.0, QStringLiteral("the first frame is at 1050 ms: %1").arg(firstMs));

    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("ImageOption(general)"), QStringLiteral("Time Stamp...")});
    waitDialogTakesInput(kStampDialog);
    // The offered units are minutes and seconds; the stamp is switched on and given two decimals.
    check(onMain([] {
              const TimeStampFormat& f = timeStampFormat();
              return f.minutes && f.seconds && !f.hours && !f.milliseconds;
          }),
          QStringLiteral("minutes and seconds offered"));
    setChecked(kStampDialog, 19, true);
    type(kStampDialog, 18, QStringLiteral("2"));
    click(kStampDialog, 1);
    waitWindowGone(kStampDialog);
    waitFor(QStringLiteral("the stamp of the first frame"), [] {
        SeqImageOnDisk* img = stampedImage();
        return programIdle() && img && img->currentFrame == 0 && img->timeStampText() == QStringLiteral("0'1.05\"");
    });
    quit();
}

} // namespace qvj_journeysTimeStampDecimals
