// The companion images of a file-backed sequence with the program's windows: the F0 panel's file
// and packet filters, the F0 image forgotten through the real window notice when it is deleted,
// and the reference image's window (ROI commands edit the sequence's ROIs; it is not listed in the
// Window menu); the frame-interval dialog of file-backed sequences; the plot windows' title-bar
// disclosure button, which this platform does not have.
#include "app/BioImageOptionMenus.h"
#include "sequence/core/view/BioImageMouseHandling.h"
#include "sequence/core/view/BioImageView.h"
#include "app/BioImageWindow.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/SeqPlotMenu.h"
#include "core/pref.h"
#include "sequence/core/view/prefColor.h"
#include "plot/graphPrimitives.h"
#include "ui/dialogT.h"
#include "core/fileT.h"
#include "ui/messageT.h"
#include "sequence/core/ImageOptionMenu.h"
#include "ui/menuT.h"
#include "ui/wincNS.h"
#include "app/model/openerTable.h"
#include "app/seqImageF0Panel.h"
#include "ratio/SweepLoad.h"
#include "app/seqImageWindowHooks.h"
#include "sequence/core/QDotTrajectories.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "tests/app/seqPlotChecks.h"
#include "platform/gui/EventNS.h"
#include "image/core/ImageLinkRecord.h"
#include "app/AVMovieWindowController.h"
#include "platform/gui/WindowNS.h"
#include "tests/app/model/testMovieWriter.h"
#include "tests/ephys/formats/fakeIgor.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QVariant>
#include <QImage>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QAction>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The 1024 bytes a packet of `image` starts with, as the packet list hands them to the filter.
std::vector<uint8_t> companionWinPacketHeader(SeqImageOnDisk& image, uint16_t mode = NativeImagePacket::kImageMode)
{
    std::vector<uint8_t> bytes(size_t(ElOp::kHeaderReadSize), 0);
    NativeImagePacket packet(&image);
    packet.exp_time = 1700000000;
    packet.mode = mode;
    packet.putHeader(reinterpret_cast<ElOpHeader*>(bytes.data()));
    return bytes;
}

void companionWinMakeSequence(SeqImageOffline& seq, vec2<int> bin, int width, int height, int64_t channels = 1)
{
    ASSERT_EQ(seq.setupNewImage(bin, 2, width, height, channels, 2, 1, nullptr, nullptr, 0), 0);
    seq.setDataID("SEQ1", false);
}

struct SeqCompanionWindowsTest : SeqPlotWindowsFixture {
    // The sequence `seq` (32 x 16) in its window and its reference image, of `side` x `side`
    // pixels and `frames` frames, in its own.
    struct ReferenceWindows {
        BioImageWindow* seqWindow = nullptr;
        SeqImageOffline::RefImage* ref = nullptr;
        BioImageWindow* refWindow = nullptr;
    };
    ReferenceWindows openWithReference(SeqImageOffline& seq, int side, int64_t frames)
    {
        ReferenceWindows r;
        companionWinMakeSequence(seq, vec2<int>(1, 1), 32, 16);
        EXPECT_EQ(seq.openWindow(1, QStringLiteral("SEQ1"), nullptr, 1, -1, 0), 0);
        r.seqWindow = BioImageWindow::windowFor(&seq);
        r.ref = seq.referenceImage();
        const QString title = QStringLiteral("[full.dts]");
        EXPECT_EQ(r.ref->setupNewImage(vec2<int>(1, 1), 2, side, side, 1, frames, 1, nullptr, &title, 0), 0);
        r.refWindow = BioImageWindow::windowFor(r.ref);
        return r;
    }
};

// The picture composed from the default options rather than taken as the window shows, for one
// test; the options it found come back after it.
struct ComposedPictureOptions {
    const SeqPictureOptions saved = seqPictureOptions();
    ComposedPictureOptions()
    {
        Pref(QString::fromLatin1(kSeqPictureSimplyAsInWindowKey)).setValue(false);
        seqPictureOptions() = seqPictureOptionsDefault();
    }
    ~ComposedPictureOptions() { seqPictureOptions() = saved; }
};

void companionWinMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

} // namespace

TEST(SeqCompanionPanels, TheF0PanelHidesADataAndPreferenceFilesAndTheReferencePanelShowsImages)
{
    struct Case {
        const char* name;
        int isFile;
        uint32_t type;
        bool f0, reference;
    };
    const Case cases[] = {
        {"cells", 0, 0, true, true},                       // a folder
        {"run.dts", 1, 0, true, true},
        {"run.dtf", 1, 0, true, true},
        {"run.DTS", 1, 0, true, true},
        {"run.tif", 1, 0, true, false},
        {"run.dta", 1, 0, false, false},                   // A/D data by name
        {"sweeps", 1, opener::kTypeAdData, false, false},  // and by type
        {"prefs", 1, opener::kTypePreference, false, false},
        {"image", 1, opener::kTypeImage, true, true},      // an image by type, whatever its name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fileT f(QUrl::fromLocalFile(QStringLiteral("/data/") + QString::fromLatin1(c.name)));
        EXPECT_EQ(seqF0PanelShowsFile(&f, c.isFile, c.type, 0), c.f0);
        EXPECT_EQ(seqReferencePanelShowsFile(&f, c.isFile, c.type, 0), c.reference);
    }
}

// The ratio dialog's sweep panel lists the image records whose geometry differs from the
// served image's in none of the refused ways.
TEST(SeqCompanionPanels, TheSweepPanelHidesRecordsOfAnotherGeometry)
{
    SeqImageOffline seq(1);
    companionWinMakeSequence(seq, vec2<int>(1, 1), 32, 16);
    struct Case {
        const char* what;
        vec2<int> bin;
        int width, height;
        int64_t channels;
        uint16_t mode;
        int refused;
        bool shown;
    };
    const int strict = kGeomMissing | kGeomBinning | kGeomChannels | kGeomTiming | kGeomRegion;
    const int regionAllowed = strict & ~kGeomRegion;
    const Case cases[] = {
        {"the same geometry", {1, 1}, 32, 16, 1, NativeImagePacket::kImageMode, strict, true},
        {"another region", {1, 1}, 16, 16, 1, NativeImagePacket::kImageMode, strict, false},
        {"another region where regions may differ", {1, 1}, 16, 16, 1, NativeImagePacket::kImageMode, regionAllowed,
         true},
        {"another binning", {2, 2}, 16, 8, 1, NativeImagePacket::kImageMode, regionAllowed, false},
        {"two channels", {1, 1}, 32, 16, 2, NativeImagePacket::kImageMode, regionAllowed, false},
        {"not an image record", {1, 1}, 32, 16, 1, 100, strict, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        highImageSweepPanelServe(&seq, c.refused);
        SeqImageOffline other(1);
        companionWinMakeSequence(other, c.bin, c.width, c.height, c.channels);
        const std::vector<uint8_t> header = companionWinPacketHeader(other, c.mode);
        EXPECT_EQ(highImageSweepPanelShowsPacket(header.data()), c.shown);
    }
    highImageSweepPanelServe(nullptr, 0);
    SeqImageOffline same(1);
    companionWinMakeSequence(same, vec2<int>(1, 1), 32, 16);
    EXPECT_FALSE(highImageSweepPanelShowsPacket(companionWinPacketHeader(same).data())) << "nothing served";
}

TEST(SeqCompanionPanels, TheF0PanelListsOnlyImagePacketsOfTheSequencesLayout)
{
    SeqImageOffline seq(1);
    companionWinMakeSequence(seq, vec2<int>(1, 1), 32, 16);
    struct Case {
        const char* what;
        vec2<int> bin;
        int width, height, pixelType;
        uint16_t mode;
        bool shown;
    };
    const Case cases[] = {
        {"the same layout", {1, 1}, 32, 16, 2, NativeImagePacket::kImageMode, true},
        {"another size", {1, 1}, 16, 16, 2, NativeImagePacket::kImageMode, false},
        {"another binning", {2, 2}, 16, 8, 2, NativeImagePacket::kImageMode, false},
        {"another pixel type", {1, 1}, 32, 16, 1, NativeImagePacket::kImageMode, false},
        {"not an image record", {1, 1}, 32, 16, 2, 100, false},
    };
    seqF0PanelServe(&seq);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline other(1);
        ASSERT_EQ(other.setupNewImage(c.bin, c.pixelType, c.width, c.height, 1, 3, 1, nullptr, nullptr, 0), 0);
        const std::vector<uint8_t> header = companionWinPacketHeader(other, c.mode);
        EXPECT_EQ(seqF0PanelShowsPacket(header.data()), c.shown);
    }
    // Without a sequence to serve the panel lists nothing.
    SeqImageOffline same(1);
    companionWinMakeSequence(same, vec2<int>(1, 1), 32, 16);
    const std::vector<uint8_t> header = companionWinPacketHeader(same);
    EXPECT_TRUE(seqF0PanelShowsPacket(header.data()));
    seqF0PanelServe(nullptr);
    EXPECT_FALSE(seqF0PanelShowsPacket(header.data()));
    EXPECT_FALSE(seqF0PanelShowsPacket(nullptr));
}

TEST_F(SeqCompanionWindowsTest, AnF0ImageDeletedByItselfIsForgottenThroughTheWindowNotice)
{
    SeqImageOffline seq(1);
    companionWinMakeSequence(seq, vec2<int>(1, 1), 64, 64);
    ASSERT_EQ(seq.openWindow(1, QStringLiteral("SEQ1"), nullptr, 1, -1, 0), 0);
    ASSERT_NE(BioImageWindow::windowFor(&seq), nullptr);
    PacketLocation at(QUrl::fromLocalFile(QString::fromUtf8(QV_SAMPLES_DIR) + "/tiff/pillow_16bit.cropped.tif"), 0);
    ASSERT_EQ(seq.setF0Image(&at), 0);
    SeqImage* f0 = seq.ownedF0Image();
    ASSERT_NE(f0, nullptr);
    // Nothing but the image's own going tells the sequence.
    delete f0;
    EXPECT_EQ(seq.ownedF0Image(), nullptr);
    EXPECT_EQ(seq.f0Image, nullptr);
    flushImageWindowEvents();
}

TEST_F(SeqCompanionWindowsTest, ARoiCommandInTheReferenceWindowEditsTheSequencesRois)
{
    SeqImageOffline seq(1);
    companionWinMakeSequence(seq, vec2<int>(1, 1), 32, 16);
    ASSERT_EQ(seq.openWindow(1, QStringLiteral("SEQ1"), nullptr, 1, -1, 0), 0);
    BioImageWindow* seqWindow = BioImageWindow::windowFor(&seq);
    ASSERT_NE(seqWindow, nullptr);
    const rectT<double> r(2, 2, 5, 5);
    ASSERT_EQ(roiSetAddRect(&seq, &r, -1), 0);
    seq.activeRoi = 0;

    SeqImageOffline::RefImage* ref = seq.referenceImage();
    ASSERT_NE(ref, nullptr);
    const QString title = QStringLiteral("[full.dts]");
    ASSERT_EQ(ref->setupNewImage(vec2<int>(1, 1), 2, 64, 64, 1, 1, 1, nullptr, &title, 0), 0);
    BioImageWindow* refWindow = BioImageWindow::windowFor(ref);
    ASSERT_NE(refWindow, nullptr);

    // The reference window shows the sequence's ROI (in the sequence's colour for it), though
    // the reference image has none of its own.
    seq.roiColors.assign(1, RGBColor{0, 65535, 0});
    BioImageView* view = refWindow->imageView();
    ASSERT_NE(view, nullptr);
    view->setMagnification(800);   // 5 x 5 pixels become 40 x 40
    view->resize(300, 300);
    const auto greenPixels = [view] {
        const QImage shot = view->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += QColor(shot.pixel(x, y)) == QColor(0, 255, 0) ? 1 : 0;
        return n;
    };
    EXPECT_GT(greenPixels(), 40) << "the outline of the sequence's ROI";

    // "duplicate ROI" chosen in the reference window duplicates the sequence's active ROI.
    messageT duplicate{31030, 4047, 0, nullptr};
    EXPECT_EQ(refWindow->doCommand(&duplicate), 0);
    EXPECT_EQ(seq.roiList.count(), 2);
    EXPECT_EQ(ref->roiList.count(), 0);

    // A ROI drawn with the mouse in the reference window is the sequence's.
    refWindow->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    ASSERT_TRUE(refWindow->window()->isMainWindow());
    EXPECT_EQ(refWindow->imageView()->roiEditor->owner(), static_cast<SeqImage*>(&seq));
    QWidget* vp = view->viewport();
    companionWinMouse(vp, QEvent::MouseButtonPress, QPointF(80, 80), Qt::LeftButton, Qt::LeftButton);
    companionWinMouse(vp, QEvent::MouseMove, QPointF(100, 100), Qt::NoButton, Qt::LeftButton);
    companionWinMouse(vp, QEvent::MouseMove, QPointF(120, 112), Qt::NoButton, Qt::LeftButton);
    companionWinMouse(vp, QEvent::MouseButtonRelease, QPointF(120, 112), Qt::LeftButton, Qt::NoButton);
    flushImageWindowEvents();
    ASSERT_EQ(seq.roiList.count(), 3);
    EXPECT_EQ(ref->roiList.count(), 0);
    const rectT<int> drawn = seqImageRoiRectInt(&seq, 2, seq.currentFrame);
    EXPECT_EQ(drawn.o.x, 10);
    EXPECT_EQ(drawn.o.y, 10);
    EXPECT_EQ(drawn.s.x, 5);
    EXPECT_EQ(drawn.s.y, 4);

    // The sequence is listed in the Window menu; its reference image is not.
    QString listed;
    bool bold = false, submenu = false;
    EXPECT_TRUE(seqWindow->isAppearInWindowMenu(&listed, &bold, &submenu));
    EXPECT_FALSE(refWindow->isAppearInWindowMenu(&listed, &bold, &submenu));
    flushImageWindowEvents();
}

TEST_F(SeqCompanionWindowsTest, TheFrameIntervalDialogSetsClearsOrKeepsTheInterval)
{
    struct Case {
        const char* what;
        int64_t frames;
        bool assignedBefore;
        int64_t before;
        int radio;          // 0: not touched
        const char* typed;  // null: not touched
        int64_t button;     // 1 OK, 2 Cancel
        bool dialogShown, assignedAfter;
        int64_t after;
    };
    const Case cases[] = {
        {"one frame: no dialog", 1, false, 1, 2, "5", 1, false, false, 1},
        {"an interval typed", 3, false, 1, 2, "5", 1, true, true, 5},
        {"the recorded times chosen", 3, true, 7, 1, nullptr, 1, true, false, 7},
        {"an interval below 1 goes back to the recorded times", 3, true, 7, 2, "0", 1, true, false, 7},
        {"cancel keeps the interval", 3, true, 7, 2, "9", 2, true, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqImageOffline seq(1);
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, c.frames, 1, nullptr, nullptr, 0), 0);
        seq.lapseInterval = c.before;
        seq.lapseIntervalSet = c.assignedBefore;
        seq.headerNeedsSaving = false;
        bool shown = false;
        int64_t shownRadio = 0, shownField = -1;
        const ImageDialogPass pass = [&](dialogT& d) -> int64_t {
            shown = true;
            shownRadio = d.getInt(11);
            shownField = d.getInt(10);
            if (c.radio)
                d.setInt(11, c.radio);
            if (c.typed)
                d.setString(10, QString::fromLatin1(c.typed));
            return c.button;
        };
        EXPECT_EQ(doImageOptionCommandWith(&seq, nullptr, 4039, pass), 0);
        EXPECT_EQ(shown, c.dialogShown);
        if (c.dialogShown) {
            EXPECT_EQ(shownRadio, c.assignedBefore ? 2 : 1);
            if (c.assignedBefore) {
                EXPECT_EQ(shownField, c.before);
            }
        }
        EXPECT_EQ(seq.lapseIntervalSet, c.assignedAfter);
        EXPECT_EQ(seq.lapseInterval, c.after);
        EXPECT_EQ(seq.headerNeedsSaving, c.dialogShown && c.button == 1);
    }
}

TEST_F(SeqCompanionWindowsTest, PlotWindowsHaveNoTitleBarButtonHereAndTilingStillRuns)
{
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("disclosure.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_FALSE(img->plotList().empty());
    const std::vector<SeqPlotWindowT*> order = seqTilingOrder(*img);
    ASSERT_FALSE(order.empty());
    ASSERT_EQ(order.front()->openWindow(true), 0);
    EXPECT_EQ(order.front()->disclosureButtonInTitleBar(), nullptr);
    for (bool tiled : {true, false}) {
        img->tiledPlots = tiled;
        seqArrangeChildWindows(*img, nullptr);
        EXPECT_EQ(order.front()->window()->parentWindowNS() == w->window(), tiled);
    }
    img->releasePlots();
}

// The ROI items of the reference window's menus show the sequence's state (its ROIs), not the
// reference image's, whose own ROIs nothing shows; and the reference window
// takes part in time and overlay linking only with its sequence's window.
TEST_F(SeqCompanionWindowsTest, TheReferenceWindowsRoiItemsAndLinkingFollowItsSequence)
{
    SeqImageOffline seq(1);
    const auto [seqWindow, ref, refWindow] = openWithReference(seq, 64, 1);
    ASSERT_NE(seqWindow, nullptr);
    ASSERT_NE(refWindow, nullptr);
    refWindow->activate(true);
    BioImageMenuT& rois = imageLocalOptionMenu().roiSubmenu;
    QAction* duplicate = nullptr;
    for (QAction* a : rois.nsMenu->actions())
        if (menuItemTag(a) == 4047)
            duplicate = a;
    ASSERT_NE(duplicate, nullptr);
    messageT validate{31029, 4047, int64_t(reinterpret_cast<intptr_t>(&rois)), nullptr};
    const rectT<double> r(2, 2, 5, 5);
    // A ROI of the reference image's own (which nothing shows) does not enable the item.
    ref->roiList.add(Roi(r));
    EXPECT_EQ(refWindow->doCommand(&validate), 0);
    EXPECT_FALSE(duplicate->isEnabled()) << "no ROI in the sequence";
    ref->roiList = refsT<Roi>(0, 100);
    ASSERT_EQ(roiSetAddRect(&seq, &r, -1), 0);
    EXPECT_EQ(refWindow->doCommand(&validate), 0);
    EXPECT_TRUE(duplicate->isEnabled()) << "a ROI in the sequence";

    const auto word = [](BioImageWindow* w) { return int64_t(reinterpret_cast<intptr_t>(static_cast<windowT*>(w))); };
    const auto asks = [](BioImageWindow* w, int64_t by) {
        messageT m{31034, by, 0, nullptr};
        return w->doCommand(&m);
    };
    EXPECT_EQ(asks(refWindow, word(seqWindow)), 0) << "its sequence's window";
    EXPECT_NE(asks(refWindow, word(refWindow)), 0) << "any other window";
    EXPECT_NE(asks(refWindow, 0), 0) << "none, while the sequence has a window";
    EXPECT_EQ(asks(seqWindow, word(refWindow)), 0) << "a file-backed sequence takes part";
    EXPECT_EQ(asks(seqWindow, 0), 0);
    flushImageWindowEvents();
}

// Regression: a sequence's reference window moved to the time of the windows linked to it,
// though it answers that it takes no part in time linking.
TEST_F(SeqCompanionWindowsTest, TheReferenceWindowDoesNotFollowLinkedTime)
{
    SeqImageOffline seq(1);
    const auto [seqWindow, ref, refWindow] = openWithReference(seq, 16, 3);
    ASSERT_NE(seqWindow, nullptr);
    ASSERT_NE(refWindow, nullptr);
    ref->setLapseInterval(1000);
    ASSERT_EQ(ref->currentFrame, 0);
    EXPECT_EQ(refWindow->seekToSec(2.0 * ref->timeUnitMs + ref->timeOffsetMs * 0.001, 0), 270);
    EXPECT_EQ(refWindow->seekToFrame(2), 270);
    EXPECT_EQ(ref->currentFrame, 0);
    // The sequence's own window follows.
    EXPECT_EQ(seqWindow->seekToSec(0, 0), 0);
    flushImageWindowEvents();
}

// Closing the reference window writes its changed header back into its packet (while "Save back
// parameters" is on); the reference image stays with its sequence.
TEST_F(SeqCompanionWindowsTest, ClosingTheReferenceWindowWritesItsHeaderBack)
{
    const ImageWindowSettings saved = imageWindowSettings();
    for (const bool saveBack : {true, false}) {
        SCOPED_TRACE(saveBack);
        imageWindowSettings().saveBackParams = saveBack;
        const QString path = dir.filePath(saveBack ? QStringLiteral("full1.dts") : QStringLiteral("full2.dts"));
        {
            SeqImageOffline written(1);
            ASSERT_EQ(written.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
            written.setDataID("REF1", false);
            ASSERT_EQ(appendNativeImagePacket(&written, fileT(QUrl::fromLocalFile(path))), 0);
        }
        SeqImageOffline seq(1);
        companionWinMakeSequence(seq, vec2<int>(1, 1), 32, 16);
        SeqImageOffline::RefImage* ref = seq.referenceImage();
        PacketLocation at(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(ref->openDataFile(&at, true), 0);
        if (!BioImageWindow::windowFor(ref)) {
            ASSERT_EQ(ref->openWindow(1, ref->referenceTitle(), nullptr, 1, -1, 0), 0);
        }
        BioImageWindow* refWindow = BioImageWindow::windowFor(ref);
        ASSERT_NE(refWindow, nullptr);
        const float storedPixelSize = ref->pixelSizeUm;
        ref->pixelSizeUm = 0.375f;
        ref->headerNeedsSaving = true;
        refWindow->requestClose();
        flushImageWindowEvents();
        EXPECT_EQ(BioImageWindow::windowFor(ref), nullptr);
        EXPECT_EQ(seq.referenceImageIfMade(), ref);
        SeqImageOffline again(1);
        ASSERT_EQ(again.openDataFile(&at, false), 0);
        EXPECT_EQ(again.pixelSizeUm, saveBack ? 0.375f : storedPixelSize);
    }
    imageWindowSettings() = saved;
}

TEST_F(SeqCompanionWindowsTest, ALineScansReferenceWindowShowsTheScanLineAndIsListedUnderItsSequence)
{
    for (const int32_t f0mode : {2, 0}) {
        SeqImageOffline seq(1);
        companionWinMakeSequence(seq, vec2<int>(1, 1), 32, 16);
        seq.ratio.f0mode = f0mode;
        const int32_t line[4] = {8, 6, 40, 22};
        std::copy(std::begin(line), std::end(line), seq.ratio.scanLine);
        ASSERT_EQ(seq.openWindow(1, QStringLiteral("SEQ1"), nullptr, 1, -1, 0), 0);
        BioImageWindow* seqWindow = BioImageWindow::windowFor(&seq);
        ASSERT_NE(seqWindow, nullptr);
        SeqImageOffline::RefImage* ref = seq.referenceImage();
        const QString title = QStringLiteral("[full.dts]");
        ASSERT_EQ(ref->setupNewImage(vec2<int>(2, 2), 2, 32, 32, 1, 1, 1, nullptr, &title, 0), 0);
        BioImageWindow* refWindow = BioImageWindow::windowFor(ref);
        ASSERT_NE(refWindow, nullptr);
        if (f0mode == 2) {
            // The sequence's scan line in the reference image's binned pixels (binning 2).
            BioImageMouseHandling* knob = refWindow->lineScanKnob();
            ASSERT_NE(knob, nullptr);
            EXPECT_EQ(knob->binnedPos().x, vec2<double>(4, 3));
            EXPECT_EQ(knob->binnedPos().y, vec2<double>(20, 11));
            ASSERT_FALSE(refWindow->imageView()->mouseHandlingObjects.empty());
            EXPECT_EQ(refWindow->imageView()->mouseHandlingObjects.front(), knob);
        } else {
            EXPECT_EQ(refWindow->lineScanKnob(), nullptr);
        }
        // The sequence's Window submenu reaches the reference window.
        const std::vector<std::pair<QString, QWidget*>> listed = seqWindow->windowMenuWindows();
        const auto full = std::find_if(listed.begin(), listed.end(), [&](const auto& e) {
            return e.second == refWindow->window();
        });
        ASSERT_NE(full, listed.end());
        EXPECT_TRUE(full->first.startsWith(QStringLiteral("full image "))) << full->first.toStdString();
        flushImageWindowEvents();
    }
}

TEST_F(SeqCompanionWindowsTest, ThePictureIsTheImageAreaWithTheIncludedPlotsBesideIt)
{
    // The copy once was the image view as it showed, whatever the picture options said.
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("picture.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    const ComposedPictureOptions options;
    w->imageView()->setMagnification(400);
    w->imageView()->resize(10, 10);   // the window shows only a corner; the picture the whole frame
    const QImage whole = w->picture();
    EXPECT_EQ(whole.size(), QSize(32, 24));
    // Actual size: the frame's own pixels, the window left at its zoom.
    seqPictureOptions()[4] = 1;
    EXPECT_EQ(w->picture().size(), QSize(8, 6));
    EXPECT_DOUBLE_EQ(img->magnification, 400);
    seqPictureOptions()[4] = 0;

    ASSERT_FALSE(img->plotList().empty());
    const std::vector<SeqPlotWindowT*> order = seqTilingOrder(*img);
    ASSERT_FALSE(order.empty());
    SeqPlotWindowT* plot = order.front();
    ASSERT_EQ(plot->openWindow(true), 0);
    ASSERT_NE(plot->plot(), nullptr);
    const int32_t kind = plot->plot()->kind;
    ASSERT_GE(kind, 1001);
    ASSERT_LE(kind, 1009);
    img->tiledPlots = true;
    seqArrangeChildWindows(*img, nullptr);
    flushImageWindowEvents();
    EXPECT_EQ(w->picture().size(), whole.size()) << "a plot not included stays out";
    seqPictureOptions()[size_t(8 + kind - 1001)] = 1;
    const QImage both = w->picture();
    EXPECT_GT(int64_t(both.width()) * both.height(), int64_t(whole.width()) * whole.height());
    // Without the image: the plot alone, as its plot view draws it; the window's tool buttons
    // beside the view are no part of the figure.
    seqPictureOptions()[19] = 1;
    QWidget* plotView = plot->plotView();
    ASSERT_NE(plotView, nullptr);
    // A size of its own, laid out: the tool buttons take their column beside the view.
    plot->window()->resize(320, 200);
    flushImageWindowEvents();
    ASSERT_LT(plotView->width(), plot->window()->width()) << "the window holds more than its plot view";
    const QImage plotAlone = w->picture().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(plotAlone.size(), plotView->size());
    const QImage drawn = plotView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(drawn.size(), plotView->size());
    if (plotAlone.size() == drawn.size()) {
        EXPECT_EQ(plotAlone, drawn) << "the picture shows the plot view's pixels";
    }

    img->releasePlots();
    flushImageWindowEvents();
}

// A tiled raw or ratio plot window that the user resizes sets the column's width: when the resize
// ends, every tiled plot takes that width and the columns are laid out again at it (the other
// plots kept their old width, the columns left ragged).
TEST_F(SeqCompanionWindowsTest, ResizingATiledPlotWindowSetsTheWidthOfEveryTiledPlot)
{
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("resized.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_FALSE(img->plotList().empty());
    const std::vector<SeqPlotWindowT*> order = seqTilingOrder(*img);
    ASSERT_GE(order.size(), 2u) << img->plotList().size();
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(order[i]->openWindow(true), 0);
        ASSERT_GE(order[i]->plot()->kind, 1001);
        ASSERT_LE(order[i]->plot()->kind, 1009);
    }
    img->tiledPlots = true;
    seqArrangeChildWindows(*img, nullptr);
    flushImageWindowEvents();
    WindowNS* first = order[0]->window();
    WindowNS* second = order[1]->window();
    ASSERT_TRUE(first && second);
    const double width = first->frame().width();
    ASSERT_DOUBLE_EQ(second->frame().width(), width);
    const double left = first->frame().left();

    // The second window's edge dragged 60 points wider, as the window manager resizes it.
    second->resize(second->width() + 60, second->height());
    flushImageWindowEvents();
    order[1]->controller()->windowDidEndLiveResize();
    flushImageWindowEvents();
    EXPECT_DOUBLE_EQ(second->frame().width(), width + 60);
    EXPECT_DOUBLE_EQ(first->frame().width(), width + 60) << "the other tiled plot takes the new width";
    EXPECT_DOUBLE_EQ(first->frame().left(), left);
    // Under the first, or at the top of the next column when the screen is too short for both.
    const double secondLeft = second->frame().left();
    EXPECT_TRUE(secondLeft == left || secondLeft == left + width + 60) << secondLeft;

    img->releasePlots();
    flushImageWindowEvents();
}

// The tiled column holds the image's own plots (and its file plot): a child plot that a plot
// opened ("Differentiate") stays beside its parent, where it opened, and is not attached to the
// image window.
TEST_F(SeqCompanionWindowsTest, TilingLeavesAChildPlotBesideItsParent)
{
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("child.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_FALSE(img->plotList().empty());
    SeqPlotWindowT* parent = seqTilingOrder(*img).front();
    ASSERT_EQ(parent->openWindow(true), 0);
    parent->command(seqPlotTag::differentiate);   // the plot menu's "Differentiate"
    flushImageWindowEvents();
    SeqPlotWindowT* child = parent->childWindow(seqPlotTag::differentiate);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->window(), nullptr);
    ASSERT_TRUE(child->window()->isVisibleNS());
    const QRectF opened = child->window()->frame();
    img->tiledPlots = true;
    seqArrangeChildWindows(*img, nullptr);
    flushImageWindowEvents();
    EXPECT_EQ(parent->window()->parentWindowNS(), w->window()) << "the image's plot is tiled";
    EXPECT_NE(child->window()->parentWindowNS(), w->window());
    EXPECT_EQ(child->window()->frame(), opened) << "the child plot stays where it opened";
    const std::vector<SeqPlotWindowT*> order = seqTilingOrder(*img);
    EXPECT_EQ(std::find(order.begin(), order.end(), child), order.end());

    img->releasePlots();
    flushImageWindowEvents();
}

// While the tracker's trajectory drawer shows, placing the image's child windows puts the drawer
// back beside the image window and leaves the plot windows where they are; once the drawer is
// closed the plots are tiled at the image window's edge again.
TEST_F(SeqCompanionWindowsTest, WhileTheTrajectoryDrawerShowsOnlyTheDrawerIsPlaced)
{
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("drawer.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_FALSE(img->plotList().empty());
    const std::vector<SeqPlotWindowT*> order = seqTilingOrder(*img);
    ASSERT_FALSE(order.empty());
    SeqPlotWindowT* plot = order.front();
    ASSERT_EQ(plot->openWindow(true), 0);
    ASSERT_NE(plot->window(), nullptr);
    // The plot window free, somewhere of its own.
    img->tiledPlots = false;
    seqArrangeChildWindows(*img, nullptr);
    plot->window()->setFrameOrigin(QPointF(30, 40));
    const QRectF own = plot->window()->frame();

    img->tracker = std::make_unique<QDotTrackerT>(img);
    QWidget* drawer = openQDotDrawer(img, w->window());
    ASSERT_NE(drawer, nullptr);
    flushImageWindowEvents();
    ASSERT_TRUE(drawer->isVisible());
    const QPoint beside = drawer->pos();
    drawer->move(beside + QPoint(37, 23));
    img->tiledPlots = true;
    seqArrangeChildWindows(*img, nullptr);
    EXPECT_EQ(drawer->pos(), beside) << "the drawer back beside the image window";
    EXPECT_EQ(plot->window()->frame(), own) << "the plot stays where it was";
    EXPECT_NE(plot->window()->parentWindowNS(), w->window());

    drawer->close();
    flushImageWindowEvents();
    ASSERT_EQ(qdotDrawerOf(img), nullptr);
    seqArrangeChildWindows(*img, nullptr);
    EXPECT_EQ(plot->window()->parentWindowNS(), w->window()) << "tiled again";
    EXPECT_NE(plot->window()->frame(), own);
    img->tracker.reset();
    img->releasePlots();
    flushImageWindowEvents();
}

// Plots taken from their Igor graphs: without Igor Pro "Silent 2" fails and the program's plot
// windows stand in; with Igor reached the plots are left out (Igor's own graphs are not drawn)
// and "Silent 3" ends the commands; holding the Function key sends no "Silent 2".
TEST_F(SeqCompanionWindowsTest, PlotsFromIgorFallBackToTheProgramsPlotsWithoutIgor)
{
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("igorpicture.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    const ComposedPictureOptions options;
    w->imageView()->setMagnification(400);
    const QSize imageOnly = w->picture().size();
    ASSERT_FALSE(img->plotList().empty());
    const std::vector<SeqPlotWindowT*> order = seqTilingOrder(*img);
    ASSERT_FALSE(order.empty());
    SeqPlotWindowT* plot = order.front();
    ASSERT_EQ(plot->openWindow(true), 0);
    const int32_t kind = plot->plot()->kind;
    img->tiledPlots = true;
    seqArrangeChildWindows(*img, nullptr);
    flushImageWindowEvents();
    seqPictureOptions()[size_t(8 + kind - 1001)] = 1;
    const QSize withPlot = w->picture().size();
    ASSERT_NE(withPlot, imageOnly);
    seqPictureOptions()[7] = 1;
    EXPECT_EQ(w->picture().size(), withPlot) << "no Igor Pro: the program's plot";
    struct Case {
        uint64_t modifiers;
        QStringList commands;
    } cases[] = {{0, {"Silent 2", "Silent 3"}}, {modNS::Function, {"Silent 3"}}};
    for (const Case& c : cases) {
        FakeIgor igor;
        setIgorHost(&igor);
        NSApp()->overrideModifierFlags(int64_t(c.modifiers));
        const QSize size = w->picture().size();
        NSApp()->overrideModifierFlags(-1);
        setIgorHost(nullptr);
        EXPECT_EQ(igor.commands, c.commands) << c.modifiers;
        EXPECT_EQ(size, imageOnly) << c.modifiers;
    }
    img->releasePlots();
    flushImageWindowEvents();
}

// The first linked window goes into the picture where it stands: a linked image window with its
// own picture, the bounds widened to hold it; two windows linked to each other give one picture
// each.
TEST_F(SeqCompanionWindowsTest, ThePictureTakesTheLinkedImageWindowWhereItStands)
{
    SeqImageOffline first(1), second(1);
    makeThreeFrameImage(first);
    makeThreeFrameImage(second);
    BioImageWindow* a = openNativeImageInWindow(first, dir.filePath("linkA.dts"));
    BioImageWindow* b = openNativeImageInWindow(second, dir.filePath("linkB.dts"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const ComposedPictureOptions options;
    a->window()->move(40, 40);
    b->window()->move(400, 40);
    flushImageWindowEvents();
    const QImage alone = a->picture();
    const QImage linkedAlone = b->picture();
    ASSERT_FALSE(alone.isNull());
    linkRecords(&a->image->seqLink, &b->image->seqLink);
    EXPECT_EQ(a->picture().size(), alone.size()) << "not included";
    seqPictureOptions()[18] = 1;
    const QImage both = a->picture();
    const QPoint offset = b->imageView()->viewport()->mapToGlobal(QPoint(0, 0)) -
                          a->imageView()->viewport()->mapToGlobal(QPoint(0, 0));
    ASSERT_GT(offset.x(), alone.width());
    EXPECT_EQ(both.width(), offset.x() + linkedAlone.width());
    EXPECT_EQ(both.height(), std::max(alone.height(), offset.y() + linkedAlone.height()));
    EXPECT_EQ(both.pixel(offset.x() + 2, offset.y() + 2), linkedAlone.pixel(2, 2));
    EXPECT_EQ(both.pixel(2, 2), alone.pixel(2, 2));
    // Linked both ways: each picture holds the other window once.
    linkRecords(&b->image->seqLink, &a->image->seqLink);
    EXPECT_EQ(b->picture().width(), offset.x() + alone.width());
    unlinkRecords(&b->image->seqLink, &a->image->seqLink);
    unlinkRecords(&a->image->seqLink, &b->image->seqLink);
}

// A linked movie window goes into the picture as the movie's frame at the time the image shows,
// where the window shows it and at its size: the picture of the window's content, taken whole,
// drew the player's button and slider into the figure below the frame.
TEST_F(SeqCompanionWindowsTest, RegressionThePictureTakesTheLinkedMoviesFrameNotItsPlayer)
{
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("movieLinked.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    img->recordTimeSec = 0;   // no clock time: the movie goes to the frame's own seconds
    img->recordTimeFraction = 0;
    w->imageView()->setMagnification(1600);
    w->window()->move(40, 40);
    flushImageWindowEvents();
    // Ten frames of 64 x 48 at 10 a second, frame k grey 20 k + 10: 0.5 s shows grey 110.
    const std::string moviePath = dir.filePath("linked.mov").toStdString();
    ASSERT_EQ(testmovie::writeGreyMovie(moviePath, 10, 10, 64, 48, {}), 0);
    auto* movie = new AVMovieWindowController(QUrl::fromLocalFile(QString::fromStdString(moviePath)));
    ASSERT_NE(movie->playerView(), nullptr);
    flushImageWindowEvents();
    QWidget* vp = w->imageView()->viewport();
    MoviePlayerViewNS* player = movie->playerView();
    // The movie's window laid over the image, its content 4 points in from the image's corner.
    movie->window()->move(movie->window()->pos() + vp->mapToGlobal(QPoint(4, 4)) - player->mapToGlobal(QPoint(0, 0)));
    flushImageWindowEvents();
    ASSERT_EQ(vp->mapFromGlobal(player->mapToGlobal(QPoint(0, 0))), QPoint(4, 4));
    const QRect area = player->pictureArea();
    // The frame centred in the player's picture area, as much of it as the area shows.
    const QRect frameAt =
        QRect(QPoint(area.x() + (area.width() - 64) / 2, area.y() + (area.height() - 48) / 2), QSize(64, 48)).intersected(area);
    ASSERT_GT(player->height(), frameAt.bottom() + 10) << "the player's controls lie below the movie's frame";

    const ComposedPictureOptions options;
    img->setFrame(1, false);   // 0.5 s
    QPointF originAlone;
    const QImage alone = w->picture(&originAlone);
    seqPictureOptions()[18] = 1;
    linkRecords(&img->seqLink, movie->seqLink());
    QPointF origin;
    const QImage picture = w->picture(&origin);
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.size(), alone.size()) << "the movie widens nothing";
    ASSERT_EQ(origin, originAlone);
    EXPECT_NEAR(movie->curRelSec(), 0.5, 1e-6);
    const QPoint corner = QPoint(4, 4) - origin.toPoint();
    int frameOff = 0, elsewhereOff = 0, frameSeen = 0, elsewhereSeen = 0;
    for (int y = 0; y < player->height(); y += 2)
        for (int x = 0; x < player->width(); x += 2) {
            const QPoint p = corner + QPoint(x, y);
            if (!picture.rect().contains(p))
                continue;
            const QRgb c = picture.pixel(p);
            if (frameAt.contains(x, y)) {
                ++frameSeen;
                frameOff += std::abs(qRed(c) - 110) > 6 || std::abs(qGreen(c) - 110) > 6 || std::abs(qBlue(c) - 110) > 6;
            } else {
                ++elsewhereSeen;
                elsewhereOff += c != alone.pixel(p);
            }
        }
    EXPECT_GT(frameSeen, 200);
    EXPECT_GT(elsewhereSeen, 100) << "the picture reaches below the movie's frame";
    EXPECT_EQ(frameOff, 0) << "the frame's place shows the movie at 0.5 s";
    EXPECT_EQ(elsewhereOff, 0) << "around the frame the image stays as it is: no controls drawn";
    unlinkRecords(&img->seqLink, movie->seqLink());
    movie->window()->closeNS();
    flushImageWindowEvents();
}

namespace {

// A three-frame image in its window at 400 %, its first plot open, tiled beside it and taken
// into the window's picture (the composed options the caller holds); null when any step fails.
BioImageWindow* openPictureWithATiledPlot(SeqImageOffline& written, const QString& path)
{
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, path);
    if (!w)
        return nullptr;
    SeqImageOnDisk* img = w->image;
    w->imageView()->setMagnification(400);
    if (img->plotList().empty())
        return nullptr;
    SeqPlotWindowT* plot = seqTilingOrder(*img).front();
    if (plot->openWindow(true) != 0)
        return nullptr;
    img->tiledPlots = true;
    seqArrangeChildWindows(*img, nullptr);
    flushImageWindowEvents();
    seqPictureOptions()[size_t(8 + plot->plot()->kind - 1001)] = 1;
    return w;
}

} // namespace

TEST_F(SeqCompanionWindowsTest, ThePictureFollowsTheDarkModeAndBackgroundColourPreferences)
{
    // The picture was always filled white whatever the export's colour preferences said.
    SeqImageOffline written(1);
    const ComposedPictureOptions options;
    BioImageWindow* w = openPictureWithATiledPlot(written, dir.filePath("colours.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;

    Pref dark(QStringLiteral("SeqImage_exportImage_darkmode"));
    Pref noColour(QStringLiteral("SeqImageExportImageBackgroundNoColor"));
    Pref colour(QStringLiteral("SeqImageExportImageBackgroundColor"));
    const auto render = [&](bool darkMode, bool none, const QColor& c) {
        dark.setValue(darkMode);
        noColour.setValue(none);
        colour.setValue(colorPrefValue(c));
        return w->picture();
    };
    for (const bool darkMode : {false, true}) {
        SCOPED_TRACE(darkMode ? "dark mode" : "light");
        const QImage red = render(darkMode, false, QColor(255, 0, 0));
        const QImage green = render(darkMode, false, QColor(0, 255, 0));
        const QImage none = render(darkMode, true, QColor(255, 0, 0));
        ASSERT_EQ(red.size(), green.size());
        ASSERT_EQ(red.size(), none.size());
        // The background is what neither the image area nor the plot covers: red in the one,
        // green in the other, and left transparent with "no colour".
        int64_t gap = 0, clear = 0;
        for (int y = 0; y < red.height(); ++y)
            for (int x = 0; x < red.width(); ++x)
                if (red.pixel(x, y) == qRgb(255, 0, 0) && green.pixel(x, y) == qRgb(0, 255, 0)) {
                    ++gap;
                    clear += qAlpha(none.pixel(x, y)) == 0;
                }
        EXPECT_GT(gap, 0) << "the image area and the plot leave some background";
        EXPECT_EQ(clear, gap);
        // The export's colours hold only while the picture is drawn.
        EXPECT_FALSE(graph::gGraphColorOverride.has_value());
        EXPECT_FALSE(graph::gTextColorOverride.has_value());
        EXPECT_FALSE(graph::gBackgroundColorOverride.has_value());
    }
    dark.setValue(false);
    noColour.setValue(false);
    img->releasePlots();
    flushImageWindowEvents();
}

TEST_F(SeqCompanionWindowsTest, ThePictureBackgroundDefaultsToTheTextBackgroundColour)
{
    // Without a chosen colour the picture was filled white, whatever colour the desktop gives
    // the background of texts.
    SeqImageOffline written(1);
    const ComposedPictureOptions options;
    BioImageWindow* w = openPictureWithATiledPlot(written, dir.filePath("textBackground.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;

    const QPalette kept = QApplication::palette();
    QPalette desk = kept;
    const QColor textBackground(30, 60, 90);
    desk.setColor(QPalette::Base, textBackground);
    QApplication::setPalette(desk);
    flushImageWindowEvents();
    Pref dark(QStringLiteral("SeqImage_exportImage_darkmode"));
    Pref noColour(QStringLiteral("SeqImageExportImageBackgroundNoColor"));
    Pref colour(QStringLiteral("SeqImageExportImageBackgroundColor"));
    dark.setValue(false);
    noColour.setValue(false);
    colour.setValue(colorPrefValue(QColor(255, 0, 0)));
    const QImage red = w->picture();
    colour.setValue(colorPrefValue(QColor(0, 255, 0)));
    const QImage green = w->picture();
    colour.setValue(QVariant());
    const QImage unset = w->picture();
    // The desktop's colour is followed, not kept as a choice: a later desktop colour holds too.
    EXPECT_FALSE(colour.value().isValid());
    colour.setValue(QVariant());
    QApplication::setPalette(kept);
    flushImageWindowEvents();
    ASSERT_EQ(red.size(), unset.size());
    ASSERT_EQ(green.size(), unset.size());
    int64_t gap = 0, desktop = 0;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            if (red.pixel(x, y) == qRgb(255, 0, 0) && green.pixel(x, y) == qRgb(0, 255, 0)) {
                ++gap;
                desktop += unset.pixel(x, y) == textBackground.rgb();
            }
    EXPECT_GT(gap, 0) << "the image area and the plot leave some background";
    EXPECT_EQ(desktop, gap);
    img->releasePlots();
    flushImageWindowEvents();
}
