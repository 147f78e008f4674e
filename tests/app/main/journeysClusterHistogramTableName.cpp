// The cluster analysis of a numbered TIFF series: two colour files (tifffile's, the left half of
// each bright), opened from File › Open as a time lapse of the series, whose window takes the
// series' data ID for its title. "copy as CSV" in the histogram's context menu puts the histogram
// table on the clipboard, and its first line names the image's file, "cell_007.tif", as written;
// it used to be the window's title.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/measure/view/SeqImageClusterAnalysisWindow.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QPoint>
#include <QWidget>

using namespace journey;

namespace qvj_journeysClusterHistogramTableName {

namespace clusterHistogramTableNameJourney {

SeqImageClusterAnalysisWindow* clusterWindow()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im ? clusterAnalysisOf(im) : nullptr;
}

QWidget* histogramView()
{
    SeqImageClusterAnalysisWindow* w = clusterWindow();
    return w ? static_cast<QWidget*>(w->histogramView()) : nullptr;
}

} // namespace clusterHistogramTableNameJourney

JOURNEY(cluster_analysis_histogram_table_of_a_series_begins_with_its_files_name)
{
    using namespace clusterHistogramTableNameJourney;
    const QString written = python(QStringLiteral("import sys, os, numpy, tifffile\n"
                                                  "for k in (7, 8):\n"
                                                  "    a = numpy.full((8, 12, 3), 20, numpy.uint8)\n"
                                                  "    a[:, :6] = (200, 150, 100)\n"
                                                  "    name = 'cell_%03d.tif' % k\n"
                                                  "    tifffile.imwrite(os.path.join(sys.argv[1], name), a, photometric='rgb')\n"
                                                  "    print(name)\n"),
                                   {folder()})
                                .trimmed();
    const QString first = written.section(QLatin1Char('\n'), 0, 0).trimmed();
    check(first == QStringLiteral("cell_007.tif"), QStringLiteral("tifffile wrote the series from ") + first);

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QLatin1Char('/') + first});
    const QString options = QStringLiteral("TIFF read options");
    waitDialogTakesInput(options);
    // The whole series, not the one file.
    if (onMain([options] {
            auto* alone = qobject_cast<QAbstractButton*>(control(options, 40));
            return alone && alone->isVisible() && alone->isChecked();
        }))
        setChecked(options, 40, false);
    // A time lapse of the series, as the read options offer it otherwise.
    setChecked(options, 13, true);
    click(options, 1);
    waitWindowGone(options);
    QString title;
    waitFor(QStringLiteral("the series open in colour"), [&title] {
        return onMain([&title] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            if (!im || im->chanN < 2 || im->frameCount != 2 || !im->windowOpen)
                return false;
            title = im->windowTitle;
            return true;
        });
    });
    step(QStringLiteral("the series' window is titled \"%1\"").arg(title));

    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("cluster analysis...")});
    waitFor(QStringLiteral("the cluster analysis window"), [] {
        return onMain([] {
            SeqImageClusterAnalysisWindow* w = clusterWindow();
            return w && w->isVisible();
        });
    });
    // The window is titled with the file's name too, not with the series' window title.
    const QString clusterTitle = onMain([] { return clusterWindow()->windowTitle(); });
    step(QStringLiteral("the cluster analysis window is titled \"%1\"").arg(clusterTitle));
    check(clusterTitle == first, QStringLiteral("the cluster analysis window is titled with the series' first file"));
    post([] { QGuiApplication::clipboard()->clear(); });
    waitFor(QStringLiteral("the clipboard emptied"),
            [] { return onMain([] { return QGuiApplication::clipboard()->text().isEmpty(); }); });
    const QPoint middle = onMain([] {
        QWidget* v = histogramView();
        return v ? v->rect().center() : QPoint();
    });
    chooseContextMenuItem(histogramView, middle, QStringLiteral("copy as CSV"));
    QString table;
    waitFor(QStringLiteral("the histogram table on the clipboard"), [&table] {
        table = onMain([] { return QGuiApplication::clipboard()->text(); });
        return table.contains(QStringLiteral("ch0"));
    });
    const QString firstLine = table.section(QLatin1Char('\n'), 0, 0);
    step(QStringLiteral("the table's first line: \"%1\"").arg(firstLine));
    check(firstLine == first, QStringLiteral("the table begins with the name of the series' first file"));
    quit();
}

} // namespace qvj_journeysClusterHistogramTableName
