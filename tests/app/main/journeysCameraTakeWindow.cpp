// Where a camera panel's take and focus show what they took: a take from a panel that has shown
// no full frame yet brings up the full frame's window, which the take makes, drawn as the dummy
// camera's blank frame looks (black over the automatic range); the image side panel shows the
// last live frame's range once a focus has ended, and comes back for a take after it was closed.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

using namespace journey;

namespace qvj_journeysCameraTakeWindow {

namespace cameraTakeWindowJourney {

// The text of the side panel's control with the tag (main thread).
QString sidePanelText(int tag)
{
    QWidget* c = BioImageUtilDlg::shared().viewWithTag(tag);
    if (auto* l = qobject_cast<QLabel*>(c))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(c))
        return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(c))
        return b->text();
    return {};
}

// Whether the image side panel is up (main thread).
bool sidePanelShown()
{
    WindowNS* w = BioImageUtilDlg::shared().window();
    return w && w->isVisibleNS();
}

bool takeEnded()
{
    BioImageDialog* p = BioImageDialog::panel(0);
    return p->status == 0 && p->fullImage.dataLoaded;
}

} // namespace cameraTakeWindowJourney

using namespace cameraTakeWindowJourney;

JOURNEY(camera_take_shows_its_frame_in_the_full_frame_window)
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);
    check(onMain([] { return journeySteps::cameraFullFrameWindow() == nullptr; }), QStringLiteral("no full frame shown before the take"));

    step(QStringLiteral("take"));
    journeySteps::takeFullFrame(panel);
    waitWindow(QStringLiteral("CCD full frame"), 10000);
    check(menuItemEnabled({QStringLiteral("Window"), QStringLiteral("CCD full frame")}),
          QStringLiteral("the full frame is listed"));
    // The dummy camera leaves every pixel 0, the bottom of the range the take was shown with.
    waitFor(QStringLiteral("the taken frame drawn black"), [] {
        return onMain([] {
            CameraImageWindowT* w = journeySteps::cameraFullFrameWindow();
            if (!w || !w->view())
                return false;
            const QImage picture = w->view()->pixmap().toImage();
            if (picture.isNull())
                return false;
            return qGray(picture.pixel(picture.width() / 2, picture.height() / 2)) == 0;
        });
    });
    quit();
}

// A focus run and then its end: the side panel, filled as the focus started (before any frame),
// shows at the end the range of the last live frame: the dummy camera's blank frames span
// nothing, which the automatic range widens to 0 to 10.
JOURNEY(camera_focus_end_shows_the_last_frames_range_in_the_side_panel)
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    step(QStringLiteral("focus on"));
    click(panel, 34);
    waitFor(QStringLiteral("the focus running"), [] { return (BioImageDialog::panel(0)->status & BioImageDialog::kFocus) != 0; });
    waitFor(QStringLiteral("live frames taken"), [] { return BioImageDialog::panel(0)->fullImage.dataLoaded; });
    const QString during = onMain([] { return sidePanelText(12); });
    step(QStringLiteral("the side panel's upper range while focusing: ") + during);
    step(QStringLiteral("focus off"));
    click(panel, 34);
    waitFor(QStringLiteral("the focus stopped"), [] { return BioImageDialog::panel(0)->status == 0; });
    waitFor(QStringLiteral("the side panel's upper range 10/10"), [] { return onMain([] { return sidePanelText(12); }) == QStringLiteral("10/10"); });
    quit();
}

// The side panel closed by its close box while it shows the full frame: the next take brings it
// back for the frame it takes.
JOURNEY(camera_take_brings_back_the_closed_side_panel)
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    step(QStringLiteral("a first take"));
    click(panel, 28);
    waitFor(QStringLiteral("the take ended"), takeEnded);
    waitFor(QStringLiteral("the side panel up"), [] { return onMain(sidePanelShown); });
    check(onMain([] { return BioImageUtilDlg::shared().currentImage() == static_cast<BioImage*>(&BioImageDialog::panel(0)->fullImage); }),
          QStringLiteral("the side panel shows the full frame"));

    step(QStringLiteral("the side panel's close box"));
    post([] {
        if (WindowNS* w = BioImageUtilDlg::shared().window())
            w->close();
    });
    waitFor(QStringLiteral("the side panel closed"), [] { return !onMain(sidePanelShown); });

    step(QStringLiteral("a second take"));
    const int before = onMain([] { return int(BioImageDialog::panel(0)->fullImage.runsEnded.load()); });
    click(panel, 28);
    waitFor(QStringLiteral("the second take ended"), [before] {
        return onMain([before] { return BioImageDialog::panel(0)->fullImage.runsEnded.load() > before && takeEnded(); });
    });
    waitFor(QStringLiteral("the side panel up again"), [] { return onMain(sidePanelShown); });
    quit();
}

} // namespace qvj_journeysCameraTakeWindow
