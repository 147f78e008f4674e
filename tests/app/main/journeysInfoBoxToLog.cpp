// The histogram of a time-course plot (raw1's "Create histogram") fitted from its graph's context
// menu (fit › gaussian) shows the fit in its info box; the box's own context menu sends the text
// "to Log". A Log the user closed takes the text and stays closed. The frames' values are the
// quantiles of a normal distribution of mean 50 and standard deviation 5, so the mean the Log
// receives is 50. The box is drawn without a border of its own. Then the box is made narrow and
// widened again by its left edge.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "platform/gui/WindowNS.h"
#include "plot/view/GraphViewNS.h"
#include "plot/view/TextInfoBox.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRegularExpression>

#include <cmath>

using namespace journey;

namespace qvj_journeysInfoBoxToLog {

namespace infoBoxToLogJourney {

// 200 flat frames whose values are the rounded quantiles of N(50, 5); the TIFF's path.
QString writeNormalFrames()
{
    const QString tif = folder() + QStringLiteral("/normal.tif");
    python(QStringLiteral("import sys, numpy, tifffile, statistics\n"
                          "n = statistics.NormalDist(50, 5)\n"
                          "v = numpy.round([n.inv_cdf((k + 0.5) / 200) for k in range(200)])\n"
                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((200, 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    return tif;
}

bool logShown()
{
    WindowNS* w = ResultWindow::shared().window();
    return w && w->isVisibleNS();
}

} // namespace infoBoxToLogJourney

using namespace infoBoxToLogJourney;

JOURNEY(info_box_to_log_leaves_a_closed_log_closed)
{
    const QString tif = writeNormalFrames();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("normal.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:normal"), QPoint(10, 8), QPoint(40, 30));
    const auto raw1 = journeySteps::plotGraphInFront(plot);
    const QPoint inPlot = onMain([raw1] { return raw1()->rect().center(); });
    chooseContextMenuItem(raw1, inPlot, QStringLiteral("Create histogram"));
    waitWindow(QStringLiteral("Histogram"));
    const auto graph = []() -> QWidget* {
        QWidget* w = window(QStringLiteral("Histogram"));
        return w ? static_cast<QWidget*>(w->findChild<GraphViewNS*>()) : nullptr;
    };
    waitFor(QStringLiteral("the histogram drawn"), [graph] { return graph() && graph()->isVisible() && programIdle(); });
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuPath(graph, middle, {QStringLiteral("fit"), QStringLiteral("gaussian")});
    const auto box = [graph]() -> QWidget* {
        QWidget* g = graph();
        return g ? g->findChild<TextInfoBox*>() : nullptr;
    };
    waitFor(QStringLiteral("the fit in the info box"), [box] {
        auto* b = static_cast<TextInfoBox*>(box());
        return b && b->isVisible() && b->toPlainText().contains(QStringLiteral("mean:"));
    });
    const QString boxText = onMain([box] { return static_cast<TextInfoBox*>(box())->toPlainText(); });
    // The box as drawn: text on its background with no border of its own, so its outermost
    // pixels are those of the strip right of its lines (the box is 20 points wider than its text).
    const QString border = onMain([box] {
        const QImage im = box()->grab().toImage();
        const int w = im.width(), h = im.height();
        const QColor background = im.pixelColor(w - 8, h / 2);
        for (const QPoint at : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(0, h / 2),
                                QPoint(w / 2, 0), QPoint(w / 2, h - 1)})
            if (im.pixelColor(at) != background)
                return QStringLiteral("pixel %1,%2 of the %3 x %4 box is %5, its background %6")
                    .arg(at.x()).arg(at.y()).arg(w).arg(h).arg(im.pixelColor(at).name(), background.name());
        return QString();
    });
    check(border.isEmpty(), border);

    bringToFront(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("the Log closed"), [] { return !logShown(); });

    const QPoint inBox = onMain([box] { return box()->rect().center(); });
    chooseContextMenuItem(box, inBox, QStringLiteral("to Log"));
    waitFor(QStringLiteral("the box's text in the Log"),
            [boxText] { return ResultWindow::shared().logPlainText().contains(boxText); });
    check(!onMain([] { return logShown(); }), QStringLiteral("the closed Log stays closed"));

    const QString logText = onMain([] { return ResultWindow::shared().logPlainText(); });
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("mean:([-0-9.e+]+) sd:")).match(logText);
    check(m.hasMatch(), QStringLiteral("the Log holds the fitted gaussian: ") + boxText);
    const double mean = m.captured(1).toDouble();
    check(std::abs(mean - 50) < 1, QStringLiteral("the fitted mean is 50: ") + m.captured(0));

    // The box narrowed to 12 points from just left of it, then grabbed there again: a box that
    // narrow is still widened by its left edge from beside it, not moved.
    const QRect before = onMain([box] { return box()->geometry(); });
    const int y = before.center().y();
    const int right = before.x() + before.width();
    drag(graph, QPoint(before.x() - 3, y), QPoint(right - 12 - 3, y));
    waitFor(QStringLiteral("the box 12 points wide, its right edge kept"), [box, right] {
        const QRect g = box()->geometry();
        return std::abs(g.width() - 12) <= 1 && std::abs(g.x() + g.width() - right) <= 1;
    });
    drag(graph, QPoint(right - 12 - 3, y), QPoint(right - 12 - 23, y));
    waitFor(QStringLiteral("the box widened by 20 points to the left, its right edge kept"), [box, right] {
        const QRect g = box()->geometry();
        return std::abs(g.width() - 32) <= 1 && std::abs(g.x() + g.width() - right) <= 1;
    });
    quit();
}

} // namespace qvj_journeysInfoBoxToLog
