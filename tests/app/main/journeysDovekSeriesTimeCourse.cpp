// A Dovek lab image set opened from its ".pic" file: a ROI drawn on it gives its raw time course,
// and the image window's ">" button steps to the next run of the series, whose time course the
// raw1 plot then shows (it kept drawing the run before). With the run's A/D sweep in the band
// below the curves, the mean's circles of values below the plot's value range stop at the
// curves' lower edge.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/DovekSet.h"
#include "ephys/data/AdConv.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "sequence/roi/Roi.h"
#include "ui/SlideTextEditNS.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <cmath>
#include <utility>
#include <vector>

using namespace journey;

namespace qvj_journeysDovekSeriesTimeCourse {

namespace {

// The last opened image when it is a Dovek set, or null.
DovekImage* dovekSeriesSet()
{
    return dynamic_cast<DovekImage*>(ImageDocumentList::shared().last());
}

// The view of the Dovek set (the side panel shares its window's title).
QAbstractScrollArea* dovekSeriesView()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAbstractScrollArea* area : top->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area); view && dovekSeriesSet() && view->image() == dovekSeriesSet())
                return area;
    return nullptr;
}

// The value the raw1 plot window of the open Dovek set draws for ROI 0 at frame `frame`, with
// the data id of the run it belongs to; NaN without such a plot.
std::pair<double, QString> dovekRaw1Value(int64_t frame)
{
    DovekImage* set = dovekSeriesSet();
    if (set)
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(set))
            if (p->plot() && p->plot()->kind == 1001 && p->isOpen() && p->plot()->pointCount() > frame &&
                p->plot()->unitCount() >= 1)
                return {double(p->plot()->value(0, frame, 0)), set->dataIDString()};
    return {std::nan(""), QString()};
}

// The program started and the set of cell001 in the folder `dir` opened from File › Open, the
// set's window in front.
void startOnDovekCell001(const QString& dir)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    step(QStringLiteral("File › Open cell001.pic"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dir + QStringLiteral("/cell001.pic")});
    waitFor(QStringLiteral("the Dovek set of cell001"), [] { return dovekSeriesSet() && dovekSeriesSet()->frameCount == 6; });
    waitWindow(QStringLiteral("cell001.elc"));
    activateWindowOf([] { return dovekSeriesView() ? dovekSeriesView()->viewport() : nullptr; });
}

} // namespace

JOURNEY(dovek_series_next_run_shows_its_own_time_course)
{
    // Two runs of 6 frames of 100 ms, 32 x 24 pixels, every pixel of frame f at b + s f; numpy
    // gives the ROI's mean of frame 5 less the background frame 1 for each run (the ROI lies
    // anywhere: the frames are even).
    const QString dir = folder();
    const QStringList expected =
        python(QStringLiteral("import sys, struct, numpy as np\n"
                              "d = sys.argv[1]\n"
                              "w, h, frames = 32, 24, 6\n"
                              "for name, b, s in (('cell001', 100, 10), ('cell002', 500, 30)):\n"
                              "    lab = bytearray(160)\n"
                              "    text = b'cell*1*5*100*0'\n"
                              "    lab[:len(text)] = text\n"
                              "    lab[99] = ord('@')\n"
                              "    for at, v in ((120, w), (122, frames * (h + 1)), (124, 1), (126, 1), (138, h + 1), (140, 1)):\n"
                              "        struct.pack_into('<H', lab, at, v)\n"
                              "    pix = np.array([np.full((h, w), b + s * f) for f in range(frames)], '<u2')\n"
                              "    skipped = np.full((frames, 1, w), 9999, '<u2')\n"
                              "    open('%s/%s.pic' % (d, name), 'wb').write(bytes(lab) + np.concatenate([skipped, pix], axis=1).tobytes())\n"
                              "    elc = np.full(120, 3, '<i2')\n"
                              "    elc[0] = 1\n"
                              "    open('%s/%s.elc' % (d, name), 'wb').write(elc.tobytes())\n"
                              "    data = pix.astype(float) - pix[1]\n"
                              "    print(data[5, 4:12, 4:12].mean())\n"),
               {dir})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(expected.size() == 2, QStringLiteral("numpy gave both runs' values: ") + expected.join(QLatin1Char(' ')));
    const double first = expected.value(0).toDouble(), second = expected.value(1).toDouble();

    startOnDovekCell001(dir);

    step(QStringLiteral("a ROI drawn on the set: its raw1 plot"));
    // A ROI counts from more than 10 pixels each way.
    drag([] { return dovekSeriesView() ? dovekSeriesView()->viewport() : nullptr; }, QPoint(4, 4), QPoint(20, 16));
    waitFor(QStringLiteral("one ROI"), [] { return dovekSeriesSet() && dovekSeriesSet()->roiList.count() == 1; });
    waitFor(QStringLiteral("the raw1 plot of cell001 at frame 6: ") + QString::number(first), [first] {
        const auto [v, id] = onMain([] { return dovekRaw1Value(5); });
        return id == QStringLiteral("cell001") && std::fabs(v - first) < 1e-3;
    });

    step(QStringLiteral("the image window's \">\": the next run of the series"));
    const auto nextButton = [] {
        QAbstractScrollArea* view = dovekSeriesView();
        return view ? view->window()->findChild<QWidget*>(QStringLiteral("nextSegment")) : nullptr;
    };
    waitFor(QStringLiteral("the window's \">\" button"), [&] { return nextButton() && nextButton()->isVisible() && nextButton()->isEnabled(); });
    clickAt(nextButton, onMain([&] { return nextButton()->rect().center(); }));
    waitFor(QStringLiteral("the raw1 plot of cell002 at frame 6: ") + QString::number(second), [second] {
        const auto [v, id] = onMain([] { return dovekRaw1Value(5); });
        return id == QStringLiteral("cell002") && std::fabs(v - second) < 1e-3;
    }, 120000);
    quit();
}

// A ROI drawn on a Dovek set: its raw1 plot draws, under the curves ("Show linked AD sweep" is on
// from the start), the sweep of the run's own A/D record, the one its ".elc" holds (numpy counts
// its 16-bit words: one sample each in a one-channel file).
JOURNEY(dovek_set_plot_shows_its_runs_ad_sweep)
{
    const QString dir = folder();
    const int samples = python(journeySteps::dovekRunPicPython() +
                               QStringLiteral("elc = (np.arange(150) * 37 % 2001 - 1000).astype('<i2')\n"
                                              "elc[0] = 1\n"
                                              "open(d + '/cell001.elc', 'wb').write(elc.tobytes())\n"
                                              "print(len(np.fromfile(d + '/cell001.elc', dtype='<i2')))\n"),
                               {dir})
                            .trimmed()
                            .toInt();
    check(samples == 150, QStringLiteral("numpy counted the .elc's samples: ") + QString::number(samples));

    startOnDovekCell001(dir);

    step(QStringLiteral("a ROI drawn on the set: its raw1 plot"));
    drag([] { return dovekSeriesView() ? dovekSeriesView()->viewport() : nullptr; }, QPoint(4, 4), QPoint(20, 16));
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    waitFor(QStringLiteral("one ROI"), [] { return dovekSeriesSet() && dovekSeriesSet()->roiList.count() == 1; });
    waitFor(QStringLiteral("the raw1 plot draws the run's A/D sweep of ") + QString::number(samples) + QStringLiteral(" samples"),
            [samples] {
                return onMain([samples] {
                    DovekImage* set = dovekSeriesSet();
                    if (!set || !set->adRecord)
                        return false;
                    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(set))
                        if (p->plot() && p->plot()->kind == 1001 && p->isOpen()) {
                            AdConv* linked = p->plot()->linkedAdRecord();
                            return p->plot()->showsLinkedAdBand() && linked == set->adRecord.get() &&
                                   linked->sampleCount() == samples;
                        }
                    return false;
                });
            });
    quit();
}

// A Dovek set's ROI exported as the next run's parameter file (ROI › "export all ROI shape as an
// Image pref file", the file named as the program names a run's parameter file), the ROIs cleared,
// then the window's ">": the next run comes with the ROI its parameter file keeps.
JOURNEY(dovek_series_next_run_brings_the_rois_of_its_parameter_file)
{
    const QString dir = folder();
    const QString made = python(QStringLiteral("import sys, struct, numpy as np\n"
                                               "d = sys.argv[1]\n"
                                               "w, h, frames = 32, 24, 6\n"
                                               "for name in ('cell001', 'cell002'):\n"
                                               "    lab = bytearray(160)\n"
                                               "    text = b'cell*1*5*100*0'\n"
                                               "    lab[:len(text)] = text\n"
                                               "    lab[99] = ord('@')\n"
                                               "    for at, v in ((120, w), (122, frames * (h + 1)), (124, 1), (126, 1), (138, h + 1), (140, 1)):\n"
                                               "        struct.pack_into('<H', lab, at, v)\n"
                                               "    pix = np.array([np.full((h, w), 100 + 10 * f) for f in range(frames)], '<u2')\n"
                                               "    skipped = np.full((frames, 1, w), 9999, '<u2')\n"
                                               "    open('%s/%s.pic' % (d, name), 'wb').write(bytes(lab) + np.concatenate([skipped, pix], axis=1).tobytes())\n"
                                               "    elc = np.full(120, 3, '<i2')\n"
                                               "    elc[0] = 1\n"
                                               "    open('%s/%s.elc' % (d, name), 'wb').write(elc.tobytes())\n"
                                               "print('made')\n"),
                                {dir})
                             .trimmed();
    check(made == QStringLiteral("made"), QStringLiteral("the peers wrote both runs: ") + made);
    const QString params = dir + QStringLiteral("/cell002.pic_cell002.qvprm");

    startOnDovekCell001(dir);
    const auto viewport = [] { return dovekSeriesView() ? dovekSeriesView()->viewport() : nullptr; };

    step(QStringLiteral("a ROI drawn on the set"));
    drag(viewport, QPoint(4, 4), QPoint(20, 16));
    waitFor(QStringLiteral("one ROI"), [] { return dovekSeriesSet() && dovekSeriesSet()->roiList.count() == 1; });
    waitWindow(QStringLiteral("re: raw1 plot$"));
    // The ROI's rectangle (unbinned pixels) as the set holds it.
    const auto roiRect = [] {
        return onMain([] {
            DovekImage* set = dovekSeriesSet();
            Roi* r = set && set->roiList.count() == 1 ? set->roiList.elementAt(0) : nullptr;
            Roi::Element* e = r ? r->elementAt(0) : nullptr;
            return e ? QList<double>{e->rect.o.x, e->rect.o.y, e->rect.s.x, e->rect.s.y} : QList<double>();
        });
    };
    const QList<double> drawn = roiRect();
    check(drawn.size() == 4, QStringLiteral("the drawn ROI's rectangle"));

    step(QStringLiteral("ROI › export all ROI shape as an Image pref file, named as cell002's parameter file"));
    activateWindowOf(viewport);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"),
                QStringLiteral("export all ROI shape as an Image pref file")});
    answerSavePanel(params);
    waitFileWritten(params);

    step(QStringLiteral("ROI › clear all ROIs"));
    activateWindowOf(viewport);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("clear all ROIs")});
    waitFor(QStringLiteral("no ROI"), [] { return onMain([] { return dovekSeriesSet() && dovekSeriesSet()->roiList.count() == 0; }); });

    step(QStringLiteral("the image window's \">\": cell002 with the ROI of its parameter file"));
    const auto nextButton = [] {
        QAbstractScrollArea* view = dovekSeriesView();
        return view ? view->window()->findChild<QWidget*>(QStringLiteral("nextSegment")) : nullptr;
    };
    waitFor(QStringLiteral("the window's \">\" button"), [&] { return nextButton() && nextButton()->isVisible() && nextButton()->isEnabled(); });
    clickAt(nextButton, onMain([&] { return nextButton()->rect().center(); }));
    waitFor(QStringLiteral("cell002 with the drawn ROI"), [&] {
        const bool second = onMain([] { return dovekSeriesSet() && dovekSeriesSet()->dataIDString() == QStringLiteral("cell002"); });
        return second && roiRect() == drawn;
    }, 120000);
    quit();
}

// The raw1 plot of a Dovek set draws its run's A/D sweep in the band below the curves. "Show Mean"
// from the plot's menu and a value range typed above every value: the curve and the mean lie on
// the curves' lower edge, and the mean's circles stop there instead of running into the sweep's
// band: below that edge, the pixels around the frames, where the circles stand, are those a few
// columns beside them.
JOURNEY(dovek_set_plot_mean_stays_above_the_sweep_band)
{
    const QString dir = folder();
    const QString made = python(journeySteps::dovekRunPicPython() +
                                QStringLiteral("elc = np.full(120, 3, '<i2')\n"
                                               "elc[0] = 1\n"
                                               "open(d + '/cell001.elc', 'wb').write(elc.tobytes())\n"
                                               "print(float((pix.astype(float) - pix[1]).max()))\n"),
                                {dir})
                             .trimmed();
    check(!made.isEmpty(), QStringLiteral("the peers wrote the run: ") + made);
    const double highest = made.toDouble();

    startOnDovekCell001(dir);

    step(QStringLiteral("a ROI drawn on the set: its raw1 plot with the run's A/D sweep"));
    drag([] { return dovekSeriesView() ? dovekSeriesView()->viewport() : nullptr; }, QPoint(4, 4), QPoint(20, 16));
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    // The raw1 plot window of the set (main thread), or null.
    const auto raw1Window = [] {
        DovekImage* set = dovekSeriesSet();
        if (set)
            for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(set))
                if (p->plot() && p->plot()->kind == 1001 && p->isOpen())
                    return p;
        return static_cast<SeqPlotWindowT*>(nullptr);
    };
    waitFor(QStringLiteral("the raw1 plot of six frames over the A/D band"), [raw1Window] {
        return onMain([raw1Window] {
            SeqPlotWindowT* w = raw1Window();
            return w && dovekSeriesSet()->roiList.count() == 1 && w->plot()->showsLinkedAdBand() &&
                   w->plot()->pointCount() == 6;
        });
    });
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint corner = onMain([graph] {
        const QRect r = graph()->rect();
        return QPoint(r.left() + r.width() / 4, r.top() + r.height() / 6);
    });
    chooseContextMenuItem(graph, corner, QStringLiteral("Show Mean"));
    waitFor(QStringLiteral("the plots show the mean"), [] { return onMain([] { return dovekSeriesSet()->plotShowMean; }); });

    const QString rangeDialog = QStringLiteral("Display Range");
    const double low = highest + 1000, high = highest + 2000;
    journeySteps::openPlotDisplayRange(graph);
    for (const auto& [tag, typed] : {std::pair<int, double>(10, low), {11, high}}) {
        doubleClick(rangeDialog, tag);
        waitFor(QStringLiteral("value field %1 taking typing").arg(tag), [rangeDialog, tag = tag] {
            auto* f = qobject_cast<SlideTextEditNS*>(control(rangeDialog, tag));
            return f && f->typingMode() && f->hasFocus();
        });
        type(rangeDialog, tag, QString::number(typed));
    }
    key(rangeDialog, Qt::Key_Return);
    waitWindowGone(rangeDialog);

    // The graph as shown and the columns of frames 2 to 4 (the F0 band behind the curves ends at
    // frame 5).
    struct Seen {
        QImage picture;
        std::vector<int> frames;
        bool ranged = false;
    };
    Seen seen;
    waitFor(QStringLiteral("the plot on the typed value range"), [&] {
        seen = onMain([graph, raw1Window, low, high] {
            Seen s;
            SeqPlotWindowT* w = raw1Window();
            QWidget* g = graph();
            if (!w || !w->coreView() || !g)
                return s;
            s.ranged = w->plot()->yRange() == std::pair<double, double>(low, high);
            s.picture = g->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRectF b = w->coreView()->bounds();
            const QPoint origin = w->coreView()->mapTo(g, QPoint(0, 0));
            const auto [t0, t1] = w->plot()->timeRange();
            const double width = double(int(b.right() - b.left()));
            for (int64_t i = 1; i + 2 < w->plot()->pointCount(); ++i)
                s.frames.push_back(int(b.left()) + int((w->plot()->timeOfPoint(i) - t0) * width / (t1 - t0)) + origin.x());
            return s;
        });
        return seen.ranged && !seen.picture.isNull() && seen.frames.size() == 3;
    });
    // Every value lies below the range: the curve is drawn on the curves' lower row, its lowest
    // red pixel halfway between two frames.
    const int between = (seen.frames[0] + seen.frames[1]) / 2;
    int lowerRow = -1;
    for (int y = 0; y < seen.picture.height(); ++y) {
        const QColor c = seen.picture.pixelColor(between, y);
        if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
            lowerRow = y;
    }
    check(lowerRow > 3, QStringLiteral("the curve drawn on the curves' lower edge"));
    // The pixels of rows first .. last in the columns x - 2 .. x + 2 that differ from those ten
    // columns to the left, where no circle stands (the same part of the plot behind them).
    const auto marked = [&](int x, int first, int last) {
        int n = 0;
        for (int dx = -2; dx <= 2; ++dx)
            for (int y = first; y <= last; ++y)
                n += seen.picture.pixel(x + dx, y) != seen.picture.pixel(x + dx - 10, y);
        return n;
    };
    int above = 0, below = 0;
    for (int x : seen.frames) {
        above += marked(x, lowerRow - 3, lowerRow - 1);
        below += marked(x, lowerRow + 1, lowerRow + 3);
    }
    step(QStringLiteral("around the frames, %1 pixels of the circles above the curve's row %2 and %3 below it")
             .arg(above)
             .arg(lowerRow)
             .arg(below));
    check(above > 0, QStringLiteral("the mean's circles drawn on the curves' lower edge"));
    check(below == 0, QStringLiteral("the mean's circles stop at the curves' lower edge"));
    quit();
}

} // namespace qvj_journeysDovekSeriesTimeCourse
