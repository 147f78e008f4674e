// The image side panel in the shell: the hook the speech word and the Window menu use, and image
// windows attaching their image when they come to the front and letting it go when they close.

#include "sequence/core/SeqImageOffline.h"

#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "sequence/core/view/BioImageView.h"
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "tests/analysis/flimTestData.h"
#include <QMouseEvent>
#include "app/BioImageWindow.h"
#include "sequence/plots/view/SeqHistogramWindow.h"
#include "platform/gui/ImageNS.h"
#include "app/buttonIconName.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QScrollBar>

#include <QApplication>
#include "platform/gui/WindowNS.h"
#include "app/appShellHooks.h"
#include "app/model/imageDocuments.h"
#include "app/imageGlue.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/app/pixmapPicture.h"
#include "tests/support/itxReader.h"
#include "tests/app/openWindows.h"

#include <QMenu>
#include <QAction>
#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace {

// A three-frame image with its window open, titled.
SeqImageOffline* openSidePanelImage(const QString& title)
{
    auto* img = new SeqImageOffline(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 16, 12, 1, 3, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                 &title, 0),
              0);
    return img;
}

// The image handed to the program, its window brought to the front (the side panel follows).
BioImageWindow* inFrontWindow(SeqImageOffline* img)
{
    ImageDocumentList::shared().adopt(img);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    if (w)
        w->activate(true);
    return w;
}

struct ImageWindowPanelTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        BioImageWindow::install();
    }
    void TearDown() override
    {
        BioImageUtilDlg::shared().attach(nullptr);
        closeAllTestWindows();
        qvDrainMainQueue();
        ImageBase::setWindowHooks({});
    }
};

// Installing the image glue sets the shell's image-browser hook for the whole run; the Window
// menu then lists "image browser" in every later test. Each test gives back the hook it found.
struct ImageBrowserHook : ::testing::Test {
    void SetUp() override { savedBrowserHook = appShellHooks().imageBrowserWindow; }
    void TearDown() override { appShellHooks().imageBrowserWindow = savedBrowserHook; }
    std::function<QWidget*()> savedBrowserHook;
};

} // namespace

TEST_F(ImageBrowserHook, givesTheSidePanelWindowAfterTheImageGlueIsInstalled)
{
    ApplicationNS::shared();
    appShellHooks().imageBrowserWindow = nullptr;
    installImageGlue();
    ASSERT_TRUE(appShellHooks().imageBrowserWindow);
    QWidget* first = appShellHooks().imageBrowserWindow();
    ASSERT_NE(first, nullptr);
    auto* window = qobject_cast<WindowNS*>(first);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, BioImageUtilDlg::shared().window());
    EXPECT_TRUE(window->isPanel());
    EXPECT_EQ(window->level(), int(WindowNS::FloatingLevel));
    // One panel for the whole run: asking again gives the same window.
    EXPECT_EQ(appShellHooks().imageBrowserWindow(), first);
}

TEST_F(ImageWindowPanelTest, theFrontImageWindowShowsItsImageAndClosingLetsItGo)
{
    SeqImageOffline* a = openSidePanelImage(QStringLiteral("a"));
    SeqImageOffline* b = openSidePanelImage(QStringLiteral("b"));
    ImageDocumentList::shared().adopt(a);
    ImageDocumentList::shared().adopt(b);
    BioImageWindow* wa = BioImageWindow::windowFor(a);
    BioImageWindow* wb = BioImageWindow::windowFor(b);
    ASSERT_NE(wa, nullptr);
    ASSERT_NE(wb, nullptr);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();

    wa->activate(true);
    EXPECT_EQ(panel.currentImage(), static_cast<BioImage*>(a));
    EXPECT_EQ(panel.getString(3), "/ 3");
    EXPECT_TRUE(panel.window()->isVisibleNS());
    wb->activate(true);
    EXPECT_EQ(panel.currentImage(), static_cast<BioImage*>(b));

    // Stepping the frame in the panel moves the image the window shows.
    EXPECT_TRUE(panel.action(4));
    EXPECT_EQ(b->currentFrame, 1);

    // Closing a window that is not shown changes nothing; closing the shown one detaches.
    wa->requestClose();
    EXPECT_EQ(panel.currentImage(), static_cast<BioImage*>(b));
    wb->requestClose();
    EXPECT_EQ(panel.currentImage(), nullptr);
    qvDrainMainQueue();   // the documents go with their windows
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
    EXPECT_FALSE(panel.window()->isVisibleNS());
    EXPECT_FALSE(panel.action(4));
}

TEST_F(ImageWindowPanelTest, anImageDeletedWhileShownLeavesThePanel)
{
    SeqImageOffline* img = openSidePanelImage(QStringLiteral("gone"));
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    ASSERT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(img));
    delete img;   // the document goes first (closeAll, quitting), its window after it
    EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), nullptr);
    EXPECT_FALSE(BioImageUtilDlg::shared().action(21));
    qvDrainMainQueue();
}

TEST_F(ImageWindowPanelTest, aDoubleClickOnTheBeltOpensOneHistogramWindowPerImage)
{
    SeqImageOffline* a = openSidePanelImage(QStringLiteral("a"));
    ImageDocumentList::shared().adopt(a);
    BioImageWindow* wa = BioImageWindow::windowFor(a);
    ASSERT_NE(wa, nullptr);
    wa->activate(true);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(a));
    auto histograms = [] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += dynamic_cast<SeqHistogramWindow*>(w) != nullptr && w->isVisible();
        return n;
    };
    const int before = histograms();
    panel.lutBeltDoubleClicked();
    EXPECT_EQ(histograms(), before + 1);
    panel.lutBeltDoubleClicked();
    EXPECT_EQ(histograms(), before + 1) << "the image has one already";
    // The window goes with the image's window.
    ImageDocumentList::shared().closeAll();
    qvDrainMainQueue();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(histograms(), before);
}

TEST_F(ImageBrowserHook, theSidePanelsStepButtonsShowTheProgramsPictures)
{
    ApplicationNS::shared();
    installImageGlue();
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.openPanel(), 0);
    struct Case {
        int64_t tag;
        int kind;
    } cases[] = {{21, 1}, {4, 1}, {44, 1}, {22, 2}, {10, 2}, {43, 2}, {2101, 4}, {2100, 3}, {104, 7}};
    for (const Case& c : cases) {
        auto* b = qobject_cast<QAbstractButton*>(panel.viewWithTag(c.tag));
        ASSERT_NE(b, nullptr) << c.tag;
        const QImage expected = ImageNS::named(buttonIconName(c.kind)).toImage();
        ASSERT_FALSE(expected.isNull());
        const QImage shown = b->icon().pixmap(expected.size()).toImage().convertToFormat(expected.format());
        EXPECT_EQ(shown, asHeldByAPixmap(expected)) << c.tag;
    }
}

// A lifetime image: moving over a pixel puts the photons of that pixel into the side panel's
// histogram. Stored pixel i holds one photon in channel 100 + i.
TEST_F(ImageWindowPanelTest, theLifetimeHistogramFollowsThePixelUnderTheMouse)
{
    SeqImageOffline* img = openSidePanelImage(QStringLiteral("flim"));
    std::vector<int> all;
    std::vector<uint32_t> first;
    for (int64_t f = 0; f < 3; ++f)
        for (int i = 0; i < 16 * 12; ++i) {
            first.push_back(uint32_t(all.size()));
            all.push_back(100 + int(f) * 16 * 12 + i);
            static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0))[i] = 1;
        }
    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img->flim = flim;
    const int32_t savedBlock = flimFrameBlockLength();
    flimFrameBlockLength() = 1;
    ImageDocumentList::shared().adopt(img);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(img));
    BioImageUtilDlgFlimView* flimView = panel.flimView();
    ASSERT_NE(flimView, nullptr);
    EXPECT_EQ(flimView->flimHistDuringMouseMoved(), nullptr);

    img->currentFrame = 1;
    QWidget* vp = w->imageView()->viewport();
    const double zoom = img->magnification / 100.0;
    const QPointF at((5 + 0.5) * zoom, (4 + 0.5) * zoom);   // pixel (5, 4)
    QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
    const FlimHist* h = flimView->flimHistDuringMouseMoved();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->photonCount(), 1u);
    EXPECT_EQ(h->bins[size_t(100 + 16 * 12 + 4 * 16 + 5)], 1u) << "frame 1's pixel (5, 4)";
    flimFrameBlockLength() = savedBlock;
}

// The histogram of the pixel under the mouse belongs to its image: the panel lets it go when it
// takes another image and when its image's window closes (the next lifetime image showed the
// pixel of the one before).
TEST_F(ImageWindowPanelTest, thePixelsHistogramGoesWithItsImage)
{
    SeqImageOffline* img = openSidePanelImage(QStringLiteral("flimMouse"));
    std::vector<int> all;
    std::vector<uint32_t> first;
    for (int64_t f = 0; f < 3; ++f)
        for (int i = 0; i < 16 * 12; ++i) {
            first.push_back(uint32_t(all.size()));
            all.push_back(100 + i);
            static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0))[i] = 1;
        }
    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img->flim = flim;
    SeqImageOffline* other = openSidePanelImage(QStringLiteral("other"));
    ImageDocumentList::shared().adopt(other);
    BioImageWindow* wo = BioImageWindow::windowFor(other);
    ASSERT_NE(wo, nullptr);
    BioImageWindow* w = inFrontWindow(img);
    ASSERT_NE(w, nullptr);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(img));
    BioImageUtilDlgFlimView* flimView = panel.flimView();
    ASSERT_NE(flimView, nullptr);
    const auto overPixel = [&](int x, int y) {
        QWidget* vp = w->imageView()->viewport();
        const double zoom = img->magnification / 100.0;
        const QPointF at((x + 0.5) * zoom, (y + 0.5) * zoom);
        QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        return flimView->flimHistDuringMouseMoved() != nullptr;
    };
    ASSERT_TRUE(overPixel(3, 2));
    wo->activate(true);
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(other));
    EXPECT_EQ(flimView->flimHistDuringMouseMoved(), nullptr) << "another image in the panel";

    w->activate(true);
    ASSERT_TRUE(overPixel(4, 2));
    w->requestClose();
    EXPECT_EQ(panel.currentImage(), nullptr);
    EXPECT_EQ(flimView->flimHistDuringMouseMoved(), nullptr) << "its window closed";
}

// "Send to Igor Pro" of the lifetime box's menu, as the program installs it: the histogram of
// the shown frame goes out as one Igor Text file named after the image, its wave named by the
// record's time ID, counts per bin, scaled in ns from one bin width on, and displayed as dots.
TEST_F(ImageWindowPanelTest, theLifetimeHistogramGoesToIgorAsOneIgorTextFile)
{
    const char* savedTz = std::getenv("TZ");
    const std::string tzBefore = savedTz ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    HandOverFolders folders;
    SeqImageOffline* img = openSidePanelImage(QStringLiteral("flimIgor"));
    // Pixel i of frame 0 holds 1 + (i mod 3) photons, all in channel 200 + i.
    std::vector<int> all;
    std::vector<uint32_t> first;
    std::vector<uint32_t> expected(4096, 0);
    for (int64_t f = 0; f < 3; ++f)
        for (int i = 0; i < 16 * 12; ++i) {
            first.push_back(uint32_t(all.size()));
            const int n = 1 + i % 3;
            for (int k = 0; k < n; ++k)
                all.push_back(200 + i);
            if (f == 0)
                expected[size_t(200 + i)] += uint32_t(n);
            static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0))[i] = uint16_t(n);
        }
    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
    img->flim = flim;
    // 31 December 2026, 23:59:59.5: month C, day V, tenths 5.
    img->recordTimeSec = uint32_t(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch());
    img->recordTimeFraction = uint16_t(65535 / 2 + 1);
    ASSERT_NE(inFrontWindow(img), nullptr);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(img));

    QMenu menu;
    fillFlimActionsMenu(menu, panel);
    QAction* send = nullptr;
    for (QAction* a : menu.actions())
        if (a->text() == QStringLiteral("Send to Igor Pro"))
            send = a;
    ASSERT_NE(send, nullptr);
    send->trigger();

    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1) << "one file for the send";
    EXPECT_TRUE(QFileInfo(files[0]).fileName().contains(QStringLiteral("lifetime histograms"))) << files[0].toStdString();
    const ItxFile itx = readItxFile(files[0]);
    ASSERT_TRUE(itx.valid) << itx.error;
    const ItxWave* wave = nullptr;
    for (const ItxWave& wv : itx.waves)
        if (wv.name.size() >= 15 && wv.name.compare(wv.name.size() - 15, 15, "6CV2359595_flim") == 0)
            wave = &wv;
    std::string names;
    for (const ItxWave& wv : itx.waves)
        names += wv.name + " ";
    ASSERT_NE(wave, nullptr) << "the wave named by the record's time ID; waves: " << names;
    ASSERT_EQ(wave->values.size(), 4096u);
    for (size_t b = 0; b < 4096; ++b)
        ASSERT_EQ(wave->values[b], double(expected[b])) << "bin " << b;
    bool scaled = false, displayed = false;
    const double step = flim->binWidthNs();
    for (const std::string& c : itx.commands) {
        if (c.find("SetScale") != std::string::npos && c.find(wave->name) != std::string::npos
            && c.find("\"ns\"") != std::string::npos) {
            // "SetScale/P x start,step,"ns", name": both one bin width.
            const size_t x = c.find(" x ");
            ASSERT_NE(x, std::string::npos) << c;
            const double start = std::strtod(c.c_str() + x + 3, nullptr);
            const double delta = std::strtod(c.c_str() + c.find(',', x) + 1, nullptr);
            EXPECT_NEAR(start, step, 1e-9 * step) << c;
            EXPECT_NEAR(delta, step, 1e-9 * step) << c;
            scaled = true;
        }
        if (c == "Display " + wave->name + "; ModifyGraph mode=2,rgb=(0,0,0)")
            displayed = true;
    }
    EXPECT_TRUE(scaled);
    EXPECT_TRUE(displayed);

    if (savedTz)
        setenv("TZ", tzBefore.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The side panel's magnification field zooms the image window in front: the window's zoom field
// shows the new magnification and the view scrolls so that the image's centre keeps its place.
// A magnification set by a caller (a script) answers the one in effect, and the panel and the
// window both show it.
TEST_F(ImageWindowPanelTest, theSidePanelsMagnificationFieldZoomsTheWindowKeepingItsCentre)
{
    SeqImageOffline* img = openSidePanelImage(QStringLiteral("zoom"));   // 16 x 12 pixels
    BioImageWindow* w = inFrontWindow(img);
    ASSERT_NE(w, nullptr);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(img));
    auto* zoom = qobject_cast<QComboBox*>(w->toolControl(2));
    ASSERT_NE(zoom, nullptr);
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    view->resize(60, 50);   // smaller than the image at the magnifications below
    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();

    panel.setString(8, QStringLiteral("1000"));
    EXPECT_TRUE(panel.action(8));
    EXPECT_EQ(img->magnification, 1000);
    EXPECT_EQ(zoom->currentText(), QStringLiteral("1000%"));
    // From the corner at 100 %: the centre (8, 6) moves by 9 points per pixel.
    EXPECT_EQ(h->value(), std::min(72, h->maximum()));
    EXPECT_EQ(v->value(), std::min(54, v->maximum()));
    ASSERT_GT(h->maximum(), 0);
    h->setValue(20);
    v->setValue(10);
    panel.setString(8, QStringLiteral("1500"));
    EXPECT_TRUE(panel.action(8));
    EXPECT_EQ(h->value(), std::min(20 + 40, h->maximum()));
    EXPECT_EQ(v->value(), std::min(10 + 30, v->maximum()));

    // Beyond the steps: held at 3000 %, which both fields show.
    EXPECT_EQ(img->setMagnification(6400, true), 3000);
    EXPECT_EQ(img->magnification, 3000);
    EXPECT_EQ(panel.getString(8), QStringLiteral("3000"));
    EXPECT_EQ(zoom->currentText(), QStringLiteral("3000%"));
    // The same magnification again changes nothing and moves nothing.
    const int hAt = h->value();
    EXPECT_EQ(img->setMagnification(3000, true), 3000);
    EXPECT_EQ(h->value(), hAt);
}
