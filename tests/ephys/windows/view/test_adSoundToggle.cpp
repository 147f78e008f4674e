// The A/D window's sound toggle plays the displayed part of the panel channels through the
// player, then goes back off; with nothing to play it goes off at once.
#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/ImageNS.h"
#include "ephys/data/PlayAudio.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <memory>

namespace {

struct SoundToggleTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("snd.dta");
        adfix::writeFile(path, {adfix::rampPacket("snd00001", 0)});   // two channels of 200 samples
        AdDialogNS::setAudioSinkFactory([this] {
            auto s = std::make_unique<NullAudioSink>();
            sink = s.get();
            return std::unique_ptr<AdAudioSink>(std::move(s));
        });
    }
    void TearDown() override
    {
        AdDialogNS::setAudioSinkFactory(nullptr);
        qvDrainMainQueue();
    }
    QTemporaryDir dir;
    QString path;
    NullAudioSink* sink = nullptr;
};

TEST_F(SoundToggleTest, PlaysBothPanelChannelsThenTurnsOff)
{
    auto* w = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    AdDialogNS* c = qobject_cast<AdDialogNS*>(w->controller());
    ASSERT_TRUE(c && c->playSound);
    c->playSound->setChecked(true);
    c->performAction("playSound:", c->playSound);
    ASSERT_NE(nullptr, c->player());
    c->player()->wait();
    qvDrainMainQueue();
    EXPECT_FALSE(c->playSound->isChecked()) << "the end of playback turns the toggle off";
    ASSERT_NE(nullptr, sink);
    EXPECT_EQ(2, sink->channels);
    EXPECT_EQ(10000, sink->openedRate) << "0.1 ms apart";
    ASSERT_EQ(size_t(2 * 200), sink->pcm.size()) << "the whole sweep is displayed: samples 0 .. 199";
    // Panel 0's channel (counting up) first, each through its own display range.
    AudioMap m0, m1;
    m0.sourceLow = w->channels[0].displayLow();
    m0.sourceRange = w->channels[0].displayHigh() - m0.sourceLow;
    m1.sourceLow = w->channels[1].displayLow();
    m1.sourceRange = w->channels[1].displayHigh() - m1.sourceLow;
    m0.targetLow = m1.targetLow = -32767;
    m0.targetRange = m1.targetRange = 65534;
    for (int i : {0, 57, 199}) {
        EXPECT_EQ(m0.map(w->samples.at(0, 0)[i]), sink->pcm[size_t(2 * i)]) << i;
        EXPECT_EQ(m1.map(w->samples.at(0, 1)[i]), sink->pcm[size_t(2 * i + 1)]) << i;
    }
    delete w;
}

TEST_F(SoundToggleTest, NothingToPlayTurnsTheToggleOff)
{
    auto* w = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    AdDialogNS* c = qobject_cast<AdDialogNS*>(w->controller());
    ASSERT_TRUE(c && c->playSound);
    // Five samples displayed.
    w->disp_starttime = 0;
    w->disp_stoptime = 0.0005;
    c->playSound->setChecked(true);
    c->performAction("playSound:", c->playSound);
    EXPECT_FALSE(c->playSound->isChecked());
    EXPECT_EQ(nullptr, c->player());
    EXPECT_EQ(nullptr, sink);
    // Both panels' channels hidden.
    w->disp_stoptime = w->duration;
    w->channels[0].dispsw = 0;
    w->channels[1].dispsw = 0;
    c->playSound->setChecked(true);
    c->performAction("playSound:", c->playSound);
    EXPECT_FALSE(c->playSound->isChecked());
    EXPECT_EQ(nullptr, c->player());
    delete w;
}

} // namespace

// The toggle shows the program's music-note picture (the platform reports a version that has it)
// instead of its caption.
TEST_F(SoundToggleTest, TheToggleShowsTheMusicNote)
{
    auto w = std::make_unique<AdDialogOffline>(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w.get(), &loc));
    AdDialogNS* c = qobject_cast<AdDialogNS*>(w->controller());
    ASSERT_TRUE(c && c->playSound);
    const ImageNS note = ImageNS::named(QStringLiteral("icon music note"));
    ASSERT_FALSE(note.isNull());
    ASSERT_FALSE(c->playSound->icon().isNull());
    EXPECT_TRUE(c->playSound->text().isEmpty());
    // The picture is the note: dark ink on a clear ground, ink in the head's lower left.
    const QImage shown = c->playSound->icon().pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(shown.isNull());
    int ink = 0, clear = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            (qAlpha(shown.pixel(x, y)) > 128 ? ink : clear) += 1;
    EXPECT_GT(ink, 40);
    EXPECT_GT(clear, ink);
    const QPoint head(shown.width() * 17 / 48, shown.height() * 35 / 48);
    EXPECT_GT(qAlpha(shown.pixel(head)), 128);
    EXPECT_LT(qGray(shown.pixel(head)), 80);
}
