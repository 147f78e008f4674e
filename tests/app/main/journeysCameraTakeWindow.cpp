// A take from a camera panel that has shown no full frame yet: the taken frame comes up in the
// full frame's window, which the take makes, drawn as the dummy camera's blank frame looks (black
// over the automatic range).
#include "tests/app/main/journey.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

using namespace journey;

namespace cameraTakeWindowJourney {

CameraImageWindowT* takenFrameWindow()
{
    BioImageDialog* p = BioImageDialog::panel(0);
    auto* windows = p ? dynamic_cast<BioImageDialogWindows*>(p->window()) : nullptr;
    return windows ? windows->imageWindow(BioImageDialog::Part::FullImage) : nullptr;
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
    check(onMain([] { return takenFrameWindow() == nullptr; }), QStringLiteral("no full frame shown before the take"));

    step(QStringLiteral("take"));
    click(panel, 28);
    waitFor(QStringLiteral("the take ended"), [] {
        BioImageDialog* p = BioImageDialog::panel(0);
        return p->status == 0 && p->fullImage.dataLoaded;
    });
    waitWindow(QStringLiteral("CCD full frame"), 10000);
    check(menuItemEnabled({QStringLiteral("Window"), QStringLiteral("CCD full frame")}),
          QStringLiteral("the full frame is listed"));
    // The dummy camera leaves every pixel 0, the bottom of the range the take was shown with.
    waitFor(QStringLiteral("the taken frame drawn black"), [] {
        return onMain([] {
            CameraImageWindowT* w = takenFrameWindow();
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
