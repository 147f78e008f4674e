#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "platform/gui/ControlActionNS.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "tests/ephys/windows/view/windowFixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// A window on one sweep whose channel 0 alternates 0 and 100: a 2-point moving average makes
// it flat.
struct ChannelFilterTest : adfix::WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        adWindowSettings().autoSaveBackHeader = false;
        adfix::Packet p;
        p.id = "flt0001";
        std::vector<int16_t> x(200);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = i % 2 ? 100 : 0;
        p.channels = {x, std::vector<int16_t>(200, 7)};
        const QString path = dir.filePath(QStringLiteral("flt.DTA"));
        adfix::writeFile(path, {p});
        w = std::make_unique<AdDialogOffline>(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(0, readRawAdData(w.get(), &loc));
        w->show();
        title = QStringLiteral("Filter: ") + w->window()->title();
    }
    void TearDown() override
    {
        w.reset();
        WindowFixture::TearDown();
    }
    // A step that chooses the filter mode in the dialog, as the user's choice does.
    std::function<bool()> chooseMode(int mode)
    {
        return [this, mode] {
            auto* c = qobject_cast<QComboBox*>(modalSteps::control(title, DigitalFilterController::kTagMode));
            if (!c)
                return false;
            const int at = c->findData(mode);
            c->setCurrentIndex(at);
            Q_EMIT c->activated(at);
            return true;
        };
    }

    QTemporaryDir dir;
    std::unique_ptr<AdDialogOffline> w;
    QString title;
};

// The panel's filter switch opens the filter dialog on its channel: each change is at once the
// channel's filter (the sweep is filtered anew), OK keeps it, and the switch and the filter
// summary show it.
TEST_F(ChannelFilterTest, theSwitchEditsTheChannelsFilterWithAPreview)
{
    ASSERT_EQ(0, w->panelChannelIndex(0));
    std::vector<uint32_t> seenTypes;
    modalSteps::run({
        chooseMode(1),
        [this] { return modalSteps::setText(title, DigitalFilterController::kTagPoints, QStringLiteral("2")); },
        // The field's action, as when it is left (Return would press OK).
        [this] {
            QWidget* f = modalSteps::control(title, DigitalFilterController::kTagPoints);
            return f && sendControlActionNS(f);
        },
        [this, &seenTypes] {
            // The live preview: the channel filters while the dialog is still open.
            if (w->filters[0].type != 1 || w->filters[0].k != 2)
                return false;
            seenTypes.push_back(w->filters[0].type);
            return true;
        },
        [this] { return modalSteps::click(title, 1); },
    });
    EXPECT_TRUE(w->action(AdDialog::kTagFilter1));
    ASSERT_EQ(1u, seenTypes.size());
    EXPECT_EQ(1u, w->filters[0].type);
    EXPECT_EQ(2, w->filters[0].k);
    EXPECT_EQ(0u, w->filters[1].type);
    EXPECT_TRUE(w->isControlOn(AdDialog::kTagFilter1));
    EXPECT_TRUE(w->saveBackHeaderNeeded_);
    EXPECT_EQ(QStringLiteral("Ch1:Moving average (2)"), w->getString(AdDialog::kTagFilterSummary));
}

// Cancel after live changes gives the channel its filter back exactly as it was.
TEST_F(ChannelFilterTest, cancelPutsBackTheChannelsFilter)
{
    w->filters[0].type = 7;
    w->filters[0].k = 5;
    w->filters[0].param[1] = 3.25;
    const AdConvFilter before = w->filters[0];
    bool previewed = false;
    modalSteps::run({
        chooseMode(3),
        [this, &previewed] {
            previewed = w->filters[0].type == 3;
            return previewed;
        },
        [this] { return modalSteps::click(title, 2); },
    });
    EXPECT_EQ(kErrCancel, w->editChannelFilter(0));
    EXPECT_TRUE(previewed);
    EXPECT_EQ(before.type, w->filters[0].type);
    EXPECT_EQ(before.k, w->filters[0].k);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(before.param[i], w->filters[0].param[i]) << i;
    // A channel the record does not have opens nothing.
    EXPECT_EQ(kErrGeneral, w->editChannelFilter(5));
    EXPECT_EQ(kErrGeneral, w->editChannelFilter(-1));
}

// The data range of the channels follows the filter the editor ends with: a cancelled preview of
// a smoothing filter leaves the raw samples' extremes, 0 and 100 counts, not the smoothed ones
// (the full-range button and the data maximum and minimum texts take them).
TEST_F(ChannelFilterTest, cancelGivesTheChannelsTheirRawDataRangeBack)
{
    for (int c = 0; c < w->channel_num; ++c)
        w->channels[c].autoRange();
    ASSERT_EQ(0, w->channels[0].dmin);
    ASSERT_EQ(100, w->channels[0].dmax);
    int16_t previewMin = 0, previewMax = 0;
    modalSteps::run({
        chooseMode(1),
        [this] { return modalSteps::setText(title, DigitalFilterController::kTagPoints, QStringLiteral("2")); },
        [this] {
            QWidget* f = modalSteps::control(title, DigitalFilterController::kTagPoints);
            return f && sendControlActionNS(f);
        },
        [this, &previewMin, &previewMax] {
            if (w->filters[0].type != 1 || w->filters[0].k != 2)
                return false;
            previewMin = w->channels[0].dmin;
            previewMax = w->channels[0].dmax;
            return true;
        },
        [this] { return modalSteps::click(title, 2); },
    });
    EXPECT_TRUE(w->action(AdDialog::kTagFilter1));
    // The preview smoothed the alternating samples: its extremes lay inside 0 .. 100.
    EXPECT_FALSE(previewMin == 0 && previewMax == 100);
    EXPECT_EQ(0u, w->filters[0].type);
    EXPECT_EQ(0, w->channels[0].dmin);
    EXPECT_EQ(100, w->channels[0].dmax);
    EXPECT_EQ(7, w->channels[1].dmin);
    EXPECT_EQ(7, w->channels[1].dmax);
}

} // namespace
