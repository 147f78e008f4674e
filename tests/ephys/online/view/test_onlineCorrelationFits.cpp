// The on-line window's curves fitted and browsed. "time correlation" of the A/D Option menu opens
// the live window and, hung below it, the window of its fit panel and browser, which takes a copy
// of the live curves after every part of a sweep. Its panel fits them (against scipy on the same
// curve), its browser's menu copies, exports and makes a viewer, and its rows are deleted,
// recoloured and dragged like those of any correlation window.
#include "ephys/online/view/AdOnline.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "fcs/CorrelationUI.h"
#include "fcs/correlationFitText.h"
#include "fcs/view/CorrelationUIonline.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/online/view/onlineSweepFixture.h"
#include "tests/fcs/view/correlationBrowserDriving.h"
#include "tests/support/itxReader.h"
#include "tests/support/pythonPeer.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <cmath>
#include <random>
#include <vector>

using qv::CorrelationUIonline;
using qv::LiveCorrelationCurvesWindow;

namespace {

class OnlineCorrelationFits : public OnlineSweepFixture, protected CorrelationBrowserDriving {
protected:
    CorrelationParam saved = correlationParam();
    void SetUp() override
    {
        openWindow(0.5, 5000);
        a->AdConv::setDisplayRange(0, 0.5);
        a->bringWindowToFront();
    }
    void TearDown() override
    {
        for (ExtractedCorrelationWindow* w : ExtractedCorrelationWindow::openWindows())
            if (!dynamic_cast<LiveCorrelationCurvesWindow*>(w))
                delete w;
        if (auto* live = dynamic_cast<CorrelationUIonline*>(qv::CorrelationUI::online()))
            live->requestClose();
        qv::CorrelationUI::setOnline(nullptr);
        qvDrainMainQueue();
        correlationParam() = saved;
        OnlineSweepFixture::TearDown();
    }
    // "time correlation" of the A/D Option menu with the on-line window in front.
    void toggleTimeCorrelation()
    {
        a->window()->makeKeyAndOrderFront();
        ASSERT_EQ(AdOptionMenu::currentAdWindow(), a.get());
        EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    }
    CorrelationUIonline* openLive()
    {
        toggleTimeCorrelation();
        return dynamic_cast<CorrelationUIonline*>(qv::CorrelationUI::online());
    }
    void runSweep()
    {
        ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
        tick(12);
        ASSERT_FALSE(a->running);
    }
    // A 20-s sweep of one channel at 0.1 ms (ornsteinUhlenbeckCounts) in ten parts, as the
    // on-line window feeds each part: the samples, then the plots.
    static void feedFluctuatingSweep(CorrelationUIonline* live);
    static int rowOf(ExtractedCorrelationWindow* w, const QString& name)
    {
        return int(rowNames(w).indexOf(name));
    }
    static void expectSameCurve(const qv::corr::FcsUnit& copy, const qv::corr::FcsUnit& live)
    {
        EXPECT_EQ(copy.sampleCount, live.sampleCount);
        EXPECT_EQ(copy.tau, live.tau);
        EXPECT_EQ(copy.g, live.g);
    }
};

// Counts of a fluctuating intensity at 0.1 ms: an Ornstein-Uhlenbeck process of correlation time
// 2 ms modulating a Poisson rate of 20 a sample by 30 %.
std::vector<short> ornsteinUhlenbeckCounts(int64_t n)
{
    std::mt19937_64 rng(20261220);
    std::normal_distribution<double> normal;
    const double decay = std::exp(-0.1 / 2.0);
    const double kick = std::sqrt(1 - decay * decay);
    double x = 0;
    std::vector<short> out(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        x = x * decay + kick * normal(rng);
        std::poisson_distribution<int> counts(std::max(0.0, 20.0 * (1 + 0.3 * x)));
        out[size_t(i)] = short(counts(rng));
    }
    return out;
}

void OnlineCorrelationFits::feedFluctuatingSweep(CorrelationUIonline* live)
{
    const std::vector<short> counts = ornsteinUhlenbeckCounts(200000);
    live->setUpForRecord(0.1, 20000.0);
    for (int part = 0; part < 10; ++part) {
        live->calcScanningFcs(counts.data() + part * 20000, 20000, 0);
        live->rebuildCorrelationPlots();
    }
}

} // namespace

// The window of the fit panel and browser hangs below the live window, copies the curves after
// each part of the running sweep (the copies equal the live curves at the sweep's end) and goes
// when the menu item closes the live window; closing it alone leaves the feed running.
TEST_F(OnlineCorrelationFits, CurvesWindowHangsBelowTheLiveWindowAndFollowsEveryPart)
{
    CorrelationUIonline* live = openLive();
    ASSERT_NE(live, nullptr);
    LiveCorrelationCurvesWindow* cw = live->curvesWindow();
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->live(), live);
    EXPECT_EQ(cw->parentWindow(), live);
    ASSERT_NE(cw->window(), nullptr);
    EXPECT_EQ(cw->window()->parentWindowNS(), live->window());

    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(4);
    ASSERT_TRUE(a->running);
    ASSERT_EQ(cw->doc->points.size(), 1u);
    const int64_t partway = int64_t(cw->doc->points[0]->units.at(0)->sampleCount);
    EXPECT_GT(partway, 0);
    EXPECT_LT(partway, 5000);
    EXPECT_EQ(partway, live->pointsTaken());
    tick(8);
    ASSERT_FALSE(a->running);

    const qv::corr::Point& own = *cw->doc->points.at(0);
    const qv::corr::Point& shown = *live->points.at(0);
    ASSERT_EQ(own.units.size(), 2u);
    for (size_t k = 0; k < 2; ++k)
        expectSameCurve(*own.units[k], *shown.units[k]);
    expectSameCurve(own.cross, shown.cross);
    EXPECT_EQ(own.units[0]->sampleCount, 5000u);
    EXPECT_EQ(rowNames(cw), (QStringList{"1fccs", "1-1", "1-2"}));

    // Its close box: the live window goes on correlating without it.
    cw->requestClose();
    EXPECT_EQ(live->curvesWindow(), nullptr);
    runSweep();
    EXPECT_EQ(live->pointsTaken(), 5000);
    // Off and on again through the menu: a new one, with the curves of the next sweep.
    toggleTimeCorrelation();
    EXPECT_EQ(qv::CorrelationUI::online(), nullptr);
    live = openLive();
    ASSERT_NE(live, nullptr);
    ASSERT_NE(live->curvesWindow(), nullptr);
    runSweep();
    ASSERT_EQ(live->curvesWindow()->doc->points.size(), 1u);
    EXPECT_EQ(live->curvesWindow()->doc->points[0]->units.at(0)->sampleCount, 5000u);
    // Off: both windows go.
    toggleTimeCorrelation();
    EXPECT_EQ(qv::CorrelationUI::online(), nullptr);
    EXPECT_TRUE(ExtractedCorrelationWindow::openWindows().empty());
}

// The panel's model fitted to a live curve gives what scipy's bounded least squares gives on the
// same lags and values: a one-component diffusion in two and in three dimensions (structure
// Rz/Rxy = 20 held), with G(inf), unweighted, over a fit range typed into the panel.
TEST_F(OnlineCorrelationFits, PanelFitsTheLiveCurveAsScipyDoes)
{
    struct Case {
        int geometryItem;   // the pop-up's item: 0 two-dimensional, 1 three-dimensional
        const char* name;
    };
    for (const Case& c : {Case{0, "2D"}, Case{1, "3D"}}) {
        SCOPED_TRACE(c.name);
        CorrelationUIonline* live = openLive();
        ASSERT_NE(live, nullptr);
        LiveCorrelationCurvesWindow* cw = live->curvesWindow();
        ASSERT_NE(cw, nullptr);
        feedFluctuatingSweep(live);
        ASSERT_EQ(cw->doc->points.size(), 1u);
        ASSERT_EQ(cw->doc->points[0]->units.size(), 1u);

        auto* geometry = qobject_cast<QComboBox*>(cw->viewWithTag(ExtractedCorrelationWindow::kTagGeometry));
        ASSERT_NE(geometry, nullptr);
        geometry->setCurrentIndex(c.geometryItem);
        Q_EMIT geometry->activated(c.geometryItem);
        auto* weighted = qobject_cast<QCheckBox*>(cw->viewWithTag(ExtractedCorrelationWindow::kTagWeighted));
        ASSERT_NE(weighted, nullptr);
        if (weighted->isChecked())
            weighted->click();
        auto* ginf = qobject_cast<QCheckBox*>(cw->viewWithTag(ExtractedCorrelationWindow::kTagFitGinf));
        ASSERT_NE(ginf, nullptr);
        if (!ginf->isChecked())
            ginf->click();
        for (const auto& [tag, text] : {std::pair{ExtractedCorrelationWindow::kTagFitFrom, "0.2"},
                                        std::pair{ExtractedCorrelationWindow::kTagFitTo, "200"}}) {
            auto* f = qobject_cast<QLineEdit*>(cw->viewWithTag(tag));
            ASSERT_NE(f, nullptr) << tag;
            f->setText(QString::fromLatin1(text));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(f, &enter);
        }
        // Choosing the curve fits it and shows its results.
        select(cw, {0});
        const qv::corr::FcsUnit& u = *cw->doc->points[0]->units[0];
        ASSERT_TRUE(u.fit.fitted);
        const CorrelationParam& s = u.fit.settings;
        EXPECT_EQ(s.geometry, c.geometryItem);
        EXPECT_EQ(s.weighted, 0);
        EXPECT_EQ(s.fitGinf, 1);
        EXPECT_NEAR(s.fitTauFrom, 0.2, 1e-6);
        EXPECT_NEAR(s.fitTauTo, 200, 1e-4);
        EXPECT_EQ(cw->getString(1110), QString::asprintf("%.1e", u.fit.tauD[0]));

        std::string input = QString::asprintf("%d %.17g %.17g %.17g\n", s.geometry, s.rz / s.rxy, s.fitTauFrom, s.fitTauTo)
                                .toStdString();
        for (size_t i = 0; i < u.g.size(); ++i)
            input += QString::asprintf("%.17g %.17g\n", u.tau[i], u.g[i]).toStdString();
        static const char* kScript = R"(
import sys
import numpy as np
from scipy.optimize import least_squares
lines = sys.stdin.read().split('\n')
geometry, kappa, lo, hi = [float(v) for v in lines[0].split()]
data = np.array([[float(v) for v in l.split()] for l in lines[1:] if l.strip()])
tau, g = data[:, 0], data[:, 1]
first = int(np.argmax(tau >= lo))
last = first
while last + 1 < len(tau) and tau[last + 1] <= hi:
    last += 1
t, y = tau[first:last + 1], g[first:last + 1]
def model(p):
    a, td, ginf = p
    x = t / td
    d = 1 / (1 + x)
    if geometry == 1:
        d = d / np.sqrt(1 + x / kappa ** 2)
    return a * d + ginf
r = least_squares(lambda p: model(p) - y, [0.05, 0.1, 0.0], bounds=([1e-6, 1e-6, 0], [10, 1e6, 1]),
                  method='trf', xtol=1e-14, ftol=1e-14, gtol=1e-14, max_nfev=20000)
print('%.17g %.17g %.17g' % tuple(r.x))
)";
        std::string out;
        ASSERT_TRUE(runPythonScript(kScript, input, "", &out)) << out;
        const QStringList v = QString::fromStdString(out).trimmed().split(' ');
        ASSERT_EQ(v.size(), 3) << out;
        const double g0 = v[0].toDouble(), tauD = v[1].toDouble(), gInf = v[2].toDouble();
        EXPECT_GT(g0, 0.05);   // the process's 0.09 seen through the model
        EXPECT_NEAR(u.fit.g0, g0, 2e-3 * g0);
        EXPECT_NEAR(u.fit.tauD[0], tauD, 2e-3 * tauD);
        EXPECT_NEAR(u.fit.ginf, gInf, 2e-3 * g0);
        toggleTimeCorrelation();
        ASSERT_EQ(qv::CorrelationUI::online(), nullptr);
    }
}

// The browser's contextual menu on the live curves: its six items; select and deselect all; the
// fit results and the G values of the chosen curve as text; the G values to a spreadsheet; a new
// viewer holding a copy of the chosen curve (the live curves stay), which takes a dragged row too.
TEST_F(OnlineCorrelationFits, BrowserMenuCopiesExportsAndMakesAViewer)
{
    CorrelationUIonline* live = openLive();
    ASSERT_NE(live, nullptr);
    runSweep();
    LiveCorrelationCurvesWindow* cw = live->curvesWindow();
    ASSERT_NE(cw, nullptr);
    const auto items = openMenu(cw->browser);
    std::vector<QString> titles;
    for (const auto& item : items) {
        titles.push_back(item.first);
        EXPECT_TRUE(item.second) << item.first.toStdString();
    }
    EXPECT_EQ(titles, (std::vector<QString>{"deselect all", "select all", "copy fit results", "copy G values as text",
                                            "export G values to Excel", "create a correlation viewer"}));
    menuItem(cw->browser, "select all")->trigger();
    EXPECT_EQ(cw->browser.selectedItemIDs(0, true).count(), 3);
    menuItem(cw->browser, "deselect all")->trigger();
    EXPECT_EQ(cw->browser.selectedItemIDs(0, true).count(), 0);

    const int ch2 = rowOf(cw, "1-2");
    ASSERT_GE(ch2, 0);
    select(cw, {ch2});
    const qv::corr::FcsUnit& u = *cw->doc->points[0]->units[1];
    PasteboardNS::general().clearContents();
    menuItem(cw->browser, "copy fit results")->trigger();
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), qv::correlationFitText(*cw->doc, 0, 1, 1, true).string());
    menuItem(cw->browser, "copy G values as text")->trigger();
    const QString gText = PasteboardNS::general().stringForType(pbNS::String);
    EXPECT_EQ(gText, QStringLiteral("1-2\n") + u.curveText());
    EXPECT_TRUE(gText.startsWith(QStringLiteral("1-2\ntau [ms]\tG\n")));

    {
        HandOverFolders folders;
        SpreadsheetOpenerRecorder recorder;
        menuItem(cw->browser, "export G values to Excel")->trigger();
        ASSERT_EQ(recorder.opened.size(), 1);
        const QString out = pypeer::run(QStringLiteral("import sys, openpyxl\n"
                                                       "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                                       "rows = list(ws.iter_rows(values_only=True))\n"
                                                       "print(len(rows), rows[0][0], rows[1], rows[2][0])"),
                                        {recorder.opened[0]});
        EXPECT_EQ(out.trimmed(), QStringLiteral("%1 1-2 ('tau [ms]', 'G') %2")
                                     .arg(u.g.size() + 2)
                                     .arg(QString::asprintf("%f", u.tau.front()).toDouble()))
            << out.toStdString();
    }

    menuItem(cw->browser, "create a correlation viewer")->trigger();
    ExtractedCorrelationWindow* viewer = nullptr;
    for (ExtractedCorrelationWindow* w : ExtractedCorrelationWindow::openWindows())
        if (w != cw)
            viewer = w;
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(dynamic_cast<LiveCorrelationCurvesWindow*>(viewer), nullptr);
    // The chosen curve's point, as a group of one curve.
    auto copiedPoint = [](ExtractedCorrelationWindow* w, size_t group) -> const qv::corr::Point* {
        if (group >= w->doc->multiList.size() || w->doc->multiList[group]->items.empty())
            return nullptr;
        const qv::CorrelationMean& m = *w->doc->multiList[group]->items[0];
        if (m.items.empty() || m.items[0]->points.empty())
            return nullptr;
        return m.items[0]->points[0].get();
    };
    ASSERT_EQ(viewer->doc->multiList.size(), 1u);
    const qv::corr::Point* copied = copiedPoint(viewer, 0);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->units.at(1)->g, u.g);
    EXPECT_EQ(cw->doc->points.size(), 1u);   // the live curves stay
    EXPECT_EQ(cw->doc->points[0]->marked, 0);

    // A row dragged from the live curves onto the viewer is copied there, into a second group.
    std::unique_ptr<QMimeData> data(drag(cw, {rowOf(cw, "1-1")}));
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(dropOnTop(viewer, data.get()));
    ASSERT_EQ(viewer->doc->multiList.size(), 2u);
    EXPECT_EQ(cw->doc->points.size(), 1u);
    ASSERT_NE(copiedPoint(viewer, 1), nullptr);
    EXPECT_EQ(copiedPoint(viewer, 1)->units.at(0)->g, cw->doc->points[0]->units[0]->g);
}

// The delete key removes the chosen curves from the window (the live window keeps computing them) until
// the next part brings them back; a colour given through the colour dot stays with its curve
// when the next sweep replaces the curves.
TEST_F(OnlineCorrelationFits, DeletedCurvesComeBackWithTheNextPartAndColoursStay)
{
    CorrelationUIonline* live = openLive();
    ASSERT_NE(live, nullptr);
    runSweep();
    LiveCorrelationCurvesWindow* cw = live->curvesWindow();
    ASSERT_NE(cw, nullptr);
    ASSERT_EQ(rowNames(cw), (QStringList{"1fccs", "1-1", "1-2"}));

    bool shown = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            panel->setCurrentColor(QColor(0, 0x80, 0xff));
            panel->accept();
        }
    });
    answer.start(20);
    doubleClick(cw, indexOf(cw, rowOf(cw, "1-2"), qv::kColumnColor));
    answer.stop();
    ASSERT_TRUE(shown);
    const RGBColor chosen{0, 0x8080, 0xffff};
    EXPECT_EQ(cw->doc->points[0]->units[1]->color, chosen);
    const RGBColor liveColor = live->points[0]->units[1]->color;
    EXPECT_NE(liveColor, chosen);

    runSweep();
    ASSERT_EQ(cw->doc->points.size(), 1u);
    EXPECT_EQ(cw->doc->points[0]->units[1]->color, chosen);
    EXPECT_EQ(cw->doc->points[0]->units[0]->color, live->points[0]->units[0]->color);

    select(cw, {rowOf(cw, "1-1")});
    pressKey(cw, Qt::Key_Backspace);   // the "delete" key
    EXPECT_TRUE(cw->doc->points.empty());
    EXPECT_TRUE(rowNames(cw).isEmpty());
    ASSERT_EQ(live->points.size(), 1u);
    // The next sweep's first part brings the curves back.
    ASSERT_TRUE(a->panelAction(AdOnline::kTagSingleSweep));
    tick(3);
    ASSERT_EQ(cw->doc->points.size(), 1u);
    EXPECT_EQ(rowNames(cw), (QStringList{"1fccs", "1-1", "1-2"}));
    tick(9);
    EXPECT_FALSE(a->running);

    // A curve dragged onto its own window's browser moves into a group: a snapshot of the sweep
    // that the next sweep leaves alone while the window's own curves follow it.
    std::unique_ptr<QMimeData> data(drag(cw, {rowOf(cw, "1-1")}));
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(dropOnTop(cw, data.get()));
    ASSERT_EQ(cw->doc->multiList.size(), 1u);
    EXPECT_TRUE(cw->doc->points.empty());
    runSweep();
    ASSERT_EQ(cw->doc->multiList.size(), 1u);
    ASSERT_EQ(cw->doc->points.size(), 1u);
    EXPECT_EQ(rowNames(cw).size(), 4);
}

// The panel is filled as the window opens, before there are curves: its fit range then takes the
// curves' lags (it stayed empty, so a curve chosen without a range typed never fitted).
TEST_F(OnlineCorrelationFits, AChosenCurveFitsWithoutARangeTyped)
{
    CorrelationUIonline* live = openLive();
    ASSERT_NE(live, nullptr);
    LiveCorrelationCurvesWindow* cw = live->curvesWindow();
    ASSERT_NE(cw, nullptr);
    feedFluctuatingSweep(live);
    ASSERT_EQ(cw->doc->points.size(), 1u);
    select(cw, {0});
    const qv::corr::FcsUnit& u = *cw->doc->points[0]->units[0];
    // The range as the fields show it (single precision).
    EXPECT_NEAR(u.fit.settings.fitTauFrom, u.tau.front(), 1e-6 * u.tau.front());
    EXPECT_NEAR(u.fit.settings.fitTauTo, u.tau.back(), 1e-6 * u.tau.back());
    ASSERT_TRUE(u.fit.fitted);
    EXPECT_EQ(cw->getString(1110), QString::asprintf("%.1e", u.fit.tauD[0]));
}

// Regression: the panel of a live window was filled with the range of the last curves fitted
// anywhere (a shorter sweep's, up to 48.9 ms) and kept it, so the next sweep's curves were fitted
// over a stretch of their lags only. The first curves give it their lags.
TEST_F(OnlineCorrelationFits, RegressionAnEarlierSweepsFitRangeIsNotKeptForTheNextCurves)
{
    correlationParam().fitTauFrom = 0.1f;
    correlationParam().fitTauTo = 48.9f;
    CorrelationUIonline* live = openLive();
    ASSERT_NE(live, nullptr);
    LiveCorrelationCurvesWindow* cw = live->curvesWindow();
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->getString(ExtractedCorrelationWindow::kTagFitTo).trimmed().toDouble(), 48.9);
    feedFluctuatingSweep(live);
    ASSERT_EQ(cw->doc->points.size(), 1u);
    select(cw, {0});
    const qv::corr::FcsUnit& u = *cw->doc->points[0]->units[0];
    ASSERT_GT(u.tau.back(), 100.0);
    EXPECT_NEAR(u.fit.settings.fitTauFrom, u.tau.front(), 1e-6 * u.tau.front());
    EXPECT_NEAR(u.fit.settings.fitTauTo, u.tau.back(), 1e-6 * u.tau.back());

    // A range typed while the window waits for its curves stays.
    toggleTimeCorrelation();
    ASSERT_EQ(qv::CorrelationUI::online(), nullptr);
    live = openLive();
    ASSERT_NE(live, nullptr);
    cw = live->curvesWindow();
    ASSERT_NE(cw, nullptr);
    cw->setString(ExtractedCorrelationWindow::kTagFitFrom, QStringLiteral("0.5"));
    cw->setString(ExtractedCorrelationWindow::kTagFitTo, QStringLiteral("20"));
    feedFluctuatingSweep(live);
    ASSERT_EQ(cw->doc->points.size(), 1u);
    select(cw, {0});
    EXPECT_NEAR(cw->doc->points[0]->units[0]->fit.settings.fitTauTo, 20.0, 1e-4);
}

// Every copy refits what the curves window shows, so a sweep arriving in many small parts is
// copied at its first part, each time it has grown by a tenth, and at its end; the live window's
// own curves follow every part.
TEST_F(OnlineCorrelationFits, ALongSweepIsCopiedEachTenthAndAtItsEnd)
{
    CorrelationUIonline* live = openLive();
    ASSERT_NE(live, nullptr);
    LiveCorrelationCurvesWindow* cw = live->curvesWindow();
    ASSERT_NE(cw, nullptr);
    const std::vector<short> counts = ornsteinUhlenbeckCounts(200000);
    live->setUpForRecord(0.1, 20000.0);   // 200000 points
    auto copied = [&] {
        return cw->doc->points.empty() ? int64_t(-1) : int64_t(cw->doc->points[0]->units.at(0)->sampleCount);
    };
    std::vector<std::pair<int, int64_t>> seen;   // part, samples in the copy after it
    for (int part = 1; part <= 100; ++part) {
        live->calcScanningFcs(counts.data() + (part - 1) * 2000, 2000, 0);
        live->rebuildCorrelationPlots();
        EXPECT_EQ(int64_t(live->points[0]->units[0]->sampleCount), part * 2000);
        if (seen.empty() || seen.back().second != copied())
            seen.emplace_back(part, copied());
    }
    const std::vector<std::pair<int, int64_t>> expected = {{1, 2000},    {11, 22000},  {21, 42000},  {31, 62000},
                                                           {41, 82000},  {51, 102000}, {61, 122000}, {71, 142000},
                                                           {81, 162000}, {91, 182000}, {100, 200000}};
    EXPECT_EQ(seen, expected);
}
