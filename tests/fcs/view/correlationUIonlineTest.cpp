// The live correlation window, offscreen: it takes the on-line feed while it exists, its curves
// from parts fed one by one equal numpy's correlation of the whole recording, a cosine gives its
// analytic curve, and it shows a camera run's scanning-FCS stream through the run's hook.
#include "fcs/view/CorrelationUIonline.h"
#include "ui/MyDataBrowser.h"
#include "core/pref.h"
#include "fcs/CorrelationParam.h"
#include "fcs/ExtractedCorrelation.h"
#include "fcs/view/CorrelationWindow.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphPrimitives.h"
#include "plot/plotXY.h"
#include "tests/support/pythonPeer.h"
#include "tests/support/strokeCanvas.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTreeView>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

using qv::CorrelationUIonline;

namespace {

// Two channels of n samples, channel-major as the on-line window holds a sweep: channel 0 a
// cosine of period 50 with noise, channel 1 the same 7 samples later with its own noise.
std::vector<short> twoChannelSweep(int64_t n)
{
    std::vector<short> s(size_t(2 * n));
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 16) % 61) - 30;
    };
    auto clean = [](int64_t t) { return 1000.0 + 300.0 * std::cos(2.0 * M_PI * double(t) / 50.0); };
    for (int64_t t = 0; t < n; ++t) {
        s[size_t(t)] = short(std::lround(clean(t)) + noise());
        s[size_t(n + t)] = short(std::lround(clean(t - 7)) + noise());
    }
    return s;
}

// G(L) of the recording as numpy works it out: over the M = n - L pairs (a delayed by L, b now),
// M sum(a b) / (sum(a) sum(b)) - 1, for channel 0, channel 1 and channel 0 leading channel 1.
std::vector<std::vector<double>> numpyCurves(const std::vector<short>& s, int64_t n, const std::vector<int32_t>& lags)
{
    std::ostringstream lagText;
    for (int32_t l : lags)
        lagText << l << ' ';
    const QString script = QStringLiteral(
        "import sys, numpy as np\n"
        "n = int(sys.argv[1]); lags = [int(v) for v in sys.argv[2].split()]\n"
        "d = np.frombuffer(bytes.fromhex(sys.stdin.read()), dtype='<i2').astype(np.float64)\n"
        "x, y = d[:n], d[n:2*n]\n"
        "def g(a, b, L):\n"
        "    p, q = a[:n-L], b[L:]\n"
        "    return (n - L) * np.dot(p, q) / (p.sum() * q.sum()) - 1\n"
        "for a, b in ((x, x), (y, y), (x, y)):\n"
        "    print(' '.join(repr(g(a, b, L)) for L in lags))\n");
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (short v : s) {
        const auto u = uint16_t(v);
        for (uint8_t byte : {uint8_t(u & 0xff), uint8_t(u >> 8)}) {
            hex.push_back(digits[byte >> 4]);
            hex.push_back(digits[byte & 15]);
        }
    }
    // pypeer::run has no standard input: the script reads its data through a here-file.
    std::string out;
    const std::string args = "-c \"" + script.toStdString() + "\" " + std::to_string(n) + " '" + lagText.str() + "'";
    if (!runPython(args, hex, &out))
        return {};
    std::vector<std::vector<double>> curves;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream values(line);
        std::vector<double> c;
        double v;
        while (values >> v)
            c.push_back(v);
        curves.push_back(c);
    }
    return curves;
}

class LiveCorrelation : public ::testing::Test {
protected:
    // The program's shared correlation settings, which a window's panel writes, as the test found
    // them: a later test's window starts from them.
    CorrelationParam saved = correlationParam();
    void TearDown() override
    {
        if (qv::CorrelationUI* c = qv::CorrelationUI::online())
            delete dynamic_cast<CorrelationUIonline*>(c);
        QCoreApplication::processEvents();
        correlationParam() = saved;
    }
};

} // namespace

TEST_F(LiveCorrelation, OpensAsTheFeedsConsumerUntilClosed)
{
    ASSERT_EQ(qv::CorrelationUI::online(), nullptr);
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qv::CorrelationUI::online(), w);
    EXPECT_TRUE(w->isCorrelationOn());
    EXPECT_EQ(CorrelationUIonline::openOnline(), w);   // one window for the feed

    // Only the correlation tab correlates; the bleach box is the scanning switch the feed asks.
    w->setInt(CorrelationUIonline::kTagMode, 1);
    EXPECT_FALSE(w->isCorrelationOn());
    w->setInt(CorrelationUIonline::kTagMode, CorrelationUIonline::kModeCorrelate);
    EXPECT_TRUE(w->isCorrelationOn());
    EXPECT_FALSE(w->isScanningFcsOn());
    w->setInt(CorrelationUIonline::kTagBleach, 1);
    EXPECT_TRUE(w->isScanningFcsOn());
    EXPECT_TRUE(w->stream().bleachBoxOn);

    w->requestClose();
    EXPECT_EQ(qv::CorrelationUI::online(), nullptr);
    // A new window takes the feed again.
    CorrelationUIonline* again = CorrelationUIonline::openOnline();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qv::CorrelationUI::online(), again);
}

// The fits window of the live curves shows the naive count rate's column while the live window's
// bleach box is ticked, and drops it when the box is cleared; a live curve without counts before
// the correction shows "-" there.
TEST_F(LiveCorrelation, BleachBoxShowsTheNaiveCountColumnInTheFitsWindow)
{
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    qv::LiveCorrelationCurvesWindow* fits = w->openCurvesWindow();
    ASSERT_NE(fits, nullptr);
    DataBrowserModel* model = fits->browser.model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->columnOfProperty(qv::kColumnNaiveCountRate), -1);
    w->setInt(CorrelationUIonline::kTagBleach, 1);
    const int col = model->columnOfProperty(qv::kColumnNaiveCountRate);
    ASSERT_EQ(col, 2);
    EXPECT_EQ(model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString(), "c/s(naive)");
    for (uint64_t row = 1; row <= fits->browser.browserIDs.size(); ++row) {
        QVariant v;
        ASSERT_EQ(fits->browser.itemData(row, qv::kColumnNaiveCountRate, &v, false), 0);
        EXPECT_TRUE(v.toString().isEmpty() || v.toString() == "-") << row << " " << v.toString().toStdString();
    }
    w->setInt(CorrelationUIonline::kTagBleach, 0);
    EXPECT_EQ(model->columnOfProperty(qv::kColumnNaiveCountRate), -1);
}

// The window correlates on the estimators' grid: whole lags from one interval, about a hundred
// per decade, none twice, up to a tenth of the sweep; the curves are the window's own point's
// units and its cross unit, in the channels' and the cross curve's colours.
TEST_F(LiveCorrelation, LagsRunFromOneIntervalToATenthOfTheSweep)
{
    constexpr int64_t N = 8000;
    const std::vector<short> sweep = twoChannelSweep(N);
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    w->setUpForRecord(0.05, 0.05 * double(N));   // longest lag 40 ms = 800 intervals
    w->resetData();
    w->calcScanningFcs(sweep.data(), N, N);
    const auto curves = w->curves();
    ASSERT_EQ(curves.size(), 3u);
    ASSERT_EQ(w->points.size(), 1u);
    ASSERT_EQ(w->points[0]->units.size(), 2u);
    const std::vector<double>& tau = curves[0].tauMs;
    ASSERT_FALSE(tau.empty());
    EXPECT_DOUBLE_EQ(tau.front(), 0.05);
    EXPECT_LT(tau.back(), 40.0);
    EXPECT_GT(tau.back(), 40.0 / std::pow(10.0, 0.02));
    for (size_t i = 1; i < tau.size(); ++i) {
        const double lag = tau[i] / 0.05;
        EXPECT_NEAR(lag, std::round(lag), 1e-9);
        EXPECT_GT(tau[i], tau[i - 1]);
    }
    // Lags 1 to 800: every lag up to about 43, then a hundred per decade.
    EXPECT_GT(tau.size(), 150u);
    EXPECT_LT(tau.size(), 300u);
    for (const auto& c : curves)
        EXPECT_EQ(c.tauMs, tau);
    const qv::corr::Point& p = *w->points[0];
    EXPECT_EQ(curves[0].color, QColor::fromRgbF(p.units[0]->color.red / 65535.0, p.units[0]->color.green / 65535.0,
                                                p.units[0]->color.blue / 65535.0));
    EXPECT_EQ(curves[2].color, QColor::fromRgbF(p.cross.color.red / 65535.0, p.cross.color.green / 65535.0,
                                                p.cross.color.blue / 65535.0));
    EXPECT_NE(curves[0].color, curves[1].color);
    EXPECT_NE(curves[1].color, curves[2].color);
    // The window object's plot frame is the plot's.
    QWidget* plot = w->viewWithTag(CorrelationUIonline::kTagPlot);
    ASSERT_NE(plot, nullptr);
    const rectT<double> frame = w->plotFrame();
    EXPECT_EQ(frame.s.x, plot->width());
    EXPECT_EQ(frame.s.y, plot->height());
    EXPECT_GT(frame.s.x, 0.0);
    // The window's picture is the plot.
    EXPECT_EQ(w->imageView(), plot);
    EXPECT_EQ(w->contentBounds().s.x, frame.s.x);
    EXPECT_EQ(w->contentBounds().o.y, frame.o.y);
}

// Regression: the fits window of the live curves filled its fit range in from the sweep's own lags
// (never typed), and the next change of its panel wrote that range into the program's record as
// though the user had set it; a correlation window opened later started from it and fitted its
// curves over the live sweep's lags, not its own. The live window's filled-in range stays its own.
TEST_F(LiveCorrelation, RegressionTheLiveSweepsFilledInFitRangeIsNotTheNextWindowsRange)
{
    const CorrelationParam before = correlationParam();
    constexpr int64_t N = 8000;
    const std::vector<short> sweep = twoChannelSweep(N);
    CorrelationUIonline* live = CorrelationUIonline::openOnline();
    ASSERT_NE(live, nullptr);
    live->setUpForRecord(0.05, 0.05 * double(N));
    live->resetData();
    live->calcScanningFcs(sweep.data(), N, N);
    qv::LiveCorrelationCurvesWindow* fits = live->curvesWindow();
    ASSERT_NE(fits, nullptr);
    // The fits window shows the sweep's lags as its range.
    EXPECT_EQ(fits->getString(qv::ExtractedCorrelationWindow::kTagFitFrom), QStringLiteral("0.0500"));
    delete live;
    QCoreApplication::processEvents();
    EXPECT_EQ(correlationParam().fitTauFrom, before.fitTauFrom);
    EXPECT_EQ(correlationParam().fitTauTo, before.fitTauTo);

    // The next window, on other lags, starts from the record as it was.
    const std::vector<double> lags = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20};
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setup(1, 1, &lags, 0, nullptr, false, lags.front(), lags.back());
    doc->points[0]->units[0]->g.assign(lags.size(), 0.1);
    qv::ExtractedCorrelationWindow* next = qv::ExtractedCorrelationWindow::showDocument(std::move(doc), "next");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->doc->points[0]->units[0]->fit.settings.fitTauFrom, before.fitTauFrom);
    EXPECT_EQ(next->doc->points[0]->units[0]->fit.settings.fitTauTo, before.fitTauTo);
    delete next;
    QCoreApplication::processEvents();
}

// The parts come as the on-line window hands them over: a pointer into the sweep at the first
// new point, channel 1 one sweep length further on. Their curves equal numpy's over the whole
// sweep, at lag times of lag x interval, and recomputing in one batch changes nothing.
TEST_F(LiveCorrelation, PartsFedOneByOneGiveNumpysCorrelationOfTheWholeSweep)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    constexpr int64_t N = 4000;
    const std::vector<short> sweep = twoChannelSweep(N);
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    w->setUpForRecord(0.1, 0.1 * double(N));   // longest lag 40 ms = 400 samples
    w->resetData();
    for (int64_t part : {101, 500, 1, 999, 1399, 1000}) {
        w->calcScanningFcs(sweep.data() + w->pointsTaken(), part, N);
        w->rebuildCorrelationPlots();
    }
    ASSERT_EQ(w->pointsTaken(), N);
    std::vector<int32_t> lags;
    const std::vector<CorrelationUIonline::Curve> fed = w->curves();
    for (double t : fed.at(0).tauMs)
        lags.push_back(int32_t(std::lround(t / 0.1)));
    ASSERT_GT(lags.size(), 100u);
    ASSERT_LE(lags.back(), 400);
    const auto ref = numpyCurves(sweep, N, lags);
    ASSERT_EQ(ref.size(), 3u);

    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::vector<CorrelationUIonline::Curve> curves = w->curves();
        ASSERT_EQ(curves.size(), 3u);   // channel 0, channel 1, the cross curve
        for (size_t c = 0; c < 3; ++c) {
            ASSERT_EQ(curves[c].g.size(), lags.size());
            EXPECT_EQ(curves[c].samples, N);
            for (size_t i = 0; i < lags.size(); ++i) {
                EXPECT_NEAR(curves[c].g[i], ref[c][i], 1e-12) << "curve " << c << " lag " << lags[i];
                EXPECT_DOUBLE_EQ(curves[c].tauMs[i], 0.1 * lags[i]);
            }
        }
    };
    check("fed in parts");
    // The cross curve peaks where channel 1 follows channel 0.
    const CorrelationUIonline::Curve cross = w->curves()[2];
    const size_t top = size_t(std::max_element(cross.g.begin(), cross.g.begin() + 16) - cross.g.begin());
    EXPECT_EQ(lags[top], 7);

    w->recalcCorrelation();
    check("recomputed in one batch");

    // With the bleach correction on, the recomputation corrects the whole sweep: every sample is
    // still counted and every value is a number.
    w->setInt(CorrelationUIonline::kTagBleach, 1);
    w->recalcCorrelation();
    for (const auto& c : w->curves()) {
        EXPECT_EQ(c.samples, N);
        for (double g : c.g)
            EXPECT_TRUE(std::isfinite(g));
    }
}

// x = 1000 + 200 cos(2 pi t / 64) over 200 periods: G(L) = (200^2 / 2) / 1000^2 cos(2 pi L / 64)
// up to the edge of the pairs that do not span whole periods.
TEST_F(LiveCorrelation, CosineGivesItsAnalyticCurve)
{
    constexpr int64_t N = 64 * 200;
    std::vector<short> x(static_cast<size_t>(N));
    for (int64_t t = 0; t < N; ++t)
        x[size_t(t)] = short(std::lround(1000.0 + 200.0 * std::cos(2.0 * M_PI * double(t) / 64.0)));
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    w->setUpForRecord(0.05, 0.05 * double(N));
    w->resetData();
    w->calcScanningFcs(x.data(), N / 3, 0);
    w->calcScanningFcs(x.data() + N / 3, N - N / 3, 0);
    const auto curves = w->curves();
    ASSERT_EQ(curves.size(), 1u);   // one channel: no cross curve
    ASSERT_FALSE(curves[0].g.empty());
    for (size_t i = 0; i < curves[0].g.size(); ++i) {
        const double L = curves[0].tauMs[i] / 0.05;
        EXPECT_NEAR(curves[0].g[i], 0.02 * std::cos(2.0 * M_PI * L / 64.0), 2e-4) << "lag " << L;
    }
}

// Arming drops what was taken; a sweep of another channel count sets the curves up anew.
TEST_F(LiveCorrelation, ResetDropsTheDataAndChannelsFollowTheFeed)
{
    constexpr int64_t N = 1000;
    const std::vector<short> sweep = twoChannelSweep(N);
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    w->setUpForRecord(1.0, 1.0 * double(N));
    w->resetData();
    w->calcScanningFcs(sweep.data(), N, N);
    ASSERT_EQ(w->curves().size(), 3u);
    w->resetData();
    EXPECT_EQ(w->pointsTaken(), 0);
    for (const auto& c : w->curves()) {
        EXPECT_EQ(c.samples, 0);
        for (double g : c.g)
            EXPECT_EQ(g, 0.0);
    }
    w->calcScanningFcs(sweep.data(), N, 0);
    const auto one = w->curves();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].samples, N);
    // Nothing taken: the recomputation leaves the window alone.
    w->resetData();
    w->recalcCorrelation();
    EXPECT_EQ(w->pointsTaken(), 0);
}

// A camera run's stream: the window draws it when the run calls its hook and never after it
// closed (the hook is cleared then); the run correlates while the window is set to.
TEST_F(LiveCorrelation, ShowsACameraStreamThroughTheRunsHook)
{
    qv::scanfcs::ScanningFcsStream stream;
    stream.sampleIntervalMs = 2.0;
    const std::vector<int32_t> lags{1, 2, 4, 8};
    stream.corr.points.resize(2);
    for (auto& p : stream.corr.points) {
        p.channelUnits.resize(1);
        p.channelUnits[0].setup(0, lags);
    }
    std::function<void()> hook;
    std::atomic<bool> runCorrelates{false};
    CorrelationUIonline* w = CorrelationUIonline::openForStream(&stream, &hook, &runCorrelates, QStringLiteral("pixels"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(bool(hook));
    EXPECT_TRUE(runCorrelates);
    // The run's switch follows the mode tabs.
    w->setInt(CorrelationUIonline::kTagMode, 1);
    EXPECT_FALSE(runCorrelates);
    w->setInt(CorrelationUIonline::kTagMode, CorrelationUIonline::kModeCorrelate);
    EXPECT_TRUE(runCorrelates);
    EXPECT_NE(qv::CorrelationUI::online(), w);   // a camera window is no consumer of the A/D feed

    // Two pixels of 400 frames, interleaved as the sparse frames hold them.
    std::vector<uint16_t> frames(800);
    for (int t = 0; t < 400; ++t) {
        frames[size_t(2 * t)] = uint16_t(500 + 100 * std::cos(2.0 * M_PI * t / 16.0));
        frames[size_t(2 * t + 1)] = uint16_t(t % 2 ? 600 : 400);
    }
    ASSERT_TRUE(qv::scanfcs::calcScanningFcs<uint16_t>(stream, frames.data(), 400, 2, 0, 1, true, nullptr));
    const int64_t before = w->plotRebuilds();
    hook();
    EXPECT_EQ(w->plotRebuilds(), before + 1);
    const auto curves = w->curves();
    ASSERT_EQ(curves.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(curves[p].samples, 400);
        for (size_t i = 0; i < lags.size(); ++i) {
            EXPECT_EQ(curves[p].g[i], stream.corr.points[p].channelUnits[0].corrValues[i]);
            EXPECT_DOUBLE_EQ(curves[p].tauMs[i], 2.0 * lags[i]);
        }
    }
    // The alternating pixel anti-correlates at odd lags: (100^2) / 500^2 = 0.04 below 0.
    EXPECT_NEAR(curves[1].g[0], -0.04, 1e-3);

    // The plot draws the curves in their colours.
    QWidget* plot = w->viewWithTag(CorrelationUIonline::kTagPlot);
    ASSERT_NE(plot, nullptr);
    plot->resize(400, 300);
    QImage img(plot->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    plot->render(&img);
    int coloured = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            coloured += c.blue() > 80 && c.red() < 60;
        }
    EXPECT_GT(coloured, 20);

    w->requestClose();
    EXPECT_FALSE(bool(hook));
    EXPECT_FALSE(runCorrelates);
}

// A camera stream's window brings the fit panel and browser of the run's curves below it: a copy
// of the stream's curves (a point a pixel, a unit a channel, the cross unit of the two), taken at
// the first part, then at each part that doubles the samples since the last copy, and for the
// rest once the stream has rested; a new run copies at once. A deleted curve comes back with the
// next copy.
TEST_F(LiveCorrelation, ACameraStreamsFitsWindowFollowsTheRun)
{
    constexpr int64_t P = 2, C = 2;
    qv::scanfcs::ScanningFcsStream stream;
    qv::scanfcs::layOutStream(stream, P, C, {1, 2, 4, 8, 16}, 2.0);
    std::function<void()> hook;
    std::atomic<bool> runCorrelates{false};
    CorrelationUIonline* w = CorrelationUIonline::openForStream(&stream, &hook, &runCorrelates, QStringLiteral("pixels"));
    ASSERT_NE(w, nullptr);
    qv::LiveCorrelationCurvesWindow* fits = w->openCurvesWindow();
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(w->curvesWindow(), fits);
    ASSERT_NE(fits->window(), nullptr);
    EXPECT_EQ(fits->window()->parentWindowNS(), w->window());

    // Frames of P pixels and C channels as a sparse run holds them (channel after channel). The
    // run keeps every frame taken, as the camera's sequence does: the correlator reads back into
    // the frames before each new batch.
    uint32_t seed = 7;
    std::vector<uint16_t> run;
    auto feed = [&](int64_t n) {
        const size_t from = run.size();
        run.resize(from + size_t(n * P * C));
        for (size_t i = from; i < run.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            run[i] = uint16_t(100 + (seed >> 16) % 50);
        }
        ASSERT_TRUE(qv::scanfcs::calcScanningFcs<uint16_t>(stream, run.data() + from, n, P * C, P, 1, true, nullptr));
        hook();
    };
    auto copied = [&]() -> int64_t {
        if (fits->doc->points.empty() || fits->doc->points[0]->units.empty())
            return -1;
        return int64_t(fits->doc->points[0]->units[0]->sampleCount);
    };
    auto sameAsStream = [&] {
        ASSERT_EQ(fits->doc->points.size(), size_t(P));
        for (int64_t p = 0; p < P; ++p) {
            const qv::corr::Point& got = *fits->doc->points[size_t(p)];
            const qv::scanfcs::LagPoint& want = stream.corr.points[size_t(p)];
            ASSERT_EQ(got.units.size(), size_t(C));
            for (int64_t c = 0; c <= C; ++c) {
                const qv::corr::FcsUnit& u = c < C ? *got.units[size_t(c)] : static_cast<const qv::corr::FcsUnit&>(got.cross);
                const qv::scanfcs::LagUnit& v = c < C ? want.channelUnits[size_t(c)] : want.crossUnit;
                EXPECT_EQ(int64_t(u.sampleCount), v.sampleCount);
                ASSERT_EQ(u.g.size(), v.corrValues.size());
                for (size_t i = 0; i < u.g.size(); ++i) {
                    EXPECT_EQ(u.g[i], v.corrValues[i]) << p << " " << c << " " << i;
                    EXPECT_DOUBLE_EQ(u.tau[i], 2.0 * v.lagChannels[i].lag);
                }
            }
            EXPECT_TRUE(got.hasFccsData());
        }
    };

    feed(1000);
    EXPECT_EQ(copied(), 1000);
    sameAsStream();
    feed(500);   // 1500: not yet twice as many
    EXPECT_EQ(copied(), 1000);
    feed(499);   // 1999
    EXPECT_EQ(copied(), 1000);
    feed(1);     // 2000
    EXPECT_EQ(copied(), 2000);
    sameAsStream();
    feed(10);    // 2010, and the run ends: the copy comes once the stream rests
    EXPECT_EQ(copied(), 2000);
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return copied() == 2010; },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(5) * NSEC_PER_SEC)));
    sameAsStream();

    // Deleted in the browser, a curve comes back with the next run's first part.
    listT<unsigned long> first(0, 1);
    first.resize(1, false);
    *first.elementAt(0) = fits->browser.root->children().at(0)->itemID();
    fits->browser.selectItems(first, 1);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(fits->browser.outlineView(), &del);
    ASSERT_EQ(fits->doc->points.size(), size_t(P - 1));
    stream.resetForRun();
    run.clear();
    feed(200);
    EXPECT_EQ(copied(), 200);
    sameAsStream();

    w->requestClose();
    EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty());
}

// The trace under the live plot shows channel 0 of every sample taken, as the graph loads it;
// a sample count beyond the samples held reads no further than they go.
TEST_F(LiveCorrelation, TraceGraphShowsChannelZeroOfTheSamplesTaken)
{
    constexpr int64_t N = 1500;
    const std::vector<short> sweep = twoChannelSweep(N);
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    w->setUpForRecord(0.1, 0.1 * double(N));
    w->resetData();
    w->calcScanningFcs(sweep.data(), 700, N);
    w->calcScanningFcs(sweep.data() + 700, N - 700, N);
    w->rebuildCorrelationPlots();
    GraphViewNS* trace = w->traceGraph();
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(trace->tryLoadData());
    graph::Graph* g = trace->graph();
    ASSERT_GE(g->plots.count(), 1);
    auto* plot = dynamic_cast<graph::PlotY<double>*>(g->plots.elementAt(0));
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->yData.count(), 1);
    const heapT<double>* y = plot->yData.elementAt(0);
    ASSERT_EQ(y->count(), N);
    for (int64_t i = 0; i < N; i += 97)
        EXPECT_EQ(y->data()[i], double(sweep[size_t(i)])) << i;

    w->points[0]->units[0]->sampleCount = 10 * N;
    EXPECT_EQ(int64_t(w->traceSamples().size()), N);
}

// With a fitted bleaching curve, one red line runs over the trace, a point per pixel column at
// the model's value for that column's sample; without one nothing is drawn. The curve is the
// fit the bleach-corrected recomputation made of channel 0: a trace fading as
// 900 + 200 e^(-n/500) is followed within a percent.
TEST_F(LiveCorrelation, TraceGraphDrawsTheFittedBleachingCurve)
{
    constexpr int64_t N = 4000;
    std::vector<short> sweep(size_t(2 * N));
    uint32_t seed = 99;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 16) % 21) - 10;
    };
    auto fading = [](int64_t n) { return 900.0 + 200.0 * std::exp(-double(n) / 500.0); };
    for (int64_t t = 0; t < N; ++t) {
        sweep[size_t(t)] = short(std::lround(fading(t)) + noise());
        sweep[size_t(N + t)] = short(std::lround(fading(t)) + noise());
    }
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    w->setUpForRecord(0.01, 0.01 * double(N));
    w->resetData();
    w->calcScanningFcs(sweep.data(), N, N);
    GraphViewNS* trace = w->traceGraph();
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(trace->tryLoadData());
    StrokeCanvas none;
    trace->delegate()->graphViewDrawPost(trace, &none);
    EXPECT_TRUE(none.strokes.empty());
    EXPECT_EQ(w->bleachFit(), nullptr);

    w->setInt(CorrelationUIonline::kTagBleach, 1);
    w->recalcCorrelation();
    const qv::scanfcs::BleachFit* f = w->bleachFit();
    ASSERT_NE(f, nullptr);
    auto model = [f](double n) { return f->a + f->b * std::exp(f->c * n) + f->d * std::exp(f->e * n); };
    for (double n : {100.0, 500.0, 1500.0, 3500.0})
        EXPECT_NEAR(model(n), fading(int64_t(n)), 0.01 * fading(int64_t(n))) << n;

    // Drawn once, so that the axes have their places.
    trace->clearDataAndSetNeedsDisplay();
    ASSERT_TRUE(trace->tryLoadData());
    trace->resize(400, 120);
    (void)trace->grab();
    StrokeCanvas canvas;
    trace->delegate()->graphViewDrawPost(trace, &canvas);
    ASSERT_EQ(canvas.strokes.size(), 1u);
    const auto& [color, path] = canvas.strokes[0];
    EXPECT_EQ(color.r, 1.0);
    EXPECT_EQ(color.g, 0.0);
    const rectT<double> b = trace->boundsRect();
    EXPECT_EQ(path.pointCount(), size_t(std::ceil(std::abs(b.s.x))));
    const graph::Axis* x = trace->graph()->firstXAxis();
    const graph::Axis* y = trace->graph()->firstYAxis();
    const graph::Path::Element& first = path.elements().front();
    const double n = x->start + (first.x - x->pixelStart) / x->pixelLength * x->length;
    EXPECT_NEAR(first.y, y->pixelStart + (model(n) - y->start) / y->length * y->pixelLength, 1e-9);
}

// With scanning FCS switched on in the preferences, the live window bins each line of the sweep
// and correlates the lines: fed in parts, its curves, counts and trace are those of the same
// settings fed the whole sweep at once; the preferences' zeros keep the defaults.
TEST_F(LiveCorrelation, ScanningPreferencesMakeTheSweepALineScan)
{
    const char* keys[] = {"correlationScanningFCSsw", "correlationScanningFCSlineN", "correlationScanningFCSlineOffset",
                          "correlationScanningFCSframeNForCount", "correlationScanningFCSsecondWindowOfsMsec"};
    // The preferences are put back however the test ends.
    struct PrefsBack {
        std::vector<std::pair<QString, QVariant>> values;
        ~PrefsBack()
        {
            for (const auto& [key, value] : values)
                Pref(key).setValue(value);
        }
    } back;
    for (const char* k : keys)
        back.values.emplace_back(QString::fromLatin1(k), Pref(QString::fromLatin1(k)).value());
    Pref(QStringLiteral("correlationScanningFCSsw")).setValue(true);
    Pref(QStringLiteral("correlationScanningFCSlineN")).setValue(250.0);
    Pref(QStringLiteral("correlationScanningFCSlineOffset")).setValue(0.0);   // 0: the default 0.5 ms
    Pref(QStringLiteral("correlationScanningFCSframeNForCount")).setValue(5.0);
    Pref(QStringLiteral("correlationScanningFCSsecondWindowOfsMsec")).setValue(0.0);

    constexpr int64_t N = 50000;   // 250 lines of 200 samples at 0.01 ms: a line every 2 ms
    const std::vector<short> sweep = twoChannelSweep(N);
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    w->setUpForRecord(0.01, 0.01 * double(N));
    w->resetData();
    for (int64_t part : {3000, 17, 20000, 12983, 14000})
        w->calcScanningFcs(sweep.data() + w->pointsTaken(), part, N);
    EXPECT_EQ(w->pointsTaken(), N);
    EXPECT_TRUE(w->scanningOn);
    EXPECT_EQ(w->lineN, 250.0);
    EXPECT_EQ(w->windowWidth, 5);
    EXPECT_EQ(w->lineOffsetMs, 0.5);

    class Whole : public qv::CorrelationScanningFCS {
    public:
        int64_t samplesPerRecord() const override { return N; }
    } whole;
    whole.scanningOn = true;
    whole.lineN = 250;
    whole.windowWidth = 5;
    whole.setUpCorrelationUnits(1, 2, nullptr, 0, nullptr, false, 0.01, 0.01 * double(N) / 10.0);
    ASSERT_EQ(whole.binLineScan(sweep.data(), N, 1, N, 1, false), 0);
    ASSERT_GT(whole.linesBinned, 240);
    const qv::corr::Point& p = *whole.points[0];
    const qv::corr::FcsUnit* units[] = {p.units[0].get(), p.units[1].get(), &p.cross};
    const auto curves = w->curves();
    ASSERT_EQ(curves.size(), 3u);
    for (size_t c = 0; c < 3; ++c) {
        ASSERT_FALSE(units[c]->g.empty());
        EXPECT_DOUBLE_EQ(curves[c].tauMs.front(), 2.0);
        EXPECT_EQ(curves[c].tauMs, units[c]->tau);
        EXPECT_EQ(curves[c].g, units[c]->g) << c;
        EXPECT_EQ(curves[c].samples, whole.linesBinned);
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_GT(w->countValue(0, k), 0.0);
        EXPECT_EQ(w->countValue(0, k), whole.countValue(0, k));
        EXPECT_EQ(w->pointValue(0, k), whole.countValue(0, k));
    }
    // The trace shows the binned lines it holds, the last one that of the whole sweep.
    const std::vector<double> trace = w->traceSamples();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), whole.displayedTrace(1).back());
}

// A feed that runs past the sweep it was told of (or comes without one) moves the samples kept
// apart as it grows: every sample stays, and the curves are those of the whole feed in one block.
TEST_F(LiveCorrelation, AFeedLongerThanItsSweepKeepsEverySample)
{
    constexpr int64_t N = 4000;
    const std::vector<short> sweep = twoChannelSweep(N);
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    w->setUpForRecord(0.1, 0.1 * 1000.0);   // a sweep of 1000 points, longest lag 10 ms
    w->resetData();
    while (w->pointsTaken() < N)
        w->calcScanningFcs(sweep.data() + w->pointsTaken(), std::min<int64_t>(700, N - w->pointsTaken()), N);
    ASSERT_EQ(w->pointsTaken(), N);

    qv::CorrelationScanningFCS whole;
    whole.setUpCorrelationUnits(1, 2, nullptr, 0, nullptr, false, 0.1, 10.0);
    ASSERT_EQ(whole.binLineScan(sweep.data(), N, 1, N, 1, false), 0);
    const qv::corr::Point& p = *whole.points[0];
    const qv::corr::FcsUnit* units[] = {p.units[0].get(), p.units[1].get(), &p.cross};
    const auto curves = w->curves();
    ASSERT_EQ(curves.size(), 3u);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(curves[c].samples, N);
        EXPECT_EQ(curves[c].g, units[c]->g) << c;
    }
    const std::vector<double> trace = w->traceSamples();
    ASSERT_EQ(int64_t(trace.size()), N);
    for (int64_t i = 0; i < N; i += 331)
        EXPECT_EQ(trace[size_t(i)], double(sweep[size_t(i)])) << i;
    // The recomputation reads the same samples.
    w->recalcCorrelation();
    for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(w->curves()[c].g, units[c]->g) << c;
}

// A sweep length that no recording reaches (a duration of 10^15 ms at 1 us) reserves no room for
// it: the parts are taken and correlated as they come.
TEST_F(LiveCorrelation, AnAbsurdSweepLengthReservesNoHugeRoom)
{
    constexpr int64_t N = 3000;
    const std::vector<short> sweep = twoChannelSweep(N);
    CorrelationUIonline* w = CorrelationUIonline::openOnline();
    ASSERT_NE(w, nullptr);
    w->setUpForRecord(0.001, 1.0e15);
    w->resetData();
    w->calcScanningFcs(sweep.data(), 1000, N);
    w->calcScanningFcs(sweep.data() + 1000, 2000, N);
    EXPECT_EQ(w->pointsTaken(), N);
    const auto curves = w->curves();
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0].samples, N);
    EXPECT_GT(curves[0].g.front(), 0.0);
}
