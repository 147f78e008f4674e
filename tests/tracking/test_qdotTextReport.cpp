// The trajectory text report: its lines by mode, the garbage after the rest, the stretches of
// mode 5, and a file without zero bytes that numpy reads back.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/xattr.h>

#include "core/qvStatus.h"
#include "tracking/QDotTextReport.h"

namespace {

// Trajectory 0: one point; trajectory 1: partly synaptic, frames 0-5 with classes 4 4 4 1 1 1;
// trajectory 2: the garbage.
void fillReportTracker(QDotTrackerT& t)
{
    t.hasSynapseData = true;
    t.spots.resize(3);
    t.spots[0].segments.resize(1);
    t.spots[0].segments[0].points = {CoordT{1, 2, 0, 0}};
    t.spots[1].segments.resize(2);
    t.spots[1].segments[1].points = {CoordT{5, 5, 0, 4}, CoordT{5.5, 5, 1, 4}, CoordT{6, 5.5, 2, 4}};
    t.spots[1].segments[0].points = {CoordT{6, 6, 3, 1}, CoordT{6.5, 6, 4, 1}, CoordT{7, 6.5, 5, 1}};
    t.spots[1].synapticCount = 3;
    t.spots[1].segments[1].synapticCount = 3;
    t.spots[2].segments.resize(1);
    t.spots[2].segments[0].points = {CoordT{9, 9, 7, 0}, CoordT{9, 9.5, 8, 0}};
    t.garbageSpot = 2;
}

} // namespace

TEST(QdotTextReport, ChoicesMapToModesAndDestinations)
{
    const int modes[] = {1, 2, 5, 3, 0, 4, 6, 4};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(qdotReportMode(c), modes[c]) << c;
    EXPECT_EQ(qdotReportDestination(1), 0);
    EXPECT_EQ(qdotReportDestination(2), 2);
    EXPECT_EQ(qdotReportDestination(3), 3);
    EXPECT_EQ(qdotReportDestination(0), 1);
}

TEST(QdotTextReport, SummaryLinesAndTheGarbageLast)
{
    QDotTrackerT t(nullptr);
    fillReportTracker(t);
    const QDotTextReport r = qdotTextReport(t, {2, 0, 1}, 2, 1, QStringLiteral("cells_0001_long_name"));
    EXPECT_TRUE(r.main.startsWith(QStringLiteral("QDot tracker: cells_0001\nthreshold 8.00\tmax frame gaps for blinking 5\t")));
    EXPECT_TRUE(r.main.contains(QStringLiteral("chunk\tpoints\tD\tsyn ratio\n")));
    EXPECT_TRUE(r.main.contains(QStringLiteral("spot 1 (1 point, 1 chunk), D = 0.00000, synaptic 0.0%\n")));
    EXPECT_TRUE(r.main.contains(QStringLiteral("spot 2 (6 points, 2 chunks), D = 0.00000, synaptic 50.0%\n")));
    EXPECT_FALSE(r.main.contains(QStringLiteral("garbage")));
    EXPECT_TRUE(r.garbage.startsWith(QStringLiteral("spot (garbage) (2 points)\n")));
    EXPECT_TRUE(r.whole().endsWith(r.garbage));
    // Chunks in frame order: frames 0-2 first.
    EXPECT_TRUE(r.main.contains(QStringLiteral("1\t3\t0.00000\t100.0%\n2\t3\t0.00000\t0.0%\n")));
    const QDotTextReport log = qdotTextReport(t, {0}, 1, 0, QStringLiteral("x"));
    EXPECT_TRUE(log.main.startsWith(QLatin1Char('\n')));
    EXPECT_TRUE(log.main.endsWith(QStringLiteral("spot\tpoints\tchunks\tD\n1\t1\t1\t0.00000\n")));
}

// Mode 5 used to give empty stretches: it gathers the chunks' points as mode 3 does.
TEST(QdotTextReport, ModeFiveListsTheStretches)
{
    QDotTrackerT t(nullptr);
    fillReportTracker(t);
    for (int mode : {3, 5}) {
        const QString text = qdotTextReport(t, {1}, mode, 1, QStringLiteral("x")).main;
        EXPECT_TRUE(text.contains(QStringLiteral("synaptic stretches:\t(z:1-3, n=3)\t"))) << mode << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nnon-synaptic stretches:\t(z:4-6, n=3)\t"))) << mode;
    }
}

// File reports used to hold the C strings' zero bytes after each text.
TEST(QdotTextReport, FileWithoutZeroBytesReadByNumpy)
{
    QDotTrackerT t(nullptr);
    fillReportTracker(t);
    const QDotTextReport r = qdotTextReport(t, {0, 1, 2}, 6, 2, QStringLiteral("x"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    ASSERT_EQ(writeQdotTextReportFile(r, path), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains('\0'));
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, numpy as np\n"
                               "a = np.loadtxt(sys.argv[1], skiprows=3, delimiter='\\t')\n"
                               "print(a.shape[0], int(a[:, 0].sum()), '%.4f' % a[:, 4].sum())\n"),
                path});
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    // 1 + 6 + 2 points; spots 1, 2 (x6) and 3 (x2, the garbage last); y summed.
    EXPECT_EQ(QString::fromUtf8(peer.readAllStandardOutput()).trimmed(), QStringLiteral("9 19 54.5000"));
    EXPECT_NE(writeQdotTextReportFile(r, dir.filePath(QStringLiteral("none/r.txt"))), 0);
}

// Regression: the report file carried no type and creator codes, and a file that could not be
// made answered 266 with whatever text an earlier failure had left. The codes are read straight
// from the extended attribute the Finder information lives in (type, then creator).
TEST(QdotTextReport, RegressionFileIsTypedAndAFailedCreationSaysSo)
{
    QDotTrackerT t(nullptr);
    fillReportTracker(t);
    const QDotTextReport r = qdotTextReport(t, {0, 1, 2}, 1, 2, QStringLiteral("x"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    ASSERT_EQ(writeQdotTextReportFile(r, path), 0);
    char info[32] = {};
    const ssize_t n = getxattr(path.toLocal8Bit().constData(), "user.com.apple.FinderInfo", info, sizeof info);
    ASSERT_EQ(n, 32) << "no Finder information on the report file";
    EXPECT_EQ(std::string(info, 4), "TEXT");
    EXPECT_EQ(std::string(info + 4, 4), "XCEL");

    (void)errorMessageText(QStringLiteral("an earlier failure"));
    const QString missing = dir.filePath(QStringLiteral("none/r.txt"));
    EXPECT_EQ(writeQdotTextReportFile(r, missing), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("File creation failed! (\"%1\")").arg(missing));
}

// The 2-D drawer's report: its location runs are the "segment"s with their location, L and
// Dmac; mode 0 gives the longest run of each location, mode 4 the D of every point over time.
TEST(QdotTextReport, DrawerRunsWithTheirLocations)
{
    QDotTrackerT t(nullptr);
    fillReportTracker(t);
    spotT& s = t.spots[1];
    s.segments2.resize(3);
    s.segments2[0].location = 4;
    s.segments2[0].points = s.segments[1].points;
    s.segments2[0].confinementRatio = 0.5f;
    s.segments2[0].L = 0.25f;
    s.segments2[0].Dmac = 0.002f;
    s.segments2[1].location = 1;
    s.segments2[1].points = s.segments[0].points;
    s.segments2[2].location = 4;
    s.segments2[2].points = {s.segments[0].points[0]};
    s.allPoints = s.segments[1].points;
    s.allPoints.insert(s.allPoints.end(), s.segments[0].points.begin(), s.segments[0].points.end());
    const QString two = qdotTextReport(t, {1}, 2, 1, QStringLiteral("x"), true).main;
    EXPECT_TRUE(two.contains(QStringLiteral("segment\tpoints\tD\tlocation\tL\tDmac\n"))) << two.toStdString();
    EXPECT_TRUE(two.contains(QStringLiteral("spot 2 (6 points, 3 segments), D = ")));
    EXPECT_TRUE(two.contains(QStringLiteral("\t3\t0.00000\tsynaptic\t0.250000\t0.00200\n")));
    EXPECT_TRUE(two.contains(QStringLiteral("\t3\t0.00000\tnon-synaptic\t0.000000\t-1.00000\n")));
    EXPECT_FALSE(two.contains(QStringLiteral("stretches")));
    const QString zero = qdotTextReport(t, {1}, 0, 1, QStringLiteral("x"), true).main;
    EXPECT_TRUE(zero.contains(QStringLiteral("\n3\t0.00000\tsynaptic\t0.250000\t0.00200\n3\t0.00000\tnon-synaptic\t")))
        << zero.toStdString();
    EXPECT_FALSE(zero.contains(QStringLiteral("\n1\t0.00000\tsynaptic")));
    t.display.drawerSetting17 = 4;
    const QString four = qdotTextReport(t, {1}, 4, 1, QStringLiteral("x"), true,
                                        [](int64_t f) { return 100.0 * double(f); })
                             .main;
    EXPECT_TRUE(four.contains(QStringLiteral("permissible fraction for syn/extra 4\n"))) << four.toStdString();
    EXPECT_TRUE(four.contains(QStringLiteral("z\ttime[sec]\tD\tsyn(2)/peri(1)/extra(0)\n0\t0.000000\t")));
    EXPECT_TRUE(four.contains(QStringLiteral("\n5\t0.500000\t")));
    EXPECT_TRUE(four.endsWith(QStringLiteral("\t0\n")));
    EXPECT_TRUE(four.contains(QStringLiteral("\t2\n1\t0.100000\t")));
}

// Regression: the chunks were always listed in frame order, whatever column the user had sorted
// the trajectory list by. Four chunks (frames, points, D, synaptic points): A 0-1, 2, 0.3, 0;
// B 2-5, 4, 0.1, 2; C 6-8, 3, 0.2, 1; D 9-10, 2, 0.1, 0. B and D tie on D, A and D on points.
TEST(QdotTextReport, RegressionChunksFollowTheListsSortColumns)
{
    QDotTrackerT t(nullptr);
    t.spots.resize(1);
    std::vector<segmentT>& chunks = t.spots[0].segments;
    chunks.resize(4);
    const struct {
        int32_t first, last;
        float D;
        int32_t synaptic;
    } made[] = {{0, 1, 0.3f, 0}, {2, 5, 0.1f, 2}, {6, 8, 0.2f, 1}, {9, 10, 0.1f, 0}};
    // Listed out of frame order, so that no sort happens to leave them right.
    const int listOrder[] = {2, 0, 3, 1};
    for (int i = 0; i < 4; ++i) {
        segmentT& g = chunks[size_t(i)];
        const auto& m = made[listOrder[i]];
        for (int32_t f = m.first; f <= m.last; ++f)
            g.points.push_back(CoordT{1, 1, f, 0});
        g.D = m.D;
        g.synapticCount = m.synaptic;
    }
    // A chunk's name from its line: points and D identify it.
    auto namesOf = [](const QString& report) {
        QString names;
        for (const QString& line : report.split(QLatin1Char('\n'))) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() != 3 || f[0] == QStringLiteral("chunk"))
                continue;
            const QString key = f[1] + QLatin1Char('/') + f[2];
            names += key == QStringLiteral("2/0.30000")   ? QStringLiteral("A")
                     : key == QStringLiteral("4/0.10000") ? QStringLiteral("B")
                     : key == QStringLiteral("3/0.20000") ? QStringLiteral("C")
                     : key == QStringLiteral("2/0.10000") ? QStringLiteral("D")
                                                          : QStringLiteral("?");
        }
        return names;
    };
    const struct {
        std::vector<QDotReportSort> sorts;
        const char* order;
    } cases[] = {
        {{}, "ABCD"},
        {{{1003, false}}, "ABCD"},
        {{{1003, true}}, "DCBA"},
        {{{1004, false}}, "ADCB"},
        {{{1004, true}}, "BCAD"},
        {{{1005, false}}, "BDCA"},   // the tie on D by frames
        {{{1005, true}}, "ACDB"},    // and by frames descending
        {{{1006, false}}, "ADCB"},
        {{{1006, true}}, "BCDA"},
        // The first column decides, the second orders its ties.
        {{{1004, false}, {1005, false}}, "DACB"},
        {{{1004, false}, {1005, true}}, "ADCB"},
    };
    for (const auto& c : cases) {
        const QString text = qdotTextReport(t, {0}, 2, 1, QStringLiteral("x"), false, {}, c.sorts).main;
        QString what;
        for (const QDotReportSort& s : c.sorts)
            what += QStringLiteral("%1%2 ").arg(s.key).arg(s.descending ? " desc" : "");
        EXPECT_EQ(namesOf(text), QString::fromLatin1(c.order)) << qPrintable(what);
    }
}
