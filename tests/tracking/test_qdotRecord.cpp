// The tracker's stored forms: the settings record and the results element, walked by Python's
// struct module in both byte orders, and the checks on damaged records and counts.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/byteOrder.h"
#include "sequence/core/QDotTrajectories.h"
#include <QProcess>
#include "tracking/QDotTrackerRecord.h"
#include "view3d/BioImage3D.h"

namespace {

void fillSample(QDotTrackerT& t)
{
    t.params.initialD = 0.02f;
    t.params.threshold = 6.25f;
    t.params.effectiveThreshold = 5.5f;
    t.params.maxFrameGap = 3;
    t.params.pixelWidth = 107.5f;
    t.params.msdWindow = 12;
    t.params.dMethod = 100;
    t.display.lutIndex = -3;
    t.display.gamma = 2;
    t.spots.resize(3);
    t.spots[0].segments.resize(2);
    t.spots[0].segments[0].points = {CoordT{1.5, 2.25, 0, 9}, CoordT{1.75, 2.5, 1, 0}};
    t.spots[0].segments[1].points = {CoordT{3, 4, 5, 0}};
    t.spots[1].verified = 1;
    t.spots[1].segments.resize(1);   // an empty chunk
    t.spots[2].segments.resize(1);
    t.spots[2].segments[0].points = {CoordT{10, 20, 7, 0}};
    t.garbageSpot = 1;
}

std::string hexOf(const std::vector<uint8_t>& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex().toStdString();
}

// Walks an element body in the byte order given by argv[1] ('<' or '>') and prints the record
// fields and the trajectories as Python reads them.
const char* kWalker = R"PY(
import sys, struct
o = sys.argv[1]
b = bytes.fromhex(sys.stdin.read().strip())
w = lambda pos: struct.unpack_from(o + 'I', b, pos)[0]
assert w(0) == 2 and w(4) == 1 and w(8) == 968
r = b[12:12 + 968]
f = lambda pos: struct.unpack_from(o + 'f', r, pos)[0]
i = lambda pos: struct.unpack_from(o + 'i', r, pos)[0]
h = lambda pos: struct.unpack_from(o + 'H', r, pos)[0]
print('fit', i(0), 'win', i(4), 'D %.4f' % f(12), 'px %.2f' % f(20), 'thr %.3f' % f(32), 'gap', i(36),
      'eff %.2f' % f(60), 'syn', h(64), 'dm', h(92), 'v3d', h(94), h(100), '%.1f' % f(120), 'lut',
      struct.unpack_from(o + 'q', r, 452)[0], 'gamma %.1f' % f(468))
pos = 12 + 968
assert w(pos) == 2
n = w(pos + 4); pos += 8
for s in range(n):
    assert w(pos) == 3; pos += 4
    marks = []
    while w(pos) != 5:
        if w(pos) == 4:
            marks.append('garbage' if w(pos + 4) == 0xFFFFFFFF else 'x'); pos += 8
        else:
            marks.append('verified' if w(pos) == 7 else '?'); pos += 4
    m = w(pos + 4); pos += 8
    chunks = []
    for c in range(m):
        assert w(pos) == 6
        k = w(pos + 4); pos += 8
        pts = []
        for p in range(k):
            x, y, fr = struct.unpack_from(o + 'ffi', b, pos); pos += 12
            pts.append('%.2f,%.2f,%d' % (x, y, fr))
        chunks.append('|'.join(pts))
    print('spot', s, ' '.join(marks), '/'.join(chunks))
assert pos == len(b)
)PY";

// Runs a Python script with `input` on its standard input and one argument; its output.
QString runPython(const char* script, const std::string& input, const QString& arg = QString())
{
    QProcess p;
    QStringList args{QStringLiteral("-c"), QString::fromLatin1(script)};
    if (!arg.isEmpty())
        args << arg;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    p.write(QByteArray::fromStdString(input));
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::vector<uint8_t> swappedBody(const std::vector<uint8_t>& le)
{
    // Python re-packs the little-endian words big-endian: every 32-bit word of the frame and
    // the points, and the record's fields by their widths.
    const char* script = R"PY(
import sys, struct
b = bytearray(bytes.fromhex(sys.stdin.read().strip()))
out = bytearray(b)
def sw(pos, n):
    out[pos:pos + n] = b[pos:pos + n][::-1]
for pos in list(range(0, 12, 4)): sw(pos, 4)
r0 = 12
for pos in list(range(0, 64, 4)): sw(r0 + pos, 4)
for pos in range(64, 78, 2): sw(r0 + pos, 2)
sw(r0 + 92, 2)
# The 3-D view block at 94, by the 3-D view record's table.
v0 = r0 + 94
for pos in list(range(0, 26, 2)) + [34, 36, 38, 40, 50, 52, 54, 56, 58, 92, 94, 96, 98, 104, 106, 108, 114]:
    sw(v0 + pos, 2)
for pos in [26, 30, 42, 46, 60, 64, 68, 72, 76, 80, 84, 88, 100, 110, 116, 120, 124, 128, 132, 136, 140,
            144, 148, 152]:
    sw(v0 + pos, 4)
for pos in range(326, 350, 2): sw(r0 + pos, 2)
sw(r0 + 450, 2); sw(r0 + 452, 8)
for pos in [460, 464, 468]: sw(r0 + pos, 4)
for pos in range(12 + 968, len(b), 4): sw(pos, 4)
print(out.hex())
)PY";
    const QString out = runPython(script, hexOf(le));
    const QByteArray bytes = QByteArray::fromHex(out.trimmed().toLatin1());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

TEST(QdotRecord, ElementBodyAsPythonWalksIt)
{
    QDotTrackerT t(nullptr);
    fillSample(t);
    const std::vector<uint8_t> body = trackerElementBody(t);
    QString script = QString::fromLatin1(kWalker);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, QStringLiteral("<")});
    p.write(QByteArray::fromStdString(hexOf(body)));
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("fit 5 win 12 D 0.0200 px 107.50 thr 6.250 gap 3 eff 5.50 syn 8025 dm 100 "
                                            "v3d 0 0 0.0 lut -3 gamma 2.0")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("spot 0  1.50,2.25,0|1.75,2.50,1/3.00,4.00,5\n")));
    EXPECT_TRUE(out.contains(QStringLiteral("spot 1 garbage verified \n")));
    EXPECT_TRUE(out.contains(QStringLiteral("spot 2  10.00,20.00,7\n")));
}

TEST(QdotRecord, ElementReadsBackInBothByteOrders)
{
    QDotTrackerT t(nullptr);
    fillSample(t);
    const std::vector<uint8_t> body = trackerElementBody(t);
    for (bool native : {true, false}) {
        const std::vector<uint8_t> bytes = native ? body : swappedBody(body);
        ASSERT_EQ(bytes.size(), body.size());
        std::unique_ptr<QDotTrackerT> r;
        ASSERT_EQ(readTrackerElement(nullptr, bytes.data(), bytes.size(), native, &r), 0) << native;
        ASSERT_TRUE(r);
        EXPECT_FLOAT_EQ(r->params.initialD, 0.02f);
        EXPECT_FLOAT_EQ(r->params.threshold, 6.25f);
        EXPECT_FLOAT_EQ(r->params.effectiveThreshold, 5.5f);
        EXPECT_EQ(r->params.maxFrameGap, 3);
        EXPECT_EQ(r->params.msdWindow, QdotTrackerParamT().msdWindow);   // written, not read back
        EXPECT_EQ(r->params.dMethod, 100);
        EXPECT_EQ(r->display.lutIndex, -3);
        EXPECT_DOUBLE_EQ(r->display.gamma, 2.0);
        ASSERT_EQ(r->spots.size(), 3u);
        EXPECT_EQ(r->garbageSpot, 1);
        EXPECT_EQ(r->spots[1].verified, 1);
        ASSERT_EQ(r->spots[1].segments.size(), 1u);
        EXPECT_TRUE(r->spots[1].segments[0].points.empty());
        ASSERT_EQ(r->spots[0].segments.size(), 2u);
        EXPECT_EQ(r->spots[0].segments[0].points[1].x, 1.75);
        EXPECT_EQ(r->spots[0].segments[0].points[0].kind, 0);   // class words are not stored
        EXPECT_EQ(r->spots[0].segments[1].points[0].frame, 5);
        EXPECT_EQ(r->display.view3d, t.display.view3d);
    }
}

TEST(QdotRecord, EmptyTrackerAndVersions)
{
    QDotTrackerT t(nullptr);
    const std::vector<uint8_t> body = trackerElementBody(t);
    ASSERT_EQ(body.size(), 12 + 968 + 8u);
    std::unique_ptr<QDotTrackerT> r;
    ASSERT_EQ(readTrackerElement(nullptr, body.data(), body.size(), true, &r), 0);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->spots.empty());
    std::vector<uint8_t> v = body;
    storeField<uint32_t>(v.data(), 1);
    EXPECT_EQ(readTrackerElement(nullptr, v.data(), v.size(), true, &r), 0);
    EXPECT_FALSE(r);   // an older version changes nothing
    storeField<uint32_t>(v.data(), 3);
    EXPECT_EQ(readTrackerElement(nullptr, v.data(), v.size(), true, &r), 256);
}

// Counts beyond the bytes left, a chunk without its 6, a record cut short, a record of another
// size: each ends the read with 256 instead of reading past the data or misaligning.
TEST(QdotRecord, DamagedElementsAreRefused)
{
    QDotTrackerT t(nullptr);
    fillSample(t);
    const std::vector<uint8_t> body = trackerElementBody(t);
    const size_t spotsAt = 12 + 968;   // words 2, N
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"huge N", spotsAt + 4, 0x40000000u},
        {"huge M", spotsAt + 8 + 8, 0x10000000u},
        {"huge K", spotsAt + 8 + 16, 0x20000000u},
        {"chunk without 6", spotsAt + 8 + 12, 9},
        {"record size past the end", 8, 0x7FFFFFF0u},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = body;
        storeField<uint32_t>(b.data() + c.at, c.value);
        std::unique_ptr<QDotTrackerT> r;
        EXPECT_EQ(readTrackerElement(nullptr, b.data(), b.size(), true, &r), 256) << c.name;
    }
    std::unique_ptr<QDotTrackerT> r;
    EXPECT_EQ(readTrackerElement(nullptr, body.data(), 500, true, &r), 256);   // record cut short
    // A record of another size is passed over whole: the trajectories after it still read.
    std::vector<uint8_t> b = body;
    storeField<uint32_t>(b.data() + 8, 964);
    b.erase(b.begin() + 12 + 964, b.begin() + 12 + 968);
    ASSERT_EQ(readTrackerElement(nullptr, b.data(), b.size(), true, &r), 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->spots.size(), 3u);
    EXPECT_FLOAT_EQ(r->params.initialD, QdotTrackerParamT().initialD);   // not applied
}

// An element cut short, or counting more trajectories than it holds, still gives the document
// every trajectory, chunk and point that lies before the end of its data, and the read-error
// status: a damaged file loses only what is missing from it.
TEST(QdotRecord, ElementCutShortKeepsWhatWasRead)
{
    QDotTrackerT t(nullptr);
    fillSample(t);
    const std::vector<uint8_t> body = trackerElementBody(t);
    const size_t spotsAt = 12 + 968;   // words 2, N
    struct Case {
        const char* name;
        size_t length;          // bytes of the body given to the reader
        uint32_t n;             // the trajectory count stored, 0: as written
        std::vector<std::vector<size_t>> points;   // per trajectory, the points of each chunk
    };
    const std::vector<Case> cases{
        {"cut inside the last point", body.size() - 6, 0, {{2, 1}, {0}, {0}}},
        {"cut inside the first trajectory's second chunk", spotsAt + 8 + 4 * 5 + 24 + 8 + 4, 0, {{2, 0}}},
        {"cut after the second trajectory", body.size() - 32, 0, {{2, 1}, {0}}},
        {"twenty trajectories counted, three written", body.size(), 20, {{2, 1}, {0}, {1}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b(body.begin(), body.begin() + std::ptrdiff_t(c.length));
        if (c.n)
            storeField<uint32_t>(b.data() + spotsAt + 4, c.n);
        std::unique_ptr<QDotTrackerT> r;
        EXPECT_EQ(readTrackerElement(nullptr, b.data(), b.size(), true, &r), 256) << c.name;
        ASSERT_TRUE(r) << c.name;
        EXPECT_FLOAT_EQ(r->params.initialD, 0.02f) << c.name;   // the record before the cut
        ASSERT_EQ(r->spots.size(), c.points.size()) << c.name;
        for (size_t i = 0; i < c.points.size(); ++i) {
            ASSERT_EQ(r->spots[i].segments.size(), c.points[i].size()) << c.name << " spot " << i;
            for (size_t k = 0; k < c.points[i].size(); ++k) {
                const std::vector<CoordT>& got = r->spots[i].segments[k].points;
                const std::vector<CoordT>& want = t.spots[i].segments[k].points;
                ASSERT_EQ(got.size(), c.points[i][k]) << c.name << " spot " << i << " chunk " << k;
                for (size_t q = 0; q < got.size(); ++q) {
                    EXPECT_EQ(got[q].x, want[q].x) << c.name;
                    EXPECT_EQ(got[q].y, want[q].y) << c.name;
                    EXPECT_EQ(got[q].frame, want[q].frame) << c.name;
                }
            }
        }
        if (c.points.size() > 1) {
            EXPECT_EQ(r->garbageSpot, 1) << c.name;
            EXPECT_TRUE(r->spots[1].verified) << c.name;
        }
    }
}

// NaN or zero optics and negative or huge gaps in a record are not taken.
TEST(QdotRecord, UnusableFieldsKeepTheTrackersOwn)
{
    QDotTrackerT t(nullptr);
    TrackerRecord r;
    fillRecord(t, r);
    storeField<float>(r.data() + 20, std::nanf(""));   // pixel width
    storeField<float>(r.data() + 24, 0.0f);            // frame interval
    storeField<float>(r.data() + 40, -1.0f);           // numerical aperture
    storeField<int32_t>(r.data() + 36, -4);            // max frame gap
    storeField<int32_t>(r.data() + 4, 1 << 30);        // MSD window
    storeField<uint16_t>(r.data() + 92, 0);            // dMethod 0 reads as 200
    QDotTrackerT u(nullptr);
    applyRecord(u, r, true);
    const QdotTrackerParamT d;
    EXPECT_FLOAT_EQ(u.params.pixelWidth, d.pixelWidth);
    EXPECT_FLOAT_EQ(u.params.frameInterval, d.frameInterval);
    EXPECT_FLOAT_EQ(u.params.numericalAperture, d.numericalAperture);
    EXPECT_EQ(u.params.maxFrameGap, d.maxFrameGap);
    EXPECT_EQ(u.params.msdWindow, d.msdWindow);
    EXPECT_EQ(u.params.dMethod, 200);
    storeField<int32_t>(r.data() + 36, 1 << 30);
    applyRecord(u, r, true);
    EXPECT_EQ(u.params.maxFrameGap, d.maxFrameGap);
}

// A record carries the MSD settings (bytes 0-11) but a tracker restored from it keeps its own:
// stored values of any size, in either byte order, change no MSD setting.
TEST(QdotRecord, MsdSettingsAreWrittenButNotReadBack)
{
    QDotTrackerT source(nullptr);
    source.params.msdFitPoints = 9;
    source.params.msdWindow = 12;
    source.params.msdMaxLag = 7;
    TrackerRecord r;
    fillRecord(source, r);
    EXPECT_EQ(loadField<int32_t>(r.data() + 0, !kHostLittle), 9);
    EXPECT_EQ(loadField<int32_t>(r.data() + 4, !kHostLittle), 12);
    EXPECT_EQ(loadField<int32_t>(r.data() + 8, !kHostLittle), 7);
    for (bool native : {true, false}) {
        TrackerRecord stored = r;
        if (!native)
            for (size_t at = 0; at < 12; at += 4)
                std::reverse(stored.begin() + long(at), stored.begin() + long(at) + 4);
        QDotTrackerT restored(nullptr);
        restored.params.msdFitPoints = 4;
        restored.params.msdWindow = 20;
        restored.params.msdMaxLag = 25;
        applyRecord(restored, stored, native);
        EXPECT_EQ(restored.params.msdFitPoints, 4) << native;
        EXPECT_EQ(restored.params.msdWindow, 20) << native;
        EXPECT_EQ(restored.params.msdMaxLag, 25) << native;
    }
}

TEST(QdotRecord, ZeroColoursGiveTheDefaultSynapseColours)
{
    QDotTrackerT t(nullptr);
    t.display.synCol.colours[3][0] = 77;
    TrackerRecord r;
    fillRecord(t, r);
    std::memset(r.data() + 326, 0, 12);
    applyRecord(t, r, true);
    EXPECT_EQ(t.display.synCol.colours[3][0], QDotTrackerDisplay::SynCol().colours[3][0]);
}

// Zero stored colours gave the whole synapse block its defaults, losing the stored table and
// indices; only the colours take their defaults.
TEST(QdotRecord, ZeroColoursKeepTheStoredSynapseTableAndIndices)
{
    QDotTrackerT t(nullptr);
    t.display.synCol.words[0] = 8001;
    t.display.synCol.words[6] = 200;
    TrackerRecord r;
    fillRecord(t, r);
    std::memset(r.data() + 326, 0, 12);
    QDotTrackerT u(nullptr);
    applyRecord(u, r, true);
    EXPECT_EQ(u.display.synCol.words[0], 8001);
    EXPECT_EQ(u.display.synCol.words[6], 200);
    EXPECT_EQ(u.display.synCol.colours[0][1], 65535);
}

TEST(QdotRecord, DefaultRecordHoldsTheViewDefaults)
{
    const TrackerRecord r = defaultTrackerRecord();
    EXPECT_EQ(loadField<int32_t>(r.data(), false), 0);
    EXPECT_EQ(loadField<uint16_t>(r.data() + 100, false), 49152);
    EXPECT_FLOAT_EQ(loadField<float>(r.data() + 120, false), 3.0f);
    EXPECT_EQ(loadField<uint32_t>(r.data() + 204, false), 100u);
    EXPECT_FLOAT_EQ(loadField<float>(r.data() + 210, false), 1.0f);
}

// The 3-D view block of a record written on a machine of the other byte order: Python turns
// every field of the block by the 3-D view record's layout (camera, region, planes, analysis
// settings), and the reader gives back the block as this machine holds it. (Formerly only the
// fields of the default block were turned, so the look-at point, the rotations and the region
// came back garbled.)
TEST(QdotRecord, ViewBlockOfTheOtherByteOrderKeepsEveryField)
{
    QDotTrackerT t(nullptr);
    fillSample(t);
    view3d::Record block = view3d::factoryDefaultRecord();
    view3d::View3DCamera cam;
    cam.eye[0] = 0.25f, cam.eye[1] = -0.5f, cam.eye[2] = 2.75f;
    cam.lookAt[0] = 0.125f, cam.lookAt[1] = 0.0625f, cam.lookAt[2] = -0.375f;
    cam.rotationY = 12.5, cam.rotationX = -47.25;
    cam.write(block.data());
    view3d::writeI32(block.data(), 128, 3);     // region x, y, width, height
    view3d::writeI32(block.data(), 132, 4);
    view3d::writeI32(block.data(), 136, 300);
    view3d::writeI32(block.data(), 140, 200);
    view3d::writeI32(block.data(), 148, 11);    // last plane
    view3d::writeF32(block.data(), 100, 2.5f);  // analysis sd factor
    view3d::writeI16(block.data(), 34, 1000);   // view kind
    std::copy(block.begin(), block.end(), t.display.view3d.begin());
    const std::vector<uint8_t> body = trackerElementBody(t);
    // The record's camera where the layout puts it: the block at 94, the eye 60 bytes into it.
    const char* walk = R"PY(
import sys, struct
b = bytes.fromhex(sys.stdin.read().strip())
v = b[12 + 94:12 + 94 + 232]
print('eye %.4f %.4f %.4f' % struct.unpack_from('<3f', v, 60),
      'at %.4f %.4f %.4f' % struct.unpack_from('<3f', v, 72),
      'rot %.2f %.2f' % struct.unpack_from('<2f', v, 84), 'kind', struct.unpack_from('<H', v, 34)[0])
)PY";
    EXPECT_EQ(runPython(walk, hexOf(body)).trimmed(),
              QStringLiteral("eye 0.2500 -0.5000 2.7500 at 0.1250 0.0625 -0.3750 rot 12.50 -47.25 kind 1000"));

    // The whole body big-endian: the element's words, the record's own fields and the block by
    // the 3-D view record's table.
    const std::vector<uint8_t> big = swappedBody(body);
    ASSERT_EQ(big.size(), body.size());
    for (bool native : {true, false}) {
        const uint8_t* bytes = native ? body.data() : big.data();
        std::unique_ptr<QDotTrackerT> r;
        ASSERT_EQ(readTrackerElement(nullptr, bytes, body.size(), native, &r), 0) << native;
        ASSERT_TRUE(r);
        EXPECT_EQ(r->display.view3d, t.display.view3d) << native;
        view3d::View3DCamera back;
        back.read(r->display.view3d.data(), false);
        EXPECT_FLOAT_EQ(back.lookAt[2], -0.375f) << native;
        EXPECT_DOUBLE_EQ(back.rotationX, -47.25) << native;
    }
}
