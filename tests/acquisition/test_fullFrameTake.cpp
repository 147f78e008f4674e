// A take and a focus run of the full frame through the simulated camera: which filters a take's
// switches put in the light path and in what order, what a failed or stopped take leaves in the
// Log, and how a focus run with averaging or Command-period ends.
#include <gtest/gtest.h>

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
    // When set, the first exposure waits (at most 20 s) until this panel's focus bit is cleared.
    const BioImageDialog* holdUntilFocusCleared = nullptr;

    statusT startExposure(BioImageOnline& image, int64_t frame, int32_t channel) override
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            FilterDrive* d = FilterDrive::shared();
            positions_.push_back(d ? d->position() : -1);
        }
        if (holdUntilFocusCleared && positions().size() == 1) {
            const double until = BioImageOnline::now() + 20.0;
            while ((holdUntilFocusCleared->status & BioImageDialog::kFocus) && BioImageOnline::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

// A focus run with averaging over 4 frames whose focus bit is cleared during its first frame
// goes on until the ring holds 4 frames, and then ends without an alert.
TEST_F(FullFrameTake, AveragingFocusRunFillsItsRingAfterItIsStopped)
{
    AlertRecorder alerts;
    BioImageDialog::FullImageT& full = p0->fullImage;
    full.focusDurMsec = 2;
    full.isAverage = true;
    full.fullAverageN = 4;
    cam.holdUntilFocusCleared = p0.get();
    const int ended = full.runsEnded;
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    EXPECT_EQ(p0->status & 0x0007, 0x0005);
    EXPECT_TRUE(p0->stopFocus());
    ASSERT_TRUE(takeWaitFor([&] { return full.runsEnded > ended && p0->status == 0; }));
    EXPECT_EQ(full.lastResult, 0);
    EXPECT_EQ(cam.shots(), 4);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QString()).toStdString();
    full.isAverage = false;
    full.fullAverageN = 1;
}

// Regression: a focus run never moved the filter drive, so its frames were taken through the
// dark position the last run had left it at, whatever focus filter was chosen. Every live frame
// is now taken through the focus filter, and the run ends with the drive at dark; a drive in use
// but not connected is left alone and the run still goes.
TEST_F(FullFrameTake, FocusRunTakesItsFramesThroughTheFocusFilter)
{
    struct Case {
        int32_t kind;
        bool connected;
        int32_t position;   // where the drive stands at each live frame
    };
    const Case cases[] = {{1, true, 1}, {2, true, 2}, {0, true, 0}, {50, true, 1}, {2, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.connected ? "" : ", not connected"));
        AlertRecorder alerts;
        FilterDrive drive;
        if (c.connected) {
            ASSERT_EQ(drive.connect(), 0);
            drive.useFilter = true;
            // It stands somewhere else before the run, as after a run that ended at another filter.
            ASSERT_EQ(drive.moveTo(3, true, 0, 0.0f), 0);
        } else {
            drive.useFilter = true;
        }
        TakeWatchCamera watch;
        BioImageDialog::FullImageT& full = p0->fullImage;
        full.setBackEnd(&watch);
        full.focusDurMsec = 2;
        full.focusFilterKind = c.kind;
        const int ended = full.runsEnded;
        ASSERT_EQ(full.startExposure(true, nullptr), 0);
        ASSERT_TRUE(takeWaitFor([&] { return watch.positions().size() >= 2 || full.runsEnded > ended; }));
        EXPECT_TRUE(p0->stopFocus());
        ASSERT_TRUE(takeWaitFor([&] { return full.runsEnded > ended && p0->status == 0; }));
        EXPECT_EQ(full.lastResult, 0);
        const std::vector<int32_t> seen = watch.positions();
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen, std::vector<int32_t>(seen.size(), c.position));
        if (c.connected) {
            EXPECT_EQ(drive.position(), 0);
        }
        EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QString()).toStdString();
        full.setBackEnd(&cam);
        drive.savePositionNames();
    }
}

// Command-period during a focus run's exposure ends the run with 257: no alert, no beep, and the
// drive goes back to dark.
TEST_F(FullFrameTake, CommandPeriodEndsAFocusRunSilently)
{
    AlertRecorder alerts;
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    drive.useFilter = true;
    BioImageDialog::FullImageT& full = p0->fullImage;
    full.focusDurMsec = 2;
    full.focusFilterKind = 2;
    cam.mode = TakeWatchCamera::Mode::CommandPeriod;
    const int ended = full.runsEnded;
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_TRUE(takeWaitFor([&] { return full.runsEnded > ended && p0->status == 0; }));
    setCommandPeriodDown(false);
    EXPECT_EQ(full.lastResult, kErrCancel);
    EXPECT_EQ(cam.positions(), std::vector<int32_t>{2});
    EXPECT_EQ(drive.position(), 0);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QString()).toStdString();
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(log.isEmpty());
    drive.savePositionNames();
}

} // namespace
