// The circular analysis: the ellipse against scikit-image's EllipseModel, the sine of a particle
// going round, trajectories too short for an ellipse, and the Igor Text hand-over.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <random>

#include "core/pref.h"
#include "tracking/QDotBrowser.h"
#include "tracking/QDotCircular.h"

namespace {

// Three turns round an ellipse of semi-axes 12 and 6 px about (50, 40), its long axis at 30
// degrees, one turn every 20 frames, with a little noise.
std::vector<CoordT> ellipseTurns()
{
    std::mt19937 gen(17);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<CoordT> pts;
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    for (int f = 0; f < 60; ++f) {
        const double a = 2 * M_PI * f / 20, u = 12 * std::cos(a), w = 6 * std::sin(a);
        pts.push_back(CoordT{50 + u * c - w * s + noise(gen), 40 + u * s + w * c + noise(gen), f, 0});
    }
    return pts;
}

} // namespace

TEST(QdotCircular, EllipseAgreesWithScikitImage)
{
    const std::vector<CoordT> pts = ellipseTurns();
    const QDotCircularResult r = qdotCircularAnalysis(pts, 75, 0.1639, QStringLiteral("cell_0"));
    QByteArray in;
    for (const CoordT& p : pts)
        in += QByteArray::number(p.x, 'g', 9) + ' ' + QByteArray::number(p.y, 'g', 9) + '\n';
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import sys, numpy as np\n"
                                                     "from skimage.measure import EllipseModel\n"
                                                     "m = EllipseModel(); assert m.estimate(np.loadtxt(sys.stdin))\n"
                                                     "xc, yc, a, b, t = m.params\n"
                                                     "print(xc, yc, max(a, b), min(a, b), np.degrees(t if a >= b else t + np.pi / 2) % 180)\n")});
    peer.write(in);
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QStringList v = QString::fromUtf8(peer.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(v.size(), 5);
    EXPECT_NEAR(v[2].toDouble(), 12, 0.1);
    EXPECT_NEAR(v[3].toDouble(), 6, 0.1);
    // The ellipse's long axis lies along the rotated first axis: v swings by the long semi-axis.
    EXPECT_NEAR(std::fmod(double(r.theta) + 360, 180), v[4].toDouble(), 1.0);
    ASSERT_TRUE(r.fitted) << r.logLine.toStdString();
    EXPECT_NEAR(std::fabs(r.A), 12 * 0.1639, 0.05);
    EXPECT_NEAR(r.omega, 2 * M_PI / (20 * 75), 1e-5);
    EXPECT_LT(r.variance, 0.01);
    EXPECT_TRUE(r.logLine.startsWith(QStringLiteral("circular analysis cell_0\tvariance\t")));
    EXPECT_EQ(r.unit, QStringLiteral("um"));
    EXPECT_EQ(qdotCircularAnalysis(pts, 75, 0, QStringLiteral("c")).unit, QStringLiteral("px"));
}

// Fewer than five points used to reach the ellipse fit, which throws.
TEST(QdotCircular, TooFewPointsArePassedOverWithALogLine)
{
    std::vector<CoordT> pts = ellipseTurns();
    pts.resize(4);
    const QDotCircularResult r = qdotCircularAnalysis(pts, 75, 0.1639, QStringLiteral("cell_3"));
    EXPECT_FALSE(r.fitted);
    EXPECT_TRUE(r.v.empty());
    EXPECT_EQ(r.logLine, QStringLiteral("circular analysis cell_3\tskipped: 4 points, 5 are needed\n"));
    EXPECT_EQ(qdotCircularToIgor(r), 0);   // nothing to hand over
}

TEST(QdotCircular, WavesAndCommandsGoToIgorAsOneTextFile)
{
    QTemporaryDir dir;
    Pref folder(QStringLiteral("igorTextFolder"));
    const QVariant before = folder.value();
    folder.setValue(dir.path());
    const QDotCircularResult r = qdotCircularAnalysis(ellipseTurns(), 75, 0.1639, QStringLiteral("cell_0"));
    ASSERT_EQ(qdotCircularToIgor(r), 0);
    folder.setValue(before);
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.itx")});
    ASSERT_EQ(files.size(), 1);
    QFile f(dir.filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("cell_0_t")));
    EXPECT_TRUE(text.contains(QStringLiteral("X Display cell_0 vs cell_0_t; ModifyGraph rgb=(0,0,0)")));
    EXPECT_TRUE(text.contains(QStringLiteral("X AppendToGraph /C=(0xffff,0,0) cell_0_fit vs cell_0_t")));
}

TEST(QdotCircular, BrowserCommandAnalysesEachSelectedTrajectory)
{
    QTemporaryDir dir;
    Pref folder(QStringLiteral("igorTextFolder"));
    const QVariant before = folder.value();
    folder.setValue(dir.path());
    QDotTrackerT t(nullptr);
    t.spots.resize(2);
    t.spots[0].segments.resize(1);
    t.spots[0].segments[0].points = ellipseTurns();
    t.spots[1].segments.resize(1);
    t.spots[1].segments[0].points = {CoordT{1, 1, 0, 0}, CoordT{2, 2, 1, 0}};
    QDotBrowserT b(&t);
    const QStringList log = b.circularAnalysis({1, 63}, QStringLiteral("cell"), 75, 0.1639);
    folder.setValue(before);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("circular analysis cell_1\tskipped")));
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("circular analysis cell_0\tvariance")));
}
