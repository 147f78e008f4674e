// The QDot 3-D view's text report follows its list as the user sorted it: two dots that blink
// (tifffile writes them, each gone for two frames at planned times, so that their chunks have
// point counts known in advance), the list sorted by its points column with one click on its
// header, and the report's trajectories and chunks on the clipboard in that order.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

using namespace journey;

namespace qvj_journeysTrajectoryReport {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace trajectoryReportJourney {

SeqImageOnDisk* reportImage()
{
    return ImageDocumentList::shared().last();
}

QTreeWidget* reportList()
{
    QWidget* w = window(QStringLiteral("Qdot3D"));
    return w ? w->findChild<QTreeWidget*>(QStringLiteral("1000")) : nullptr;
}

// Clicks the radio button on its round button and waits until it is on.
void chooseRadio(const QString& title, const QString& text)
{
    const int h = onMain([&] { return button(title, text) ? button(title, text)->height() : 0; });
    check(h > 0, QStringLiteral("no \"%1\" in \"%2\"").arg(text, title));
    clickAt([title, text] { return button(title, text); }, QPoint(7, h / 2));
    waitFor(QStringLiteral("\"%1\" in \"%2\" on").arg(text, title), [title, text] {
        auto* b = qobject_cast<QAbstractButton*>(button(title, text));
        return b && b->isChecked();
    });
}

} // namespace trajectoryReportJourney

using namespace trajectoryReportJourney;

JOURNEY(trajectory_report_follows_the_list_sorted_by_points)
{
    step(QStringLiteral("tifffile writes two blinking dots through 30 frames"));
    // Dot 1 is seen in frames 0-5, 8-19 and 22-29 (chunks of 6, 12 and 8 points), dot 2 in
    // frames 0-12 and 15-24 (13 and 10): by frames the counts are in neither order, and the
    // trajectories' totals (26 and 23) put them in another order than their numbers.
    const QString path = folder() + QStringLiteral("/blink.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(5)\n"
                          "T, H, W = 30, 64, 64\n"
                          "yy, xx = numpy.mgrid[0:H, 0:W]\n"
                          "seen = [set(range(0, 6)) | set(range(8, 20)) | set(range(22, 30)),\n"
                          "        set(range(0, 13)) | set(range(15, 25))]\n"
                          "start = numpy.array([[18.0, 20.0], [44.0, 42.0]])\n"
                          "pos = start + numpy.cumsum(rng.normal(0, 0.3, (T, 2, 2)), axis=0)\n"
                          "d = 100 + rng.normal(0, 3, (T, H, W))\n"
                          "for f in range(T):\n"
                          "    for k in range(2):\n"
                          "        if f in seen[k]:\n"
                          "            cx, cy = pos[f, k]\n"
                          "            d[f] += 2000 * numpy.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * 1.2 ** 2))\n"
                          "tifffile.imwrite(sys.argv[1], numpy.clip(d, 0, 65535).astype(numpy.uint16), "
                          "metadata={'axes': 'TYX'})\n"),
           {path});
    const std::vector<std::vector<int>> planned = {{6, 12, 8}, {13, 10}};

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("blink.tif"));
    check(onMain([] { return reportImage() && reportImage()->frameCount == 30; }), QStringLiteral("30 frames"));
    journeySteps::bringImageWindowToFront(QStringLiteral("blink.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")});
    waitWindow(QStringLiteral("QDot tracker"));
    click(QStringLiteral("QDot tracker"), QStringLiteral("OK"));
    waitWindow(QStringLiteral("Qdot3D"));
    waitFor(QStringLiteral("the trajectories listed"),
            [] { return reportList() && reportList()->topLevelItemCount() >= 2; });

    // The tracker found the planned chunks: one trajectory per dot, chunk by chunk in frame order.
    const std::vector<std::vector<int>> found = onMain([] {
        std::vector<std::vector<int>> all;
        const QDotTrackerT* t = reportImage()->tracker.get();
        for (size_t s = 0; t && s < t->spots.size(); ++s) {
            if (int(s) == t->garbageSpot || t->spots[s].pointCount() < 10)
                continue;
            std::vector<const segmentT*> chunks;
            for (const segmentT& g : t->spots[s].segments)
                if (!g.points.empty())
                    chunks.push_back(&g);
            std::sort(chunks.begin(), chunks.end(), [](const segmentT* a, const segmentT* b) {
                return a->points.front().frame < b->points.front().frame;
            });
            std::vector<int> counts;
            for (const segmentT* g : chunks)
                counts.push_back(int(g->points.size()));
            all.push_back(counts);
        }
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        return all;
    });
    auto text = [](const std::vector<int>& v) {
        QStringList s;
        for (int n : v)
            s << QString::number(n);
        return s.join(QLatin1Char(','));
    };
    check(found.size() == 2 && found[0] == planned[0] && found[1] == planned[1],
          QStringLiteral("two trajectories with the planned chunks: %1 | %2")
              .arg(found.empty() ? QString() : text(found[0]), found.size() < 2 ? QString() : text(found[1])));

    step(QStringLiteral("one click on the list's points column"));
    const QPoint header = onMain([] {
        QHeaderView* h = reportList()->header();
        return QPoint(h->sectionViewportPosition(3) + h->sectionSize(3) / 2, h->height() / 2);
    });
    clickAt([] { return reportList()->header()->viewport(); }, header);
    waitFor(QStringLiteral("the list sorted by its points"), [] { return reportList()->sortColumn() == 3; });
    const bool descending =
        onMain([] { return reportList()->header()->sortIndicatorOrder() == Qt::DescendingOrder; });
    // The trajectories' numbers as the list now shows them, from the top.
    const QStringList shown = onMain([] {
        QStringList s;
        QTreeWidget* list = reportList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            s << list->topLevelItem(i)->text(1);
        return s;
    });
    step(QStringLiteral("the list shows, %1: %2").arg(descending ? "descending" : "ascending", shown.join(' ')));

    onMain([] { QApplication::clipboard()->clear(); });
    bringToFront(QStringLiteral("Qdot3D"));
    click(QStringLiteral("Qdot3D"), QStringLiteral("text report..."));
    waitWindow(QStringLiteral("trajectory report"));
    chooseRadio(QStringLiteral("trajectory report"), QStringLiteral("trajectories and chunks"));
    chooseRadio(QStringLiteral("trajectory report"), QStringLiteral("clipboard"));
    click(QStringLiteral("trajectory report"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("trajectory report"));
    waitFor(QStringLiteral("the report on the clipboard"),
            [] { return QApplication::clipboard()->text().startsWith(QStringLiteral("QDot tracker: blink")); });
    const QString report = onMain([] { return QApplication::clipboard()->text(); });

    // The report's trajectories, and each one's chunk point counts, in the order written.
    QStringList reported;
    std::vector<std::vector<int>> chunksOf;
    const QRegularExpression spotLine(QStringLiteral("^spot (\\d+) \\("));
    const QRegularExpression chunkLine(QStringLiteral("^(\\d+)\\t(\\d+)\\t"));
    for (const QString& line : report.split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = spotLine.match(line); m.hasMatch()) {
            reported << m.captured(1);
            chunksOf.emplace_back();
        } else if (const QRegularExpressionMatch c = chunkLine.match(line); c.hasMatch() && !chunksOf.empty()) {
            chunksOf.back().push_back(c.captured(2).toInt());
        }
    }
    QStringList listed = shown;
    listed.removeAll(QStringLiteral("garbage"));
    check(reported == listed, QStringLiteral("the report's trajectories %1 in the list's order %2")
                                  .arg(reported.join(' '), listed.join(' ')));
    for (const std::vector<int>& counts : planned) {
        std::vector<int> want = counts;
        std::sort(want.begin(), want.end());
        if (descending)
            std::reverse(want.begin(), want.end());
        const bool there = std::find(chunksOf.begin(), chunksOf.end(), want) != chunksOf.end();
        check(there, QStringLiteral("the chunks of %1 points reported by points, %2: %3")
                         .arg(text(counts), descending ? "descending" : "ascending", report.left(1500)));
    }
    quit();
}

} // namespace qvj_journeysTrajectoryReport
