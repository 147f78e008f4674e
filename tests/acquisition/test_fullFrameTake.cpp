// A take of the full frame through the simulated camera: which filters its take switches put in
// the light path and in what order, and what a failed or stopped take leaves in the Log.
#include <gtest/gtest.h>

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/BioImageDialog.h"
#include "acquisition/SimulatedCamera.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "core/qvStatus.h"
#include "devices/DeviceElement.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/files/commandPeriod.h"
#include "tests/support/alertRecorder.h"
#include "ui/wincNS.h"

namespace {

bool takeWaitFor(const std::function<bool()>& done, int seconds = 20)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds) * int64_t(NSEC_PER_SEC)));
}

// Notes where the filter drive stands as each exposure starts; can fail its first exposure with
// a stored message, or hold Command-period down from its first poll on.
class TakeWatchCamera : public SimulatedCamera {
public:
    enum class Mode { Plain, FailWithMessage, CommandPeriod };
    Mode mode = Mode::Plain;

    statusT startExposure(BioImageOnline& image, int64_t frame, int32_t channel) override
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            FilterDrive* d = FilterDrive::shared();
            positions_.push_back(d ? d->position() : -1);
        }
        if (mode == Mode::FailWithMessage)
            return errorMessageText(QStringLiteral("The camera did not answer."));
        return SimulatedCamera::startExposure(image, frame, channel);
    }
    statusT pollExposure(BioImageOnline& image, bool* running) override
    {
        if (mode == Mode::CommandPeriod)
            setCommandPeriodDown(true);
        return SimulatedCamera::pollExposure(image, running);
    }
    std::vector<int32_t> positions()
    {
        std::lock_guard<std::mutex> lock(m_);
        return positions_;
    }

private:
    std::mutex m_;
    std::vector<int32_t> positions_;
};

class FullFrameTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        p0->fullImage.setBackEnd(&cam);
        ASSERT_EQ(p0->fullImage.setGeometry(8, 4, BioImage::kPixelU16, 1, 1, 1), 0);
        p0->fullImage.snapDurMsec = 2;
        setLogAppender([this](const QString& t) { log << t; });
        setBeepHandler([this] { ++beeps; });
    }
    void TearDown() override
    {
        takeWaitFor([&] { return p0->status == 0 && p1->status == 0; });
        setCommandPeriodDown(false);
        setLogAppender(nullptr);
        setBeepHandler(nullptr);
        BioImageDialog::seqStopRequested = false;
        p1.reset();
        p0.reset();
        PrefRecordRegistry::shared().reset();
    }

    // Takes one frame and waits for the take's completion.
    bool take()
    {
        completed = false;
        if (p0->fullImage.startExposure(false, [this] { completed = true; }) != 0)
            return false;
        return takeWaitFor([this] { return completed; });
    }

    TakeWatchCamera cam;
    std::unique_ptr<BioImageDialog> p0, p1;
    QStringList log;
    int beeps = 0;
    bool completed = false;
};

// The take switches (dark, F1, F2, extra 1 to 3) give one channel each, exposed in the order
// F1, F2, extra 1, extra 2, extra 3, dark; none set, or no drive connected, gives one channel
// taken at position 0. The drive ends at dark either way.
TEST_F(FullFrameTake, TakeSwitchesChooseTheFiltersAndTheirOrder)
{
    struct Case {
        const char* what;
        std::array<bool, 6> sw;   // dark, F1, F2, extra 1, extra 2, extra 3
        bool connected;
        std::vector<int> kinds;
        std::vector<int32_t> positions;
    };
    const Case cases[] = {
        {"every switch", {true, true, true, true, true, true}, true, {1, 2, 4, 5, 6, 0}, {1, 2, 4, 5, 6, 0}},
        {"dark and F2", {true, false, true, false, false, false}, true, {2, 0}, {2, 0}},
        {"extra 2 and F1", {false, true, false, false, true, false}, true, {1, 5}, {1, 5}},
        {"none", {false, false, false, false, false, false}, true, {0}, {0}},
        {"drive not connected", {true, true, true, false, false, false}, false, {0}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterDrive drive;
        if (c.connected) {
            ASSERT_EQ(drive.connect(), 0);
            // It stands elsewhere before the take, so the first move is seen.
            drive.useFilter = true;
            ASSERT_EQ(drive.moveTo(3, true, 0, 0.0f), 0);
        } else {
            drive.useFilter = true;
        }
        TakeWatchCamera watch;
        p0->fullImage.setBackEnd(&watch);
        p0->fullImage.takePlaneSw = c.sw;
        ASSERT_TRUE(take());
        EXPECT_EQ(p0->fullImage.lastResult, 0);
        EXPECT_EQ(p0->fullImage.chanN, int64_t(c.kinds.size()));
        EXPECT_EQ(p0->fullImage.planeKinds, c.kinds);
        if (c.connected) {
            EXPECT_EQ(watch.positions(), c.positions);
            EXPECT_EQ(drive.position(), 0);
        } else {
            EXPECT_EQ(watch.positions().size(), 1u);
        }
        EXPECT_TRUE(log.isEmpty());
        EXPECT_EQ(beeps, 0);
        p0->fullImage.setBackEnd(&cam);
        drive.savePositionNames();
    }
}

// A failed take leaves one dated line with the stored message in the Log and beeps; a take ended
// by Command-period (257) writes and sounds nothing. Either way the completion runs, the panel
// is idle again and the drive is back at dark.
TEST_F(FullFrameTake, FailedTakeIsLoggedWithItsDateAndAStoppedOneIsSilent)
{
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    drive.useFilter = true;
    p0->fullImage.takePlaneSw = {false, true, false, false, false, false};

    const QDate before = QDate::currentDate();
    cam.mode = TakeWatchCamera::Mode::FailWithMessage;
    ASSERT_TRUE(take());
    const QDate after = QDate::currentDate();
    EXPECT_EQ(p0->fullImage.lastResult, kErrMessage);
    EXPECT_EQ(p0->status, 0);
    EXPECT_EQ(drive.position(), 0);
    ASSERT_EQ(log.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\n\\[(\\d\\d)/(\\d\\d)/(\\d\\d\\d\\d) \\d\\d:\\d\\d:\\d\\d\\] "
                                          "The camera did not answer\\.$"))
            .match(log[0]);
    ASSERT_TRUE(m.hasMatch()) << log[0].toStdString();
    const QDate logged(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    EXPECT_TRUE(logged == before || logged == after) << log[0].toStdString();
    EXPECT_EQ(beeps, 1);

    log.clear();
    beeps = 0;
    cam.mode = TakeWatchCamera::Mode::CommandPeriod;
    ASSERT_TRUE(take());
    setCommandPeriodDown(false);
    EXPECT_EQ(p0->fullImage.lastResult, kErrCancel);
    EXPECT_EQ(p0->status, 0);
    EXPECT_EQ(drive.position(), 0);
    EXPECT_TRUE(log.isEmpty()) << log.join(QString()).toStdString();
    EXPECT_EQ(beeps, 0);
    drive.savePositionNames();
}

} // namespace
