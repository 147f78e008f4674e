// A name typed into the export panel without an extension takes the format's: a time lapse written
// by tifffile, opened with the read options as offered, File › Export › TIFF... with the panel's
// offered choices and the name "typed" typed into its file field. The panel's note names the file
// it writes (the first frame of the segment, a file of its own); that file is the one written, a
// TIFF with the ".tif" extension, and tifffile reads the first frame back from it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

using namespace journey;

namespace qvj_journeysImageExportTypedName {

namespace {
QLineEdit* typedNameField(const QString& panel)
{
    QWidget* w = window(panel);
    return w ? w->findChild<QLineEdit*>(QStringLiteral("exportFileName")) : nullptr;
}
} // namespace

JOURNEY(image_export_name_typed_without_an_extension_takes_the_formats)
{
    const QString name = QStringLiteral("source.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.stack([numpy.full((40, 50), 100 * (f + 1), numpy.uint16) for f in range(3)])\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX', 'finterval': 0.5})\n"),
           {folder() + QLatin1Char('/') + name});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openWrittenTimeLapse(name);
    journeySteps::bringImageWindowToFront(name);

    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("TIFF...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    step(QStringLiteral("type \"typed\" into the file field"));
    check(onMain([panel] { return typedNameField(panel) != nullptr; }), QStringLiteral("the panel has its file field"));
    post([panel] {
        if (QLineEdit* e = typedNameField(panel)) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, QStringLiteral("typed"));
        }
    });
    waitFor(QStringLiteral("the name typed"), [panel] {
        QLineEdit* e = typedNameField(panel);
        return e && e->text() == QStringLiteral("typed");
    });
    const QString note = onMain([panel] {
        QWidget* w = window(panel);
        auto* label = w ? w->findChild<QLabel*>(QStringLiteral("exportWrittenNote")) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    });
    step(QStringLiteral("the panel says: ") + note);
    const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("\"(typed[^\"]*)\"")).match(note);
    check(named.hasMatch(), QStringLiteral("the panel names the file it writes"));
    const QString written = folder() + QLatin1Char('/') + named.captured(1);
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    waitFor(QStringLiteral("the export has returned"), [] { return onMain([] { return programIdle(); }); });
    const QStringList files = QDir(folder()).entryList({QStringLiteral("typed*")}, QDir::Files);
    step(QStringLiteral("files written: ") + files.join(QStringLiteral(", ")));
    check(files == QStringList{named.captured(1)} && named.captured(1).endsWith(QStringLiteral(".tif")),
          QStringLiteral("the file the note names, with the TIFF extension, is the one written"));
    const QString back = python(QStringLiteral("import sys, tifffile\n"
                                               "a = tifffile.imread(sys.argv[1])\n"
                                               "print(a.shape, int(a.min()), int(a.max()))\n"),
                                {written})
                             .trimmed();
    step(QStringLiteral("tifffile reads: ") + back);
    check(back == QStringLiteral("(40, 50) 100 100"), QStringLiteral("the first frame, 40 x 50 pixels of 100"));
    quit();
}

} // namespace qvj_journeysImageExportTypedName
