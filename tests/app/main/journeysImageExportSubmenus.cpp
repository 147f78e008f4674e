// The image window's Export submenus: File › Export › "Export Image format..." opens the picture
// options, and so does the same item of the image's contextual Export submenu, which also holds
// the File menu's exports ("a PDF file" writes the window's picture as a PDF document).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QFile>
#include <QFileInfo>

using namespace journey;

namespace qvj_journeysImageExportSubmenus {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace imageExportSubmenusJourney {

const QString kOptions = QStringLiteral("Picture options");

JOURNEY(image_export_submenus_open_the_picture_options_and_export_a_pdf)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openTimeLapseTiff(QStringLiteral("dots.tif"), 64, 48, 3);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Export Image format...")});
    waitWindow(kOptions);
    click(kOptions, QStringLiteral("Cancel"));
    waitWindowGone(kOptions);

    const auto view = [] { return journeySteps::imageViewport(QStringLiteral("dots.tif")); };
    // On the picture, away from its corner.
    const QPoint middle(20, 16);
    chooseContextMenuPath(view, middle, {QStringLiteral("Export"), QStringLiteral("Export Image format...")});
    waitWindow(kOptions);
    click(kOptions, QStringLiteral("Cancel"));
    waitWindowGone(kOptions);

    const QString pdf = folder() + QStringLiteral("/dots.pdf");
    chooseContextMenuPath(view, middle, {QStringLiteral("Export"), QStringLiteral("a PDF file")});
    answerSavePanel(pdf);
    waitFor(QStringLiteral("the PDF document written"), [pdf] {
        QFile f(pdf);
        return QFileInfo(pdf).size() > 8 && f.open(QIODevice::ReadOnly) && f.read(5) == QByteArray("%PDF-");
    });
    quit();
}

} // namespace imageExportSubmenusJourney

} // namespace qvj_journeysImageExportSubmenus
