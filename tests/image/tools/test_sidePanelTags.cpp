// The side panel's frame, z-stack, smoothing and value controls, worked through the panel's own
// widgets on small images: what each field and button changes in the image and what the panel
// shows after it.
#include <gtest/gtest.h>

#include <cmath>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/OverlayLink.h"

#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/FramesToLayout.h"
#include "ui/QVControl.h"
#include "ui/dialogT.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QWheelEvent>

#include <array>
#include <memory>

namespace {

std::unique_ptr<SeqImageOffline> makeStack(int64_t frames, int64_t slices)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    auto fill = [frames, slices](SeqImageOnDisk* im) -> statusT {
        for (int64_t f = 0; f < frames; ++f)
            for (int64_t z = 0; z < slices; ++z)
                for (int i = 0; i < 24; ++i)
                    static_cast<uint16_t*>(im->rawDataPtr(f, 0, z))[i] = uint16_t(100 * z + i);
        return 0;
    };
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 6, 4, 1, frames, slices, fill, nullptr, 0), 0);
    return img;
}

struct SidePanelTagsTest : ::testing::Test {
    void SetUp() override { ApplicationNS::shared(); }
    void TearDown() override
    {
        panel().dialogPass = nullptr;
        panel().attach(nullptr);
        qvDrainMainQueue();
    }
    static BioImageUtilDlg& panel() { return BioImageUtilDlg::shared(); }
    // Types a number into a field and ends the edit, as the user does.
    static void type(int64_t tag, const QString& text)
    {
        panel().setString(tag, text);
        EXPECT_TRUE(panel().action(tag)) << tag;
    }
    static void click(int64_t tag)
    {
        auto* b = qobject_cast<QAbstractButton*>(panel().viewWithTag(tag));
        ASSERT_NE(b, nullptr) << tag;
        b->click();
    }
    static void choose(int64_t popUpTag, int64_t itemTag)
    {
        auto* c = qobject_cast<QComboBox*>(panel().viewWithTag(popUpTag));
        ASSERT_NE(c, nullptr);
        const int i = c->findData(QVariant::fromValue(itemTag));
        ASSERT_GE(i, 0) << "no item " << itemTag;
        c->setCurrentIndex(i);
        Q_EMIT c->activated(i);
    }
    static bool shown(int64_t tag)
    {
        QWidget* w = panel().viewWithTag(tag);
        return w && !w->isHidden();
    }
};

TEST_F(SidePanelTagsTest, SingleFrameSingleSliceShowsNoFrameOrZBox)
{
    auto img = makeStack(1, 1);
    panel().attach(img.get());
    EXPECT_FALSE(shown(34));
    EXPECT_FALSE(shown(50));
    auto stack = makeStack(2, 3);
    panel().attach(stack.get());
    EXPECT_TRUE(shown(34));
    EXPECT_TRUE(shown(50));
    EXPECT_EQ(panel().getString(47), QStringLiteral("/ 3"));
    EXPECT_EQ(panel().getString(42), QStringLiteral("1"));
}

// The overlay link's "follow z" switch was kept but never read: an overlay that follows the
// slices now shows the slice the side panel chooses, at most its own last one.
TEST_F(SidePanelTagsTest, AnOverlayFollowingTheSlicesTakesTheChosenSlice)
{
    auto img = makeStack(1, 4);
    auto follower = makeStack(1, 2);
    auto other = makeStack(1, 4);
    ASSERT_EQ(linkOverlay(&img->overlayLink, &follower->overlayLink), 0);
    img->overlayLink.zFollow = true;
    panel().attach(img.get());
    struct Step {
        int64_t tag;
        const char* typed;
        int64_t z, followerZ;
    } steps[] = {{44, nullptr, 1, 1}, {44, nullptr, 2, 1}, {42, "4", 3, 1}, {43, nullptr, 2, 1}, {42, "1", 0, 0}};
    for (const Step& s : steps) {
        if (s.typed)
            type(s.tag, QString::fromLatin1(s.typed));
        else
            click(s.tag);
        EXPECT_EQ(img->currentZ, s.z) << s.tag;
        EXPECT_EQ(follower->currentZ, s.followerZ) << s.tag;
    }
    // Without the switch the overlay keeps its slice.
    ASSERT_EQ(linkOverlay(&img->overlayLink, &other->overlayLink), 0);
    img->overlayLink.zFollow = false;
    click(44);
    EXPECT_EQ(img->currentZ, 1);
    EXPECT_EQ(other->currentZ, 0);
    ASSERT_EQ(linkOverlay(&img->overlayLink, nullptr), 0);
}

TEST_F(SidePanelTagsTest, ZButtonsStepWithoutWrappingAndTheFieldGoesToTheSlice)
{
    auto img = makeStack(1, 3);
    img->stored.zIntervalUm = 0.5f;
    panel().attach(img.get());
    struct Step {
        int64_t tag;
        const char* typed;   // text typed into the field first (null: a button)
        int64_t z;           // slice after the step
    } steps[] = {{43, nullptr, 0}, {44, nullptr, 1}, {44, nullptr, 2}, {44, nullptr, 2},
                 {43, nullptr, 1}, {42, "1", 0},     {42, "3", 2},     {42, "9", 2}};
    for (const Step& s : steps) {
        if (s.typed)
            type(s.tag, QString::fromLatin1(s.typed));
        else
            click(s.tag);
        EXPECT_EQ(img->currentZ, s.z) << s.tag << " " << (s.typed ? s.typed : "");
        EXPECT_EQ(panel().getString(42), QString::number(s.z + 1));
    }
    EXPECT_EQ(panel().getString(1101), QString::fromUtf8("1.00 / 1.00 \u00b5m"));
    img->stored.zIntervalUm = 0;
    panel().attach(img.get(), true);
    EXPECT_EQ(panel().getString(1101), QString::fromUtf8("-2.00 / -2.00 \u00b5m"));
}

TEST_F(SidePanelTagsTest, ZCombinationKeepsACountPerChoiceClampedToTheStack)
{
    auto img = makeStack(1, 4);
    panel().attach(img.get());
    struct Case {
        const char* typed;
        int64_t count;
    } cases[] = {{"0", 1}, {"9", 4}, {"3", 3}, {"-2", 1}};
    for (const Case& c : cases) {
        type(46, QString::fromLatin1(c.typed));
        EXPECT_EQ(img->correction.zBatchN, c.count) << c.typed;
        EXPECT_EQ(img->panelSettings.zCombineCount[0], c.count) << c.typed;
    }
    type(46, QStringLiteral("2"));
    choose(45, 1);
    EXPECT_TRUE(img->correction.zBatchMax);
    EXPECT_EQ(img->correction.zBatchN, 1);   // the maximum's own count
    EXPECT_EQ(panel().getString(46), QStringLiteral("1"));
    type(46, QStringLiteral("4"));
    choose(45, 0);
    EXPECT_FALSE(img->correction.zBatchMax);
    EXPECT_EQ(img->correction.zBatchN, 2);
    EXPECT_EQ(img->panelSettings.zCombineCount[1], 4);
}

TEST_F(SidePanelTagsTest, SmoothingPopUpSetsTheKindAndTheOutlierFilterToggles)
{
    auto img = makeStack(1, 1);
    panel().attach(img.get());
    img->paramsChanged = false;
    choose(27, 6);
    EXPECT_EQ(img->correction.filterMode, 6);
    EXPECT_TRUE(img->paramsChanged);

    // Off: the dialog asks, and OK takes the typed radius and threshold through the preferences.
    int dialogs = 0;
    panel().dialogPass = [&](dialogT& d) -> int64_t {
        ++dialogs;
        EXPECT_EQ(d.getString(3), QStringLiteral("1"));
        d.setString(3, QStringLiteral("2"));
        d.setString(4, QStringLiteral("1.5"));
        return 1;
    };
    choose(27, 100);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(img->stored.outlierPix[0], 2);
    EXPECT_FLOAT_EQ(img->stored.outlierThres[0], 1.5f);
    EXPECT_EQ(Pref(QStringLiteral("BioImageFilterOutlierRadius")).intValue(0), 2);
    EXPECT_EQ(img->correction.filterMode, 6) << "the smoothing kind stays";
    auto* popUp = qobject_cast<QComboBox*>(panel().viewWithTag(27));
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->currentData().toLongLong(), 6) << "the pop-up shows the kind again";

    // On: choosing it again turns it off without a dialog.
    choose(27, 100);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(img->stored.outlierPix[0], 0);

    // Cancel leaves radius 1 and the threshold as it was.
    panel().dialogPass = [&](dialogT&) -> int64_t { return 2; };
    choose(27, 100);
    EXPECT_EQ(img->stored.outlierPix[0], 1);
    EXPECT_FLOAT_EQ(img->stored.outlierThres[0], 1.5f);
}

// The frame filter chosen in the smoothing pop-up was kept only by the image object: its stored
// settings (saved with the file, in parameter files and undo snapshots) had no frame filter, so a
// reopened image or an undo showed the frames unfiltered. It is the bits above the display
// smoothing of the stored smoothing word.
TEST_F(SidePanelTagsTest, RegressionTheFrameFilterIsKeptWithTheStoredSettings)
{
    auto img = makeStack(2, 1);
    panel().attach(img.get());
    choose(27, 7);   // Gaussian 5x5
    ASSERT_EQ(img->correction.filterMode, 7);
    std::array<uint8_t, BioImage::kParamRecordSize> record{};
    ASSERT_EQ(img->getParamRecord(record.data(), true), 0);
    EXPECT_EQ(((record[230] | (record[231] << 8)) >> 1), 7) << "the record's smoothing word, native order";
    auto reopened = makeStack(2, 1);
    ASSERT_EQ(reopened->setParamRecord(record.data(), false, true), 0);
    EXPECT_EQ(reopened->correction.filterMode, 7);
    panel().attach(reopened.get());
    auto* popUp = qobject_cast<QComboBox*>(panel().viewWithTag(27));
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->currentData().toLongLong(), 7) << "the pop-up shows the stored filter";
    // The choice is undone as the other settings are; a mode the filter does not have reads as none.
    panel().attach(img.get());
    ASSERT_EQ(img->undoParam(), 0);
    EXPECT_EQ(img->correction.filterMode, 0);
    record[230] = uint8_t(2 * 9 + 1);
    record[231] = 0;
    ASSERT_EQ(reopened->setParamRecord(record.data(), false, true), 0);
    EXPECT_EQ(reopened->correction.filterMode, 0);
    EXPECT_TRUE(reopened->stored.smoothing);
}

TEST_F(SidePanelTagsTest, DisplayAveragingIsClampedToTheFrames)
{
    auto img = makeStack(5, 1);
    panel().attach(img.get());
    struct Case {
        const char* typed;
        int n;
    } cases[] = {{"3", 3}, {"9", 5}, {"0", 1}, {"-4", 1}, {"5", 5}};
    for (const Case& c : cases) {
        type(32, QString::fromLatin1(c.typed));
        EXPECT_EQ(img->stored.averageDispN, c.n) << c.typed;
        EXPECT_EQ(panel().getString(32), QString::number(c.n)) << c.typed;
    }
}

TEST_F(SidePanelTagsTest, FramesToLayoutCountBelongsToThePanel)
{
    auto a = makeStack(5, 1);
    auto b = makeStack(3, 1);
    panel().attach(a.get());
    type(26, QStringLiteral("4"));
    EXPECT_EQ(panel().framesToLayout(), 4);
    panel().attach(b.get());
    EXPECT_EQ(panel().getString(26), QStringLiteral("4"));
    type(26, QStringLiteral("0"));
    EXPECT_EQ(panel().framesToLayout(), 1);
}

TEST_F(SidePanelTagsTest, ValuePairsAndSwitchesAreStored)
{
    auto img = makeStack(1, 2);
    panel().attach(img.get());
    type(2001, QStringLiteral("7"));
    type(2002, QStringLiteral("8"));
    type(2005, QStringLiteral("-3"));
    type(2006, QStringLiteral("4"));
    type(2003, QStringLiteral("2.7"));
    type(2004, QStringLiteral("-1"));
    const BioImage::PanelSettings& p = img->panelSettings;
    EXPECT_EQ(p.channelPairs[0][0], 7);
    EXPECT_EQ(p.channelPairs[0][1], 8);
    EXPECT_EQ(p.channelPairs[1][0], -3);
    EXPECT_EQ(p.channelPairs[1][1], 4);
    EXPECT_DOUBLE_EQ(p.globalPair[0], 2.7);
    EXPECT_EQ(p.globalPair[1], -1);
    // The global pair shows truncated toward zero.
    EXPECT_EQ(panel().getString(2003), QStringLiteral("2"));
    img->panelSettings.globalPair[0] = -2.7;
    panel().attach(img.get(), true);
    EXPECT_EQ(panel().getString(2003), QStringLiteral("-2"));

    click(1100);
    EXPECT_TRUE(img->panelSettings.zSwitch);
    click(23);
    EXPECT_TRUE(img->panelSettings.segmentAnimation);
    click(23);
    EXPECT_FALSE(img->panelSettings.segmentAnimation);
}

TEST_F(SidePanelTagsTest, RegressionValuePairsBeyondThirtyTwoBitsShowTheirIntegerPart)
{
    // The pairs are kept as typed; shown through a 32-bit integer, a count past 2^31 came
    // back with the wrong sign, and one past the 64-bit range as the type's lowest value.
    struct Case {
        int64_t tag;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {2001, "3000000000", "3000000000"},
        {2002, "-3000000000.9", "-3000000000"},
        {2005, "2147483648", "2147483648"},
        {2006, "1e12", "1000000000000"},
        {2003, "1e300", "9223372036854775807"},
        {2004, "-1e300", "-9223372036854775808"},
        {2001, "12.9", "12"},
    };
    auto img = makeStack(1, 2);
    panel().attach(img.get());
    for (const Case& c : cases) {
        type(c.tag, QString::fromLatin1(c.typed));
        panel().attach(img.get(), true);
        EXPECT_EQ(panel().getString(c.tag), QString::fromLatin1(c.shown)) << c.tag << " typed " << c.typed;
    }
    EXPECT_EQ(img->panelSettings.channelPairs[0][0], 12.9) << "the value itself is kept as typed";
    EXPECT_EQ(img->panelSettings.channelPairs[0][1], -3000000000.9);
}

TEST_F(SidePanelTagsTest, MagnificationFieldSetsTheMagnification)
{
    auto img = makeStack(1, 1);
    panel().attach(img.get());
    type(8, QStringLiteral("200"));
    EXPECT_EQ(img->magnification, 200);
    EXPECT_EQ(panel().getString(8), QStringLiteral("200"));
    type(8, QStringLiteral("0"));   // no magnification of 0: nothing changes
    EXPECT_EQ(img->magnification, 200);
    // A typed number beyond the window's steps is held at their ends.
    type(8, QStringLiteral("6400"));
    EXPECT_EQ(img->magnification, 3000);
    EXPECT_EQ(panel().getString(8), QStringLiteral("3000"));
    type(8, QStringLiteral("0.5"));
    EXPECT_EQ(img->magnification, 1);
}

// The wheel (and a slide) steps the magnification through the image window's zoom steps, not
// by one percent, and stops at the first and last step.
TEST_F(SidePanelTagsTest, MagnificationFieldStepsThroughTheZoomSteps)
{
    auto img = makeStack(1, 1);
    panel().attach(img.get());
    QWidget* field = panel().viewWithTag(8);
    ASSERT_NE(field, nullptr);
    auto wheel = [field](int notches) {
        const QPointF at(field->width() / 2.0, field->height() / 2.0);
        QWheelEvent e(at, field->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(field, &e);
    };
    type(8, QStringLiteral("100"));
    struct Step {
        int notches;
        double percent;
    } steps[] = {{1, 200}, {1, 300}, {2, 500}, {-1, 400}, {-4, 50}, {5, 500}, {9, 2500}, {1, 3000},
                 {1, 3000}, {-30, 1}, {-1, 1},  {3, 20}};
    for (const Step& s : steps) {
        wheel(s.notches);
        EXPECT_EQ(img->magnification, s.percent) << s.notches;
        EXPECT_EQ(panel().getString(8), QString::number(s.percent)) << s.notches;
    }
}

} // namespace

TEST_F(SidePanelTagsTest, LayoutButtonCopiesThePanelsCountOfFramesFromTheShownOne)
{
    const FramesToLayoutHooks saved = framesToLayoutHooks();
    std::vector<int64_t> added;
    framesToLayoutHooks().addShownFrame = [&](SeqImageOnDisk* image) -> statusT {
        added.push_back(image->currentFrame);
        return 0;
    };
    auto img = makeStack(10, 1);
    img->setFrame(4, false);
    panel().attach(img.get());
    type(26, QStringLiteral("3"));
    EXPECT_EQ(panel().framesToLayout(), 3);
    click(28);
    EXPECT_EQ(added, (std::vector<int64_t>{4, 5, 6}));
    EXPECT_EQ(img->currentFrame, 6);
    EXPECT_EQ(panel().getString(1), QStringLiteral("7")) << "the panel shows where the image was left";
    framesToLayoutHooks() = saved;
}

// The magnification set answers the one in effect: held within the window's steps, whole
// percent, and the present one for a request of 0 or less or of no number.
TEST_F(SidePanelTagsTest, SetMagnificationAnswersTheMagnificationInEffect)
{
    auto img = makeStack(1, 1);
    const struct {
        double asked;
        int inEffect;
    } cases[] = {{200, 200}, {6400, 3000}, {0.5, 1}, {0, 1}, {-50, 1}, {150.7, 150}, {std::nan(""), 150}, {3000, 3000}};
    for (const auto& c : cases) {
        EXPECT_EQ(img->setMagnification(c.asked, false), c.inEffect) << c.asked;
        EXPECT_EQ(img->magnification, c.inEffect) << c.asked;
    }
}
