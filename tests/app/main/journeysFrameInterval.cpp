// "Change frame interval..." on a time lapse whose frames are 2 s apart, written by tifffile:
// the interval the dialog offers, confirmed as the frame interval, keeps the frames 2 s apart.
#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QLineEdit>

#include <cmath>

using namespace journey;

namespace qvj_journeysFrameInterval {

namespace frameIntervalJourney {

const QString kIntervalReadOptions = QStringLiteral("TIFF read options");
const QString kIntervalDialog = QStringLiteral("Change frame interval");

// The time from the first to the last of the four frames, in ms (NaN without the image); main
// thread.
double intervalSpanMs()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    if (!im || im->frameCount != 4)
        return std::nan("");
    return im->frameTimeSec(3) - im->frameTimeSec(0);
}

} // namespace frameIntervalJourney

using namespace frameIntervalJourney;

JOURNEY(frame_interval_offered_in_change_frame_interval_keeps_the_recorded_interval)
{
    const QString lapse = folder() + QStringLiteral("/lapse2s.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (numpy.arange(4 * 8 * 10).reshape(4, 8, 10) % 200 + 100).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX', 'finterval': 2.0})\n"),
           {lapse});
    start({lapse});
    waitFor(QStringLiteral("the read options or the image"),
            [] { return window(kIntervalReadOptions) || window(QStringLiteral("lapse2s.tif")); });
    if (onMain([] { return window(kIntervalReadOptions) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(kIntervalReadOptions, 1);
        waitWindowGone(kIntervalReadOptions);
    }
    waitWindow(QStringLiteral("lapse2s.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const double before = onMain([] { return intervalSpanMs(); });
    step(QStringLiteral("frames 0 to 3 span %1 ms").arg(before));
    check(std::abs(before - 6000) < 1e-6, QStringLiteral("the file's frames are 2 s apart"));

    bringToFront(QStringLiteral("lapse2s.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Change frame interval...")});
    waitWindow(kIntervalDialog);
    const QString offered = onMain([] {
        auto* field = qobject_cast<QLineEdit*>(control(kIntervalDialog, 10));
        return field ? field->text() : QString();
    });
    step(QStringLiteral("the interval offered: ") + offered);
    click(kIntervalDialog, QStringLiteral("frame interval"));
    click(kIntervalDialog, QStringLiteral("OK"));
    waitWindowGone(kIntervalDialog);
    const double after = onMain([] { return intervalSpanMs(); });
    check(std::abs(after - 6000) < 1e-6,
          QStringLiteral("the offered interval keeps the frames 2 s apart (frames 0 to 3 span %1 ms)").arg(after));
    quit();
}

} // namespace qvj_journeysFrameInterval
