// Edit › Copy Special › "plot as TEXT" with a time-course plot in front: the clipboard takes the
// plot's text table, headed with the plot's title, one line per frame; Python reads the image and
// the table and compares each frame's mean (the frames are flat, so the ROI's mean is the frame's)
// and time (1 s a frame) with the table's columns.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

using namespace journey;

namespace qvj_journeysPlotCopySpecialText {

JOURNEY(plot_copy_special_puts_the_text_table_on_the_clipboard)
{
    const QString tif = journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("steps.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "v = 200 + 25 * numpy.arange(7)\n"
                       "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((7, 40, 56))).astype(numpy.uint16))\n"),
        QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:steps"), QPoint(8, 6), QPoint(36, 28));
    journeySteps::plotGraphInFront(plot);
    onMain([] { QGuiApplication::clipboard()->clear(); });

    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy Special"), QStringLiteral("plot as TEXT")});
    waitFor(QStringLiteral("the table on the clipboard"),
            [] { return onMain([] { return QGuiApplication::clipboard()->text().startsWith(QStringLiteral("lapse [")); }); });
    const QString text = onMain([] { return QGuiApplication::clipboard()->text(); });
    const QString title = onMain([plot] {
        QWidget* w = window(plot);
        return w ? w->windowTitle() : QString();
    });
    // The raw plot holds its background values as a second data set (none drawn here): its ROI
    // column is marked pass 1.
    check(text.section(QLatin1Char('\n'), 0, 0) == QStringLiteral("lapse [sec]\t") + title + QStringLiteral(" 1[1]"),
          QStringLiteral("the heading names the plot's one ROI: ") + text.section(QLatin1Char('\n'), 0, 0));

    const QString table = folder() + QStringLiteral("/copied.txt");
    QFile out(table);
    check(out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) == text.toUtf8().size(),
          QStringLiteral("the copied text kept in the journey's folder"));
    out.close();
    const QString verdict =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "means = tifffile.imread(sys.argv[1]).astype(float).mean(axis=(1, 2))\n"
                              "lines = [l for l in open(sys.argv[2], encoding='utf-8').read().split('\\n') if l]\n"
                              "rows = [[float(x) for x in l.split('\\t')] for l in lines[1:]]\n"
                              "ok = len(rows) == len(means) and all(abs(r[0] - i) < 1e-6 and abs(r[1] - m) < 1e-3\n"
                              "                                     for i, (r, m) in enumerate(zip(rows, means)))\n"
                              "print('ok' if ok else 'differs: %r against %r' % (rows, list(means)))\n"),
               {tif, table})
            .trimmed();
    check(verdict == QStringLiteral("ok"), QStringLiteral("the table holds the frames' times and means: ") + verdict);
    quit();
}

} // namespace qvj_journeysPlotCopySpecialText
