// The parameter dialog of a ratio image ("Average, Bleach, Autofluorescence...") beside its image:
// while it is up the image window still takes the mouse (a ROI is drawn on it), and the tail
// range's last used frame, offered at the last frame, steps no further than the data go.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/HighImage.h"

#include <QAbstractSpinBox>
#include <QWidget>

using namespace journey;

namespace qvj_journeysRatioDialogBesideTheImage {

namespace {

// The last opened image when it is a ratio image of `frames` frames, or null.
HighImage* ratioImageOfFrames(int64_t frames)
{
    auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
    return hi && hi->frameCount == frames ? hi : nullptr;
}

} // namespace

JOURNEY(ratio_dialog_leaves_the_image_window_live_and_keeps_the_tail_range_inside_the_frames)
{
    // Six frames written by tifffile: the frame count is the independent truth of the last frame.
    constexpr int kFrames = 6;
    const QString saved = folder() + QStringLiteral("/lapse.dts");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openTimeLapseTiff(QStringLiteral("lapse.tif"), 32, 24, kFrames);

    step(QStringLiteral("File › Export › Qorvane format... into lapse.dts, opened again as a ratio image"));
    journeySteps::exportInQorvaneFormat(saved);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the ratio image of six frames"), [] { return ratioImageOfFrames(kFrames) != nullptr; });
    const QString image = QStringLiteral("re:^lapse\\.dts");
    waitWindow(image);

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence..."));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);

    step(QStringLiteral("draw a ROI on the image while the dialog is up"));
    journeySteps::drawFirstRoi(image, QPoint(4, 4), QPoint(20, 16));
    check(onMain([dialog] { return window(dialog) != nullptr; }), QStringLiteral("the dialog is still up"));

    step(QStringLiteral("1stLast linear; the last used frame stepped up (no further than the last frame), then down"));
    click(dialog, 16);
    waitFor(QStringLiteral("the tail range shown at the last frame"), [dialog] {
        auto* e = qobject_cast<QAbstractSpinBox*>(control(dialog, 69));
        return e && e->isVisible() && e->text().endsWith(QString::number(kFrames));
    });
    click(dialog, 69);
    waitFor(QStringLiteral("the last used frame being edited"), [dialog] {
        QWidget* e = control(dialog, 69);
        return e && e->hasFocus();
    });
    key(dialog, Qt::Key_Up);
    key(dialog, Qt::Key_Down);
    // Up stays at the last frame; Down then takes one frame off the tail.
    waitFor(QStringLiteral("the last used frame one before the last"), [dialog] {
        auto* e = qobject_cast<QAbstractSpinBox*>(control(dialog, 69));
        return e && e->text().endsWith(QString::number(kFrames - 1));
    });
    click(dialog, 1);
    waitWindowGone(dialog);

    const QString result = onMain([] {
        HighImage* hi = ratioImageOfFrames(kFrames);
        if (!hi)
            return QStringLiteral("the ratio image is gone");
        if (hi->roiList.count() != 1)
            return QStringLiteral("%1 ROIs").arg(hi->roiList.count());
        if (hi->settings.baselineMode != 1)
            return QStringLiteral("baseline mode %1").arg(hi->settings.baselineMode);
        if (hi->settings.base1stLastSqOmitTail != 1)
            return QStringLiteral("%1 frames left off the tail").arg(hi->settings.base1stLastSqOmitTail);
        return QString();
    });
    check(result.isEmpty(), QStringLiteral("one ROI, the 1stLast correction with the last frame left off the tail: ") + result);
    quit();
}

} // namespace qvj_journeysRatioDialogBesideTheImage
