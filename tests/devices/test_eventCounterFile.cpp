#include <gtest/gtest.h>

#include "platform/files/commandPeriod.h"
#include "tests/devices/counterFixture.h"
#include "devices/eventCounterFile.h"
#include "devices/eventSpeedCounter.h"
#include "core/fileT.h"

#include <QDir>
#include <QUrl>

#include <cmath>
#include <limits>
#include <vector>

using countertest::Fixture;

namespace {

statusT parse(const QByteArray& b, EventCounterRecording* rec)
{
    return parseEventCounter(b.constData(), b.size(), rec);
}

std::vector<double> values(const listT<double>& l)
{
    return std::vector<double>(l.data(), l.data() + l.count());
}

struct Point {
    double sec, hz;
};

void expectCurve(const EventSpeedCounter& s, const std::vector<Point>& expected)
{
    ASSERT_EQ(s.speedsSec.count(), int64_t(expected.size()));
    ASSERT_EQ(s.speedsHz.count(), int64_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(s.speedsSec.data()[i], expected[i].sec) << "point " << i;
        EXPECT_DOUBLE_EQ(s.speedsHz.data()[i], expected[i].hz) << "point " << i;
    }
}

EventSpeedCounter curveOf(const std::vector<double>& edges, double W)
{
    EventSpeedCounter s;
    s.speedWindowSec = W;
    s.catchup(arrayT<double>(const_cast<double*>(edges.data()), int64_t(edges.size())));
    return s;
}

} // namespace

// ---- reading ------------------------------------------------------------------------------

TEST(EventCounterFile, ReadsEveryFieldOfTheHeaderAndTheEdges)
{
    Fixture f = countertest::threeEvents();
    f.rangeStart = 1.5f;
    f.rangeEnd = 7.25f;
    EventCounterRecording rec;
    ASSERT_EQ(parse(f.bytes(), &rec), 0);
    EXPECT_EQ(rec.startSec, 1700000000);
    EXPECT_EQ(rec.startFraction, 32768);
    EXPECT_DOUBLE_EQ(rec.speedWindowSec, 10.0);
    EXPECT_DOUBLE_EQ(rec.disprangeSec.x, 1.5);
    EXPECT_DOUBLE_EQ(rec.disprangeSec.y, 7.25);
    EXPECT_EQ(values(rec.eventsSec), f.edges);
    EXPECT_DOUBLE_EQ(rec.expTimeSec(), 1700000000.0 + 32768.0 / 65535.0);
}

TEST(EventCounterFile, TheVersionFieldIsNotExamined)
{
    for (float version : {1.0f, 2.5f, 0.0f, -7.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Fixture f = countertest::threeEvents();
        f.version = version;
        EventCounterRecording rec;
        EXPECT_EQ(parse(f.bytes(), &rec), 0) << version;
        EXPECT_EQ(rec.eventsSec.count(), 6);
    }
}

TEST(EventCounterFile, NoEdgesIsAValidRecording)
{
    Fixture f;
    EventCounterRecording rec;
    ASSERT_EQ(parse(f.bytes(), &rec), 0);
    EXPECT_EQ(rec.eventsSec.count(), 0);
    EXPECT_EQ(f.bytes().size(), EventCounterRecording::kHeaderSize);
}

TEST(EventCounterFile, DamagedFilesAreShortReadsAndLeaveTheRecordingAlone)
{
    const QByteArray good = countertest::threeEvents().bytes();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    auto claiming = [](int64_t n) {
        Fixture f = countertest::threeEvents();
        f.claimedCount = n;
        return f.bytes();
    };
    const Case cases[] = {
        {"empty file", QByteArray()},
        {"header cut inside the count", good.left(29)},
        {"last edge cut", good.left(good.size() - 1)},
        {"one edge more claimed than stored", claiming(7)},
        {"negative count", claiming(-1)},
        {"count that would take exabytes", claiming(int64_t(1) << 60)},
    };
    for (const Case& c : cases) {
        EventCounterRecording rec;
        rec.startSec = 42;
        EXPECT_EQ(parse(c.bytes, &rec), kErrFileIO) << c.what;
        EXPECT_EQ(rec.startSec, 42) << c.what;
        EXPECT_EQ(rec.eventsSec.count(), 0) << c.what;
    }
}

TEST(EventCounterFile, TheFileReaderAgreesWithTheBufferReader)
{
    QTemporaryDir dir;
    const Fixture f = countertest::threeEvents();
    fileT file(QUrl::fromLocalFile(countertest::writeFile(dir, "run.counter", f.bytes())));
    EventCounterRecording rec;
    ASSERT_EQ(readEventCounterFile(file, &rec), 0);
    EXPECT_EQ(values(rec.eventsSec), f.edges);
    EXPECT_EQ(rec.startFraction, 32768);
    EXPECT_EQ(file.refnum, 0) << "the fork is closed again";

    fileT shortFile(QUrl::fromLocalFile(countertest::writeFile(dir, "short.counter", f.bytes().left(40))));
    EXPECT_EQ(readEventCounterFile(shortFile, &rec), kErrFileIO);
    fileT headerOnly(QUrl::fromLocalFile(countertest::writeFile(dir, "head.counter", f.bytes().left(12))));
    EXPECT_EQ(readEventCounterFile(headerOnly, &rec), kErrFileIO);
    fileT huge(QUrl::fromLocalFile(countertest::writeFile(dir, "huge.counter", [] {
        Fixture h = countertest::threeEvents();
        h.claimedCount = int64_t(1) << 59;
        return h.bytes();
    }())));
    EXPECT_EQ(readEventCounterFile(huge, &rec), kErrFileIO);

    fileT missing(QUrl::fromLocalFile(dir.filePath("none.counter")));
    const statusT st = readEventCounterFile(missing, &rec);
    EXPECT_NE(st, 0);
    EXPECT_NE(st, kErrFileIO);
    // Nothing of the failed reads reached the recording.
    EXPECT_EQ(values(rec.eventsSec), f.edges);
}

TEST(EventCounterFile, CommandPeriodCancelsTheRead)
{
    QTemporaryDir dir;
    fileT file(QUrl::fromLocalFile(countertest::writeFile(dir, "run.counter", countertest::threeEvents().bytes())));
    EventCounterRecording rec;
    setCommandPeriodDown(true);
    const statusT st = readEventCounterFile(file, &rec);
    setCommandPeriodDown(false);
    EXPECT_EQ(st, kErrCancel);
    EXPECT_EQ(rec.eventsSec.count(), 0);
    EXPECT_EQ(file.refnum, 0);
}

// ---- writing ------------------------------------------------------------------------------

TEST(EventCounterFile, WritingGivesTheStoredLayoutByteForByte)
{
    QTemporaryDir dir;
    Fixture f = countertest::threeEvents();
    f.version = 3.0f;   // read as it is, written as 1.0
    EventCounterRecording rec;
    ASSERT_EQ(parse(f.bytes(), &rec), 0);
    const QString path = dir.filePath("copy.counter");
    fileT out(QUrl::fromLocalFile(path));
    ASSERT_EQ(writeEventCounterFile(out, rec, {0.5, 9.0}), 0);

    Fixture expected = f;
    expected.version = 1.0f;
    expected.rangeStart = 0.5f;
    expected.rangeEnd = 9.0f;
    EXPECT_EQ(countertest::readFile(path), expected.bytes());
    EXPECT_FALSE(QFile::exists(path + ".saving"));

    EventCounterRecording back;
    fileT in(QUrl::fromLocalFile(path));
    ASSERT_EQ(readEventCounterFile(in, &back), 0);
    EXPECT_EQ(values(back.eventsSec), f.edges);
    EXPECT_EQ(back.startSec, rec.startSec);
}

TEST(EventCounterFile, AFailedSaveKeepsThePreviousFile)
{
    QTemporaryDir dir;
    const QByteArray before = countertest::threeEvents().bytes();
    const QString path = countertest::writeFile(dir, "run.counter", before);
    // The new contents cannot be written beside the file: the old file stays whole.
    ASSERT_TRUE(QDir(dir.path()).mkdir("run.counter.saving"));
    EventCounterRecording rec;
    rec.eventsSec.resize(2);
    fileT out(QUrl::fromLocalFile(path));
    EXPECT_NE(writeEventCounterFile(out, rec, {0, 1}), 0);
    EXPECT_EQ(countertest::readFile(path), before);

    fileT nowhere(QUrl::fromLocalFile(dir.filePath("no/such/folder/x.counter")));
    EXPECT_NE(writeEventCounterFile(nowhere, rec, {0, 1}), 0);
}

// ---- rate curve ---------------------------------------------------------------------------

TEST(EventSpeedCounter, ThreeEventsInATenSecondWindow)
{
    const EventSpeedCounter s = curveOf(countertest::threeEvents().edges, 10);
    expectCurve(s, {{0, 0}, {3, 1.0 / 3}, {5, 0.4}});
    EXPECT_DOUBLE_EQ(s.speedHzMax, 0.4);
}

TEST(EventSpeedCounter, EventsLeaveTheWindowAndTheCountStaysTrue)
{
    // Rising edges at 0, 1, 1.5, 3 and 3.2 s with a one-second window.
    const std::vector<double> edges = {0, 0.1, 1, 1.1, 1.5, 1.6, 3, 3.1, 3.2, 3.3};
    const EventSpeedCounter s = curveOf(edges, 1);
    expectCurve(s, {{0, 0}, {1, 1}, {1.5, 2}, {2, 1}, {2.5, 0}, {3, 1}, {3.2, 2}});
    EXPECT_DOUBLE_EQ(s.speedHzMax, 2);
    // Events 3 and 4 are inside the window at the end.
    EXPECT_EQ(s.speedN, 2);
    EXPECT_EQ(s.speedIdx.x, 4);
    EXPECT_EQ(s.speedIdx.y, 3);
}

TEST(EventSpeedCounter, TheFirstEventLeavingTheWindowNeverMakesTheCountNegative)
{
    // Event 0 is far before the others; its leaving must not be counted as a departure.
    const std::vector<double> edges = {0, 0.1, 20, 20.1, 21, 21.1};
    const EventSpeedCounter s = curveOf(edges, 5);
    for (int64_t i = 0; i < s.speedsHz.count(); ++i)
        EXPECT_GE(s.speedsHz.data()[i], 0) << "point " << i;
    expectCurve(s, {{0, 0}, {20, 1.0 / 5}, {21, 2.0 / 5}});
}

TEST(EventSpeedCounter, RatesBeforeTheWindowIsFullUseTheTimeSinceTheStart)
{
    struct Case {
        std::vector<double> edges;
        double W;
        std::vector<Point> curve;
    } const cases[] = {
        // Less than a second after the start: a finite rate, not a division by zero.
        {{0, 0.1, 0.5, 0.6}, 10, {{0, 0}, {0.5, 2}}},
        {{0, 0.1, 0.25, 0.3, 0.5, 0.6}, 10, {{0, 0}, {0.25, 4}, {0.5, 4}}},
        // An event at the start time itself is divided by the window.
        {{0, 0.1, 0, 0.2}, 4, {{0, 0}, {0, 0.25}}},
        // A window shorter than a second.
        {{0, 0.01, 2, 2.01, 2.1, 2.11}, 0.5, {{0, 0}, {2, 2}, {2.1, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.W);
        const EventSpeedCounter s = curveOf(c.edges, c.W);
        expectCurve(s, c.curve);
        EXPECT_TRUE(std::isfinite(s.speedHzMax));
    }
}

TEST(EventSpeedCounter, NothingIsComputedWithoutAWindowOrEnoughEdges)
{
    struct Case {
        std::vector<double> edges;
        double W;
    } const cases[] = {
        {{}, 3},
        {{1.0}, 3},
        {{1.0, 2.0}, 3},   // one event only: it is the start
        {{0, 1, 2, 3}, 0},
        {{0, 1, 2, 3}, -2},
        {{0, 1, 2, 3}, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        const EventSpeedCounter s = curveOf(c.edges, c.W);
        expectCurve(s, {{0, 0}});
        EXPECT_EQ(s.speedHzMax, 0);
    }
}

TEST(EventSpeedCounter, AnOddEdgeCountIgnoresTheUnfinishedLastEvent)
{
    // The rising edge at 5 s has no falling edge yet: two events, the first the start.
    const EventSpeedCounter s = curveOf({2, 2.5, 3, 3.5, 5}, 10);
    expectCurve(s, {{0, 0}, {3, 1.0 / 3}});
}

TEST(EventSpeedCounter, CatchingUpInStepsGivesTheSameCurveAsAtOnce)
{
    const std::vector<double> all = {0, 0.1, 1, 1.1, 1.5, 1.6, 3, 3.1, 3.2, 3.3, 7, 7.1};
    const EventSpeedCounter once = curveOf(all, 1);
    EventSpeedCounter steps;
    steps.speedWindowSec = 1;
    for (size_t n : {4u, 6u, 7u, 10u, 12u})
        steps.catchup(arrayT<double>(const_cast<double*>(all.data()), int64_t(n)));
    EXPECT_EQ(values(steps.speedsSec), values(once.speedsSec));
    EXPECT_EQ(values(steps.speedsHz), values(once.speedsHz));
}

TEST(EventSpeedCounter, ResetStartsTheCurveFromTheFirstEventWithTheNewWindow)
{
    const std::vector<double> edges = {0, 0.1, 1, 1.1, 1.5, 1.6, 3, 3.1, 3.2, 3.3};
    EventSpeedCounter s = curveOf(edges, 10);
    s.resetSpeedCounter();
    expectCurve(s, {{0, 0}});
    EXPECT_EQ(s.speedHzMax, 0);
    s.speedWindowSec = 1;
    s.catchup(arrayT<double>(const_cast<double*>(edges.data()), int64_t(edges.size())));
    const EventSpeedCounter fresh = curveOf(edges, 1);
    EXPECT_EQ(values(s.speedsSec), values(fresh.speedsSec));
    EXPECT_EQ(values(s.speedsHz), values(fresh.speedsHz));
    EXPECT_GE(s.speedsSec.capacity(), 50000);
}

TEST(EventSpeedCounter, ThePathMapsTheRangeOntoTheRectangle)
{
    const EventSpeedCounter s = curveOf(countertest::threeEvents().edges, 10);
    const graph::Path p = s.speedPath({0, 10}, rectT<double>(10, 20, 100, 40));
    const auto& e = p.elements();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].op, graph::Path::Op::Move);
    const double expected[4][2] = {{10, 20}, {10, 20}, {40, 20 + 40.0 / 3 / 0.4}, {60, 60}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(e[i].x, expected[i][0], 1e-9) << i;
        EXPECT_NEAR(e[i].y, expected[i][1], 1e-9) << i;
    }
    // A range running backwards (10 .. 0 s, a plot's range typed the wrong way round) draws the
    // mirror image, x going to 120 - x.
    const graph::Path back = s.speedPath({10, 0}, rectT<double>(10, 20, 100, 40));
    ASSERT_EQ(back.elements().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(back.elements()[i].x, 120 - expected[i][0], 1e-9) << i;
        EXPECT_NEAR(back.elements()[i].y, expected[i][1], 1e-9) << i;
    }
    // A shifted range moves the curve left.
    const graph::Path shifted = s.speedPath({5, 15}, rectT<double>(0, 0, 100, 40));
    EXPECT_NEAR(shifted.elements().back().x, 0, 1e-9);

    EXPECT_TRUE(s.speedPath({3, 3}, rectT<double>(0, 0, 100, 40)).isEmpty());
    EXPECT_TRUE(EventSpeedCounter().speedPath({0, 10}, rectT<double>(0, 0, 100, 40)).isEmpty());
}
