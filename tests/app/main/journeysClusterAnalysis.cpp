// Analyze › "cluster analysis..." on a two-channel image of two populations: the samples are the
// pixels, the model is switched on with both channels as its dimensions and two clusters, and
// "update" trains it. The belt chart shows the two cluster sizes (the image's halves, the known
// truth) in the clusters' colours and nothing else: no axes around the belt. Closed with its close
// box and chosen again, the window comes back with what was typed and trained in it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "plot/graphPlot.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/measure/view/SeqImageClusterAnalysisWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>

using namespace journey;

namespace qvj_journeysClusterAnalysis {

namespace clusterAnalysisJourney {

SeqImageClusterAnalysisWindow* clusterWindow()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im ? clusterAnalysisOf(im) : nullptr;
}

// Clicks the middle of a control of the cluster window.
void clickControl(const QString& what, const std::function<QWidget*(SeqImageClusterAnalysisWindow*)>& of)
{
    step(QStringLiteral("click ") + what);
    const auto widget = [of]() -> QWidget* {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w ? of(w) : nullptr;
    };
    const QPoint middle = onMain([&] {
        QWidget* c = widget();
        return c ? c->rect().center() : QPoint();
    });
    clickAt(widget, middle);
}

// Writes a two-channel time lapse of two populations (32 x 24 pixels, two frames: the left half
// bright in both channels, the right half dim, with seeded noise) into the journey's folder.
QString writePair(const QString& name)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(11)\n"
                          "t, c, y, x = numpy.mgrid[0:2, 0:2, 0:24, 0:32]\n"
                          "a = numpy.where(x < 16, 1000 - 400 * c, 200 - 100 * c) + rng.integers(0, 40, x.shape)\n"
                          "tifffile.imwrite(sys.argv[1], a.astype(numpy.uint16), imagej=True, metadata={'axes': 'TCYX'})\n"),
           {tif});
    return tif;
}

// Opens the pair `name` with File › Open (the program running) and its cluster analysis window
// from the image window's option menu.
void openAPairAndItsClusterAnalysis(const QString& name)
{
    const QString tif = writePair(name);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, name);
    waitFor(QStringLiteral("a two-channel image"), [name] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 2 && QFileInfo(im->windowTitle).fileName() == name;
    });
    journeySteps::bringImageWindowToFront(name);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("cluster analysis...")});
    waitFor(QStringLiteral("the cluster analysis window"), [] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w && w->isVisible();
    });
}

// Starts the program and opens "pair.tif" with its cluster analysis window.
void openPairAndItsClusterAnalysis()
{
    start();
    waitWindow(QStringLiteral("Log"));
    openAPairAndItsClusterAnalysis(QStringLiteral("pair.tif"));
}

// Both channels as the model's dimensions, two clusters typed, the model switched on and
// "update" pressed; waits for the trained model.
void trainTwoClusters()
{
    for (int c = 0; c < 2; ++c)
        if (!onMain([c] { return clusterWindow()->targetBox(c)->isChecked(); }))
            clickControl(QStringLiteral("the model target of channel %1").arg(c + 1),
                         [c](SeqImageClusterAnalysisWindow* w) { return w->targetBox(c); });
    waitFor(QStringLiteral("both channels targets"), [] {
        return clusterWindow()->targetBox(0)->isChecked() && clusterWindow()->targetBox(1)->isChecked();
    });
    step(QStringLiteral("type 2 into the cluster count"));
    post([] {
        QLineEdit* e = clusterWindow()->clusterCountField();
        e->setFocus(Qt::MouseFocusReason);
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("2"));
    });
    waitFor(QStringLiteral("the cluster count reading 2"),
            [] { return clusterWindow()->clusterCountField()->text() == QStringLiteral("2"); });
    clickControl(QStringLiteral("the model switch"), [](SeqImageClusterAnalysisWindow* w) { return w->gmmSwitch(); });
    waitFor(QStringLiteral("\"update\" enabled"), [] { return clusterWindow()->updateButton()->isEnabled(); });
    clickControl(QStringLiteral("\"update\""), [](SeqImageClusterAnalysisWindow* w) { return w->updateButton(); });
    waitFor(QStringLiteral("the model trained"), [] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w && !w->updateButton()->isEnabled() && w->model().gmmAvail();
    });
}

// Chooses "keep existing" in the seed menu by keys (it lies below the seed shown); with the
// model on, "update" is enabled then.
void chooseKeepExistingByKeys()
{
    step(QStringLiteral("the seed menu set to \"keep existing\" by keys"));
    const int downs = onMain([] {
        QComboBox* seeds = clusterWindow()->seedMenu();
        return seeds->findText(QStringLiteral("keep existing")) - seeds->currentIndex();
    });
    check(downs > 0, QStringLiteral("\"keep existing\" lies %1 items below the seed shown").arg(downs));
    post([downs] {
        QComboBox* seeds = clusterWindow()->seedMenu();
        seeds->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(seeds, Qt::Key_Down);
    });
    waitFor(QStringLiteral("the seed menu showing \"keep existing\""),
            [] { return clusterWindow()->seedMenu()->currentText() == QStringLiteral("keep existing"); });
    waitFor(QStringLiteral("\"update\" enabled"), [] { return clusterWindow()->updateButton()->isEnabled(); });
}

} // namespace clusterAnalysisJourney

JOURNEY(cluster_analysis_belt_chart_of_two_populations)
{
    using namespace clusterAnalysisJourney;
    openPairAndItsClusterAnalysis();
    trainTwoClusters();
    // The two populations: 384 pixels each, the halves of the frame.
    const std::vector<unsigned> counts = onMain([] { return clusterWindow()->model().gmm()->count; });
    check(counts == std::vector<unsigned>({384, 384}),
          QStringLiteral("two clusters of 384 pixels: %1").arg(counts.size() == 2 ? QStringLiteral("%1 and %2").arg(counts[0]).arg(counts[1]) : QString::number(counts.size())));
    // The belt as drawn: the background and the two clusters' colours, each over about half the
    // width; no axis line or tick label.
    waitFor(QStringLiteral("the belt drawn"), [] {
        auto* belt = static_cast<graph::PlotBelt*>(clusterWindow()->beltView()->graph()->plots.elementAt(0));
        return belt->values.count() == 2;
    });
    struct BeltSeen {
        int others = 0, first = 0, second = 0, height = 0;
    };
    const BeltSeen seen = onMain([] {
        BeltSeen b;
        GraphViewNS* view = clusterWindow()->beltView();
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        auto* belt = static_cast<graph::PlotBelt*>(view->graph()->plots.elementAt(0));
        const auto rgb = [](const graph::Color& c) { return qRgb(qRound(c.r * 255), qRound(c.g * 255), qRound(c.b * 255)); };
        const QRgb background = shot.pixel(0, 0) | 0xff000000u, first = rgb(belt->colors[0]), second = rgb(belt->colors[1]);
        b.height = shot.height();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y) | 0xff000000u;
                if (p == first)
                    ++b.first;
                else if (p == second)
                    ++b.second;
                else if (p != background)
                    ++b.others;
            }
        return b;
    });
    check(seen.first > 0 && seen.second > 0 && std::abs(seen.first - seen.second) <= 2 * seen.height,
          QStringLiteral("two halves of the belt: %1 and %2 pixels").arg(seen.first).arg(seen.second));
    // Only where a segment's edge blends with its neighbour is a pixel of neither colour.
    check(seen.others <= 2 * seen.height + 4,
          QStringLiteral("%1 pixels of the belt chart are no belt and no background").arg(seen.others));
    quit();
}

// Closing the cluster analysis window with its close box and choosing "cluster analysis..."
// again shows the same window: the range start typed into channel 1's field and the trained
// model (the two halves of the frame, 384 pixels each) are still there.
JOURNEY(cluster_analysis_closed_window_comes_back_as_it_was)
{
    using namespace clusterAnalysisJourney;
    openPairAndItsClusterAnalysis();
    trainTwoClusters();
    step(QStringLiteral("type 500 into channel 1's range start"));
    post([] {
        QLineEdit* e = clusterWindow()->rangeFromField(0);
        e->setFocus(Qt::MouseFocusReason);
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("500"));
    });
    waitFor(QStringLiteral("the range start reading 500"),
            [] { return clusterWindow()->rangeFromField(0)->text() == QStringLiteral("500"); });
    step(QStringLiteral("the cluster analysis window's close box"));
    post([] {
        if (SeqImageClusterAnalysisWindow* w = clusterWindow())
            w->close();
    });
    waitFor(QStringLiteral("the cluster analysis window closed"), [] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return !w || !w->isVisible();
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("pair.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("cluster analysis...")});
    waitFor(QStringLiteral("the cluster analysis window again"), [] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w && w->isVisible();
    });
    const QString typed = onMain([] { return clusterWindow()->rangeFromField(0)->text(); });
    check(typed == QStringLiteral("500"), QStringLiteral("channel 1's range start reads %1").arg(typed));
    const std::vector<unsigned> counts = onMain([] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w->model().gmmAvail() ? w->model().gmm()->count : std::vector<unsigned>();
    });
    check(counts == std::vector<unsigned>({384, 384}),
          QStringLiteral("the trained model of two clusters of 384 pixels is kept (%1 clusters)").arg(counts.size()));
    quit();
}

// After two clusters are trained, 3 is typed into the cluster count, "keep existing" is chosen
// in the seed menu by keys and "update" pressed: the kept model still has its two Gaussians, so
// the two halves of the frame (384 pixels each) come back, and the scatter plot's "log of all
// clusters" writes two lines per channel and no empty third cluster.
JOURNEY(cluster_analysis_keep_existing_keeps_the_models_clusters)
{
    using namespace clusterAnalysisJourney;
    openPairAndItsClusterAnalysis();
    trainTwoClusters();
    step(QStringLiteral("type 3 into the cluster count"));
    post([] {
        QLineEdit* e = clusterWindow()->clusterCountField();
        e->setFocus(Qt::MouseFocusReason);
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("3"));
    });
    waitFor(QStringLiteral("the cluster count reading 3"),
            [] { return clusterWindow()->clusterCountField()->text() == QStringLiteral("3"); });
    chooseKeepExistingByKeys();
    clickControl(QStringLiteral("\"update\""), [](SeqImageClusterAnalysisWindow* w) { return w->updateButton(); });
    waitFor(QStringLiteral("the kept model trained again"), [] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w && !w->updateButton()->isEnabled() && w->model().settings.gmmSeedMode == 1 &&
               w->model().settings.gmmClusterN == 3 && !w->model().gmmNeedsCalc && w->model().gmmAvail();
    });
    const std::vector<unsigned> counts = onMain([] { return clusterWindow()->model().gmm()->count; });
    check(counts == std::vector<unsigned>({384, 384}),
          QStringLiteral("the kept two clusters of 384 pixels (%1 clusters)").arg(counts.size()));
    const QString before = onMain([] { return journeySteps::logText(); });
    const QPoint middle = onMain([] { return clusterWindow()->scatterView(0)->rect().center(); });
    chooseContextMenuItem([]() -> QWidget* { return clusterWindow()->scatterView(0); }, middle,
                          QStringLiteral("log of all clusters"));
    waitFor(QStringLiteral("the clusters' log"), [before] {
        return journeySteps::logText().size() > before.size() &&
               journeySteps::logText().mid(before.size()).contains(QStringLiteral("total amount(-back)\n1\t1\t"));
    });
    const QString added = onMain([before] { return journeySteps::logText().mid(before.size()); });
    const QString table = added.mid(added.indexOf(QStringLiteral("total amount(-back)\n")) + 20);
    QStringList lines;
    for (const QString& line : table.split(QLatin1Char('\n')))
        if (line.count(QLatin1Char('\t')) == 5)
            lines << line;
    QStringList heads;
    for (const QString& line : lines)
        heads << line.section(QLatin1Char('\t'), 0, 2);
    check(heads == QStringList({QStringLiteral("1\t1\t384"), QStringLiteral("1\t2\t384"), QStringLiteral("2\t1\t384"),
                                QStringLiteral("2\t2\t384")}),
          QStringLiteral("two clusters of 384 per channel in the log: %1").arg(lines.join(QStringLiteral(" | "))));
    quit();
}

// After two clusters are trained with full covariances, "diag" is chosen in the method menu by
// keys (the model waits for "update"): the seed menu no longer offers "keep existing", since no
// diagonal model has been trained to keep, so the key down from "random subset" lands on
// "static subset". "update" trains the diagonal model, and "keep existing" is offered again.
JOURNEY(cluster_analysis_keep_existing_follows_the_method_shown)
{
    using namespace clusterAnalysisJourney;
    openPairAndItsClusterAnalysis();
    trainTwoClusters();
    step(QStringLiteral("the method menu set to \"diag\" by keys"));
    const QString method = onMain([] { return clusterWindow()->methodMenu()->currentText(); });
    check(method == QStringLiteral("full"), QStringLiteral("the method menu shows %1").arg(method));
    post([] {
        QComboBox* methods = clusterWindow()->methodMenu();
        methods->setFocus(Qt::TabFocusReason);
        QTest::keyClick(methods, Qt::Key_Down);
    });
    waitFor(QStringLiteral("the method menu showing \"diag\""),
            [] { return clusterWindow()->methodMenu()->currentText() == QStringLiteral("diag"); });
    waitFor(QStringLiteral("\"update\" enabled"), [] { return clusterWindow()->updateButton()->isEnabled(); });
    step(QStringLiteral("one key down in the seed menu"));
    const QString seed = onMain([] { return clusterWindow()->seedMenu()->currentText(); });
    check(seed == QStringLiteral("random subset"), QStringLiteral("the seed menu shows %1").arg(seed));
    post([] {
        QComboBox* seeds = clusterWindow()->seedMenu();
        seeds->setFocus(Qt::TabFocusReason);
        QTest::keyClick(seeds, Qt::Key_Down);
    });
    waitFor(QStringLiteral("the seed menu moved"),
            [] { return clusterWindow()->seedMenu()->currentText() != QStringLiteral("random subset"); });
    const QString next = onMain([] { return clusterWindow()->seedMenu()->currentText(); });
    check(next == QStringLiteral("static subset"),
          QStringLiteral("the key down passes over \"keep existing\" to \"static subset\": %1").arg(next));
    clickControl(QStringLiteral("\"update\""), [](SeqImageClusterAnalysisWindow* w) { return w->updateButton(); });
    waitFor(QStringLiteral("the diagonal model trained"), [] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w && !w->updateButton()->isEnabled() && w->model().settings.gmmMethod == 1 && !w->model().gmmNeedsCalc &&
               w->model().gmmAvail();
    });
    const bool offered = onMain([] {
        auto* seeds = qobject_cast<QStandardItemModel*>(clusterWindow()->seedMenu()->model());
        return seeds && seeds->item(1) && seeds->item(1)->text() == QStringLiteral("keep existing") &&
               seeds->item(1)->isEnabled();
    });
    check(offered, QStringLiteral("\"keep existing\" is offered once the diagonal model is trained"));
    quit();
}

// "-" is chosen by keys in the x axis menu of the scatter plot of "pair.tif" (channel 1 against
// channel 2), which hides it. The cluster analysis of a second image opens with that pair: its
// plot is there, empty, until 12 is typed into the histogram bin count, and then it is hidden
// as the first window's was.
JOURNEY(cluster_analysis_plot_of_no_channel_hides_at_the_next_change)
{
    using namespace clusterAnalysisJourney;
    openPairAndItsClusterAnalysis();
    step(QStringLiteral("the x axis menu of the scatter plot set to \"-\" by keys"));
    const QString x = onMain([] { return clusterWindow()->xAxisMenu(0)->currentText(); });
    check(x == QStringLiteral("ch1"), QStringLiteral("the x axis menu shows %1").arg(x));
    post([] {
        QComboBox* axis = clusterWindow()->xAxisMenu(0);
        axis->setFocus(Qt::TabFocusReason);
        QTest::keyClick(axis, Qt::Key_Up);
    });
    waitFor(QStringLiteral("the x axis menu showing \"-\""),
            [] { return clusterWindow()->xAxisMenu(0)->currentText() == QStringLiteral("-"); });
    check(onMain([] { return !clusterWindow()->scatterView(0)->isVisible(); }),
          QStringLiteral("the scatter plot of no x channel is hidden"));

    openAPairAndItsClusterAnalysis(QStringLiteral("pair2.tif"));
    const QString stored = onMain([] { return clusterWindow()->xAxisMenu(0)->currentText(); });
    check(stored == QStringLiteral("-"), QStringLiteral("the second window's x axis menu shows %1").arg(stored));
    check(onMain([] { return clusterWindow()->scatterView(0)->isVisible(); }),
          QStringLiteral("the second window opens with its scatter plot"));
    step(QStringLiteral("type 12 into the histogram bin count"));
    post([] {
        QLineEdit* e = clusterWindow()->histBinsField();
        e->setFocus(Qt::MouseFocusReason);
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("12"));
    });
    waitFor(QStringLiteral("the bin count reading 12"),
            [] { return clusterWindow()->histBinsField()->text() == QStringLiteral("12"); });
    check(onMain([] { return !clusterWindow()->scatterView(0)->isVisible(); }),
          QStringLiteral("the scatter plot of no x channel is hidden after the bin count changed"));
    quit();
}

// Two clusters are trained on "pair.tif" and trained again from "keep existing", which is
// stored with the model on. The cluster analysis of a second image opens showing "static
// spread" and trains its first model from it: the two halves of its frame, 384 pixels each.
JOURNEY(cluster_analysis_opened_with_the_model_on_trains_with_the_seed_shown)
{
    using namespace clusterAnalysisJourney;
    openPairAndItsClusterAnalysis();
    trainTwoClusters();
    chooseKeepExistingByKeys();
    clickControl(QStringLiteral("\"update\""), [](SeqImageClusterAnalysisWindow* w) { return w->updateButton(); });
    waitFor(QStringLiteral("the kept model trained again"), [] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w && !w->updateButton()->isEnabled() && w->model().settings.gmmSeedMode == 1 && !w->model().gmmNeedsCalc &&
               w->model().gmmAvail();
    });

    openAPairAndItsClusterAnalysis(QStringLiteral("pair2.tif"));
    const QString seed = onMain([] { return clusterWindow()->seedMenu()->currentText(); });
    check(seed == QStringLiteral("static spread"), QStringLiteral("the second window's seed menu shows %1").arg(seed));
    check(onMain([] { return clusterWindow()->gmmSwitch()->isChecked(); }),
          QStringLiteral("the second window opens with the model on"));
    waitFor(QStringLiteral("the second window's first training"), [] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w && !w->model().gmmNeedsCalc;
    });
    const std::vector<unsigned> counts = onMain([] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        return w->model().gmmAvail() ? w->model().gmm()->count : std::vector<unsigned>();
    });
    check(counts == std::vector<unsigned>({384, 384}),
          QStringLiteral("the first model of the second window: two clusters of 384 pixels (%1 clusters)").arg(counts.size()));
    quit();
}

} // namespace qvj_journeysClusterAnalysis
