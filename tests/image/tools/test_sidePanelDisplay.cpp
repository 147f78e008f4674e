// The side panel's display controls, worked through the panel's own widgets: the display-mode
// pop-up and what choosing from it does, the channel buttons in and out of Merge, the display
// range buttons and their reset, the colour-table pop-up.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"

#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/WindowNS.h"
#include "image/core/displayModes.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAbstractButton>
#include <QComboBox>

#include <memory>
#include <vector>

namespace {

// A 16-bit image of `channels` channels and one frame, 6 x 4 pixels; pixel i of channel c holds
// 100 c + 10 i (or the float value / 1000 for float images).
std::unique_ptr<SeqImageOffline> makeChannels(int channels, int type = 2)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    auto fill = [channels, type](SeqImageOnDisk* im) -> statusT {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 24; ++i) {
                if (type == 6)
                    static_cast<float*>(im->rawDataPtr(0, c, 0))[i] = float(100 * c + 10 * i) / 1000.0f;
                else
                    static_cast<uint16_t*>(im->rawDataPtr(0, c, 0))[i] = uint16_t(100 * c + 10 * i);
            }
        return 0;
    };
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), type, 6, 4, channels, 1, 1, fill, nullptr, 0), 0);
    return img;
}

struct SidePanelDisplayTest : ::testing::Test {
    void SetUp() override { ApplicationNS::shared(); }
    void TearDown() override
    {
        panel().attach(nullptr);
        qvDrainMainQueue();
    }
    static BioImageUtilDlg& panel() { return BioImageUtilDlg::shared(); }
    static QComboBox* popUp(int64_t tag) { return qobject_cast<QComboBox*>(panel().viewWithTag(tag)); }
    static QStringList titles(int64_t tag)
    {
        QStringList out;
        QComboBox* c = popUp(tag);
        for (int i = 0; c && i < c->count(); ++i)
            if (!c->itemText(i).isEmpty())
                out << c->itemText(i);
        return out;
    }
    // Chooses the item with the tag as the user does: select it, then the pop-up's action.
    static void choose(int64_t popUpTag, int64_t itemTag)
    {
        QComboBox* c = popUp(popUpTag);
        ASSERT_NE(c, nullptr);
        const int i = c->findData(QVariant::fromValue(itemTag));
        ASSERT_GE(i, 0) << "no item " << itemTag;
        c->setCurrentIndex(i);
        Q_EMIT c->activated(i);
    }
    static void click(int64_t tag)
    {
        auto* b = qobject_cast<QAbstractButton*>(panel().viewWithTag(tag));
        ASSERT_NE(b, nullptr) << tag;
        b->click();
    }
    static int state(int64_t tag) { return panel().viewWithTag(tag)->property("channelState").toInt(); }
    static QString title(int64_t tag)
    {
        auto* b = qobject_cast<QAbstractButton*>(panel().viewWithTag(tag));
        return b ? b->text() : QString();
    }
    static bool shown(int64_t tag) { return !panel().isControlHidden(tag); }
};

} // namespace

TEST_F(SidePanelDisplayTest, ModePopUpOffersTheModesOfTheChannelCount)
{
    struct Case {
        int channels;
        QStringList modes;
    };
    const Case cases[] = {
        {1, {"Raw", "Ratio", "Ratio-Intensity", "Mask"}},
        {2, {"Raw", "Merge", "F1", "F2", "Ratio", "Ratio F2", "Ratio-Intensity", "Ratio-Intensity F2", "Mask"}},
        {3,
         {"RGB", "Raw", "Merge", "F1", "F2", "F3 (ext1)", "Ratio", "Ratio F2", "Ratio-Intensity", "Ratio-Intensity F2",
          "Mask"}},
    };
    for (const Case& c : cases) {
        auto img = makeChannels(c.channels);
        panel().attach(img.get());
        EXPECT_EQ(titles(15), c.modes) << c.channels << " channels";
        EXPECT_EQ(popUp(15)->currentData().toLongLong(), img->getDispMode());
        panel().attach(nullptr);
    }
}

TEST_F(SidePanelDisplayTest, RatioSettingsAddTheirModesAndAMissingMaskGreysMask)
{
    auto img = makeChannels(4);
    img->ratio.calcF3ratio = true;
    img->ratio.calcF3F4 = 2;
    img->ratio.ratioMode = 4;   // no "Ratio F2" from setting code 4 on
    panel().attach(img.get());
    const QStringList t = titles(15);
    EXPECT_TRUE(t.contains("Ratio F3"));
    EXPECT_FALSE(t.contains("Ratio F4"));
    EXPECT_TRUE(t.contains("Ratio F4/F3"));
    EXPECT_TRUE(t.contains("Ratio-Intensity F4/F3"));
    EXPECT_FALSE(t.contains("Ratio F2"));
    QComboBox* c = popUp(15);
    const int mask = c->findData(QVariant::fromValue<int64_t>(dispModes::kMask));
    ASSERT_GE(mask, 0);
    EXPECT_FALSE(c->model()->flags(c->model()->index(mask, 0)).testFlag(Qt::ItemIsEnabled));
}

TEST_F(SidePanelDisplayTest, ChoosingAModeSwitchesItAndCanBeUndone)
{
    auto img = makeChannels(3);
    panel().attach(img.get());
    choose(15, dispModes::kMerge);
    EXPECT_EQ(img->getDispMode(), dispModes::kMerge);
    EXPECT_TRUE(img->dispBufferStale);
    EXPECT_EQ(popUp(15)->currentData().toLongLong(), dispModes::kMerge);
    // The settings before the choice were kept.
    EXPECT_EQ(img->undoParam(), 0);
    EXPECT_EQ(img->getDispMode(), dispModes::kRaw);
    choose(15, dispModes::kRGB);
    EXPECT_EQ(img->getDispMode(), dispModes::kRGB);
    EXPECT_FALSE(popUp(14)->isEnabled()) << "RGB draws its own three tables";
    EXPECT_TRUE(shown(SeqImageOnDisk::kChannelGroupRgb));
    EXPECT_FALSE(shown(SeqImageOnDisk::kChannelGroup3));
}

TEST_F(SidePanelDisplayTest, ChannelButtonsPickTheChannelAndShowTheirState)
{
    auto img = makeChannels(3);
    panel().attach(img.get());
    // Raw: the three-channel group, titled by the channel labels; no button is off.
    EXPECT_TRUE(shown(SeqImageOnDisk::kChannelGroup3));
    EXPECT_FALSE(shown(SeqImageOnDisk::kChannelGroup2));
    EXPECT_EQ(title(1022), "f2");
    click(1022);
    EXPECT_EQ(img->lutChannel, 1);
    EXPECT_EQ(state(1022), UtilPanelControls::kChannelCurrent);
    EXPECT_EQ(state(1021), UtilPanelControls::kChannelOn);
    EXPECT_EQ(state(1023), UtilPanelControls::kChannelOn);
}

TEST_F(SidePanelDisplayTest, MergeButtonsTakeChannelsOutAndTheNextMergedBecomesCurrent)
{
    auto img = makeChannels(3);
    panel().attach(img.get());
    choose(15, dispModes::kMerge);
    ASSERT_EQ(img->lutChannel, 0);
    struct Step {
        int64_t tag;
        int lutChannel;
        std::vector<uint8_t> merged;
    };
    const Step steps[] = {
        {1023, 2, {1, 1, 1}},   // another merged channel becomes current
        {1023, 0, {1, 1, 0}},   // the current one leaves; none above it: from the first
        {1021, 1, {0, 1, 0}},   // leaves again: the next above
        {1023, 2, {0, 1, 1}},   // a channel out of the merge comes back as current
        {1023, 1, {0, 1, 0}},
        {1022, 1, {0, 0, 0}},   // the last merged channel leaves: nothing is current any more
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tag);
        click(s.tag);
        EXPECT_EQ(img->lutChannel, s.lutChannel);
        EXPECT_EQ(std::vector<uint8_t>(img->channelVisible, img->channelVisible + 3), s.merged);
    }
    panel().updateFromImage(img.get());
    EXPECT_EQ(state(1021), UtilPanelControls::kChannelOff);
    EXPECT_EQ(state(1023), UtilPanelControls::kChannelOff);
}

TEST_F(SidePanelDisplayTest, RangeButtonsNameTheRangeAndResetTakesTheValuesShown)
{
    auto img = makeChannels(1);
    img->dispLut[0].dispMin = 20;
    img->dispLut[0].dispMax = 200;
    img->dispLut[0].lutMin = 0;
    img->dispLut[0].lutMax = 4095;
    img->applyDispModeLut();
    panel().attach(img.get());
    EXPECT_EQ(title(13), "20/0");
    EXPECT_EQ(title(12), "200/4095");
    ASSERT_EQ(img->renderFrame(-1, nullptr), 0);   // the values met: 0 to 230
    click(104);
    EXPECT_EQ(img->dispLut[0].dispMin, 0);
    EXPECT_EQ(img->dispLut[0].dispMax, 230);
    EXPECT_EQ(title(12).section('/', 0, 0), "230");

    auto floats = makeChannels(1, 6);
    floats->dispLut[0].dispMin = 0.015;
    floats->dispLut[0].dispMax = 0.25;
    floats->dispLut[0].lutMin = 0;
    floats->dispLut[0].lutMax = 1;
    floats->applyDispModeLut();
    panel().attach(floats.get());
    EXPECT_EQ(title(13), "0.01/0.00");
    EXPECT_EQ(title(12), "0.25/1.00");
}

TEST_F(SidePanelDisplayTest, LutPopUpListsTheTablesAndChoosingOneDrawsIt)
{
    auto img = makeChannels(1);
    panel().attach(img.get());
    QComboBox* c = popUp(14);
    ASSERT_NE(c, nullptr);
    ASSERT_GE(c->count(), 1);
    EXPECT_EQ(c->itemText(0), "LUT");
    img->keepOwnColorTable(QStringLiteral("file table"), 77, std::vector<uint16_t>(256, 0).data(),
                           std::vector<uint16_t>(256, 65535).data(), std::vector<uint16_t>(256, 0).data());
    panel().updateFromImage(img.get());
    // The image's own tables come first, after the title.
    EXPECT_EQ(c->itemData(1).toLongLong(), 77);
    choose(14, 77);
    EXPECT_EQ(img->curDispRecord->lutID, 77);
    EXPECT_TRUE(img->dispBufferStale);
    EXPECT_EQ(c->currentData().toLongLong(), 77);
    EXPECT_TRUE(c->currentText().startsWith(QStringLiteral("\u2713")));
}

// The keep-parameters boxes mirror the program-wide switches of the option menu: the single
// switches count only under "Keep params among segments" and are greyed while "All parameters"
// keeps everything; a click flips the switch behind the box.
TEST_F(SidePanelDisplayTest, KeepBoxesFlipTheirSwitchesAndFollowTheMasterSwitch)
{
    const BioImage::KeepParamSwitches saved = BioImage::keepParams;
    BioImage::keepParams = {};
    auto img = makeChannels(1);
    panel().attach(img.get());
    auto on = [](int64_t tag) { return panel().isControlOn(tag); };
    auto enabled = [](int64_t tag) { return panel().viewWithTag(tag)->isEnabled(); };
    EXPECT_FALSE(on(501));
    EXPECT_FALSE(enabled(502));
    EXPECT_FALSE(enabled(504));

    click(504);   // greyed: nothing happens
    EXPECT_FALSE(BioImage::keepParams.displayRange);
    click(501);
    EXPECT_TRUE(BioImage::keepParams.master);
    EXPECT_TRUE(on(501));
    EXPECT_TRUE(enabled(502));
    EXPECT_TRUE(enabled(504));
    click(504);
    EXPECT_TRUE(BioImage::keepParams.displayRange);
    EXPECT_TRUE(on(504));
    click(502);   // everything kept: the single boxes grey out but keep their marks
    EXPECT_TRUE(BioImage::keepParams.all);
    EXPECT_TRUE(on(502));
    EXPECT_FALSE(enabled(504));
    EXPECT_TRUE(on(504));
    click(501);   // master off: nothing is shown as kept
    EXPECT_FALSE(on(502));
    EXPECT_FALSE(on(504));
    EXPECT_TRUE(BioImage::keepParams.displayRange) << "the switch itself stays as set";
    BioImage::keepParams = saved;
}
