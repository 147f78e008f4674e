// The image side panel: what it shows of the image in front, its step buttons and fields, the
// comment it writes back and letting go of an image.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "sequence/core/SeqImageOffline.h"

#include "platform/gui/ApplicationNS.h"
#include "image/core/BioImage.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowNS.h"
#include "image/core/memoOut.h"
#include "ui/SlideTextEditNS.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include "tests/support/alertRecorder.h"

#include <QTextEdit>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The packets of a multi-packet file as its reader reports them; refuses packets that do not
// exist, as a reader does.
class TestPackets : public BioImagePacketSource {
public:
    explicit TestPackets(int64_t count) : count_(count) {}
    int64_t packetIndex() override { return index_; }
    int64_t packetCount() override { return count_; }
    statusT goToPacket(int64_t index, bool) override
    {
        if (index < 0 || index >= count_)
            return 256;
        index_ = index;
        return 0;
    }
    statusT stepPacket(bool forward, bool show) override { return goToPacket(index_ + (forward ? 1 : -1), show); }

private:
    int64_t count_;
    int64_t index_ = 0;
};

// Packets that a chooser can offer, as the program's own files and Office documents list them.
class ListedPackets : public TestPackets {
public:
    using TestPackets::TestPackets;
    bool listsPackets() const override { return true; }
};

// A 16-bit image of `frames` frames (no window) and, with more than one packet, its packets.
std::unique_ptr<SeqImageOffline> makeImage(int64_t frames, int64_t packets)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, frames, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                 nullptr, 0),
              0);
    if (packets > 1)
        img->packetSource = std::make_unique<TestPackets>(packets);
    return img;
}

struct SidePanelTest : ::testing::Test {
    void SetUp() override { ApplicationNS::shared(); }
    void TearDown() override
    {
        panel().attach(nullptr);
        qvDrainMainQueue();
    }
    static BioImageUtilDlg& panel() { return BioImageUtilDlg::shared(); }
    static bool shown(int64_t tag) { return !panel().isControlHidden(tag); }
    static QTextEdit* text(const char* name)
    {
        return panel().contentView()->findChild<QTextEdit*>(QString::fromLatin1(name));
    }
};

} // namespace

TEST_F(SidePanelTest, showsPacketAndFrameOfTheAttachedImage)
{
    auto img = makeImage(4, 5);
    std::strcpy(img->comment, "first cell");
    panel().attach(img.get());
    ASSERT_TRUE(panel().isOpen());
    EXPECT_EQ(panel().currentImage(), img.get());
    EXPECT_TRUE(panel().window()->isVisibleNS());
    EXPECT_TRUE(panel().window()->isPanel());

    EXPECT_TRUE(shown(37));
    EXPECT_EQ(panel().getInt(19), 1);
    // The count is the title of the packet chooser's button.
    auto* chooser = qobject_cast<QAbstractButton*>(panel().viewWithTag(20));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->text(), "/ 5");
    EXPECT_FALSE(shown(22));   // no packet before the first
    EXPECT_TRUE(shown(21));

    EXPECT_TRUE(shown(34));
    EXPECT_EQ(panel().getInt(1), 1);
    EXPECT_EQ(panel().getString(3), "/ 4");

    EXPECT_EQ(text("infoTE")->toPlainText(), img->infoText(nullptr));
    EXPECT_FALSE(text("infoTE")->toPlainText().isEmpty());
    EXPECT_EQ(text("commentTE")->toPlainText(), "first cell");
    EXPECT_EQ(text("infoTE")->font().family(), "Helvetica");
    EXPECT_EQ(text("infoTE")->font().pointSizeF(), 9.0);
}

// Regression: the panel's information text followed the user's memo options, so unticking items
// or choosing another separator for the notes changed what the panel tells about the image too.
TEST_F(SidePanelTest, RegressionTheInformationTextFollowedTheMemoOptions)
{
    const MemoOutOption saved = globalMemoOutOption();
    auto img = makeImage(3, 1);
    img->setComment("a note");
    panel().attach(img.get());
    const QString before = text("infoTE")->toPlainText();
    ASSERT_TRUE(before.contains(QLatin1Char(','))) << before.toStdString();
    ASSERT_FALSE(before.contains(QLatin1Char('\t')));
    // The user's choice: tabs, and neither the data ID, the time nor the pixel type.
    MemoOutOption& user = globalMemoOutOption();
    user.delimiter = 2;
    user.dataId = 0;
    user.recordingTime = 0;
    user.pixelType = 0;
    messageT msg;
    msg.code = 31059;
    msg.value1 = int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(img.get())));
    panel().doCommand(&msg);
    EXPECT_EQ(text("infoTE")->toPlainText().toStdString(), before.toStdString());
    // The notes still take the user's choice.
    const QString memo = img->memoText();
    EXPECT_TRUE(memo.contains(QLatin1Char('\t'))) << memo.toStdString();
    globalMemoOutOption() = saved;
}

// Regression: a multi-page TIFF or a Bio-Rad file offered the packet chooser, whose click could
// only answer an error alert (their readers step through pages and list none). The button still
// shows the count.
TEST_F(SidePanelTest, RegressionThePacketChooserWasOfferedWherePacketsAreNotListed)
{
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        auto img = makeImage(2, 1);
        if (listed)
            img->packetSource = std::make_unique<ListedPackets>(3);
        else
            img->packetSource = std::make_unique<TestPackets>(3);
        panel().attach(img.get());
        auto* chooser = qobject_cast<QAbstractButton*>(panel().viewWithTag(20));
        ASSERT_NE(chooser, nullptr);
        EXPECT_TRUE(shown(20));
        EXPECT_EQ(chooser->text(), "/ 3");
        EXPECT_EQ(chooser->isEnabled(), listed);
        panel().attach(nullptr);
    }
}

TEST_F(SidePanelTest, oneFrameOnePacketShowsNeitherBox)
{
    auto img = makeImage(1, 1);
    panel().attach(img.get());
    EXPECT_FALSE(shown(37));
    EXPECT_FALSE(shown(34));
}

TEST_F(SidePanelTest, packetButtonsStepTheImageAndHideWhatIsNotPossible)
{
    auto img = makeImage(1, 5);
    panel().attach(img.get());
    struct Step {
        int64_t tag;
        int64_t index;      // packet index afterwards
        bool previous, next;
    };
    const Step steps[] = {
        {21, 1, true, true},     // next
        {2100, 4, true, false},  // last: next is not possible there
        {22, 3, true, true},     // previous
        {2101, 0, false, true},  // first
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tag);
        EXPECT_TRUE(panel().action(s.tag));
        EXPECT_EQ(img->packetIndex(), s.index);
        EXPECT_EQ(panel().getInt(19), s.index + 1);
        EXPECT_EQ(shown(22), s.previous);
        EXPECT_EQ(shown(21), s.next);
    }
    // A single-frame image has no frame box, also while the packets move.
    EXPECT_FALSE(shown(34));
}

TEST_F(SidePanelTest, packetFieldGoesToThePacketAndShowsARefusal)
{
    auto img = makeImage(1, 5);
    panel().attach(img.get());
    AlertRecorder alerts;
    panel().setInt(19, 3);
    EXPECT_TRUE(panel().action(19));
    EXPECT_EQ(img->packetIndex(), 2);
    EXPECT_TRUE(alerts.texts.isEmpty());
    // A packet the file does not have: the image refuses, says so, and stays where it was.
    panel().setInt(19, 9);
    EXPECT_TRUE(panel().action(19));
    EXPECT_EQ(img->packetIndex(), 2);
    EXPECT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(panel().getInt(19), 3);
}

TEST_F(SidePanelTest, frameButtonsWrapAndTheFieldStaysInsideTheFrames)
{
    auto img = makeImage(4, 1);
    panel().attach(img.get());
    EXPECT_FALSE(shown(37));
    struct Step {
        int64_t tag;
        int typed;          // value typed into field 1 first (0: none)
        int64_t frame;      // current frame afterwards
    };
    const Step steps[] = {
        {4, 0, 1},   // next
        {10, 0, 0},  // previous
        {10, 0, 3},  // previous on the first frame wraps to the last
        {4, 0, 0},   // next on the last wraps to the first
        {1, 3, 2},   // typed frame number
        {1, 99, 3},  // past the last frame: the last
        {1, -5, 0},  // below the first: the first
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.tag << " " << s.typed);
        if (s.typed)
            panel().setInt(1, s.typed);
        EXPECT_TRUE(panel().action(s.tag));
        EXPECT_EQ(img->currentFrame, s.frame);
        EXPECT_EQ(panel().getInt(1), s.frame + 1);
    }
}

TEST_F(SidePanelTest, commentIsWrittenBackToItsOwnImageOnly)
{
    auto a = makeImage(2, 1), b = makeImage(2, 1);
    std::strcpy(a->comment, "alpha");
    panel().attach(a.get());
    text("commentTE")->setPlainText(QStringLiteral("alpha, bath 2"));
    EXPECT_STREQ(a->comment, "alpha, bath 2");
    // Showing the next image's comment is not an edit of either.
    panel().attach(b.get());
    EXPECT_EQ(text("commentTE")->toPlainText(), "");
    EXPECT_STREQ(a->comment, "alpha, bath 2");
    EXPECT_STREQ(b->comment, "");
    // A long comment keeps its first 127 bytes.
    text("commentTE")->setPlainText(QString(200, QLatin1Char('x')));
    EXPECT_EQ(std::string(b->comment), std::string(127, 'x'));
}

TEST_F(SidePanelTest, attachingTheShownImageRefreshesOnlyWhenForced)
{
    auto img = makeImage(3, 4);
    panel().attach(img.get());
    img->goToPacket(2, false);
    img->currentFrame = 1;
    panel().attach(img.get());
    EXPECT_EQ(panel().getInt(19), 1);
    EXPECT_EQ(panel().getInt(1), 1);
    panel().attach(img.get(), true);
    EXPECT_EQ(panel().getInt(19), 3);
    EXPECT_EQ(panel().getInt(1), 2);
}

TEST_F(SidePanelTest, detachingLeavesNoImageAndHidesThePanel)
{
    auto img = makeImage(3, 4);
    auto other = makeImage(3, 1);
    panel().attach(img.get());
    panel().detach(other.get());   // not the shown image: nothing changes
    EXPECT_EQ(panel().currentImage(), img.get());

    panel().detach(img.get());
    EXPECT_EQ(panel().currentImage(), nullptr);
    EXPECT_EQ(text("infoTE")->toPlainText(), "");
    EXPECT_EQ(text("commentTE")->toPlainText(), "");
    img.reset();   // the image goes: the panel must not reach it any more
    EXPECT_FALSE(panel().action(21));
    EXPECT_EQ(panel().updateFromImage(other.get()), 256);
    qvDrainMainQueue();
    EXPECT_FALSE(panel().window()->isVisibleNS());
}

TEST_F(SidePanelTest, anImageComingBeforeTheHideKeepsThePanelShown)
{
    auto a = makeImage(2, 1), b = makeImage(2, 1);
    panel().attach(a.get());
    panel().detach(a.get());
    panel().attach(b.get());
    qvDrainMainQueue();
    EXPECT_TRUE(panel().window()->isVisibleNS());
    EXPECT_EQ(panel().currentImage(), b.get());
}

TEST_F(SidePanelTest, theCloseBoxOnlyHidesThePanel)
{
    auto img = makeImage(2, 1);
    panel().attach(img.get());
    WindowNS* w = panel().window();
    w->performClose();
    EXPECT_TRUE(panel().isOpen());
    EXPECT_EQ(panel().window(), w);
    EXPECT_FALSE(w->isVisibleNS());
}

namespace {
// Counts how often the panel fills itself from the image.
class FillCountingImage : public SeqImageOffline {
public:
    FillCountingImage() : SeqImageOffline(1) {}
    void fillUtilPanel(UtilPanelControls& panel) override
    {
        ++fills;
        SeqImageOffline::fillUtilPanel(panel);
    }
    int fills = 0;
};
} // namespace

// The image in front asking again and again (a live camera at every frame) costs one refresh,
// run from the main queue; another image is shown at once; a request without force is nothing.
TEST_F(SidePanelTest, aBurstOfRefreshRequestsIsOneRefresh)
{
    // The other tests of this program run without the panel's hooks.
    struct KeepHooks {
        BioImage::UtilPanelHooks saved = BioImage::utilPanelHooks();
        ~KeepHooks() { BioImage::utilPanelHooks() = saved; }
    } keep;
    BioImageUtilDlg::installImageHooks();
    FillCountingImage img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 3, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                nullptr, 0),
              0);
    img.updateUtilPanel(false);
    ASSERT_EQ(panel().currentImage(), static_cast<BioImage*>(&img));
    const int shownOnce = img.fills;
    EXPECT_EQ(shownOnce, 1) << "a new image is shown at once";

    std::strcpy(img.comment, "changed");
    for (int i = 0; i < 5; ++i)
        img.updateUtilPanel(true);
    img.updateUtilPanel(false);
    EXPECT_EQ(img.fills, shownOnce) << "merged into one posted refresh";
    qvDrainMainQueue();
    EXPECT_EQ(img.fills, shownOnce + 1);
    EXPECT_EQ(text("commentTE")->toPlainText(), "changed");
    qvDrainMainQueue();
    EXPECT_EQ(img.fills, shownOnce + 1);

    // Requests after that refresh ran ask for a new one.
    img.updateUtilPanel(true);
    qvDrainMainQueue();
    EXPECT_EQ(img.fills, shownOnce + 2);

    // The image going before the refresh runs: nothing is refreshed for it.
    img.updateUtilPanel(true);
    panel().detach(&img);
    qvDrainMainQueue();
    EXPECT_EQ(img.fills, shownOnce + 2);
}

// A move of the panel keeps its frame; the panel made next opens with its top-left corner there.
TEST_F(SidePanelTest, thePanelOpensWhereItWasLastMoved)
{
    const QVariant before = Pref("BioImageUtilPanel_windowLocation").value();
    auto img = makeImage(2, 1);
    panel().attach(img.get());
    WindowNS* w = panel().window();
    ASSERT_NE(w, nullptr);
    w->setFrameTopLeftPoint(QPointF(140, 170));
    const QRectF moved = w->frame();
    messageT msg;
    msg.code = cmd::windowMoved;
    panel().doCommand(&msg);
    EXPECT_EQ(Pref("BioImageUtilPanel_windowLocation").value().toString(),
              stringFromRect(rectT<double>(moved.x(), moved.y(), moved.width(), moved.height())));

    panel().attach(nullptr);
    qvDrainMainQueue();
    panel().close();
    ASSERT_FALSE(panel().isOpen());
    Pref("BioImageUtilPanel_windowLocation").setValue(stringFromRect(rectT<double>(60, 90, 200, 300)));
    panel().attach(img.get());
    ASSERT_TRUE(panel().isOpen());
    // Screen y runs upwards: the top-left corner of the stored frame is (60, 90 + 300); the
    // panel's height is its own, and a panel that would run off the screen there is moved (and
    // made no taller than the screen) to lie whole on it.
    const QRectF f = panel().window()->frame();
    const QRectF screen = geomNS::screenVisibleFrame(panel().window()->screenNS());
    EXPECT_EQ(f.x(), 60);
    EXPECT_TRUE(screen.contains(f)) << f.y() << " " << f.height() << " on " << screen.height();
    if (390 - f.height() >= screen.y()) {
        EXPECT_EQ(f.y() + f.height(), 390);
    }
    Pref("BioImageUtilPanel_windowLocation").setValue(before);
}

// The data of the shown image changed (31059 naming it): the information text is made again;
// the record of another image leaves it.
TEST_F(SidePanelTest, dataChangedOfTheShownImageRemakesItsInformation)
{
    auto img = makeImage(3, 1), other = makeImage(2, 1);
    panel().attach(img.get());
    const QString info = img->infoText(nullptr);
    ASSERT_FALSE(info.isEmpty());
    text("infoTE")->setPlainText(QStringLiteral("stale"));
    messageT msg;
    msg.code = 31059;
    msg.value1 = int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(other.get())));
    panel().doCommand(&msg);
    EXPECT_EQ(text("infoTE")->toPlainText(), QStringLiteral("stale"));
    msg.value1 = int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(img.get())));
    panel().doCommand(&msg);
    EXPECT_EQ(text("infoTE")->toPlainText(), info);
}

// The number fields slide within their ranges: the frame and layout counts over the frames, the
// global value pair over a signed 24-bit and a 20-bit range.
TEST_F(SidePanelTest, numberFieldsSlideWithinTheirRanges)
{
    auto img = makeImage(4, 1);
    panel().attach(img.get());
    struct Case {
        int64_t tag;
        double low, high;
    };
    for (const Case c : {Case{1, 1, 4}, Case{26, 1, 4}, Case{2003, -16777215, 16777215}, Case{2004, 0, 1048575}}) {
        auto* field = qobject_cast<SlideTextEditNS*>(panel().viewWithTag(c.tag));
        ASSERT_NE(field, nullptr) << c.tag;
        ASSERT_NE(field->slideTextEdit(), nullptr) << c.tag;
        panel().valueChanged(field);
        EXPECT_EQ(field->slideTextEdit()->minValue, c.low) << c.tag;
        EXPECT_EQ(field->slideTextEdit()->maxValue, c.high) << c.tag;
        EXPECT_TRUE(field->slideTextEdit()->integerValues) << c.tag;
    }
}
