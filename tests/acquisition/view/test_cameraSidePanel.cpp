// The image side panel in the running program follows the camera images: a camera image window
// that comes to the front shows its image there, a take shows the taken image, the panel's
// frame steps are off for a live image, and a panel that goes leaves no image behind.
#include <gtest/gtest.h>

#include "acquisition/view/BioImageDialogWindow.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/view/LUTView.h"
#include "acquisition/SimulatedCamera.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "image/core/displayModes.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/acquisition/twoChannelFrame.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <cstring>
#include <map>
#include <vector>

#include <memory>
#include <thread>

namespace {

class CameraSidePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        installCameraPanelWindows();
    }
    void TearDown() override
    {
        BioImageUtilDlg::shared().attach(nullptr);
        qvDrainMainQueue();
        BioImageDialog::windowFactory() = nullptr;
        PrefRecordRegistry::shared().reset();
    }
    static BioImageDialogWindows* sides(BioImageDialog& p) { return static_cast<BioImageDialogWindows*>(p.window()); }
    static bool enabled(int64_t tag)
    {
        QWidget* w = BioImageUtilDlg::shared().viewWithTag(tag);
        return w && w->isEnabled();
    }
};

TEST_F(CameraSidePanel, TheFrontCameraWindowShowsItsImageInTheSidePanel)
{
    BioImageDialog p(0);
    BioImageUtilDlg& side = BioImageUtilDlg::shared();
    p.bringToFront(BioImageDialog::Part::FullImage);
    p.bringToFront(BioImageDialog::Part::Sequence);
    CameraImageWindowT* full = sides(p)->imageWindow(BioImageDialog::Part::FullImage);
    CameraImageWindowT* seq = sides(p)->imageWindow(BioImageDialog::Part::Sequence);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(seq, nullptr);

    full->activate(true);
    EXPECT_EQ(side.currentImage(), static_cast<BioImage*>(&p.fullImage));
    ASSERT_NE(side.window(), nullptr);
    EXPECT_TRUE(side.window()->isVisibleNS());
    seq->activate(true);
    EXPECT_EQ(side.currentImage(), static_cast<BioImage*>(&p.seqImage));
    // Losing the front changes nothing.
    full->activate(false);
    EXPECT_EQ(side.currentImage(), static_cast<BioImage*>(&p.seqImage));
}

TEST_F(CameraSidePanel, ALiveImageOffersNoFrameStepsWhereAFileImageDoes)
{
    BioImageDialog p(0);
    BioImageDialog::SeqImageT& s = p.seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 5, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    s.frameCount = 5;
    s.updateUtilPanel(true);
    ASSERT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(&s));
    EXPECT_FALSE(enabled(4));
    EXPECT_FALSE(enabled(10));

    BioImage file;
    file.updateUtilPanel(false);
    ASSERT_EQ(BioImageUtilDlg::shared().currentImage(), &file);
    EXPECT_TRUE(enabled(4));
    EXPECT_TRUE(enabled(10));
    EXPECT_EQ(file.refreshUtilPanel(), 0);
    EXPECT_EQ(s.refreshUtilPanel(), 256);   // not the panel's image
    BioImageUtilDlg::shared().detach(&file);
}

TEST_F(CameraSidePanel, ATakeOnItsOwnThreadBringsTheImageToTheSidePanel)
{
    BioImageDialog p(0);
    SimulatedCamera cam;
    p.fullImage.setBackEnd(&cam);
    ASSERT_EQ(p.fullImage.setGeometry(16, 8, BioImage::kPixelU16, 1, 1, 1), 0);
    p.fullImage.snapDurMsec = 5;
    bool completed = false;
    ASSERT_EQ(p.fullImage.startExposure(false, [&] { completed = true; }), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return completed; },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * NSEC_PER_SEC)));
    EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(&p.fullImage));

    // From a camera thread the request waits for the main queue.
    BioImageDialog::SeqImageT& s = p.seqImage;
    std::thread([&s] { s.updateUtilPanel(false); }).join();
    EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(&p.fullImage));
    qvDrainMainQueue();
    EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(&s));
}

// Regression: a sequence run started from the panel never showed the sequence's window (it was
// made only when a parameter set was recalled), so the run's frames were drawn nowhere, and the
// side panel stayed with whatever image it showed before.
TEST_F(CameraSidePanel, ARunShowsItsFramesInTheSequenceWindowAndTheSidePanel)
{
    struct Case {
        const char* run;
        bool fastContinuous, isFastArmed;
    };
    const Case cases[] = {
        {"frame by frame", false, false},
        {"whole run armed at its start", true, false},
        {"pre-armed whole run (shown once its frames are in)", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        BioImageDialog p(0), other(1);
        SimulatedCamera cam;
        QTemporaryDir dir;
        p.fullImage.setBackEnd(&cam);
        p.seqImage.setBackEnd(&cam);
        p.seqImage.backupFolder = dir.path();
        p.bringToFront(BioImageDialog::Part::Panel);
        ASSERT_EQ(sides(p)->imageWindow(BioImageDialog::Part::Sequence), nullptr);
        BioImageDialog::SeqImageT& s = p.seqImage;
        // One row of 40 8-bit pixels: the camera's ramp wraps round at a place of its own in each
        // shot.
        ASSERT_EQ(s.setGeometry(40, 1, BioImage::kPixelU8, 1, 3, 1), 0);
        s.requestedFrameN = 3;
        s.setExposureCount(2);
        s.setFrameIntervalCount(5);
        s.fastContinuous = c.fastContinuous;
        s.isFastArmed = c.isFastArmed;
        ASSERT_TRUE(p.action(1));
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return s.runsEnded > 0; },
                                        dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * NSEC_PER_SEC)));
        ASSERT_EQ(s.runStatus, 0);
        ASSERT_EQ(s.frameCount, 3);
        CameraImageWindowT* w = sides(p)->imageWindow(BioImageDialog::Part::Sequence);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->window()->isVisibleNS());
        EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(&s));

        // The window shows the last frame: its brightest and darkest pixels are where the last
        // shot's ramp is highest and lowest.
        int64_t shot = -1;
        for (const SimulatedCamera::Readout& r : cam.readouts())
            if (r.frame == 2)
                shot = r.shot;
        ASSERT_GE(shot, 0);
        const auto value = [shot](int x) { return SimulatedCamera::pixel(BioImage::kPixelU8, shot, 0, x, 0); };
        int wantHigh = 0, wantLow = 0;
        for (int x = 1; x < 40; ++x) {
            if (value(x) > value(wantHigh))
                wantHigh = x;
            if (value(x) < value(wantLow))
                wantLow = x;
        }
        const QImage shown = w->view()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.width(), 40);
        int high = 0, low = 0;
        for (int x = 1; x < 40; ++x) {
            if (qGray(shown.pixel(x, 0)) > qGray(shown.pixel(high, 0)))
                high = x;
            if (qGray(shown.pixel(x, 0)) < qGray(shown.pixel(low, 0)))
                low = x;
        }
        EXPECT_EQ(high, wantHigh);
        EXPECT_EQ(low, wantLow);
        s.hasUnsavedRun = false;
    }
}

// A request posted from a camera thread for an image that is gone before the main queue runs
// it must not reach the panel (it would show freed memory).
TEST_F(CameraSidePanel, RequestForAnImageThatWentIsDropped)
{
    auto p = std::make_unique<BioImageDialog>(0);
    BioImage* seq = &p->seqImage;
    std::thread([seq] { seq->updateUtilPanel(true); }).join();
    p.reset();
    qvDrainMainQueue();
    EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), nullptr);
}

TEST_F(CameraSidePanel, APanelThatGoesLeavesTheSidePanelEmpty)
{
    auto p = std::make_unique<BioImageDialog>(0);
    p->fullImage.updateUtilPanel(false);
    ASSERT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(&p->fullImage));
    p.reset();
    EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), nullptr);
    qvDrainMainQueue();
    EXPECT_FALSE(BioImageUtilDlg::shared().window()->isVisibleNS());
}

// The full frame's status line shows in the side panel's status field while the panel shows the
// full frame, and leaves the field alone while it shows another image.
TEST_F(CameraSidePanel, FullFrameStatusLineShowsInTheSidePanelShowingIt)
{
    BioImageDialog p(0);
    BioImageUtilDlg& side = BioImageUtilDlg::shared();
    BioImageDialog::FullImageT& full = p.fullImage;
    ASSERT_EQ(full.setGeometry(32, 16, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_EQ(full.clearData(), 0);
    full.dataLoaded = true;
    const uint16_t v = 4321;
    std::memcpy(full.planeBytesAt(0, 0, 0) + 2 * (3 * 32 + 5), &v, 2);
    p.bringToFront(BioImageDialog::Part::FullImage);
    p.bringToFront(BioImageDialog::Part::Sequence);
    CameraImageWindowT* w = sides(p)->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(w, nullptr);
    w->redraw();
    QLabel* view = w->view();
    const QPointF off((view->width() - 32) / 2.0, (view->height() - 16) / 2.0);
    auto hover = [&](QPointF at) {
        QMouseEvent e(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    };
    w->activate(true);
    ASSERT_EQ(side.currentImage(), static_cast<BioImage*>(&full));
    hover(off + QPointF(5.5, 3.5));
    EXPECT_EQ(side.getString(2), "(5,3) 4321");
    hover(off + QPointF(40, 3.5));   // off the frame: cleared
    EXPECT_EQ(side.getString(2), "");

    sides(p)->imageWindow(BioImageDialog::Part::Sequence)->activate(true);
    ASSERT_EQ(side.currentImage(), static_cast<BioImage*>(&p.seqImage));
    side.setString(2, QStringLiteral("sequence"));
    hover(off + QPointF(5.5, 3.5));
    EXPECT_EQ(side.getString(2), "sequence");
    EXPECT_EQ(w->statusLine()->text(), "(5,3) 4321");
}

// A two-channel full frame of 8 x 4 16-bit pixels: channel c, pixel i holds 100 + 10 i + 1000 c,
// each channel shown over its own values.
void fillTwoChannelFrame(BioImageDialog::FullImageT& f)
{
    ASSERT_EQ(f.setGeometry(8, 4, BioImage::kPixelU16, 2, 1, 1), 0);
    ASSERT_EQ(f.clearData(), 0);
    for (int c = 0; c < 2; ++c) {
        auto* px = reinterpret_cast<uint16_t*>(f.planeBytesAt(0, c, 0));
        for (int i = 0; i < 32; ++i)
            px[i] = uint16_t(100 + 10 * i + 1000 * c);
        DispLutRecord& r = f.channelRecord(c);
        r.dispMin = r.lutMin = 100 + 1000 * c;
        r.dispMax = r.lutMax = 410 + 1000 * c;
    }
    f.dataLoaded = true;
}

QStringList sidePanelModeTitles()
{
    QStringList out;
    auto* c = qobject_cast<QComboBox*>(BioImageUtilDlg::shared().viewWithTag(15));
    for (int i = 0; c && i < c->count(); ++i)
        if (!c->itemText(i).isEmpty())
            out << c->itemText(i);
    return out;
}

QImage fullFramePicture(BioImageDialog& p)
{
    CameraImageWindowT* w = static_cast<BioImageDialogWindows*>(p.window())->imageWindow(BioImageDialog::Part::FullImage);
    if (!w)
        return QImage();
    auto* label = w->window()->contentView()->findChild<QLabel*>();
    return label ? label->pixmap().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

TEST_F(CameraSidePanel, TheModePopUpOffersWhatTheCameraFramesChannelsAllow)
{
    BioImageDialog p(0);
    fillTwoChannelFrame(p.fullImage);
    p.bringToFront(BioImageDialog::Part::FullImage);
    p.fullImage.updateUtilPanel(true);
    qvDrainMainQueue();
    ASSERT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(&p.fullImage));
    const QStringList two = sidePanelModeTitles();
    for (const char* t : {"Raw", "Merge", "F1", "F2", "Ratio", "Ratio-Intensity", "Mask"})
        EXPECT_TRUE(two.contains(t)) << t;
    for (const char* t : {"RGB", "F3 (ext1)", "F4 (ext2)"})
        EXPECT_FALSE(two.contains(t)) << t;

    p.fullImage.setChanN(1);
    ASSERT_EQ(p.fullImage.clearData(), 0);
    p.fullImage.updateUtilPanel(true);
    qvDrainMainQueue();
    const QStringList one = sidePanelModeTitles();
    EXPECT_TRUE(one.contains("Raw"));
    EXPECT_TRUE(one.contains("Ratio"));
    for (const char* t : {"Merge", "F1", "F2"})
        EXPECT_FALSE(one.contains(t)) << t;
}

TEST_F(CameraSidePanel, ChoosingAModeChangesHowTheCameraWindowDraws)
{
    BioImageDialog p(0);
    fillTwoChannelFrame(p.fullImage);
    p.bringToFront(BioImageDialog::Part::FullImage);
    p.window()->refresh();
    p.fullImage.updateUtilPanel(true);
    qvDrainMainQueue();
    // Raw: both channels, one band each.
    EXPECT_EQ(fullFramePicture(p).height(), 8);

    auto* modes = qobject_cast<QComboBox*>(BioImageUtilDlg::shared().viewWithTag(15));
    ASSERT_NE(modes, nullptr);
    const int f2 = modes->findData(QVariant::fromValue<int64_t>(dispModes::kF2));
    ASSERT_GE(f2, 0);
    modes->setCurrentIndex(f2);
    Q_EMIT modes->activated(f2);
    EXPECT_EQ(p.fullImage.displayMode, dispModes::kF2);
    const QImage shown = fullFramePicture(p);
    ASSERT_EQ(shown.height(), 4);
    ASSERT_EQ(shown.width(), 8);
    // The second channel alone over its range: 1100 black, 1410 white.
    EXPECT_EQ(qGray(shown.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(shown.pixel(7, 3)), 255);
    EXPECT_EQ(qGray(shown.pixel(0, 2)), 256 * 160 / 311);
}

TEST_F(CameraSidePanel, AColourTableDrawsTheFullFrameInColour)
{
    BioImageDialog p(0);
    fillTwoChannelFrame(p.fullImage);
    p.fullImage.channelRecord(0).lutID = 8007;   // red
    p.bringToFront(BioImageDialog::Part::FullImage);
    p.window()->refresh();
    const QImage shown = fullFramePicture(p);
    ASSERT_EQ(shown.height(), 8);
    bool red = false;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const QRgb c = shown.pixel(x, y);
            red = red || (qRed(c) > 0 && qGreen(c) != qRed(c));
        }
    EXPECT_TRUE(red) << "the first channel is drawn through its red table, not in grey";
}

TEST_F(CameraSidePanel, MergeDrawsTheChannelsOverEachOtherInOnePicture)
{
    BioImageDialog p(0);
    fillTwoChannelFrame(p.fullImage);
    p.fullImage.channelRecord(0).lutID = 8007;   // red
    p.fullImage.channelRecord(1).lutID = 8005;   // green
    p.fullImage.displayMode = dispModes::kMerge;
    p.bringToFront(BioImageDialog::Part::FullImage);
    p.window()->refresh();
    const QImage both = fullFramePicture(p);
    ASSERT_EQ(both.height(), 4) << "one picture, not a band per channel";
    // Pixel i: channel 1 at 100 + 10 i over 100-410, channel 2 at 1100 + 10 i over 1100-1410:
    // the same index in red and in green, added.
    for (int i = 0; i < 32; ++i) {
        const int k = i == 0 ? 0 : i == 31 ? 255 : 256 * 10 * i / 311;
        const QRgb c = both.pixel(i % 8, i / 8);
        ASSERT_EQ(qRed(c), k) << i;
        ASSERT_EQ(qGreen(c), k) << i;
        ASSERT_EQ(qBlue(c), 0) << i;
    }
    // The first channel left out: green alone.
    p.fullImage.updateUtilPanel(true);
    qvDrainMainQueue();
    auto* button = qobject_cast<QAbstractButton*>(BioImageUtilDlg::shared().viewWithTag(1011));
    ASSERT_NE(button, nullptr);
    button->click();
    const QImage green = fullFramePicture(p);
    ASSERT_EQ(green.height(), 4);
    EXPECT_EQ(qRed(green.pixel(7, 3)), 0);
    EXPECT_EQ(qGreen(green.pixel(7, 3)), 255);
}

// The side panel's belt and histogram strip on a camera full frame.
class CameraSidePanelBelt : public CameraSidePanel {
protected:
    void SetUp() override
    {
        CameraSidePanel::SetUp();
        installUtilPanelLutView();
    }
    void TearDown() override
    {
        BioImageUtilDlg::shared().dialogPass = nullptr;
        CameraSidePanel::TearDown();
    }
    static LUTView* belt() { return dynamic_cast<LUTView*>(BioImageUtilDlg::shared().viewWithTag(9014)); }
    static QString title(int64_t tag)
    {
        auto* b = qobject_cast<QAbstractButton*>(BioImageUtilDlg::shared().viewWithTag(tag));
        return b ? b->text() : QString();
    }
    static void mouse(QWidget* w, QEvent::Type type, QPointF pos)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    // The full frame in its window, shown in the side panel.
    void showInSidePanel(BioImageDialog& p)
    {
        p.bringToFront(BioImageDialog::Part::FullImage);
        p.window()->refresh();
        p.fullImage.updateUtilPanel(true);
        qvDrainMainQueue();
        ASSERT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(&p.fullImage));
        ASSERT_NE(belt(), nullptr);
    }
};

// 8 x 4 16-bit pixels. Channel 1: twelve pixels of 10, eight of 20, eight of 150 and four of
// 200, shown over 50 to 200 on a belt over 0 to 255; channel 2: every pixel 40.
void fillBeltFrame(BioImageDialog::FullImageT& f)
{
    fillTwoChannelFrame(f, [](int i) { return uint16_t(i < 12 ? 10 : i < 20 ? 20 : i < 28 ? 150 : 200); }, 50, 200);
}

// The histogram strip as painted: for each row of the view with strip pixels (the strip's blue,
// right of the belt), how many.
std::map<int, int> paintedStrip(LUTView* v)
{
    QImage picture(v->size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    v->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags(QWidget::DrawChildren));
    const int from = int(v->belt().beltFrame().maxX()) + 1;
    std::map<int, int> rows;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = from; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            if (std::abs(qRed(c) - 98) < 12 && std::abs(qGreen(c) - 156) < 12 && std::abs(qBlue(c) - 214) < 12)
                ++rows[y];
        }
    return rows;
}

// The grey level the full frame's window shows for pixel (x, y) of the first channel.
int shownGrey(BioImageDialog& p, int x, int y)
{
    const QImage shown = fullFramePicture(p);
    return shown.isNull() ? -1 : qGray(shown.pixel(x, y));
}

TEST_F(CameraSidePanelBelt, TheStripBesideTheBeltIsTheHistogramOfTheShownChannel)
{
    BioImageDialog p(0);
    fillBeltFrame(p.fullImage);
    showInSidePanel(p);
    LUTView* v = belt();
    // Over a belt of 0 to 255 value k is bin k, drawn on the row k above the belt's bottom,
    // 19 points long for the largest bin (12 pixels of 10).
    const int bottom = int(v->belt().beltFrame().maxY());
    const BioImage::histo256T* h = p.fullImage.lutHistogram();
    ASSERT_NE(h, nullptr);
    std::vector<int> want(256, 0);
    want[10] = 12;
    want[20] = 8;
    want[150] = 8;
    want[200] = 4;
    EXPECT_EQ(std::vector<int>(h->data(), h->data() + 256), want);
    std::map<int, int> rows = paintedStrip(v);
    ASSERT_EQ(rows.size(), 4u);
    // A 1-point line on a whole row may be set on the row above it.
    const int shift = rows.count(bottom - 10) ? 0 : 1;
    EXPECT_NEAR(rows[bottom - 10 - shift], 19, 1);
    EXPECT_NEAR(rows[bottom - 20 - shift], 8 * 19 / 12.0, 1);
    EXPECT_NEAR(rows[bottom - 150 - shift], 8 * 19 / 12.0, 1);
    EXPECT_NEAR(rows[bottom - 200 - shift], 4 * 19 / 12.0, 1);

    // The second channel's button: the strip is of its pixels, all in bin 40.
    auto* second = qobject_cast<QAbstractButton*>(BioImageUtilDlg::shared().viewWithTag(1012));
    ASSERT_NE(second, nullptr);
    second->click();
    ASSERT_EQ(p.fullImage.currentLutChannel, 1);
    rows = paintedStrip(v);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->first, bottom - 40 - shift);
    EXPECT_NEAR(rows.begin()->second, 19, 1);

    // Another image in the side panel: no strip of the camera frame.
    BioImage file;
    file.updateUtilPanel(false);
    EXPECT_TRUE(paintedStrip(v).empty());
    BioImageUtilDlg::shared().detach(&file);
}

TEST_F(CameraSidePanelBelt, DraggingTheMaximumMarkSetsTheFramesRangeAndRedrawsItsWindow)
{
    BioImageDialog p(0);
    fillBeltFrame(p.fullImage);
    showInSidePanel(p);
    LUTView* v = belt();
    // A pixel of 150 over 50 to 200: index 256 (150 - 50) / 151.
    EXPECT_EQ(shownGrey(p, 4, 2), 169);
    p.fullImage.paramsChanged = false;

    // The maximum's mark lies 200 rows up the 256-row belt over 0 to 255; dragged to row 128 it
    // stands for 128 x 255 / 256.
    const rectT<double> f = v->belt().beltFrame();
    mouse(v, QEvent::MouseButtonPress, QPointF(f.minX() + 5, f.maxY() - 200));
    mouse(v, QEvent::MouseMove, QPointF(f.minX() + 5, f.maxY() - 128));
    EXPECT_DOUBLE_EQ(p.fullImage.channelRecord(0).dispMax, 127.5);
    EXPECT_EQ(p.fullImage.channelRecord(0).dispMin, 50);
    EXPECT_EQ(p.fullImage.channelRecord(1).dispMax, 200) << "only the shown channel's record";
    EXPECT_TRUE(p.fullImage.paramsChanged);
    EXPECT_EQ(title(12), QString::asprintf("%.0f/%.0f", 127.5, 255.0));
    // The window draws the frame over the new range at once: 150 is now above the maximum.
    EXPECT_EQ(shownGrey(p, 4, 2), 255);
    mouse(v, QEvent::MouseButtonRelease, QPointF(f.minX() + 5, f.maxY() - 128));
    EXPECT_FALSE(v->belt().trackSw);
    EXPECT_EQ(p.fullImage.channelRecord(0).lutMax, 255);

    // The belt's top end dragged 100 rows up: on release the belt spans 0 to 356.
    mouse(v, QEvent::MouseButtonPress, QPointF(f.minX() + 5, f.minY()));
    mouse(v, QEvent::MouseMove, QPointF(f.minX() + 5, f.minY() - 100));
    mouse(v, QEvent::MouseButtonRelease, QPointF(f.minX() + 5, f.minY() - 100));
    EXPECT_EQ(p.fullImage.channelRecord(0).lutMax, 356);
    EXPECT_DOUBLE_EQ(p.fullImage.channelRecord(0).dispMax, 127.5);
    EXPECT_EQ(title(12), QString::asprintf("%.0f/%.0f", 127.5, 356.0));
}

TEST_F(CameraSidePanelBelt, TypedRangesGoToTheFramesRecordAndItsWindow)
{
    BioImageDialog p(0);
    fillBeltFrame(p.fullImage);
    showInSidePanel(p);
    BioImageUtilDlg& side = BioImageUtilDlg::shared();
    auto* button = qobject_cast<QAbstractButton*>(side.viewWithTag(12));
    ASSERT_NE(button, nullptr);

    // Cancel changes nothing.
    side.dialogPass = [](dialogT& d) -> int64_t {
        d.setString(5, QStringLiteral("90"));
        return 2;
    };
    button->click();
    EXPECT_EQ(p.fullImage.channelRecord(0).dispMax, 200);

    std::vector<QString> offered;
    side.dialogPass = [&](dialogT& d) -> int64_t {
        offered = {d.getString(7), d.getString(5), d.getString(11), d.getString(9)};
        d.setString(7, QStringLiteral("60"));
        d.setString(5, QStringLiteral("180"));
        d.setString(11, QStringLiteral("0"));
        d.setString(9, QStringLiteral("300"));
        return 1;
    };
    button->click();
    EXPECT_EQ(offered, (std::vector<QString>{"50", "200", "0", "255"}));
    const DispLutRecord& r = p.fullImage.channelRecord(0);
    EXPECT_EQ(r.dispMin, 60);
    EXPECT_EQ(r.dispMax, 180);
    EXPECT_EQ(r.lutMin, 0);
    EXPECT_EQ(r.lutMax, 300);
    EXPECT_EQ(title(13), QStringLiteral("60/0"));
    EXPECT_EQ(title(12), QStringLiteral("180/300"));
    // 150 over 60 to 180: index 256 (150 - 60) / 121.
    EXPECT_EQ(shownGrey(p, 4, 2), 190);
}

TEST_F(CameraSidePanelBelt, TheSequencesStripIsOfItsNewestFrame)
{
    BioImageDialog p(0);
    BioImageDialog::SeqImageT& seq = p.seqImage;
    ASSERT_EQ(seq.setGeometry(4, 1, BioImage::kPixelU16, 1, 3, 1), 0);
    ASSERT_EQ(seq.clearData(), 0);
    for (int64_t f = 0; f < 3; ++f) {
        const uint16_t px[4] = {uint16_t(10 + 10 * f), uint16_t(10 + 10 * f), uint16_t(10 + 10 * f), 200};
        std::memcpy(seq.planeBytesAt(f, 0, 0), px, sizeof px);
    }
    seq.BioImageOnline::frameCount = 2;   // frames 0 and 1 taken so far
    DispLutRecord r;
    r.dispMin = r.lutMin = 0;
    r.dispMax = r.lutMax = 255;
    seq.channelRanges = {r};
    seq.dataLoaded = true;
    p.bringToFront(BioImageDialog::Part::Sequence);
    CameraImageWindowT* w = sides(p)->imageWindow(BioImageDialog::Part::Sequence);
    ASSERT_NE(w, nullptr);
    w->redraw();
    seq.updateUtilPanel(true);
    qvDrainMainQueue();
    ASSERT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(&seq));
    LUTView* v = belt();
    ASSERT_NE(v, nullptr);
    // Frame 1: three pixels of 20 (the largest bin, 19 points) and one of 200.
    const int bottom = int(v->belt().beltFrame().maxY());
    const std::map<int, int> rows = paintedStrip(v);
    ASSERT_EQ(rows.size(), 2u);
    const int shift = rows.count(bottom - 20) ? 0 : 1;
    ASSERT_EQ(rows.count(bottom - 20 - shift), 1u);
    ASSERT_EQ(rows.count(bottom - 200 - shift), 1u);
    EXPECT_NEAR(rows.at(bottom - 20 - shift), 19, 1);
    EXPECT_NEAR(rows.at(bottom - 200 - shift), 19 / 3.0, 1);
}

} // namespace
