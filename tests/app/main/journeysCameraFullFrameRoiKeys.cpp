// The camera sequence's ROIs stepped from the full frame: after a take and two ROIs dragged out
// on the full frame (the second one active), Shift and the right arrow in the full frame's window
// make the first ROI active again (the step wraps past the last), and the full frame is drawn
// anew with the other ROI marked.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

using namespace journey;

namespace qvj_journeysCameraFullFrameRoiKeys {

namespace cameraFullFrameRoiKeysJourney {

QWidget* roiKeysFullView()
{
    CameraImageWindowT* w = journeySteps::cameraFullFrameWindow();
    return w ? w->view() : nullptr;
}

QImage roiKeysFullPicture()
{
    auto* label = qobject_cast<QLabel*>(roiKeysFullView());
    return label ? label->pixmap().toImage() : QImage();
}

int roiKeysActiveRoi()
{
    return onMain([] { return int(BioImageDialog::panel(0)->seqImage.activeRoiIndex()); });
}

} // namespace cameraFullFrameRoiKeysJourney

using namespace cameraFullFrameRoiKeysJourney;

JOURNEY(camera_full_frame_shift_arrow_steps_the_sequences_active_roi)
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    step(QStringLiteral("take"));
    journeySteps::takeFullFrame(panel);
    const QString full = QStringLiteral("CCD full frame");
    waitWindow(full, 10000);

    const auto viewPoint = [](double fx, double fy) {
        return onMain([fx, fy] {
            const BioImageDialog::FullImageT& f = BioImageDialog::panel(0)->fullImage;
            auto* label = qobject_cast<QLabel*>(roiKeysFullView());
            const double zoom = f.magnification > 0 ? f.magnification / 100.0 : 1.0;
            const QSize pm = label->pixmap().size();
            return QPoint(int((label->width() - pm.width()) / 2.0 + fx * f.width * zoom),
                          int((label->height() - pm.height()) / 2.0 + fy * f.height * zoom));
        });
    };
    step(QStringLiteral("two ROIs drawn on the full frame"));
    drag(roiKeysFullView, viewPoint(0.1, 0.1), viewPoint(0.35, 0.35));
    waitFor(QStringLiteral("the sequence holds the first ROI"),
            [] { return onMain([] { return BioImageDialog::panel(0)->seqImage.roiList.count() == 1; }); });
    drag(roiKeysFullView, viewPoint(0.6, 0.6), viewPoint(0.85, 0.85));
    waitFor(QStringLiteral("the sequence holds the second ROI"),
            [] { return onMain([] { return BioImageDialog::panel(0)->seqImage.roiList.count() == 2; }); });
    const int before = roiKeysActiveRoi();
    step(QStringLiteral("the active ROI: %1").arg(before));
    check(before == 1, QStringLiteral("the ROI drawn last is the active one"));
    QImage drawn;
    waitFor(QStringLiteral("the full frame drawn with its ROIs"), [&drawn] {
        drawn = onMain(roiKeysFullPicture);
        return !drawn.isNull() && programIdle();
    });

    step(QStringLiteral("Shift and the right arrow in the full frame's window"));
    key(full, Qt::Key_Right, Qt::ShiftModifier);
    waitFor(QStringLiteral("the first ROI active again"), [] { return roiKeysActiveRoi() == 0 && programIdle(); });
    const QImage after = onMain(roiKeysFullPicture);
    check(after.size() == drawn.size() && after != drawn,
          QStringLiteral("the full frame is drawn anew with the other ROI marked"));
    quit();
}

} // namespace qvj_journeysCameraFullFrameRoiKeys
