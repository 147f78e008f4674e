// A camera sequence run started with the panel's run button brings up the sequence's window,
// which no run had shown before, and draws the run's frames there as the dummy camera's blank
// frames look (black); the image side panel shows the sequence.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "image/tools/BioImageUtilDlg.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

using namespace journey;

namespace qvj_journeysCameraSequenceWindow {

JOURNEY(camera_run_shows_its_frames_in_the_sequence_window)
{
    const QString panel = journeySteps::startAndOpenCameraPanel();
    check(onMain([] { return journeySteps::cameraSequenceWindow() == nullptr; }), QStringLiteral("no sequence shown before the run"));

    journeySteps::runCameraSequence(panel);
    const QSize frame = onMain([] {
        const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return QSize(s.width, s.height);
    });
    // The dummy camera leaves every pixel 0: the whole frame is drawn black.
    const QImage picture = onMain([] {
        CameraImageWindowT* w = journeySteps::cameraSequenceWindow();
        return w && w->view() ? w->view()->pixmap().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    });
    check(picture.size() == frame, QStringLiteral("the sequence's window shows its %1 x %2 frame (drawn: %3 x %4)")
                                       .arg(frame.width())
                                       .arg(frame.height())
                                       .arg(picture.width())
                                       .arg(picture.height()));
    bool black = !picture.isNull();
    for (int y = 0; black && y < picture.height(); y += 7)
        for (int x = 0; black && x < picture.width(); x += 7)
            black = qGray(picture.pixel(x, y)) == 0;
    check(black, QStringLiteral("the blank frame is drawn black"));
    check(onMain([] { return BioImageUtilDlg::shared().currentImage() == static_cast<BioImage*>(&BioImageDialog::panel(0)->seqImage); }),
          QStringLiteral("the side panel shows the sequence"));

    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysCameraSequenceWindow
