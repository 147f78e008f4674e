// The trajectory MAT-file read back by scipy.io.loadmat, its element framing walked byte by byte,
// and the file written aside.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

#include "sequence/core/QDotTrajectories.h"
#include "tests/tracking/qdotFixtures.h"
#include "tracking/QDotTrajFile.h"

namespace {

QString runPeer(const char* script, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("ERROR ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Prints the variables as loadmat reads them, and checks every array's byte count by walking the
// elements: each equals its length minus 8 and is a multiple of 8.
const char* kLoad = R"PY(
import sys, struct
import numpy as np
import scipy.io
b = open(sys.argv[1], 'rb').read()
assert b[:38] == b'MATLAB 5.0 MAT-file, Platform: Mac-OSX' and b[124:128] == b'\x00\x01IM'
def walk(at, end):
    while at < end:
        t, n = struct.unpack_from('<II', b, at)
        if t >> 16:
            at += 8; continue
        assert n % 8 == 0 or t != 14, (at, t, n)
        if t == 14:
            walk(at + 8, at + 8 + n)
        at += 8 + n + (-n % 8)
    assert at == end, (at, end)
walk(128, len(b))
m = scipy.io.loadmat(sys.argv[1], squeeze_me=True, struct_as_record=False)
print('vars', sorted(k for k in m if not k.startswith('__')))
print('source', m['source'].disque, m['source'].chemin, m['source'].fichier)
r = m['recadrage']
print('recadrage', r.bool, r.x_ini, r.Nx, r.Ny, r.Nz)
print('Te', m['information'].Te, 'comment', len(m['information'].commentires))
p = m['parametres']
print('params', p.physiques.NA, getattr(p.physiques, 'lambda'), p.physiques.a,
      p.detection.methode, p.detection.k, p.reconstruction.Dini, p.reconstruction.persistance)
for name in ('fit', 'nofit'):
    f = m[name]
    spots = np.atleast_1d(f.spot)
    print(name, f.nb_spots, f.methode, list(np.atleast_1d(f.fit_sz)), f.mode, 'new', f.new_spot.nb_spots)
    for s in spots:
        segs = np.atleast_1d(s.segment)
        print(' spot', s.nb_points, s.nb_segments, ';'.join(
            '%d:%s' % (g.length, ','.join('%.2f' % v for v in np.atleast_2d(g.coordinates).ravel())) for g in segs))
print('nb_fits', m['nb_fits'], 'fond', np.atleast_2d(m['fond']).shape, m['fond'][:, 1].tolist())
)PY";

} // namespace

TEST(QdotTrajFile, LoadmatReadsTheTrajectories)
{
    QdotImage img(40, 30, 4, {});
    QDotTrackerT t(&img);
    t.params.threshold = 6.5f;
    t.params.maxFrameGap = 3;
    t.spots.resize(2);
    t.spots[0].segments.resize(2);
    t.spots[0].segments[0].points = {CoordT{1.5, 2.5, 0, 0}, CoordT{2.5, 3.5, 1, 0}};
    t.spots[0].segments[1].points = {CoordT{4, 5, 3, 0}};
    t.spots[1].segments.resize(1);
    t.spots[1].segments[0].points = {CoordT{10, 11, 2, 0}, CoordT{12, 13, 3, 0}};
    t.spots[1].expanded = 1;
    const std::vector<uint8_t> bytes = trajFileBytes(t, QStringLiteral("cells.tif"), QStringLiteral("03/27/2015 14:05:09"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.traj"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    const QString out = runPeer(kLoad, path);
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    const QStringList expected = {
        QStringLiteral("vars ['fit', 'fond', 'information', 'nb_fits', 'nofit', 'parametres', 'recadrage', 'source']"),
        QStringLiteral("source C:\\ qvrn\\ cells.tif"),
        QStringLiteral("recadrage 0 1 40 30 4"),
        QStringLiteral("Te 75.0 comment 0"),
        QStringLiteral("params 1.4199999570846558 625.0 163.89999389648438 model ---- 6.5 0.004000000189989805 3.0"),
        QStringLiteral("fit 2 gauss_qvrn [5, 5] square new 1"),
        QStringLiteral(" spot 3 2 2:2.50,3.50,1.00,3.50,4.50,2.00;1:5.00,6.00,4.00"),
        QStringLiteral(" spot 2 1 2:11.00,12.00,3.00,13.00,14.00,4.00"),
        QStringLiteral("nofit 2 gauss_qvrn [5, 5] square new 1"),
        QStringLiteral("nb_fits 1.0 fond (3, 4) [2.0, 100.0, 800.0]"),
    };
    for (const QString& line : expected)
        EXPECT_TRUE(out.contains(line + QLatin1Char('\n'))) << line.toStdString() << "\n" << out.toStdString();
    // The name "fit" in the small form, as MATLAB writes names of up to four bytes.
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    EXPECT_TRUE(raw.contains(QByteArray("\x01\x00\x03\x00" "fit\x00", 8)));
    EXPECT_TRUE(raw.contains(QByteArray("\x01\x00\x00\x00\x05\x00\x00\x00" "nofit\x00\x00\x00", 16)));
    EXPECT_TRUE(raw.contains(QByteArray("\x06\x00\x04\x00\x20\x00\x00\x00", 8)));
}

// With no trajectory, new_spot.spot used to be declared 1 x 1 with no element after it.
TEST(QdotTrajFile, NoTrajectoryGivesAnEmptyNewSpotArray)
{
    QdotImage img(8, 8, 2, {});
    QDotTrackerT t(&img);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.traj"));
    ASSERT_EQ(writeTrajFile(t, path), 0);
    const QString out = runPeer(kLoad, path);
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("fit 0 gauss_qvrn [5, 5] square new 0\n"))) << out.toStdString();
}

// A file that cannot be written leaves what was there before, not half a file.
TEST(QdotTrajFile, AFailedWriteLeavesTheOldFile)
{
    QdotImage img(8, 8, 2, {});
    QDotTrackerT t(&img);
    QTemporaryDir dir;
    EXPECT_NE(writeTrajFile(t, dir.filePath(QStringLiteral("no/such/folder/a.traj"))), 0);
    const QString path = dir.filePath(QStringLiteral("kept.traj"));
    ASSERT_EQ(writeTrajFile(t, path), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.traj")});
}

TEST(QdotTrajFile, EndWithoutAnOpenElementIs256)
{
    MatFileWriter w;
    EXPECT_EQ(w.endElement(), 256);
}

// The small cases of the element framing, walked by Python from the bytes: a trajectory without
// chunks, a chunk without points, one-character and empty texts, an int32 scalar's 56 bytes, and
// new_spot holding exactly the three marked trajectories.
TEST(QdotTrajFile, EmptyArraysAndSmallElementsAsMatlabFramesThem)
{
    QdotImage img(8, 8, 2, {});
    QDotTrackerT t(&img);
    t.spots.resize(4);
    t.spots[1].segments.resize(1);   // a chunk of no points
    t.spots[2].segments.resize(1);
    t.spots[2].segments[0].points = {CoordT{1, 2, 0, 0}};
    t.spots[3].segments.resize(1);
    t.spots[3].segments[0].points = {CoordT{3, 4, 0, 0}, CoordT{3, 5, 1, 0}};
    for (int s : {0, 1, 3})
        t.spots[size_t(s)].expanded = 1;
    const std::vector<uint8_t> bytes = trajFileBytes(t, QStringLiteral("a"), QStringLiteral("01/02/2003 04:05:06"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.traj"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    const char* script = R"PY(
import sys, struct
import numpy as np
import scipy.io
b = open(sys.argv[1], 'rb').read()
m = scipy.io.loadmat(sys.argv[1], squeeze_me=False, struct_as_record=False)
fit = m['fit'][0, 0]
spots = fit.spot
print('spots', spots.shape, 'new', fit.new_spot[0, 0].nb_spots[0, 0], fit.new_spot[0, 0].spot.shape)
s0 = spots[0, 0]
print('s0', s0.nb_points[0, 0], s0.nb_segments[0, 0], s0.segment.shape)
# The 1 x 0 segment array still names its two fields.
names = struct.pack('<ii', 1, 0) + struct.pack('<II', 1, 0) + bytes([6, 0, 4, 0, 32, 0, 0, 0]) + struct.pack('<II', 1, 64) + b'length'.ljust(32, b'\0') + b'coordinates'.ljust(32, b'\0')
print('no-segments-named', b.count(names) >= 1)
s1 = spots[0, 1]
print('s1', s1.nb_points[0, 0], s1.segment[0, 0].length[0, 0], s1.segment[0, 0].coordinates.shape)
new = fit.new_spot[0, 0].spot
print('newpoints', [int(new[0, k].nb_points[0, 0]) for k in range(new.shape[1])])
# Raw framing: the fichier text of one character, the empty comment, an int32 scalar.
one = bytes([4, 0, 2, 0]) + 'a'.encode() + bytes(3)
print('one-char', b.count(one) >= 1)
empty = bytes([4, 0, 0, 0, 0, 0, 0, 0])
print('empty-text', b.count(empty) >= 3)
scalar = struct.pack('<II', 14, 48) + struct.pack('<II', 6, 8) + bytes([12]) + bytes(7) + struct.pack('<IIii', 5, 8, 1, 1) + struct.pack('<II', 1, 0) + struct.pack('<HHi', 5, 4, 4)
print('scalar56', len(scalar), b.count(scalar) >= 1)
coords = struct.pack('<II', 5, 8) + struct.pack('<ii', 0, 3) + struct.pack('<II', 1, 0) + struct.pack('<II', 9, 0)
print('empty-coords', b.count(coords) >= 1)
)PY";
    const QString out = runPeer(script, path);
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    const QStringList expected = {
        QStringLiteral("spots (1, 4) new 3 (1, 3)"),
        QStringLiteral("s0 0 0 (1, 0)"),
        QStringLiteral("no-segments-named True"),
        QStringLiteral("s1 0 0 (0, 3)"),
        QStringLiteral("newpoints [0, 0, 2]"),
        QStringLiteral("one-char True"),
        QStringLiteral("empty-text True"),
        QStringLiteral("scalar56 56 True"),
        QStringLiteral("empty-coords True"),
    };
    for (const QString& line : expected)
        EXPECT_TRUE(out.contains(line + QLatin1Char('\n'))) << line.toStdString() << "\n" << out.toStdString();
}
