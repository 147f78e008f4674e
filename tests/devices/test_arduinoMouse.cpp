// The serial pointing board, played on a pseudo-terminal: frame decoding across polls, button
// edges, the watcher's polling loop and its retry when no board is attached.
#include "devices/ArduinoMouse.h"
#include "tests/devices/serialSim.h"
#include "core/timerT.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>

namespace {

struct Recorder : ArduinoMouseReceiver {
    void arduinoMouseEvent(const ArduinoMouseEvent& e) override
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(e);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return events.size();
    }
    std::mutex lock;
    std::vector<ArduinoMouseEvent> events;
};

QByteArray frame(int buttons, int x, int y, int wheel)
{
    return QByteArray{"\x40"} + char(buttons) + char(x) + char(y) + char(wheel);
}

class ArduinoMouseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dev.ok());
        ASSERT_TRUE(tmp.isValid());
        link = tmp.filePath("ttyACM0");
        ASSERT_TRUE(QFile::link(dev.path, link));
        setSerialDeviceLister([this] { return QStringList{link}; });
    }
    void TearDown() override
    {
        ArduinoMouse::releaseWatcher();
        setSerialDeviceLister({});
    }
    // Sends bytes and polls once they are on the line.
    void deliver(ArduinoMouse& m, const QByteArray& bytes)
    {
        dev.send(bytes);
        sleepMsec(10);
        m.periodic();
    }
    PtyDevice dev;
    QTemporaryDir tmp;
    QString link;
};

} // namespace

TEST_F(ArduinoMouseTest, StrayBytesAreDroppedAndFramesDecoded)
{
    ArduinoMouse m;
    ASSERT_EQ(m.open(), 0);
    EXPECT_EQ(m.serial.baud, 115200);
    Recorder r;
    m.addReceiver(&r);
    deliver(m, QByteArray("xy") + frame(0x8, 3, char(0xFF), -2));
    ASSERT_EQ(r.events.size(), 1u);
    const ArduinoMouseEvent& e = r.events[0];
    EXPECT_EQ(e.motion, vec2<int>(3, -1));
    EXPECT_EQ(e.wheel, -2);
    EXPECT_EQ(e.buttonsPressed, vec4<int>(0, 0, 0, 1));
    EXPECT_EQ(e.buttonsDownUp, vec4<int>(0, 0, 0, 0));
}

TEST_F(ArduinoMouseTest, FrameSplitOverTwoPollsIsDecodedOnceAndAStalePartialIsDropped)
{
    ArduinoMouse m;
    ASSERT_EQ(m.open(), 0);
    Recorder r;
    m.addReceiver(&r);
    const QByteArray f = frame(0, 5, 6, 0);
    deliver(m, f.left(2));
    EXPECT_EQ(r.events.size(), 0u);
    deliver(m, f.mid(2));
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].motion, vec2<int>(5, 6));

    deliver(m, f.left(3));
    deliver(m, QByteArray());   // still partial: thrown away
    deliver(m, f.mid(3));       // the rest alone is no frame
    deliver(m, frame(0, 1, 1, 0));
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].motion, vec2<int>(1, 1));
}

TEST_F(ArduinoMouseTest, ButtonEdgesFollowTheHeldState)
{
    ArduinoMouse m;
    ASSERT_EQ(m.open(), 0);
    Recorder r;
    m.addReceiver(&r);
    deliver(m, frame(1, 0, 0, 0) + frame(1, 0, 0, 0) + frame(1, 0, 0, 0) + frame(0, 0, 0, 0) + frame(4, 0, 0, 0));
    ASSERT_EQ(r.events.size(), 5u);
    const int downUp[] = {1, 0, 0, -1, 0};
    const int pressed[] = {1, 1, 1, 0, 0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(r.events[size_t(k)].buttonsDownUp.x, downUp[k]) << k;
        EXPECT_EQ(r.events[size_t(k)].buttonsPressed.x, pressed[k]) << k;
    }
    EXPECT_EQ(r.events[4].buttonsDownUp.z, 1);

    m.removeReceiver(&r);
    deliver(m, frame(0, 0, 0, 0));
    EXPECT_EQ(r.events.size(), 5u);
}

TEST_F(ArduinoMouseTest, WatcherPollsTheBoardAndRetriesWhenNoneIsAttached)
{
    int listed = 0;
    setSerialDeviceLister([&] { ++listed; return QStringList{}; });
    EXPECT_EQ(ArduinoMouse::watcher(), nullptr);
    EXPECT_EQ(ArduinoMouse::watcher(), nullptr);
    EXPECT_EQ(listed, 2);

    setSerialDeviceLister([this] { return QStringList{link}; });
    ArduinoMouse* w = ArduinoMouse::watcher();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ArduinoMouse::watcher(), w);
    Recorder r;
    w->addReceiver(&r);
    dev.send(frame(2, 1, 2, 3));
    const double t0 = secondsNow();
    while (r.count() == 0 && secondsNow() - t0 < 2.0)
        sleepMsec(5);
    ASSERT_EQ(r.count(), 1u);
    EXPECT_EQ(r.events[0].buttonsPressed.y, 1);
    w->removeReceiver(&r);
    ArduinoMouse::releaseWatcher();  // the polling loop ends promptly
}
