// The text export of a time-course plot while its updates are halted, after the image's data
// changed: numpy writes eight flat frames of 1000; a ROI over the entire image brings up the raw1
// plot (1000 in every frame); "halt automatic plot update" stops the plot's drawing; "{" turns the
// image by one degree, which brings zeros in at the frame's edges; File › Export › Text as File
// of the plot writes the ROI means of the turned frames, every one below the flat 1000 (and, for
// one degree, above 900), not the 1000 of the frames before the turn.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowNS.h"

#include <QTest>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysPlotTextHaltedUpdate {

namespace plotTextHaltedUpdateJourney {

// Makes the image window (not its side panel, which has the same title) key, as a click on it.
void clickTheImageWindow(const QString& title)
{
    step(QStringLiteral("click the image window \"%1\"").arg(title));
    post([title] {
        for (QWidget* w : windows(title))
            if (w->windowType() != Qt::Tool) {
                if (auto* ns = qobject_cast<WindowNS*>(w))
                    ns->makeKeyAndOrderFront();
                return;
            }
    });
    waitFor(QStringLiteral("the image window key"), [title] {
        for (QWidget* w : windows(title))
            if (auto* ns = qobject_cast<WindowNS*>(w); ns && w->windowType() != Qt::Tool)
                return ns->isKeyWindow();
        return false;
    });
}

SeqImageOnDisk* flatImage() { return ImageDocumentList::shared().last(); }

// Python's verdict on the table: "ok" when it holds eight frames, each ROI mean below 1000 and
// above 900.
QString compareTable(const QString& table)
{
    return python(QStringLiteral("import sys\n"
                                 "lines = [l for l in open(sys.argv[1], encoding='utf-8').read().split('\\n') if l]\n"
                                 "values = [float(l.split('\\t')[1]) for l in lines[1:]]\n"
                                 "ok = len(values) == 8 and all(900 < v < 1000 for v in values)\n"
                                 "print('ok' if ok else 'differs: %r' % values)\n"),
                  {table})
        .trimmed();
}

} // namespace plotTextHaltedUpdateJourney

using namespace plotTextHaltedUpdateJourney;

JOURNEY(plot_text_export_while_updates_are_halted_holds_the_changed_data)
{
    journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("flat.tif"), QStringLiteral("import sys, numpy, tifffile\n"
                                                   "tifffile.imwrite(sys.argv[1], numpy.full((8, 48, 64), 1000, numpy.uint16))\n"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    clickTheImageWindow(QStringLiteral("flat.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    waitFor(QStringLiteral("the ROI's time course of the flat frames"), [] {
        return onMain([] {
            SeqImageOnDisk* im = flatImage();
            return im && !im->timeCoursesStale && im->series[0].arrays[0].at(0, 0) == 1000.0f;
        });
    });

    clickTheImageWindow(QStringLiteral("flat.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("halt automatic plot update")});
    waitFor(QStringLiteral("the plot updates halted"), [] { return onMain([] { return flatImage()->haltPlotUpdate; }); });

    step(QStringLiteral("press \"{\" in the image"));
    post([] {
        BioImageWindow* w = BioImageWindow::windowFor(flatImage());
        if (QWidget* view = w ? w->imageView() : nullptr) {
            view->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(view, '{');
        }
    });
    waitFor(QStringLiteral("the image turned by one degree"),
            [] { return onMain([] { return std::abs(flatImage()->deformCorrect.currentRecord().angle - M_PI / 180.0) < 1e-9; }); });

    step(QStringLiteral("File › Export › Text as File of the plot window"));
    bringToFront(plot);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString table = folder() + QStringLiteral("/halted.txt");
    answerSavePanel(table);
    waitFileWritten(table);
    const QString verdict = compareTable(table);
    check(verdict == QStringLiteral("ok"), QStringLiteral("the table holds the turned frames' means: ") + verdict);
    quit();
}

} // namespace qvj_journeysPlotTextHaltedUpdate
