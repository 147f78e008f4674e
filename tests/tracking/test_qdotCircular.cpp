// The circular analysis: the ellipse against scikit-image's EllipseModel, the sine of a particle
// going round, trajectories too short for an ellipse, and the Igor Text hand-over.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "core/pref.h"
#include "tests/support/itxNumpy.h"
#include "tests/tracking/qdotFixtures.h"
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
    const QDotCircularResult r = qdotCircularAnalysis(pts, qdotCircularInputs(1, 0.1639, 75), QStringLiteral("cell_0"));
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
    EXPECT_EQ(qdotCircularAnalysis(pts, qdotCircularInputs(1, 0, 75), QStringLiteral("c")).unit, QStringLiteral("px"));
}

// Fewer than five points used to reach the ellipse fit, which throws.
TEST(QdotCircular, TooFewPointsArePassedOverWithALogLine)
{
    std::vector<CoordT> pts = ellipseTurns();
    pts.resize(4);
    const QDotCircularResult r = qdotCircularAnalysis(pts, qdotCircularInputs(1, 0.1639, 75), QStringLiteral("cell_3"));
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
    const QDotCircularResult r = qdotCircularAnalysis(ellipseTurns(), qdotCircularInputs(1, 0.1639, 75), QStringLiteral("cell_0"));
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
    const QStringList log = b.circularAnalysis({1, 63}, QStringLiteral("cell"), qdotCircularInputs(1, 0.1639, 75));
    folder.setValue(before);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("circular analysis cell_1\tskipped")));
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("circular analysis cell_0\tvariance")));
}

// The positions' factor is the x binning times the pixel size, 1 when that is not positive;
// only a calibrated image gives micrometres.
TEST(QdotCircular, InputsScaleByBinningTimesPixelSize)
{
    struct Case {
        int binX;
        double pixelUm;
        double scale;
        const char* unit;
    };
    const Case cases[] = {
        {1, 0.1639, 0.1639, "um"}, {2, 0.2, 0.4, "um"}, {4, 0.05, 0.2, "um"}, {1, 0, 1, "px"},
        {2, 0, 1, "px"},           {3, -1, 1, "px"},    {0, 0.2, 1, "px"},    {-2, 0.2, 1, "px"},
    };
    for (const Case& k : cases) {
        const QDotCircularInputs in = qdotCircularInputs(k.binX, k.pixelUm, 40);
        EXPECT_DOUBLE_EQ(in.scale, k.scale) << k.binX << " x " << k.pixelUm;
        EXPECT_EQ(in.unit, QString::fromLatin1(k.unit)) << k.binX << " x " << k.pixelUm;
        EXPECT_DOUBLE_EQ(in.delta, 40);
    }
}

namespace {

// An image whose own frame interval and pixel size are not the tracker's: 0.01 ms per time
// unit (camera type 16) x an interval unit of 4000 = 40 ms per frame, binning 2 x 0.2 um.
struct CircularImage : QdotImage {
    CircularImage() : QdotImage(8, 8, 60, {}, 0)
    {
        stored.cameraType = 16;
        timeUnitMs = exposureTimeUnit();
        stored.durationUnit = 1000;
        stored.intervalUnit = 4000;
        binning = vec2<int>(2, 2);
        pixelSizeUm = 0.2f;
        file.url = QUrl::fromLocalFile(QStringLiteral("/data/cell.tif"));
        std::memcpy(dataID, "ID00012345", 10);
    }
};

} // namespace

TEST(QdotCircular, InputsComeFromTheImage)
{
    CircularImage image;
    QDotCircularInputs in = qdotCircularInputs(image);
    EXPECT_DOUBLE_EQ(in.delta, 40);
    EXPECT_NEAR(in.scale, 0.4, 1e-7);
    EXPECT_EQ(in.unit, QStringLiteral("um"));
    EXPECT_EQ(qdotCircularImageBase(image), QStringLiteral("cell"));
    // No interval unit: the exposure follows frame on frame.
    image.stored.intervalUnit = 0;
    EXPECT_DOUBLE_EQ(qdotCircularInputs(image).delta, 10);
    // A frame interval a reader set replaces the recorded one.
    image.setLapseInterval(2500);
    EXPECT_DOUBLE_EQ(qdotCircularInputs(image).delta, 25);
    image.file.url = QUrl();
    EXPECT_EQ(qdotCircularImageBase(image), QStringLiteral("ID00012345"));
}

// An image without a frame interval puts every point at time 0: the period estimate is 0 and
// the sine's start values would be NaN; the trajectory is passed over with a Log line.
TEST(QdotCircular, NoFrameIntervalIsPassedOverWithALogLine)
{
    const QDotCircularResult r = qdotCircularAnalysis(ellipseTurns(), qdotCircularInputs(2, 0.2, 0), QStringLiteral("cell_0"));
    EXPECT_FALSE(r.fitted);
    EXPECT_EQ(r.v.size(), 60u);
    EXPECT_EQ(r.logLine, QStringLiteral("circular analysis cell_0\tskipped: the image has no frame interval\n"));
}

// The browser's command on a tracker whose own frame interval (75 ms) and pixel width (164 nm)
// differ from the image's: the times, positions and period are the image's (40 ms per frame,
// 0.4 um per binned pixel), as numpy reads them back from the Igor Text.
TEST(QdotCircular, TheImagesIntervalAndPixelSizeReachTheIgorWaves)
{
    QTemporaryDir dir;
    Pref folder(QStringLiteral("igorTextFolder"));
    const QVariant before = folder.value();
    folder.setValue(dir.path());
    CircularImage image;
    QDotTrackerT t(&image);
    t.params.frameInterval = 75;
    t.params.pixelWidth = 164;
    t.spots.resize(1);
    t.spots[0].segments.resize(1);
    t.spots[0].segments[0].points = ellipseTurns();
    QDotBrowserT b(&t);
    const QStringList log = b.circularAnalysis({1}, qdotCircularImageBase(image), qdotCircularInputs(image));
    folder.setValue(before);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("circular analysis cell_0\tvariance\t"))) << log[0].toStdString();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.itx")});
    ASSERT_EQ(files.size(), 1);
    const ItxByNumpy itx = readItxWithNumpy(dir.filePath(files[0]));
    ASSERT_TRUE(itx.ok) << itx.error;
    ASSERT_EQ(itx.waves.count("cell_0_t"), 1u);
    ASSERT_EQ(itx.waves.count("cell_0"), 1u);
    ASSERT_EQ(itx.waves.count("cell_0_fit"), 1u);
    const std::vector<double>& time = itx.waves.at("cell_0_t");
    const std::vector<double>& v = itx.waves.at("cell_0");
    ASSERT_EQ(time.size(), 60u);
    ASSERT_EQ(v.size(), 60u);
    for (size_t i = 0; i < time.size(); ++i)
        EXPECT_NEAR(time[i], 40.0 * double(i), 1e-9) << i;
    // The long semi-axis of 12 binned pixels swings v by 12 x 0.4 um.
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    EXPECT_NEAR(*hi, 4.8, 0.1);
    EXPECT_NEAR(*lo, -4.8, 0.1);
    const QDotCircularResult r = qdotCircularAnalysis(ellipseTurns(), qdotCircularInputs(image), QStringLiteral("cell_0"));
    ASSERT_TRUE(r.fitted);
    EXPECT_NEAR(r.omega, 2 * M_PI / (20 * 40), 1e-5);
    EXPECT_NEAR(std::fabs(r.A), 4.8, 0.05);
    EXPECT_EQ(r.unit, QStringLiteral("um"));
}

// The base name goes into the Igor commands as it is: a file name with spaces or a semicolon
// used to end the Display command early and run the rest as a command of its own.
TEST(QdotCircular, AFileNameCannotEndTheIgorCommands)
{
    struct Case {
        const char* image;
        int ordinal;
        const char* base;
    };
    const Case cases[] = {
        {"cell", 0, "cell_0"},
        {"my cell;KillWaves/A", 3, "my_cell_KillWaves_A_3"},
        {"2019-05-01 run", 12, "a2019_05_01_run_12"},
        {"", 1, "a_1"},
        {"averyveryverylongimagefilenamefromthescope", 7, "averyveryverylongimagefil_7"},
    };
    for (const Case& k : cases) {
        const QString base = qdotCircularWaveBase(QString::fromUtf8(k.image), k.ordinal);
        EXPECT_EQ(base, QString::fromLatin1(k.base)) << k.image;
        EXPECT_LE((base + QStringLiteral("_fit")).size(), 31) << k.image;
    }
    QTemporaryDir dir;
    Pref folder(QStringLiteral("igorTextFolder"));
    const QVariant before = folder.value();
    folder.setValue(dir.path());
    QDotTrackerT t(nullptr);
    t.spots.resize(1);
    t.spots[0].segments.resize(1);
    t.spots[0].segments[0].points = ellipseTurns();
    QDotBrowserT b(&t);
    const QStringList log = b.circularAnalysis({1}, QStringLiteral("my cell;KillWaves/A"), qdotCircularInputs(1, 0.2, 40));
    folder.setValue(before);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("circular analysis my_cell_KillWaves_A_0\t"))) << log[0].toStdString();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.itx")});
    ASSERT_EQ(files.size(), 1);
    const ItxByNumpy itx = readItxWithNumpy(dir.filePath(files[0]));
    ASSERT_TRUE(itx.ok) << itx.error;
    EXPECT_EQ(itx.waves.count("my_cell_KillWaves_A_0"), 1u);
    EXPECT_EQ(itx.waves.count("my_cell_KillWaves_A_0_t"), 1u);
    EXPECT_EQ(itx.waves.count("my_cell_KillWaves_A_0_fit"), 1u);
    const auto has = [&itx](const std::string& c) {
        return std::find(itx.commands.begin(), itx.commands.end(), c) != itx.commands.end();
    };
    EXPECT_TRUE(has("Display my_cell_KillWaves_A_0 vs my_cell_KillWaves_A_0_t; ModifyGraph rgb=(0,0,0)"));
    EXPECT_TRUE(has("AppendToGraph /C=(0xffff,0,0) my_cell_KillWaves_A_0_fit vs my_cell_KillWaves_A_0_t"));
    for (const std::string& c : itx.commands)
        EXPECT_EQ(c.find("KillWaves/A"), std::string::npos) << c;
}

namespace {

// A particle going round an ellipse of semi-axes 9 and 7 binned pixels about (40, 30), its long
// axis at 20 degrees, one turn every 16 frames, four turns (a true circle gives the ellipse fit
// no axis to turn to).
std::vector<CoordT> roundPathOfRadius9()
{
    std::vector<CoordT> pts;
    const double c = std::cos(M_PI / 9), s = std::sin(M_PI / 9);
    for (int f = 0; f < 64; ++f) {
        const double a = 2 * M_PI * f / 16, u = 9 * std::cos(a), w = 7 * std::sin(a);
        pts.push_back(CoordT{40 + u * c - w * s, 30 + u * s + w * c, f, 0});
    }
    return pts;
}

} // namespace

// A binned image without a pixel size: the values are in the trajectory's own pixels (those the
// browser's x and y show), so a path of radius 9 along its long axis swings by 9 "px", not by
// 9 x the binning.
TEST(QdotCircular, BinnedImageWithoutPixelSizeKeepsTheRadiusInItsPixels)
{
    struct Case {
        int binX;
        double pixelUm;
        double radius;  // the long semi-axis in the unit shown
        const char* unit;
    };
    const Case cases[] = {{2, 0, 9, "px"}, {4, 0, 9, "px"}, {1, 0, 9, "px"}, {2, 0.25, 4.5, "um"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.binX << " x " << k.pixelUm);
        const QDotCircularResult r =
            qdotCircularAnalysis(roundPathOfRadius9(), qdotCircularInputs(k.binX, k.pixelUm, 50), QStringLiteral("c_0"));
        ASSERT_TRUE(r.fitted) << r.logLine.toStdString() << " changes " << r.changes;
        EXPECT_EQ(r.unit, QString::fromLatin1(k.unit));
        EXPECT_NEAR(std::fabs(r.A), k.radius, 1e-3 * k.radius);
        const auto [lo, hi] = std::minmax_element(r.v.begin(), r.v.end());
        EXPECT_NEAR(*hi, k.radius, 1e-3 * k.radius);
        EXPECT_NEAR(*lo, -k.radius, 1e-3 * k.radius);
        EXPECT_NEAR(r.omega, 2 * M_PI / (16 * 50), 1e-6);
    }
}

// A hand-over that cannot be written: the browser tells its status and gives no Log line for the
// trajectory, which would claim a result Igor Pro never got; the next trajectory is still
// analysed and logged when its own hand-over goes.
TEST(QdotCircular, FailedIgorHandOverIsToldAndNotLogged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder that cannot be made: a plain file stands where it should be.
    const QString blocked = dir.filePath(QStringLiteral("file"));
    {
        QFile f(blocked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Pref folder(QStringLiteral("igorTextFolder"));
    const QVariant before = folder.value();
    QDotTrackerT t(nullptr);
    t.spots.resize(1);
    t.spots[0].segments.resize(1);
    t.spots[0].segments[0].points = ellipseTurns();
    QDotBrowserT b(&t);
    folder.setValue(blocked + QStringLiteral("/igor"));
    statusT igor = 0;
    const QStringList failed = b.circularAnalysis({1}, QStringLiteral("cell"), qdotCircularInputs(1, 0.2, 40), &igor);
    EXPECT_NE(igor, 0);
    EXPECT_TRUE(failed.isEmpty()) << failed.join(QString()).toStdString();
    // With a folder that takes the file, the same trajectory gives its line and status 0.
    folder.setValue(dir.path());
    igor = -1;
    const QStringList sent = b.circularAnalysis({1}, QStringLiteral("cell"), qdotCircularInputs(1, 0.2, 40), &igor);
    folder.setValue(before);
    EXPECT_EQ(igor, 0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].startsWith(QStringLiteral("circular analysis cell_0\tvariance"))) << sent[0].toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.itx")}).size(), 1);
}
