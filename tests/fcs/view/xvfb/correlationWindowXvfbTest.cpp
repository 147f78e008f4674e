// The correlation window of a real ABF recording on a real X server: the recording's curve in
// four quarters, their mean with its deviation band, each fitted with its residual, grabbed from
// the screen and saved in the build folder.
#include "fcs/view/CorrelationWindow.h"
#include "fcs/AdDialogCorrelation.h"
#include "platform/gui/WindowNS.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/support/pythonPeer.h"
#include "tests/support/testPaths.h"
#include "tests/fcs/view/fitPixels.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

using qv::ExtractedCorrelationWindow;

namespace {

// The gap-free sweep of a sample recording, read by python3-neo and scaled to 16-bit counts.
std::vector<int16_t> abfCounts(double* intervalMs)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("samples.i16");
    const QString info = pypeer::run(
        QStringLiteral("import sys, numpy, neo\n"
                       "b = neo.io.AxonIO(sys.argv[1]).read_block()\n"
                       "s = b.segments[0].analogsignals[0]\n"
                       "x = numpy.asarray(s.magnitude[:, 0], dtype=float)\n"
                       "y = numpy.clip(1000 + 200 * (x - x.mean()) / (x.std() or 1), -32768, 32767)\n"
                       "y.astype('<i2').tofile(sys.argv[2])\n"
                       "print(1000.0 / float(s.sampling_rate.rescale('Hz').magnitude))\n"),
        {QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/abf/2020_07_29_0062.abf"), out});
    *intervalMs = info.trimmed().toDouble();
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<int16_t> counts(size_t(bytes.size()) / 2);
    std::memcpy(counts.data(), bytes.constData(), counts.size() * 2);
    return counts;
}

} // namespace

TEST(CorrelationWindowXvfb, AbfRecordingWithMeanBandFitsAndResiduals)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, neo");
    double dt = 0;
    const std::vector<int16_t> counts = abfCounts(&dt);
    ASSERT_GT(counts.size(), 100000u);
    ASSERT_GT(dt, 0);
    // One curve per quarter of the recording, as the A/D window computes a record's curve.
    const int64_t quarter = int64_t(counts.size() / 4);
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    auto group = std::make_unique<qv::CorrelationMulti>();
    for (int q = 0; q < 4; ++q) {
        AdDialogCorrelation analysis;
        const short* part = counts.data() + q * quarter;
        ASSERT_EQ(analysis.computeFromRecord({part}, quarter, dt, double(quarter) * dt * 0.001), 0);
        auto c = std::make_unique<qv::CorrelationDivMean>();
        for (const auto& p : analysis.computed->pointList())
            c->points.push_back(std::make_unique<qv::corr::Point>(*p));
        c->name = QStringLiteral("q%1").arg(q + 1);
        c->points[0]->units[0]->color = c->defaultColor(q + 1);
        auto mean = std::make_unique<qv::CorrelationMean>();
        mean->append(std::move(c));
        group->append(std::move(mean));
    }
    group->enabled = 1;
    doc->multiList.push_back(std::move(group));
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "2020_07_29_0062.abf");
    ASSERT_NE(w, nullptr);
    // The user picks the model: every curve, the mean among them, is fitted as it is drawn.
    auto* components = qobject_cast<QComboBox*>(w->viewWithTag(ExtractedCorrelationWindow::kTagComponents));
    ASSERT_NE(components, nullptr);
    components->setCurrentIndex(0);
    Q_EMIT components->activated(0);
    qv::CorrelationMulti& g = *w->doc->multiList[0];
    ASSERT_TRUE(g.valid);
    const auto& m = *g.mean.points.at(0)->units.at(0);
    ASSERT_EQ(m.sd.size(), m.g.size());   // the band of the mean

    QWidget* top = w->window();
    top->show();
    top->raise();
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    QImage shot;
    qvRunMainQueueUntil(
        [&] {
            QCoreApplication::processEvents();
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return m.fit.fitted != 0;
        },
        dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC));
    EXPECT_TRUE(m.fit.fitted);
    EXPECT_TRUE(shot.save(QDir(QV_BINARY_DIR).filePath("correlationWindowAbf.png"), "PNG"));
    // The fit is on the screen.
    EXPECT_GT(fitColourPixels(shot), 50);
}
