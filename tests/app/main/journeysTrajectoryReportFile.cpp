// The QDot 3-D view's text report written to a text file: two dots that tifffile moves on
// straight paths, tracked with the dialog's settings, their points read back from the file by
// numpy against the paths, the file's type and creator codes read from its extended attribute,
// and a second report aimed at a folder nobody may write into, which the program tells in an
// alert instead of failing in silence.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QFile>
#include <QTreeWidget>

using namespace journey;

namespace qvj_journeysTrajectoryReportFile {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace trajectoryReportFileJourney {

SeqImageOnDisk* reportFileImage()
{
    return ImageDocumentList::shared().last();
}

QTreeWidget* reportFileList()
{
    QWidget* w = window(QStringLiteral("Qdot3D"));
    return w ? w->findChild<QTreeWidget*>(QStringLiteral("1000")) : nullptr;
}

// Clicks the radio button on its round button and waits until it is on.
void reportFileRadio(const QString& title, const QString& text)
{
    const int h = onMain([&] { return button(title, text) ? button(title, text)->height() : 0; });
    check(h > 0, QStringLiteral("no \"%1\" in \"%2\"").arg(text, title));
    clickAt([title, text] { return button(title, text); }, QPoint(7, h / 2));
    waitFor(QStringLiteral("\"%1\" in \"%2\" on").arg(text, title), [title, text] {
        auto* b = qobject_cast<QAbstractButton*>(button(title, text));
        return b && b->isChecked();
    });
}

// The report sheet from the 3-D view, its points to a text file.
void reportFilePointsAsked()
{
    bringToFront(QStringLiteral("Qdot3D"));
    click(QStringLiteral("Qdot3D"), QStringLiteral("text report..."));
    waitWindow(QStringLiteral("trajectory report"));
    reportFileRadio(QStringLiteral("trajectory report"), QStringLiteral("points"));
    reportFileRadio(QStringLiteral("trajectory report"), QStringLiteral("text file"));
    click(QStringLiteral("trajectory report"), QStringLiteral("OK"));
}

} // namespace trajectoryReportFileJourney

using namespace trajectoryReportFileJourney;

JOURNEY(trajectory_report_file_holds_the_paths_and_a_failed_one_is_told)
{
    step(QStringLiteral("tifffile writes two dots moving on straight paths through 12 frames"));
    const QString movie = folder() + QStringLiteral("/paths.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(7)\n"
                          "T, H, W = 12, 64, 64\n"
                          "yy, xx = numpy.mgrid[0:H, 0:W]\n"
                          "d = 100 + rng.normal(0, 3, (T, H, W))\n"
                          "for f in range(T):\n"
                          "    for x0, y0, dx, dy in ((15.0, 20.0, 0.4, 0.1), (44.0, 40.0, -0.2, 0.35)):\n"
                          "        cx, cy = x0 + dx * f, y0 + dy * f\n"
                          "        d[f] += 2000 * numpy.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * 1.2 ** 2))\n"
                          "tifffile.imwrite(sys.argv[1], numpy.clip(d, 0, 65535).astype(numpy.uint16), "
                          "metadata={'axes': 'TYX'})\n"),
           {movie});

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({movie});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("paths.tif"));
    check(onMain([] { return reportFileImage() && reportFileImage()->frameCount == 12; }), QStringLiteral("12 frames"));
    journeySteps::bringImageWindowToFront(QStringLiteral("paths.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")});
    waitWindow(QStringLiteral("QDot tracker"));
    click(QStringLiteral("QDot tracker"), QStringLiteral("OK"));
    waitWindow(QStringLiteral("Qdot3D"));
    waitFor(QStringLiteral("the trajectories listed"),
            [] { return reportFileList() && reportFileList()->topLevelItemCount() >= 2; });

    step(QStringLiteral("the points of every trajectory to a text file"));
    const QString report = folder() + QStringLiteral("/paths report.txt");
    reportFilePointsAsked();
    answerSavePanel(report);
    waitWindowGone(QStringLiteral("trajectory report"));
    waitFor(QStringLiteral("the report file"), [report] { return QFile::exists(report); });

    // numpy reads the point lines (spot, chunk, frame from 1, x, y): the two trajectories of 12
    // points lie on the paths the movie was made with; the codes are the Finder information's
    // type and creator, bytes 0-7 of its extended attribute.
    const QString verdict = python(
        QStringLiteral("import os, sys, numpy\n"
                       "a = numpy.loadtxt(sys.argv[1], skiprows=3, delimiter='\\t', ndmin=2)\n"
                       "paths = ((15.0, 20.0, 0.4, 0.1), (44.0, 40.0, -0.2, 0.35))\n"
                       "worst, full = 0.0, 0\n"
                       "for s in numpy.unique(a[:, 0]):\n"
                       "    p = a[a[:, 0] == s]\n"
                       "    if len(p) != 12:\n"
                       "        continue\n"
                       "    full += 1\n"
                       "    f = p[:, 2] - 1\n"
                       "    err = min(numpy.hypot(p[:, 3] - (x0 + dx * f), p[:, 4] - (y0 + dy * f)).max()\n"
                       "              for x0, y0, dx, dy in paths)\n"
                       "    worst = max(worst, err)\n"
                       "info = os.getxattr(sys.argv[1], 'user.com.apple.FinderInfo')\n"
                       "print(full, 'near' if worst < 0.3 else 'off %.3f' % worst, info[0:4].decode(), "
                       "info[4:8].decode())\n"),
        {report});
    check(verdict.trimmed() == QStringLiteral("2 near TEXT XCEL"),
          QStringLiteral("two trajectories of 12 points on their paths, typed TEXT by XCEL: %1").arg(verdict.trimmed()));

    step(QStringLiteral("the same report into a folder nobody may write into"));
    const QString refused = QStringLiteral("/proc/paths report.txt");
    reportFilePointsAsked();
    answerSavePanel(refused);
    const QString told = answerAlert();
    check(told == QStringLiteral("File creation failed! (\"%1\")").arg(refused),
          QStringLiteral("the alert names the file that could not be made: %1").arg(told));
    check(!QFile::exists(refused), QStringLiteral("nothing written in /proc"));
    quit();
}

} // namespace qvj_journeysTrajectoryReportFile
