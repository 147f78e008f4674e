// Line FRAP of a recorded line scan: its fit and its bleach estimate both run on the scan's line
// time, against a recovery made with a known diffusion coefficient and bleach time constant.
#include "fitting/frap/LineFrapAnalysis.h"
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>

namespace {

constexpr int kLineW = 40, kLines = 44;
constexpr double kLineMs = 5, kTauSec = 2, kDiffusion = 60;   // pix^2 / s

// Lines 0 and 1 before the bleach; from line 2 a Gaussian dip at x = 20 spreading as diffusion
// with kDiffusion spreads it (width^2 = 9 + 4 D t, depth falling as the width grows), everything
// fading as exp(-t / kTauSec), t the line's time at kLineMs a line.
float lineFrapScanPixel(int line, int x)
{
    const double t = (line - 2) * kLineMs / 1000;
    const double w2 = 9 + 4 * kDiffusion * std::max(t, 0.0);
    const double dx = x + 0.5 - 20;
    const double dip = line < 2 ? 0 : 0.6 * std::sqrt(9 / w2) * std::exp(-dx * dx / w2);
    return float(1000 * std::exp(-line * kLineMs / (kTauSec * 1000)) * (1 - dip));
}

} // namespace

// A recorded scan keeps the time of its frame of lines (its exposure), not of a line, as its frame
// interval: the estimate spaced the lines by it and reported a constant 44 times too long (88 s),
// while the fit ran on the line time. Both now take the line time: the Log's row gives back the
// scan's D per second (which rests on the fit's times) and its bleach constant.
TEST(LineFrapScan, RegressionTheFitAndTheBleachEstimateTakeTheScansLineTime)
{
    SeqImageOffline scan(1);
    ASSERT_EQ(0, scan.setupNewImage(vec2<int>(1, 1), 6, kLineW, kLines, 1, 1, 1,
                                    [](SeqImageOnDisk* im) -> statusT {
                                        auto* p = static_cast<float*>(im->rawDataPtr(0, 0, 0));
                                        for (int y = 0; y < kLines; ++y)
                                            for (int x = 0; x < kLineW; ++x)
                                                p[y * kLineW + x] = lineFrapScanPixel(y, x);
                                        return 0;
                                    },
                                    nullptr, 0));
    // As the recording's reader leaves it: a frame of 44 lines exposed for 220 ms of 1 ms ticks.
    scan.ratio.f0mode = 2;
    scan.timeUnitMs = 1;
    scan.stored.durationUnit = int32_t(kLines * kLineMs);
    scan.stored.linescanLineN = kLines;
    ASSERT_DOUBLE_EQ(kLineMs, scan.lineScanLineMs());
    scan.roiList.add(Roi(rectT<double>(0, 0, kLineW, 2)));

    LineFrapSettings s;
    s.frameMode = false;
    s.preLine = 1;
    s.postFirst = 2;
    s.postLast = kLines - 1;
    s.estimateTau = true;
    s.estimateFirst = 2;
    s.estimateLast = kLines - 1;
    s.xExponent = 1;
    s.timeExponent = 2;
    QStringList log;
    FrapHost host;
    host.log = [&log](const QString& text, bool) { log << text; };
    ASSERT_EQ(0, runLineFrapAnalysis(&scan, s, host));
    const QString all = log.join(QString());
    const qsizetype header = all.indexOf(QStringLiteral("Fit line FRAP file name"));
    ASSERT_GE(header, 0) << all.toStdString();
    const QStringList row = all.mid(header).split(QLatin1Char('\n')).value(1).split(QLatin1Char('\t'));
    ASSERT_GE(row.size(), 6) << all.toStdString();
    EXPECT_NEAR(kTauSec, row[5].toDouble(), 1e-3 * kTauSec) << "bleach tau[sec]";
    EXPECT_NEAR(kDiffusion, row[2].toDouble(), 0.02 * kDiffusion) << "Deff[pix^2/sec]";
}
