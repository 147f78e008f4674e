// "Outlier filter..." of the side panel's smoothing pop-up opens its dialog beside the panel,
// where the user's eyes are, as the panel's other dialogs open; OK turns the filter on.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/WindowNS.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRectF>
#include <QString>
#include <QTest>

#include <cmath>

using namespace journey;

namespace qvj_journeysSidePanelOutlierDialogPlace {

namespace sidePanelOutlierDialogPlaceJourney {

const QString kOutlierDialog = QStringLiteral("Outlier filter");

QComboBox* smoothingMenu()
{
    auto* box = qobject_cast<QComboBox*>(BioImageUtilDlg::shared().viewWithTag(27));
    return box && box->isVisible() ? box : nullptr;
}

// The frames of the side panel and of the dialog (platform coordinates, y up), and whether
// both are up.
struct Frames {
    QRectF panel, dialog;
    bool up = false;
};

Frames frames()
{
    Frames f;
    WindowNS* panel = BioImageUtilDlg::shared().window();
    auto* dialog = qobject_cast<WindowNS*>(window(kOutlierDialog));
    if (!panel || !dialog)
        return f;
    f.panel = panel->frame();
    f.dialog = dialog->frame();
    f.up = true;
    return f;
}

QString fieldText(int tag)
{
    auto* field = qobject_cast<QLineEdit*>(control(kOutlierDialog, tag));
    return field ? field->text() : QString();
}

} // namespace sidePanelOutlierDialogPlaceJourney

using namespace sidePanelOutlierDialogPlaceJourney;

JOURNEY(side_panel_outlier_dialog_opens_beside_the_panel)
{
    const QString tif = journeySteps::writeCellPicture();
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("cell.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cell.tif"));
    waitFor(QStringLiteral("the side panel's smoothing pop-up"), [] { return smoothingMenu() != nullptr; });

    step(QStringLiteral("End pressed in the smoothing pop-up: its last item, \"Outlier filter...\""));
    check(onMain([] {
              QComboBox* box = smoothingMenu();
              return box && box->itemText(box->count() - 1).endsWith(QStringLiteral("Outlier filter..."));
          }),
          QStringLiteral("the pop-up ends with \"Outlier filter...\""));
    post([] {
        if (QComboBox* box = smoothingMenu()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_End);
        }
    });
    waitWindow(kOutlierDialog);
    waitDialogTakesInput(kOutlierDialog);
    // The filter starts at a radius of 1 pixel.
    check(onMain([] { return fieldText(3); }) == QStringLiteral("1"), QStringLiteral("the dialog offers a radius of 1"));

    const Frames f = onMain(frames);
    check(f.up, QStringLiteral("the side panel and the dialog are up"));
    // Right of the panel with the gap the program leaves between windows set side by side, the
    // tops of both in line (y grows upwards: the top is y + height).
    const bool beside = std::abs(f.dialog.left() - (f.panel.right() + 2)) <= 1 &&
                        std::abs((f.dialog.top() + f.dialog.height()) - (f.panel.top() + f.panel.height())) <= 1;
    check(beside, QStringLiteral("the dialog (%1, %2, %3 x %4) stands right of the side panel (%5, %6, %7 x %8), tops in line")
                      .arg(f.dialog.x())
                      .arg(f.dialog.y())
                      .arg(f.dialog.width())
                      .arg(f.dialog.height())
                      .arg(f.panel.x())
                      .arg(f.panel.y())
                      .arg(f.panel.width())
                      .arg(f.panel.height()));

    click(kOutlierDialog, 1);   // OK
    waitWindowGone(kOutlierDialog);
    waitFor(QStringLiteral("the image's outlier filter on with a radius of 1"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->stored.outlierPix[0] == 1;
    });
    quit();
}

} // namespace qvj_journeysSidePanelOutlierDialogPlace
