// The copy-to-layout button: each copy is the sweep view captured at the printed frame's size
// and added to the front layout with the record as its source.
#include <gtest/gtest.h>

#include "ephys/windows/view/AdCopyToLayout.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdMeta.h"
#include "platform/gui/WindowNS.h"
#include "ephys/windows/view/AdGraphView.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/FrameInSheet.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutWindowController.h"
#include "ephys/data/PacketLocation.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/ephys/windows/view/adMetaOpening.h"
#include "layout/layoutServices.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/messageT.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

struct CopyToLayoutTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cell7.dta");
        adfix::writeFile(path, {adfix::rampPacket("lay00001", 0), adfix::rampPacket("lay00002", 10),
                                adfix::rampPacket("lay00003", 20)});
        MacAdPrintDialog& p = adPrintSettings();
        saved = p.fillPageSettings();
        savedCounter = p.frameCounter;
        p.gridCounts[0] = 2;
        p.gridCounts[1] = 3;
        p.frameCounter = 0;
        layout = LayoutWindowController::frontOne()->layout();
        ASSERT_NE(nullptr, layout);
        before = layout->elements().size();
    }
    void TearDown() override
    {
        MacAdPrintDialog& p = adPrintSettings();
        p.takePageSettings(saved);
        p.frameCounter = savedCounter;
        if (layout)
            while (layout->mutableElements().size() > before)
                layout->mutableElements().pop_back();
        qvDrainMainQueue();
    }
    AdDialogOffline* open()
    {
        auto* w = new AdDialogOffline(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        EXPECT_EQ(0, readRawAdData(w, &loc));
        return w;
    }
    // The pictures added since the test began (a page title comes as an element of its own).
    std::vector<const LayoutElementImage*> images() const
    {
        std::vector<const LayoutElementImage*> out;
        for (size_t i = before; i < layout->elements().size(); ++i)
            if (auto* e = dynamic_cast<const LayoutElementImage*>(layout->elements()[i].get()))
                out.push_back(e);
        return out;
    }
    const LayoutElementImage* added(size_t k) const { return images().at(k); }
    QTemporaryDir dir;
    QString path;
    std::vector<uint8_t> saved;
    int32_t savedCounter = 0;
    LayoutController* layout = nullptr;
    size_t before = 0;
};

TEST_F(CopyToLayoutTest, OneCopyIsAFrameSizedPictureWithItsSource)
{
    AdDialogOffline* w = open();
    const QSize viewSize = qobject_cast<AdDialogNS*>(w->controller())->mainSweep->size();
    ASSERT_EQ(0, adCopyToLayout(*w, false));
    ASSERT_EQ(1u, images().size());
    const LayoutElementImage* e = added(0);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(QUrl::fromLocalFile(path).toLocalFile(), e->url().toLocalFile());
    EXPECT_EQ(0, e->fpos());
    EXPECT_EQ(QStringLiteral("lay00001"), e->dataID());
    EXPECT_EQ(QStringLiteral("cell7"), adFramePageTitle(*w));
    // The first cell of a 2 x 3 sheet less the frame spacings (half the layout spacing).
    const MacAdPrintDialog& p = adPrintSettings();
    EXPECT_NEAR(0.5 * 1152 - p.horizontalFrameSpacing(), p.frame.s.x, 1e-3);
    EXPECT_NEAR((0.05 + 0.3) * 1440 - p.verticalFrameSpacing(), p.frame.s.y, 1e-3);
    const QByteArray pdf = adCaptureSweepImage(*w, p.frame);
    EXPECT_EQ(QStringLiteral("pdf"), layoutPictureKind(pdf));
    EXPECT_EQ(viewSize, qobject_cast<AdDialogNS*>(w->controller())->mainSweep->size()) << "the view keeps its size";

    // The on-line window's copies keep no source.
    ASSERT_EQ(0, adCopyToLayout(*w, true));
    EXPECT_TRUE(added(1)->url().isEmpty());
    EXPECT_TRUE(added(1)->dataID().isEmpty());
    delete w;
}

// The frames keep free half the element spacing the user set for layouts, whatever the print
// object held before: 60 × 100 leaves 30 and 50 at the far edges of the first cell of 2 × 3.
TEST_F(CopyToLayoutTest, AFrameLeavesHalfTheLayoutSpacingTheUserSet)
{
    const vec2<double> savedSpacing = LayoutController::spacing();
    LayoutController::setSpacing(vec2<double>(60, 100));
    AdDialogOffline* w = open();
    ASSERT_EQ(0, adCopyToLayout(*w, false));
    ASSERT_EQ(1u, images().size());
    const MacAdPrintDialog& p = adPrintSettings();
    EXPECT_NEAR(0.5 * 1152 - 30, p.frame.s.x, 1e-3);
    EXPECT_NEAR(0.35 * 1440 - 50, p.frame.s.y, 1e-3);
    // The next copy follows a spacing changed in between.
    LayoutController::setSpacing(vec2<double>(0, 0));
    ASSERT_EQ(0, adCopyToLayout(*w, false));
    EXPECT_NEAR(0.5 * 1152, p.frame.s.x, 1e-3);
    EXPECT_NEAR(0.35 * 1440, p.frame.s.y, 1e-3);
    LayoutController::setSpacing(savedSpacing);
    delete w;
}

// The button copies the layout page count of sweeps, one after the other; with the
// print-division box on it copies pages of the displayed range instead, moving the range on.
TEST_F(CopyToLayoutTest, ButtonCopiesSweepsOrPages)
{
    AdDialogOffline* w = open();
    w->layoutPageCount = 2;
    w->action(AdDialog::kTagCopyToLayout);
    ASSERT_EQ(2u, images().size());
    EXPECT_EQ(QStringLiteral("lay00001"), added(0)->dataID());
    EXPECT_EQ(QStringLiteral("lay00002"), added(1)->dataID());

    // Pages: the displayed range is a quarter of the sweep; after each of three pages it moves on
    // by its width.
    w->turnControl(AdDialog::kTagPrintDiv, true, true);
    const double d = w->duration;
    ASSERT_EQ(0, w->setDisplayRange(0, d / 4));
    w->layoutPageCount = 3;
    w->action(AdDialog::kTagCopyToLayout);
    EXPECT_EQ(5u, images().size());
    EXPECT_NEAR(3 * d / 4, w->disp_starttime, 1e-9);
    EXPECT_NEAR(d, w->disp_stoptime, 1e-9);
    // The time scroller follows the pages: its thumb stands at the last page's start.
    auto* scroller = qobject_cast<QScrollBar*>(w->viewWithTag(AdDialog::kTagScroller));
    ASSERT_NE(nullptr, scroller);
    EXPECT_NEAR(3 * d / 4, scroller->value() / AdDialog::kScrollerStepsPerSecond, 1.0 / AdDialog::kScrollerStepsPerSecond);
    EXPECT_EQ(scroller->maximum(), scroller->value());
    // A page that reaches the sweep's end is the last.
    w->layoutPageCount = 5;
    w->action(AdDialog::kTagCopyToLayout);
    EXPECT_EQ(6u, images().size()) << "only the page from 3/4";
    EXPECT_NEAR(3 * d / 4, w->disp_starttime, 1e-9);
    w->turnControl(AdDialog::kTagPrintDiv, false, true);
    delete w;
}

// Pages whose width does not divide the sweep: a range of 0.4 of it, asked for five pages, gives
// the pages from 0, 0.4 and 0.8; the last passes the sweep's end and keeps its full width.
TEST_F(CopyToLayoutTest, PagesStopAfterThePageThatPassesTheSweepEnd)
{
    AdDialogOffline* w = open();
    w->turnControl(AdDialog::kTagPrintDiv, true, true);
    const double d = w->duration;
    ASSERT_EQ(0, w->setDisplayRange(0, 0.4 * d));
    w->layoutPageCount = 5;
    w->action(AdDialog::kTagCopyToLayout);
    EXPECT_EQ(3u, images().size());
    EXPECT_NEAR(0.8 * d, w->disp_starttime, 1e-9);
    EXPECT_NEAR(1.2 * d, w->disp_stoptime, 1e-9);
    w->turnControl(AdDialog::kTagPrintDiv, false, true);
    delete w;
}

// The copy as drawn: the PDF picture rasterised by poppler's pdftoppm at 72 dpi.
QImage rasterOf(const QByteArray& pdf, const QTemporaryDir& dir, const QString& name)
{
    const QString file = dir.filePath(name + QStringLiteral(".pdf")), out = dir.filePath(name);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return {};
    f.close();
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), file, out});
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {};
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// Regression: with the window's peak display on, the copies carried the marks of its peak
// measures (the shaded search window of the selected one); they show the sweep as it is drawn
// with the display off, and the display is on again afterwards.
TEST_F(CopyToLayoutTest, CopiesLeaveOutThePeakMarks)
{
    AdDialogOffline* w = open();
    AdPeak::Peak* m = w->peak(0);
    ASSERT_NE(nullptr, m);
    m->peakchan = 0;
    m->peak_mode = AdPeak::kMean;
    m->ignore_me = false;
    const double ms = w->duration * 1000;
    m->peak_search_from_ms = 0.6 * ms;
    m->peak_search_width_ms = 0.2 * ms;
    for (int i = 1; i < 4; ++i)
        w->peak(i)->ignore_me = true;
    w->selectedPeak = 0;
    w->layoutPageCount = 1;
    w->isPeak = true;
    // The window stays on the copied sweep.
    const bool advance = adWindowSettings().advanceAfterLog;
    adWindowSettings().advanceAfterLog = false;
    w->action(AdDialog::kTagCopyToLayout);
    adWindowSettings().advanceAfterLog = advance;
    ASSERT_EQ(1u, images().size());
    EXPECT_TRUE(w->isPeak);
    const MacAdPrintDialog& p = adPrintSettings();
    const QByteArray marked = adCaptureSweepImage(*w, p.frame);
    w->isPeak = false;
    const QByteArray plain = adCaptureSweepImage(*w, p.frame);
    // The copy's picture is kept in the layout's package: read back from there.
    auto* file = dynamic_cast<LayoutElementFile*>(const_cast<LayoutElementImage*>(added(0)));
    ASSERT_NE(nullptr, file);
    const QImage copy = rasterOf(file->loadImageIfNecessary().data, dir, QStringLiteral("copy")),
                 withMarks = rasterOf(marked, dir, QStringLiteral("marked")),
                 without = rasterOf(plain, dir, QStringLiteral("plain"));
    ASSERT_FALSE(copy.isNull());
    ASSERT_EQ(without.size(), copy.size());
    ASSERT_FALSE(withMarks == without) << "the marks are drawn at all";
    EXPECT_TRUE(copy == without) << "the copy is drawn as without the marks";
    delete w;
}

// Regression: the average window's "return to source" and "clear after transfer" switches were
// stored and read by nothing. Copied to the layout, the average empties, hides and gives the front
// back to the window its sweep came from; handed to the overlay window it empties and hides when
// set to; a source closed in between is left alone.
TEST_F(CopyToLayoutTest, TheAverageWindowReturnsToItsSourceAndClearsAfterTransfer)
{
    AdDialogOffline* source = open();
    AdDialogMean& mean = sharedAdDialogMean();
    if (!mean.isOpen()) {
        ASSERT_EQ(mean.openAtLaunch(QStringLiteral("Average")), 0);   // as the program's launch does
    }
    auto averaged = [&] {
        source->averageCount = 1;
        source->action(AdDialog::kTagAverage);
        windowT::select(&mean);   // the user brings the average forward
        return mean.count == 1;
    };
    auto shown = [](AdDialog& w) { return w.isOpen() && w.window() && w.window()->isVisibleNS(); };

    ASSERT_TRUE(averaged());
    ASSERT_TRUE(shown(mean));
    mean.returnToSource = true;
    mean.layoutPageCount = 1;
    mean.action(AdDialog::kTagCopyToLayout);
    EXPECT_EQ(1u, images().size());
    EXPECT_EQ(mean.count, 0u) << "emptied";
    EXPECT_FALSE(shown(mean));
    EXPECT_EQ(mean.lastSource, source);

    // Switched off, the copy leaves the average as it was (regression: the copy stepped to a next
    // packet the average does not have and, re-reading its own, emptied it).
    ASSERT_TRUE(averaged());
    mean.returnToSource = false;
    mean.action(AdDialog::kTagCopyToLayout);
    EXPECT_EQ(mean.count, 1u);
    EXPECT_TRUE(shown(mean));

    // Handed to the overlay window: cleared after the transfer when set to.
    AdDialogMultiSweep& overlay = sharedAdDialogMultiSweep();
    mean.clearAfterTransfer = false;
    mean.multiSweepCount = 1;
    mean.action(AdDialog::kTagMultiSweep);
    EXPECT_EQ(mean.count, 1u);
    mean.clearAfterTransfer = true;
    mean.action(AdDialog::kTagMultiSweep);
    EXPECT_EQ(mean.count, 0u);
    EXPECT_FALSE(shown(mean));
    overlay.hide();

    // The source closed before the average is copied: nothing of it is touched.
    ASSERT_TRUE(averaged());
    delete source;
    mean.returnToSource = true;
    mean.action(AdDialog::kTagCopyToLayout);
    EXPECT_EQ(mean.count, 0u);
    EXPECT_EQ(mean.lastSource, nullptr);
}

// Regression: the record browser, an overlay window of its file, hid itself once a sweep of it was
// appended to the layout, as if it were the shared overlay window handing the front back to the
// window its sweeps came from. It stays, and without "auto goto next packet" shows the same record.
TEST_F(CopyToLayoutTest, TheRecordBrowserStaysShownAfterAppendingToTheLayout)
{
    const bool advance = adWindowSettings().advanceAfterLog;
    adWindowSettings().advanceAfterLog = false;
    AdMeta* m = nullptr;
    ASSERT_NO_FATAL_FAILURE(adfix::openMetaWindowAt(m, adfix::fileAt(path), 0));
    ASSERT_TRUE(m->window());
    m->window()->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    ASSERT_TRUE(m->window()->isVisibleNS());
    const QString shownID = m->dataIDString();
    messageT msg;
    msg.code = cmd::appendToFrontLayout;
    EXPECT_EQ(0, m->doCommand(&msg));
    ASSERT_EQ(1u, images().size());
    EXPECT_EQ(shownID, added(0)->dataID());
    EXPECT_TRUE(m->isOpen() && m->window()->isVisibleNS());
    EXPECT_EQ(shownID, m->dataIDString());
    delete m;
    adWindowSettings().advanceAfterLog = advance;
}

} // namespace
