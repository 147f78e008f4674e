// The correlation window of a line-scan record on a real X server: the scanning box below the
// fit panel and the per-line trace window, grabbed from the screen and saved in the build folder
// (scanningFcsWindow.png, scanningFcsTrace.png) for a person to look at.
#include "fcs/view/RecordCorrelationWindow.h"
#include "platform/gui/WindowNS.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/support/testPaths.h"
#include "tests/fcs/lineScanFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 400 lines of 100 samples at 0.02 ms: a bright spot at position 50 whose brightness drifts from
// line to line, bleaching over the record.
std::vector<int16_t> scanSamples()
{
    return lineScanSamples(40000, 100, {{50, 500.0, 40.0, 0.6}}, 150.0, 10.0, 60000.0, 20.0, 9);
}

QImage grabShown(WindowNS* win)
{
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return win->windowHandle() && win->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    QImage shot;
    qvRunMainQueueUntil(
        [&] {
            QCoreApplication::processEvents();
            shot = win->windowHandle()->screen()->grabWindow(win->winId()).toImage();
            return !shot.isNull() && shot.width() > 100;
        },
        dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC));
    return shot;
}

} // namespace

TEST(ScanningFcsXvfb, RecordWindowWithItsScanningBoxAndTrace)
{
    const std::vector<int16_t> samples = scanSamples();
    const auto n = int64_t(samples.size());
    AdDialogCorrelation analysis;
    correlationParamSetDefaults(&analysis.settings);
    analysis.settingsTaken = true;
    analysis.scanning = true;
    analysis.lineCount = 400;
    analysis.framesForCount = 5;
    ASSERT_EQ(analysis.prepareRecord({samples.data()}, n, 0.02, double(n) * 0.02 * 0.001), 0);
    auto* w = qv::RecordCorrelationWindow::showRecord(*analysis.computed, "scan0001", nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->traceWindow(), nullptr);
    EXPECT_EQ(w->correlation()->firstChannelTrace.size(), 399u);
    const QImage window = grabShown(w->window());
    const QImage trace = grabShown(w->traceWindow()->window());
    EXPECT_TRUE(window.save(QDir(QV_BINARY_DIR).filePath("scanningFcsWindow.png"), "PNG"));
    EXPECT_TRUE(trace.save(QDir(QV_BINARY_DIR).filePath("scanningFcsTrace.png"), "PNG"));
    // The trace is drawn: dark pixels of its curve inside the graph.
    int dark = 0;
    const QImage t = trace.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x)
            dark += qGray(t.pixel(x, y)) < 80;
    EXPECT_GT(dark, 200);
    delete w;
}
