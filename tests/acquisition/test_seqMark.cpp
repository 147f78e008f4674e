// The Mark control of a running sequence: the mark command on a pseudo-terminal whose far end
// keeps talking, the mark itself and its Log line.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "acquisition/BioImageDialog.h"
#include "ephys/data/EventMarkOps.h"
#include "sequence/core/SeqImageCommentMarks.h"
#include "app/prefs/prefRecords.h"
#include "ui/wincNS.h"
// The devices' tests' pseudo-terminal: the test plays the far end.
#include "tests/devices/serialSim.h"

namespace {

class SeqMark : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        panel = std::make_unique<BioImageDialog>(0);
        setLogAppender([this](const QString& t) { log << t; });
    }
    void TearDown() override
    {
        setLogAppender(nullptr);
        panel->status = 0;
        panel.reset();
        PrefRecordRegistry::shared().reset();
    }
    // The times of the marks in the sequence image's comment.
    std::vector<double> markTimes() { return commentMarkTimes(seqImageCommentMarks(&panel->seqImage)); }
    std::unique_ptr<BioImageDialog> panel;
    QStringList log;
};

}  // namespace

TEST_F(SeqMark, NothingHappensWithoutARunningSequence)
{
    EXPECT_FALSE(panel->seqMark(true));
    EXPECT_TRUE(markTimes().empty());
    EXPECT_TRUE(log.isEmpty());
}

// A device that answers without end used to keep the mark reading on the main thread forever; the
// reply is now read for a bounded time.
TEST_F(SeqMark, ChattyDeviceCannotHoldTheMark)
{
    PtyDevice pty;
    ASSERT_GE(pty.master, 0);
    ASSERT_EQ(panel->markPort.openPort(pty.path.toUtf8().constData()), 0);
    panel->sendCmdWithMark = true;
    panel->externalCmdWithMarkStr = QStringLiteral("MARK 1");
    panel->status = BioImageDialog::kSeq;
    panel->seqImage.startTime = BioImageOnline::now() - 2.0;
    panel->seqImage.frameCount = 7;

    // The far end never blocks on a full line: it just keeps trying, until the mark is done. It
    // gives up after 30 s, so that an unbounded reader fails the test instead of hanging it.
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    std::atomic<bool> talking{true}, gaveUp{false};
    std::atomic<int64_t> chunks{0};
    std::thread chatter([&] {
        const char chunk[64] = "ok ok ok ok ok ok ok ok ok ok ok ok ok ok ok ok ok ok ok ok ok";
        const double until = BioImageOnline::now() + 30.0;
        while (talking) {
            if (BioImageOnline::now() >= until) {
                gaveUp = true;
                break;
            }
            if (::write(pty.master, chunk, sizeof chunk) > 0)
                ++chunks;
        }
    });
    // The device is talking before the mark goes out.
    const double talkingBy = BioImageOnline::now() + 30.0;
    while (chunks.load() == 0 && BioImageOnline::now() < talkingBy)
        std::this_thread::yield();
    ASSERT_GT(chunks.load(), 0);
    const double before = BioImageOnline::now() - panel->seqImage.startTime;
    const bool marked = panel->seqMark(true);
    const double after = BioImageOnline::now() - panel->seqImage.startTime;
    // The mark ended while the device was still talking: it did not read until the device stopped.
    EXPECT_FALSE(gaveUp.load());
    talking = false;
    chatter.join();

    EXPECT_TRUE(marked);
    EXPECT_EQ(pty.received(), QByteArray("MARK 1\n"));
    // The mark's time lies between the clock read before and after it (to the tenth of a second
    // it is written with), however long a busy machine held the thread up.
    ASSERT_EQ(markTimes().size(), 1u);
    EXPECT_GE(markTimes()[0], before - 0.1);
    EXPECT_LE(markTimes()[0], after + 0.1);
    ASSERT_EQ(log.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\n\\[\\d\\d:\\d\\d:\\d\\d seq mark at (\\d+\\.\\d)sec\\]$")).match(log[0]);
    ASSERT_TRUE(m.hasMatch()) << log[0].toStdString();
    EXPECT_GE(m.captured(1).toDouble(), before - 0.1);
    EXPECT_LE(m.captured(1).toDouble(), after + 0.1);
}

TEST_F(SeqMark, CommandGoesOutOnlyWhenAskedAndSwitchedOn)
{
    PtyDevice pty;
    ASSERT_GE(pty.master, 0);
    ASSERT_EQ(panel->markPort.openPort(pty.path.toUtf8().constData()), 0);
    panel->externalCmdWithMarkStr = QStringLiteral("M");
    panel->status = BioImageDialog::kSeq;
    panel->sendCmdWithMark = true;
    EXPECT_TRUE(panel->seqMark(false));
    panel->sendCmdWithMark = false;
    EXPECT_TRUE(panel->seqMark(true));
    EXPECT_EQ(pty.received(), QByteArray());
    EXPECT_EQ(markTimes().size(), 2u);
    // A closed port: the mark is still set and logged.
    panel->markPort.close();
    panel->sendCmdWithMark = true;
    EXPECT_TRUE(panel->seqMark(true));
    EXPECT_EQ(log.size(), 3);
}

// The Mark control (tag 52) sends the command only while Control is held.
TEST_F(SeqMark, MarkControlSendsTheCommandWithControlHeld)
{
    PtyDevice pty;
    ASSERT_GE(pty.master, 0);
    ASSERT_EQ(panel->markPort.openPort(pty.path.toUtf8().constData()), 0);
    panel->externalCmdWithMarkStr = QStringLiteral("X");
    panel->sendCmdWithMark = true;
    panel->status = BioImageDialog::kSeq;
    bool control = false;
    BioImageDialog::controlKeyHeld() = [&] { return control; };
    EXPECT_TRUE(panel->action(52));
    EXPECT_EQ(pty.received(), QByteArray());
    control = true;
    EXPECT_TRUE(panel->action(52));
    BioImageDialog::controlKeyHeld() = nullptr;
    EXPECT_EQ(pty.received(), QByteArray("X\n"));
    EXPECT_EQ(markTimes().size(), 2u);
}

// A mark tells the run's plots (command 30053 to its child windows) so that they draw it.
TEST_F(SeqMark, MarkIsSentToTheRunsChildWindows)
{
    std::vector<int64_t> codes;
    auto& hook = SeqImage::hooks().sendToChildWindows;
    const auto saved = hook;
    hook = [&](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) { codes.push_back(code); };
    panel->status = BioImageDialog::kSeq;
    EXPECT_TRUE(panel->seqMark(false));
    hook = saved;
    EXPECT_EQ(codes, std::vector<int64_t>{30053});
}

// The Mark control kept its marks in a list nothing read, so a run's marks were never drawn nor
// saved: they are tokens of the sequence image's comment, which its plots read and its saves store.
TEST_F(SeqMark, MarksGoIntoTheSequenceImagesComment)
{
    panel->status = BioImageDialog::kSeq;
    panel->seqImage.setComment("KCl");
    panel->seqImage.startTime = BioImageOnline::now() - 12.3;
    const double before = BioImageOnline::now() - panel->seqImage.startTime;
    EXPECT_TRUE(panel->seqMark(false));
    const double after = BioImageOnline::now() - panel->seqImage.startTime;
    const QString comment = panel->seqImage.commentText();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^KCl mark(\\d+\\.\\d)sec$")).match(comment);
    ASSERT_TRUE(m.hasMatch()) << comment.toStdString();
    ASSERT_EQ(markTimes().size(), 1u);
    EXPECT_DOUBLE_EQ(markTimes()[0], m.captured(1).toDouble());
    // Between the clock read before and after the mark, to the tenth it is written with.
    EXPECT_GE(markTimes()[0], before - 0.1);
    EXPECT_LE(markTimes()[0], after + 0.1);
}
