// The 3-D window as a user works in it: the image option menus chosen while it is in front act on
// its image, a Shift-drag draws the scene as outlines while it lasts, Control shows the recording
// indicator (in the shining-dot window too), and the window keeps the view's width when made
// smaller. And the lifetime histogram box of a photon-counting image's side panel, with its grey
// frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "analysis/FlimImage.h"
#include "app/BioImageOptionMenus.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/analysis/flimTestData.h"
#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "ui/menuT.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/ShiningDot3DController.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QUrl>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace journey;

namespace qvj_journeysThreeD2 {

namespace {

BioImageOpenGL* threedView() { return view3dOfImageIfMade(journeySteps::lastImage()); }

BioImage3DWindow* threedWindow()
{
    BioImageOpenGL* gl = threedView();
    return gl ? qobject_cast<BioImage3DWindow*>(gl->window()) : nullptr;
}

// The check mark of an item of a menu object, as its last opening left it (main thread).
bool threedChecked(menuT& menu, int64_t tag)
{
    if (!menu.nsMenu)
        return false;
    for (QAction* a : menu.nsMenu->actions())
        if (menuItemTag(a) == tag)
            return a->isChecked();
    return false;
}

// A stack's planes as outlines are white lines; otherwise each is a cloud of faint grey points.
int threedOutlinePixels(const QImage& im)
{
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            n += qGray(im.pixel(x, y)) > 250;
    return n;
}

int threedFaintPixels(const QImage& im)
{
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            const int v = qGray(im.pixel(x, y));
            n += v > 0 && v < 60;
        }
    return n;
}

// Clicks the 3-D window, as a user does to have it in front again, and waits until it is.
void threedToFront(const QString& title)
{
    bringToFront(title);
    waitFor(QStringLiteral("the 3-D window in front"), [] {
        BioImage3DWindow* w = threedWindow();
        return w && w->isActiveWindow();
    });
}

// The photon-counting scanner's image of 16 × 12 pixels, one frame: each pixel's photon arrival
// channels drawn by numpy (300 photons a pixel, a 2 ns decay left of column 8 and 4 ns right of
// it, from channel 200 on), written as the scanner's native record `name` with its photon data;
// its path. Written on the main thread by the program's own writer, the one writer of the format.
QString threedWriteLifetimeImage(const QString& name)
{
    const std::vector<int> samples =
        journeySteps::numpyPhotonChannels(QStringLiteral("import sys, numpy\n"
                          "rng = numpy.random.default_rng(59)\n"
                          "bin_ns = 50.0 / (2 * 4096)\n"
                          "out = []\n"
                          "for y in range(12):\n"
                          "    for x in range(16):\n"
                          "        t = rng.exponential(2.0 if x < 8 else 4.0, 300)\n"
                          "        out.append(numpy.minimum(4094, 200 + (t / bin_ns).astype(numpy.int64)))\n"
                          "numpy.concatenate(out).astype('<i4').tofile(sys.argv[1])\n"),
                                          QStringLiteral("photons.i32"));
    check(samples.size() == 16u * 12u * 300u, QStringLiteral("300 photons a pixel"));
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s0 = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelS16, 16, 12, 1, 1, 1, nullptr, nullptr, 0))
            return s0;
        journeySteps::setPhotonCountingScanner(seq);
        auto* px = static_cast<int16_t*>(seq.rawDataPtr(0, 0, 0));
        std::vector<uint32_t> first;
        for (int i = 0; i < 16 * 12; ++i) {
            px[i] = 300;
            first.push_back(uint32_t(300 * i));
        }
        seq.setDataID("FLIM1", false);
        FlimImage flim;
        flim.setPhotons({flimPackSamples(samples)}, {}, first, 1);
        if (const statusT s1 = lifetimeSectionOf(flim, &seq.lifetimeSection))
            return s1;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(st == 0, QStringLiteral("the photon-counting image written (%1)").arg(st));
    return path;
}

} // namespace

// A photon-counting image opened from File › Open: its side panel shows the lifetime box, whose
// histogram sits on a grey base line with a tick three pixels high at each end, and whose lifetime
// lies between the two decays the photons were drawn from.
JOURNEY(threed_lifetime_box_of_a_photon_counting_image)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = threedWriteLifetimeImage(QStringLiteral("photons.dts"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the side panel's lifetime box shown"), [] {
        BioImageUtilDlgFlimView* v = BioImageUtilDlg::shared().flimView();
        return v && v->isVisible() && v->width() > 50 && v->height() > 20;
    });
    const QImage box = onMain([] { return BioImageUtilDlg::shared().flimView()->grab().toImage(); });
    box.save(folder() + QStringLiteral("/lifetimeBox.png"));
    const int w = box.width(), h = box.height();
    const QColor grey(Qt::gray);
    for (const QPoint at : {QPoint(w / 2, h - 1), QPoint(1, h - 1), QPoint(1, h - 4), QPoint(w - 1, h - 4), QPoint(w - 1, h - 1)})
        check(box.pixelColor(at) == grey,
              QStringLiteral("the frame is grey at (%1, %2): %3").arg(at.x()).arg(at.y()).arg(box.pixelColor(at).name()));
    check(box.pixelColor(1, h - 6) != grey && box.pixelColor(w - 1, h - 6) != grey,
          QStringLiteral("the end ticks are three pixels high"));
    const QString lifetime = onMain([] {
        auto* l = qobject_cast<QLabel*>(BioImageUtilDlg::shared().viewWithTag(302));
        return l ? l->text() : QString();
    });
    // One decay fitted: between the two drawn; two: each near its own.
    const bool two = lifetime.contains(QLatin1Char('/'));
    const double tau1 = lifetime.section(QLatin1Char(' '), 0, 0).toDouble();
    const double tau2 = two ? lifetime.section(QLatin1Char('/'), 1).trimmed().section(QLatin1Char('('), 0, 0).toDouble() : 0.0;
    check(two ? std::abs(tau1 - 2.0) < 0.5 && std::abs(tau2 - 4.0) < 1.0 : tau1 > 2.0 && tau1 < 4.0,
          QStringLiteral("the lifetime shown (%1) answers the decays of 2 and 4 ns").arg(lifetime));
    quit();
}

// With the 3-D window in front, the menu bar still has the image's two option menus: their items
// are validated from the image (a ROI item is enabled once there is a ROI, the check marks follow
// the settings) and act on it.
// needs: xvfb
JOURNEY(threed_image_option_menus_from_the_3d_window)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("menus.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("menus.tif"));
    const QString view = journeySteps::openStackThreeDView(QStringLiteral("menus.tif"));
    threedToFront(view);
    const QStringList bar = menuItems({});
    check(bar.contains(QStringLiteral("ImageOption(general)")) && bar.contains(QStringLiteral("ImageOption(each image)")),
          QStringLiteral("the 3-D window's menu bar has both image option menus: ") + bar.join(QStringLiteral(", ")));

    step(QStringLiteral("ROI items as the image has them"));
    const QStringList roiMenu = {QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI")};
    check(menuItems(roiMenu).contains(QStringLiteral("clear all ROIs (disabled)")),
          QStringLiteral("\"clear all ROIs\" is disabled while the image has no ROI"));
    chooseMenu(roiMenu + QStringList{QStringLiteral("put a ROI over entire image")});
    waitFor(QStringLiteral("the image has one ROI"), [] { return journeySteps::lastImage()->roiList.count() == 1; });
    // The ROI's time-course plots open in front of it.
    threedToFront(view);
    check(menuItems(roiMenu).contains(QStringLiteral("clear all ROIs")), QStringLiteral("\"clear all ROIs\" is enabled now"));

    const bool oval = onMain([] { return journeySteps::lastImage()->ovalRois; });
    chooseMenu(roiMenu + QStringList{QStringLiteral("ROI is Oval")});
    waitFor(QStringLiteral("\"ROI is Oval\" turned over"), [oval] { return journeySteps::lastImage()->ovalRois != oval; });
    menuItems(roiMenu);
    check(onMain([] { return threedChecked(imageLocalOptionMenu().roiSubmenu, 4052); }) == !oval,
          QStringLiteral("the check mark of \"ROI is Oval\" follows the image"));

    chooseMenu(roiMenu + QStringList{QStringLiteral("clear all ROIs")});
    waitFor(QStringLiteral("the ROI cleared"), [] { return journeySteps::lastImage()->roiList.count() == 0; });

    step(QStringLiteral("a program-wide item"));
    const bool fixed = onMain([] { return seqRoiGlobals().shapeFixed; });
    const QStringList general = {QStringLiteral("ImageOption(general)"), QStringLiteral("ROI"), QStringLiteral("ROI shape is fixed")};
    chooseMenu(general);
    waitFor(QStringLiteral("\"ROI shape is fixed\" turned over"), [fixed] { return seqRoiGlobals().shapeFixed != fixed; });
    menuItems({general[0], general[1]});
    check(onMain([] { return threedChecked(imageGlobalOptionMenu().roiSubmenu, 4019); }) == !fixed,
          QStringLiteral("the check mark of \"ROI shape is fixed\" follows the setting"));
    chooseMenu(general);

    step(QStringLiteral("the Log window in front: no image, no image menus"));
    bringToFront(QStringLiteral("Log"));
    waitFor(QStringLiteral("the Log window in front"), [] {
        QWidget* w = window(QStringLiteral("Log"));
        return w && w->isActiveWindow();
    });
    const QStringList logBar = menuItems({});
    check(!logBar.contains(QStringLiteral("ImageOption(each image)")) && !logBar.contains(QStringLiteral("ImageOption(general)")),
          QStringLiteral("the option menus left with the 3-D window: ") + logBar.join(QStringLiteral(", ")));
    quit();
}

// A drag with Shift held turns the z stack's view and draws each step as outlines, its planes' white
// frames; the outline setting itself stays off, so the planes are points again once the mouse is
// let go, and a plain drag draws points.
// needs: xvfb
JOURNEY(threed_shift_drag_draws_outlines)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("outline.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("outline.tif"));
    const QString view = journeySteps::openStackThreeDView(QStringLiteral("outline.tif"));
    auto glView = []() -> QWidget* {
        BioImage3DWindow* w = threedWindow();
        return w ? w->view() : nullptr;
    };
    const QImage before = onMain([] { return threedView()->makeImage(); });
    check(threedOutlinePixels(before) < 20 && threedFaintPixels(before) > 1000,
          QStringLiteral("the stack is drawn as points at first"));
    const double turnedBefore = onMain([] { return threedView()->camera.rotationY; });

    pressMouse(glView, QPoint(100, 100), Qt::ShiftModifier);
    moveMouse(glView, QPoint(130, 100), Qt::ShiftModifier);
    moveMouse(glView, QPoint(160, 100), Qt::ShiftModifier);
    waitFor(QStringLiteral("the view turned"), [turnedBefore] { return threedView()->camera.rotationY > turnedBefore + 20; });
    const QImage during = onMain([] { return threedView()->makeImage(); });
    // Kept with the journey's files, to be looked at when the check fails.
    during.save(folder() + QStringLiteral("/outlined.png"));
    before.save(folder() + QStringLiteral("/points.png"));
    check(threedOutlinePixels(during) > 1000 && threedFaintPixels(during) == 0,
          QStringLiteral("the Shift-drag step is drawn as outlines (%1 outline pixels, %2 of points)")
              .arg(threedOutlinePixels(during))
              .arg(threedFaintPixels(during)));
    check(!onMain([] { return threedView()->wireframe; }), QStringLiteral("the outline setting stays off"));
    releaseMouse(glView, QPoint(160, 100), Qt::ShiftModifier);
    waitFor(QStringLiteral("the view drawn as points again"), [] {
        const QImage im = threedView()->makeImage();
        return threedOutlinePixels(im) < 20 && threedFaintPixels(im) > 1000;
    });

    step(QStringLiteral("a plain drag draws points"));
    pressMouse(glView, QPoint(160, 100));
    moveMouse(glView, QPoint(130, 120));
    waitFor(QStringLiteral("the view turned back"), [turnedBefore] { return threedView()->camera.rotationY < turnedBefore + 20; });
    const QImage plain = onMain([] { return threedView()->makeImage(); });
    check(threedOutlinePixels(plain) < 20 && threedFaintPixels(plain) > 1000,
          QStringLiteral("a step without Shift is drawn as points"));
    releaseMouse(glView, QPoint(130, 120));
    bringToFront(view);
    quit();
}

// Control pressed in the middle of a plain drag shows "ready to record" and records nothing; the
// drag's mouse-up puts the indicator away although Control is still held, and the view has turned
// by half a degree for each point the mouse went right.
// needs: xvfb
JOURNEY(threed_drag_end_hides_the_indicator_with_control_held)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("dragend.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("dragend.tif"));
    const QString view = journeySteps::openStackThreeDView(QStringLiteral("dragend.tif"));
    threedToFront(view);
    auto glView = []() -> QWidget* {
        BioImage3DWindow* w = threedWindow();
        return w ? w->view() : nullptr;
    };
    const double turnedBefore = onMain([] { return threedView()->camera.rotationY; });
    pressMouse(glView, QPoint(100, 100));
    moveMouse(glView, QPoint(120, 100));
    waitFor(QStringLiteral("the view turned by the plain step"),
            [turnedBefore] { return threedView()->camera.rotationY >= turnedBefore + 9.99; });
    pressKey(view, Qt::Key_Meta);
    waitFor(QStringLiteral("the indicator shown while Control is held in the drag"), [] {
        QLabel* l = threedWindow()->recordingIndicator();
        return l->isVisible() && l->text() == QStringLiteral("ready to record");
    });
    moveMouse(glView, QPoint(140, 100), Qt::MetaModifier);
    waitFor(QStringLiteral("the view turned by the step with Control"),
            [turnedBefore] { return threedView()->camera.rotationY >= turnedBefore + 19.99; });
    check(!onMain([] { return threedWindow()->view()->isRecording(); }),
          QStringLiteral("Control pressed in the middle of a drag records nothing"));
    releaseMouse(glView, QPoint(140, 100), Qt::MetaModifier);
    waitFor(QStringLiteral("the indicator put away at the end of the drag"),
            [] { return !threedWindow()->recordingIndicator()->isVisible(); });
    const double turned = onMain([] { return threedView()->camera.rotationY; }) - turnedBefore;
    check(std::abs(turned - 20.0) < 1e-9, QStringLiteral("the drag of 40 points turned the view by %1 degrees").arg(turned));
    check(!onMain([] { return threedWindow()->view()->isRecording(); }), QStringLiteral("no recording after the drag"));
    releaseKey(view, Qt::Key_Meta, Qt::MetaModifier);
    quit();
}

// Holding Control over the 3-D window shows "ready to record" and letting it go hides it; made as
// small as it goes, the window stays as wide as the view and its divider (and 20 high at least),
// and moving the divider to narrow the view lets it become narrower.
// needs: xvfb
JOURNEY(threed_control_shows_ready_to_record_and_the_window_keeps_the_view)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("ready.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("ready.tif"));
    const QString view = journeySteps::openStackThreeDView(QStringLiteral("ready.tif"));
    threedToFront(view);
    check(!onMain([] { return threedWindow()->recordingIndicator()->isVisible(); }),
          QStringLiteral("no recording indicator before Control"));
    pressKey(view, Qt::Key_Meta);
    waitFor(QStringLiteral("the indicator shown while Control is held"), [] {
        QLabel* l = threedWindow()->recordingIndicator();
        return l->isVisible() && l->text() == QStringLiteral("ready to record");
    });
    releaseKey(view, Qt::Key_Meta, Qt::MetaModifier);
    waitFor(QStringLiteral("the indicator hidden once Control is let go"),
            [] { return !threedWindow()->recordingIndicator()->isVisible(); });

    step(QStringLiteral("the window made as small as it goes"));
    auto shrink = [] {
        runOnMain([] {
            if (BioImage3DWindow* w = threedWindow())
                w->resize(40, 5);
        });
        // What the window system reports of earlier sizes comes in order before the last: the
        // window has become as small as it goes once it has its least size.
        waitFor(QStringLiteral("the window as small as it goes"), [] {
            BioImage3DWindow* w = threedWindow();
            return w && w->width() == std::max(40, w->minimumWidth()) && w->height() == std::max(5, w->minimumHeight());
        });
    };
    // The view's width and the divider's, and what the window became.
    struct Widths {
        int view, divider, window, height;
    };
    auto widths = [] {
        return onMain([] {
            BioImage3DWindow* w = threedWindow();
            return Widths{w->view()->width(), w->splitView()->handleWidth(), w->width(), w->height()};
        });
    };
    shrink();
    const Widths first = widths();
    check(first.window >= first.view + first.divider,
          QStringLiteral("the window (%1) keeps the view (%2) and the divider (%3)").arg(first.window).arg(first.view).arg(first.divider));
    check(first.height >= 20, QStringLiteral("the window is 20 high at least (%1)").arg(first.height));

    step(QStringLiteral("the window made wide again, the divider moved left"));
    post([] {
        if (BioImage3DWindow* w = threedWindow())
            w->resize(1300, 600);
    });
    waitFor(QStringLiteral("the window wide"), [] { return threedWindow()->width() >= 1300; });
    const Widths wide = widths();
    auto handle = []() -> QWidget* {
        BioImage3DWindow* w = threedWindow();
        return w && w->splitView()->count() > 1 ? w->splitView()->handle(1) : nullptr;
    };
    drag(handle, QPoint(2, 10), QPoint(-300, 10));
    waitFor(QStringLiteral("the view narrower by the divider's move"), [wide] {
        return threedWindow()->view()->width() < wide.view - 200;
    });
    shrink();
    const Widths second = widths();
    check(second.window >= second.view + second.divider,
          QStringLiteral("the window (%1) still keeps the view (%2)").arg(second.window).arg(second.view));
    const int bar = onMain([] { return threedWindow()->menuBarNS() ? threedWindow()->menuBarNS()->sizeHint().width() : 0; });
    check(second.window <= std::max(second.view + second.divider, bar) + 2,
          QStringLiteral("made small again, the window (%1) is only as wide as the view and the divider (%2) or the menu "
                         "titles (%3)")
              .arg(second.window)
              .arg(second.view + second.divider)
              .arg(bar));
    quit();
}

// The shining-dot window shows "ready to record" while Control is held over it, and hides it when
// Control is let go, though the number field that has the focus takes the key's release.
// needs: xvfb
JOURNEY(threed_shining_dot_window_shows_ready_to_record_while_control_is_held)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("dotsready.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("dotsready.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("dotsready.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of shining dot")});
    waitWindow(QStringLiteral("re:^shiningDot3D: "));
    const QString title = onMain([] { return window(QStringLiteral("re:^shiningDot3D: "))->windowTitle(); });
    bringToFront(title);
    waitFor(QStringLiteral("the shining-dot window in front"), [title] {
        QWidget* w = window(title);
        return w && w->isActiveWindow();
    });
    auto indicator = [] { return shiningDotOfImage(journeySteps::lastImage())->recordingIndicator(); };
    check(!onMain([&] { return indicator()->isVisible(); }), QStringLiteral("no recording indicator before Control"));
    pressKey(title, Qt::Key_Meta);
    waitFor(QStringLiteral("\"ready to record\" while Control is held"), [&] {
        QLabel* l = indicator();
        return l->isVisible() && l->text() == QStringLiteral("ready to record");
    });
    releaseKey(title, Qt::Key_Meta, Qt::MetaModifier);
    waitFor(QStringLiteral("the indicator hidden once Control is let go"), [&] { return !indicator()->isVisible(); });
    quit();
}

} // namespace qvj_journeysThreeD2
