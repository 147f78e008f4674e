// The 3-D and shining-dot windows as a user reaches them: a z-stack's 3-D view copied into a
// layout, the shining-dot window's help, the 3-D movie saved from File › Save as....
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "app/view3dGlue.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/layoutDrawing.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/BioImage3D.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/ShiningDot3DController.h"
#include "view3d/view/StackSurfaceDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QSet>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <memory>

using namespace journey;

namespace qvj_journeys3D {

namespace {

// Pixels brighter than the dark background.
int view3dLitPixels(const QImage& im)
{
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (qGray(im.pixel(x, y)) > 20)
                ++n;
    return n;
}

LayoutController* view3dLayoutIn(const QString& title)
{
    LayoutView* v = journeySteps::layoutViewIn(title);
    return v ? v->layout() : nullptr;
}

} // namespace

// The z stack's 3-D view copied and pasted into a new layout: the layout holds the view's picture
// with the view's record, which opens the same view again.
// needs: xvfb
JOURNEY(view3d_stack_view_copied_into_a_layout)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("ball.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("ball.tif"));
    const QString view = journeySteps::openStackThreeDView(QStringLiteral("ball.tif"));

    step(QStringLiteral("the view turned by a drag, then Edit › Copy"));
    drag(
        [view]() -> QWidget* {
            auto* win = qobject_cast<BioImage3DWindow*>(window(view));
            return win ? win->view() : nullptr;
        },
        QPoint(100, 100), QPoint(160, 100));
    const double turned = onMain([] { return view3dOfImageIfMade(journeySteps::lastImage())->camera.rotationY; });
    bringToFront(view);
    check(menuItemEnabled({QStringLiteral("File"), QStringLiteral("Save as...")}),
          QStringLiteral("the 3-D window's File › Save as... is enabled once it has drawn"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    const QImage shown = onMain([] { return view3dOfImageIfMade(journeySteps::lastImage())->makeImage(); });
    check(view3dLitPixels(shown) > 100, QStringLiteral("the 3-D view shows the ball"));

    step(QStringLiteral("a new layout, Edit › Paste"));
    const QString layoutTitle = journeySteps::newLayoutWindow();
    journeySteps::pastePictureIntoLayout(layoutTitle, QStringLiteral("the 3-D picture on the page"));

    step(QStringLiteral("the element is the 3-D view: its record and its picture"));
    const QString infoType = onMain([] { return pbNS::programType(".BioImage3Dinfo"); });
    struct Element {
        QByteArray record;
        QImage picture;
        QString dataID;
        QString kind;
    };
    const Element got = onMain([&] {
        Element out;
        for (const LayoutElementRef& e : view3dLayoutIn(layoutTitle)->elements())
            if (auto* im = dynamic_cast<LayoutElementFile*>(e.get())) {
                out.record = im->additionalData().value(infoType).toByteArray();
                // The picture as the page holds it (a PDF in the layout's package), rendered at
                // one pixel a point.
                const LayoutPicture picture = im->loadImageIfNecessary();
                out.kind = picture.kind();
                out.picture = layoutPictureImage(picture, 1.0).convertToFormat(QImage::Format_RGB32);
                out.dataID = im->dataID();
            }
        return out;
    });
    check(got.record.size() == qsizetype(view3d::kRecordSize),
          QStringLiteral("the element carries the 232-byte view record (%1 bytes)").arg(got.record.size()));
    view3d::Record r;
    std::memcpy(r.data(), got.record.constData(), view3d::kRecordSize);
    view3d::View3DCamera camera;
    camera.read(r.data(), false);
    check(std::abs(camera.rotationY - turned) < 1e-3,
          QStringLiteral("the record holds the turned view (%1, the view %2)").arg(camera.rotationY).arg(turned));
    check(view3d::readU16(r.data(), 34, false) == 2, QStringLiteral("the record is of a z-stack view"));
    check(got.dataID == onMain([] { return journeySteps::lastImage()->dataIDString(); }),
          QStringLiteral("the element names the image's record (%1)").arg(got.dataID));
    check(!got.picture.isNull() && std::abs(got.picture.width() - shown.width()) <= 1 &&
              std::abs(got.picture.height() - shown.height()) <= 1,
          QStringLiteral("the element's picture is the view's (%1 %2×%3, the view %4×%5)")
              .arg(got.kind)
              .arg(got.picture.width())
              .arg(got.picture.height())
              .arg(shown.width())
              .arg(shown.height()));
    const QImage pasted = got.picture.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double diff = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            diff += std::abs(qGray(shown.pixel(x, y)) - qGray(pasted.pixel(x, y)));
    diff /= double(shown.width()) * shown.height();
    step(QStringLiteral("the pasted picture (%1) differs from the view by %2 grey levels on average").arg(got.kind).arg(diff));
    check(view3dLitPixels(pasted) > 100, QStringLiteral("the pasted picture shows the ball"));
    check(diff < 4.0, QStringLiteral("the element's pixels are the view's (mean difference %1)").arg(diff));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

// The shining-dot window of a z stack: its "?" button opens the window's section of the manual.
JOURNEY(view3d_shining_dot_help_opens_its_page)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("dots.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("dots.tif"));
    journeySteps::recordDesktopUrls();
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("dots.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of shining dot")});
    waitWindow(QStringLiteral("re:^shiningDot3D: "));
    const QString title = onMain([] { return window(QStringLiteral("re:^shiningDot3D: "))->windowTitle(); });
    check(onMain([title] {
              auto* w = qobject_cast<WindowNS*>(window(title));
              return w && w->showsMenuBar();
          }),
          QStringLiteral("the shining-dot window carries the program's menus"));
    bringToFront(title);
    check(menuItemEnabled({QStringLiteral("Edit"), QStringLiteral("Copy")}), QStringLiteral("Edit › Copy in the shining-dot window"));
    const int seen = journeySteps::desktopUrlCount();
    click(title, QStringLiteral("?"));
    journeySteps::expectPageOpened(seen, QStringLiteral("imaging.html"), QStringLiteral("3DViewOfShiningDot"));
    quit();
}

// A time lapse seen as a 2-D surface in 3-D, saved as the 3-D movie from the 3-D window's File ›
// Save as...: one movie frame per image frame, each the view as it showed that frame.
// needs: xvfb
JOURNEY(view3d_movie_saved_from_the_3d_window)
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:48, 0:48]\n"
                          "frames = [200 + 3000 * numpy.exp(-((x - 10 - 5 * t) ** 2 + (y - 24) ** 2) / 40.0) for t in range(6)]\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack(frames).astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"), QStringLiteral("0.5"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString shape = onMain([] {
        return QStringLiteral("%1 frames, %2 slices").arg(journeySteps::lastImage()->frameCount).arg(journeySteps::lastImage()->zCount);
    });
    check(shape == QStringLiteral("6 frames, 1 slices"), QStringLiteral("the time lapse has its six frames (%1)").arg(shape));
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of a 2D image...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    const QString view = onMain([] { return QStringLiteral("3D:") + journeySteps::lastImage()->dataIDString(); });
    waitWindow(view);
    waitFor(QStringLiteral("the 3-D view has drawn its scene"), [] {
        BioImageOpenGL* gl = view3dOfImageIfMade(journeySteps::lastImage());
        if (gl && gl->openglView())
            gl->openglView()->update();
        return gl && (gl->viewFlags & BioImage3D::kDrawn);
    });
    const QSize viewSize = onMain([] { return view3dOfImageIfMade(journeySteps::lastImage())->makeImage().size(); });

    step(QStringLiteral("File › Save as... of the 3-D window: the export panel of the 3-D movie"));
    bringToFront(view);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    const QString movie = folder() + QStringLiteral("/surface.mov");
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(movie);
    const bool wholeRange = onMain([panel] {
        for (QAbstractButton* b : window(panel)->findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("Export the frame range (else whole segments)"))
                return b->isChecked();
        return true;
    });
    if (!wholeRange)
        click(panel, QStringLiteral("Export the frame range (else whole segments)"));
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    // The movie is written after the panel has gone, frame by frame through the view, on the
    // main thread: complete once the program is idle again.
    waitFileWritten(movie, 1, 120000);

    step(QStringLiteral("ffprobe reads the movie"));
    const QMap<QString, QString> v =
        journeySteps::probeVideoStream(movie, QStringLiteral("codec_name,width,height,nb_read_frames"));
    check(v.value(QStringLiteral("codec_name")) == QStringLiteral("h264"), QStringLiteral("an H.264 movie"));
    check(v.value(QStringLiteral("nb_read_frames")).toInt() == 6, QStringLiteral("one movie frame per image frame (6)"));
    check(std::abs(v.value(QStringLiteral("width")).toInt() - viewSize.width()) <= 1 &&
              std::abs(v.value(QStringLiteral("height")).toInt() - viewSize.height()) <= 1,
          QStringLiteral("the movie is the view's size (%1×%2)").arg(viewSize.width()).arg(viewSize.height()));
    // Each frame as ffmpeg decodes it: the ball moves, so no two frames are the same picture.
    const QString sums = run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), movie,
                                                       QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")});
    QSet<QString> distinct;
    for (const QString& line : sums.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char('#')))
            distinct.insert(line.section(QLatin1Char(','), -1).trimmed());
    check(distinct.size() == 6, QStringLiteral("the six frames are six pictures (%1)").arg(distinct.size()));
    quit();
}

namespace {

// A two-channel image in its 3-D view of a 2-D image, shown in display mode `mode` (chosen from
// the side panel's pop-up by the item `modeItem` unless it is the image's own Raw): each
// channel's height surface stands at the channel's values through that channel's own display
// range, so the dim channel's half-bright block is half as high as its bright one, as numpy
// scales it, whichever channel's range the display mode puts in force.
void view3dHeightsInTheirOwnRanges(const QString& modeItem, int mode)
{
    const QString tif = folder() + QStringLiteral("/twochannels.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile\n"
        "a = numpy.zeros((2, 2, 32, 32), numpy.uint16)\n"
        "a[:, 0, 4:12, 4:12] = 4000\n"
        "a[:, 1, 4:12, 4:12] = 40000\n"
        "a[:, 1, 18:26, 18:26] = 20000\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TCYX'})\n"
        "c = a[0].astype(numpy.float64)\n"
        "lo, hi = c.min(axis=(1, 2)), c.max(axis=(1, 2))\n"
        "print(' '.join(str(int((c[k, y, x] - lo[k]) * 255 / (hi[k] - lo[k]))) for k, y, x in ((0, 8, 8), (1, 8, 8), (1, 21, 21))))\n");
    const QStringList expected = python(script, {tif}).trimmed().split(QLatin1Char(' '));
    check(expected.size() == 3, QStringLiteral("numpy gives the three display values (%1)").arg(expected.join(QLatin1Char(' '))));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("twochannels.tif"));
    waitFor(QStringLiteral("a two-channel image"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 2 && im->frameCount == 2;
    });
    // Each channel opens in the range of its own values (the independent values assume it).
    const QString ranges = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return QStringLiteral("%1 %2 %3 %4")
            .arg(im->dispLut[0].dispMin)
            .arg(im->dispLut[0].dispMax)
            .arg(im->dispLut[1].dispMin)
            .arg(im->dispLut[1].dispMax);
    });
    check(ranges == QStringLiteral("0 4000 0 40000"), QStringLiteral("each channel's own display range (%1)").arg(ranges));
    if (!modeItem.isEmpty())
        journeySteps::chooseDisplayModeByKeys(QStringLiteral("twochannels.tif"), modeItem, mode);
    journeySteps::bringImageWindowToFront(QStringLiteral("twochannels.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of a 2D image...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitFor(QStringLiteral("the 3-D view has drawn its scene"), [] {
        BioImageOpenGL* gl = view3dOfImageIfMade(journeySteps::lastImage());
        if (gl && gl->openglView())
            gl->openglView()->update();
        return gl && (gl->viewFlags & BioImage3D::kDrawn);
    });
    // The cell over each pixel (a step of 1 shows every pixel), by its position in the region.
    const QString heights = onMain([] {
        BioImageOpenGL* gl = view3dOfImageIfMade(journeySteps::lastImage());
        if (!gl || gl->heights.size() != 2)
            return QStringLiteral("no two height surfaces");
        const auto at = [gl](size_t k, int x, int y) -> QString {
            const view3d::HeightSurface& h = gl->heights[k];
            const int sx = gl->step[0], sy = gl->step[1];
            const int c = (x - gl->region.o.x) / sx, r = (y - gl->region.o.y) / sy;
            if (c < 0 || r < 0 || c >= h.cells.width || r >= h.cells.height)
                return QStringLiteral("-");
            return QString::number(h.cells.bytes[size_t(r) * size_t(h.cells.width) + size_t(c)]);
        };
        return at(0, 8, 8) + QLatin1Char(' ') + at(1, 8, 8) + QLatin1Char(' ') + at(1, 21, 21);
    });
    const QStringList got = heights.split(QLatin1Char(' '));
    bool near = got.size() == 3;
    for (int k = 0; near && k < 3; ++k)
        near = std::abs(got[k].toInt() - expected[k].toInt()) <= 1;
    check(near, QStringLiteral("the heights are each channel's display values in mode %1 (%2, numpy %3)")
                    .arg(mode)
                    .arg(heights, expected.join(QLatin1Char(' '))));
    quit();
}

} // namespace

// needs: xvfb
JOURNEY(view3d_heights_of_each_channel_in_its_own_display_range)
{
    view3dHeightsInTheirOwnRanges(QString(), 0);
}

// In F2 the window shows channel 2 alone, through its range: channel 1 still stands at its own.
// needs: xvfb
JOURNEY(view3d_heights_of_each_channel_in_its_own_display_range_in_f2)
{
    view3dHeightsInTheirOwnRanges(QStringLiteral("F2"), 2);
}

// A two-channel time lapse as a temporal stack, its surfaces analysed from the 3-D window's
// Analysis › Surface Analysis...: channel 1's two bright blocks are its particles, of the sizes
// scipy.ndimage.label finds at the threshold typed, and channel 2, dim everywhere, has none,
// which is no reason to warn that no particle was found.
// needs: xvfb
JOURNEY(view3d_time_stack_surfaces_of_two_channels_one_empty)
{
    const QString tif = folder() + QStringLiteral("/pair.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile, scipy.ndimage\n"
        "a = numpy.full((6, 2, 24, 24), 200, numpy.uint16)\n"
        "a[2:4, 0, 5:9, 5:9] = 3000\n"
        "a[1:5, 0, 14:18, 14:17] = 2500\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TCYX'})\n"
        "labels, n = scipy.ndimage.label(a[:, 0] >= 1000)\n"
        "print(' '.join(str(s) for s in sorted(numpy.bincount(labels.ravel())[1:], reverse=True)))\n");
    const QString scipySizes = python(script, {tif}).trimmed();
    check(scipySizes == QStringLiteral("48 32"), QStringLiteral("scipy finds the two blocks (%1)").arg(scipySizes));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("pair.tif"));
    waitFor(QStringLiteral("a two-channel time lapse"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 2 && im->frameCount == 6;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("pair.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of Temporal Stack...")});
    waitWindow(QStringLiteral("3D view settings"));
    // The threshold of each channel: between the dim background and the blocks.
    for (const char* settingName : {"setting23", "setting25"}) {
        const QString name = QString::fromLatin1(settingName);
        step(QStringLiteral("type 1000 into the field %1").arg(name));
        const auto field = [name] {
            for (QWidget* w : windows(QStringLiteral("3D view settings")))
                if (auto* e = w->findChild<QLineEdit*>(name); e && e->isVisible())
                    return e;
            return static_cast<QLineEdit*>(nullptr);
        };
        check(onMain([&] { return field() != nullptr; }), QStringLiteral("the field %1 is shown").arg(name));
        post([field] {
            if (QLineEdit* e = field()) {
                e->setFocus(Qt::MouseFocusReason);
                e->selectAll();
                QTest::keyClicks(e, QStringLiteral("1000"));
            }
        });
        waitFor(QStringLiteral("1000 in %1").arg(name), [field] { return field() && field()->text() == QStringLiteral("1000"); });
    }
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitWindow(QStringLiteral("Surface Analysis"));
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Surface Analysis"));
    const QString view = onMain([] { return QStringLiteral("3D:") + journeySteps::lastImage()->dataIDString(); });
    waitWindow(view);

    bringToFront(view);
    // The 3-D window's own menu bar, under the program's.
    step(QStringLiteral("choose Analysis › Surface Analysis... in the 3-D window's menu bar"));
    const auto surfaceItem = [view] { return journeySteps::threeDSurfaceAnalysisItem(view); };
    check(onMain([&] { return surfaceItem() != nullptr; }), QStringLiteral("the 3-D window has Analysis › Surface Analysis..."));
    post([surfaceItem] {
        if (QAction* a = surfaceItem())
            a->activate(QAction::Trigger);
    });
    waitWindow(QStringLiteral("Surface Analysis"));
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    const auto alertUp = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                return true;
        return false;
    };
    const auto analysed = [] {
        BioImageOpenGL* gl = view3dOfImageIfMade(journeySteps::lastImage());
        return gl && gl->surfaceResults.size() == 2 && gl->surfaceResults[0].run != nullptr;
    };
    waitFor(QStringLiteral("the analysis done or an alert up"), [&] { return analysed() || alertUp(); }, 120000);
    check(!onMain(alertUp), QStringLiteral("no alert: channel 1 has particles"));
    const QString sizes = onMain([] {
        BioImageOpenGL* gl = view3dOfImageIfMade(journeySteps::lastImage());
        QStringList s;
        for (const view3d::StackSurfaceInfo& p : gl->surfaceResults[0].particles)
            s << QString::number(p.voxels);
        return s.join(QLatin1Char(' '));
    });
    check(sizes == scipySizes, QStringLiteral("channel 1's particles are scipy's (%1, scipy %2)").arg(sizes, scipySizes));
    const size_t second = onMain([] { return view3dOfImageIfMade(journeySteps::lastImage())->surfaceResults[1].particles.size(); });
    check(second == 0, QStringLiteral("channel 2 has no particle (%1)").arg(second));
    quit();
}

// A time lapse as a temporal stack: the view opens with its particles analysed at the threshold
// typed, then its threshold raised in the 3-D window's own settings...: their OK asks for the
// analysis settings again, whose OK reopens the view, which finds its particles again at the new
// threshold (scipy.ndimage.label's sizes at each), instead of keeping those of the old one.
// needs: xvfb
JOURNEY(view3d_time_stack_reopened_with_a_new_threshold_finds_its_particles_again)
{
    const QString tif = folder() + QStringLiteral("/blocks.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile, scipy.ndimage\n"
        "a = numpy.full((6, 24, 24), 200, numpy.uint16)\n"
        "a[2:4, 5:9, 5:9] = 3000\n"
        "a[1:5, 14:18, 14:17] = 2500\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TYX'})\n"
        "for t in (1000, 2800):\n"
        "    labels, n = scipy.ndimage.label(a >= t)\n"
        "    print(' '.join(str(s) for s in sorted(numpy.bincount(labels.ravel())[1:], reverse=True)))\n");
    const QStringList scipySizes = python(script, {tif}).trimmed().split(QLatin1Char('\n'));
    check(scipySizes.size() == 2 && scipySizes[0].trimmed() == QStringLiteral("48 32") &&
              scipySizes[1].trimmed() == QStringLiteral("32"),
          QStringLiteral("scipy finds both blocks at 1000 and the brighter one at 2800 (%1)").arg(scipySizes.join(QLatin1Char('|'))));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("blocks.tif"));
    waitFor(QStringLiteral("a time lapse of six frames"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->frameCount == 6;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("blocks.tif"));
    const auto threshold = [] {
        for (QWidget* w : windows(QStringLiteral("3D view settings")))
            if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("setting23")); e && e->isVisible())
                return e;
        return static_cast<QLineEdit*>(nullptr);
    };
    const auto typeThreshold = [&](const QString& value) {
        step(QStringLiteral("type %1 into channel 1's threshold").arg(value));
        check(onMain([&] { return threshold() != nullptr; }), QStringLiteral("channel 1's threshold is shown"));
        post([threshold, value] {
            if (QLineEdit* e = threshold()) {
                e->setFocus(Qt::MouseFocusReason);
                e->selectAll();
                QTest::keyClicks(e, value);
            }
        });
        waitFor(QStringLiteral("%1 in the threshold").arg(value), [threshold, value] {
            return threshold() && threshold()->text() == value;
        });
    };
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of Temporal Stack...")});
    waitWindow(QStringLiteral("3D view settings"));
    typeThreshold(QStringLiteral("1000"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitWindow(QStringLiteral("Surface Analysis"));
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Surface Analysis"));
    const QString view = onMain([] { return QStringLiteral("3D:") + journeySteps::lastImage()->dataIDString(); });
    waitWindow(view);

    const auto gl = [] { return view3dOfImageIfMade(journeySteps::lastImage()); };
    waitFor(QStringLiteral("the view's analysis on opening done"), [gl] {
        BioImageOpenGL* v = gl();
        return v && v->surfaceResults.size() == 1 && v->surfaceResults[0].run != nullptr;
    }, 120000);
    const auto sizes = [gl] {
        QStringList s;
        for (const view3d::StackSurfaceInfo& p : gl()->surfaceResults[0].particles)
            s << QString::number(p.voxels);
        return s.join(QLatin1Char(' '));
    };
    const QString before = onMain(sizes);
    check(before == scipySizes[0].trimmed(), QStringLiteral("at 1000 the particles are scipy's (%1)").arg(before));
    // The run of this analysis goes once the view drops its results.
    const std::weak_ptr<view3d::StackSurfaceRun> firstRun =
        onMain([gl] { return std::weak_ptr<view3d::StackSurfaceRun>(gl()->surfaceResults[0].run); });

    bringToFront(view);
    click(view, QStringLiteral("settings..."));
    waitWindow(QStringLiteral("3D view settings"));
    typeThreshold(QStringLiteral("2800"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    // The time stack asks for its analysis settings again, as on opening (the settings dialog,
    // not the progress of an analysis that bears the same title), and is drawn anew after their
    // OK.
    waitFor(QStringLiteral("the analysis settings asked for"), [] {
        for (QWidget* w : windows(QStringLiteral("Surface Analysis")))
            if (qobject_cast<StackSurfaceDialog*>(w))
                return true;
        return false;
    });
    check(onMain([firstRun] { return !firstRun.expired(); }),
          QStringLiteral("the view keeps its analysis while the settings are asked for"));
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Surface Analysis"));
    waitFor(QStringLiteral("the view analysed again"), [gl, firstRun] {
        BioImageOpenGL* v = gl();
        return v && firstRun.expired() && v->surfaceResults.size() == 1 && v->surfaceResults[0].run != nullptr;
    }, 120000);
    const QString after = onMain(sizes);
    check(after == scipySizes[1].trimmed(), QStringLiteral("at 2800 the particle is scipy's (%1)").arg(after));
    quit();
}

// A z stack of 0.5 µm pixels shown as a z reconstruction, its threshold typed in the view's
// settings, then raised in Analysis › Surface Analysis...: the
// view finds its particles again at the new threshold (scipy.ndimage.label's sizes at each), and
// the panel's "threshold 1" shows the threshold that run took, not the one before it.
// needs: xvfb
JOURNEY(view3d_reconstruction_panel_shows_the_threshold_its_analysis_took)
{
    const QString tif = folder() + QStringLiteral("/planes.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile, scipy.ndimage\n"
        "a = numpy.full((6, 24, 24), 200, numpy.uint16)\n"
        "a[2:4, 5:9, 5:9] = 3000\n"
        "a[1:5, 14:18, 14:17] = 2500\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, resolution=(2.0, 2.0),\n"
        "                 metadata={'axes': 'ZYX', 'unit': 'um', 'spacing': 1.0})\n"
        "for t in (1000, 2800):\n"
        "    labels, n = scipy.ndimage.label(a >= t)\n"
        "    print(' '.join(str(s) for s in sorted(numpy.bincount(labels.ravel())[1:], reverse=True)))\n");
    const QStringList scipySizes = python(script, {tif}).trimmed().split(QLatin1Char('\n'));
    check(scipySizes.size() == 2 && scipySizes[0].trimmed() == QStringLiteral("48 32") &&
              scipySizes[1].trimmed() == QStringLiteral("32"),
          QStringLiteral("scipy finds both blocks at 1000 and the brighter one at 2800 (%1)").arg(scipySizes.join(QLatin1Char('|'))));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("planes.tif"));
    waitFor(QStringLiteral("a z stack of six planes of 0.5 µm pixels"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->zCount == 6 && std::abs(im->pixelSizeUm - 0.5f) < 1e-6f;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("planes.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of Z reconstruction...")});
    waitWindow(QStringLiteral("3D view settings"));
    step(QStringLiteral("type 1000 into channel 1's threshold"));
    const auto settingsThreshold = [] {
        for (QWidget* w : windows(QStringLiteral("3D view settings")))
            if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("setting23")); e && e->isVisible())
                return e;
        return static_cast<QLineEdit*>(nullptr);
    };
    check(onMain([&] { return settingsThreshold() != nullptr; }), QStringLiteral("channel 1's threshold is shown"));
    post([settingsThreshold] {
        if (QLineEdit* e = settingsThreshold()) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, QStringLiteral("1000"));
        }
    });
    waitFor(QStringLiteral("1000 in the threshold"),
            [settingsThreshold] { return settingsThreshold() && settingsThreshold()->text() == QStringLiteral("1000"); });
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    const QString view = onMain([] { return QStringLiteral("3D:") + journeySteps::lastImage()->dataIDString(); });
    waitWindow(view);

    const auto gl = [] { return view3dOfImageIfMade(journeySteps::lastImage()); };
    waitFor(QStringLiteral("the view's analysis on opening done"), [gl] {
        BioImageOpenGL* v = gl();
        return v && v->surfaceResults.size() == 1 && v->surfaceResults[0].run != nullptr;
    }, 120000);
    const auto sizes = [gl] {
        QStringList s;
        for (const view3d::StackSurfaceInfo& p : gl()->surfaceResults[0].particles)
            s << QString::number(p.voxels);
        return s.join(QLatin1Char(' '));
    };
    const QString before = onMain(sizes);
    check(before == scipySizes[0].trimmed(), QStringLiteral("at 1000 the particles are scipy's (%1)").arg(before));
    // The panel's "threshold 1" of the reconstruction (its label names it).
    const auto panelThreshold = [view] {
        for (QWidget* w : windows(view))
            if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("param200")); e && e->isVisible())
                return e->text();
        return QString();
    };
    const QString shownBefore = onMain(panelThreshold);
    check(shownBefore == QStringLiteral("1000"), QStringLiteral("the panel shows the threshold 1000 (%1)").arg(shownBefore));
    const std::weak_ptr<view3d::StackSurfaceRun> firstRun =
        onMain([gl] { return std::weak_ptr<view3d::StackSurfaceRun>(gl()->surfaceResults[0].run); });

    bringToFront(view);
    step(QStringLiteral("choose Analysis › Surface Analysis... in the 3-D window's menu bar"));
    const auto surfaceItem = [view] { return journeySteps::threeDSurfaceAnalysisItem(view); };
    check(onMain([&] { return surfaceItem() != nullptr; }), QStringLiteral("the 3-D window has Analysis › Surface Analysis..."));
    post([surfaceItem] {
        if (QAction* a = surfaceItem())
            a->activate(QAction::Trigger);
    });
    const auto analysisDialog = [] {
        for (QWidget* w : windows(QStringLiteral("Surface Analysis")))
            if (auto* d = qobject_cast<StackSurfaceDialog*>(w))
                return d;
        return static_cast<StackSurfaceDialog*>(nullptr);
    };
    waitFor(QStringLiteral("the analysis settings shown"), [analysisDialog] { return analysisDialog() != nullptr; });
    step(QStringLiteral("type 2800 into \"Threshold (channel 1):\""));
    check(onMain([&] { return analysisDialog()->thresholdBoxes.size() == 1; }),
          QStringLiteral("the analysis settings have channel 1's threshold"));
    post([analysisDialog] {
        if (StackSurfaceDialog* d = analysisDialog()) {
            d->thresholdBoxes[0]->setFocus(Qt::MouseFocusReason);
            d->thresholdBoxes[0]->selectAll();
            QTest::keyClicks(d->thresholdBoxes[0], QStringLiteral("2800"));
        }
    });
    waitFor(QStringLiteral("2800 in the analysis threshold"),
            [analysisDialog] { return analysisDialog() && analysisDialog()->thresholdBoxes[0]->value() == 2800.0; });
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    waitFor(QStringLiteral("the view analysed again"), [gl, firstRun] {
        BioImageOpenGL* v = gl();
        return v && firstRun.expired() && v->surfaceResults.size() == 1 && v->surfaceResults[0].run != nullptr;
    }, 120000);
    const QString after = onMain(sizes);
    check(after == scipySizes[1].trimmed(), QStringLiteral("at 2800 the particle is scipy's (%1)").arg(after));
    // The new results and the panel's refresh come in one turn of the main thread.
    const QString shownAfter = onMain(panelThreshold);
    check(shownAfter == QStringLiteral("2800"), QStringLiteral("the panel shows the threshold 2800 the run took (%1)").arg(shownAfter));
    quit();
}

// A signed 16-bit z stack whose left half is below zero in every slice, as tifffile writes it,
// projected by 3D › Create a Z-compressed image: each pixel of the new window holds its largest
// value over the slices, numpy's maximum, the negative ones included.
JOURNEY(zcompress_of_a_signed_stack_keeps_each_pixels_largest_value)
{
    const QString tif = folder() + QStringLiteral("/signed.tif");
    const QString expected = folder() + QStringLiteral("/max.raw");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(7)\n"
                          "d = rng.integers(-3000, 3000, (7, 32, 48)).astype(numpy.int16)\n"
                          "d[:, :, :24] = -numpy.abs(d[:, :, :24]) - 1\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"
                          "d.max(axis=0).astype('<i2').tofile(sys.argv[2])\n"),
           {tif, expected});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("signed.tif"));
    check(onMain([] {
              SeqImageOnDisk* im = journeySteps::lastImage();
              return im && im->zCount == 7 && im->frameCount == 1 && im->pixelType == 3;
          }),
          QStringLiteral("7 signed 16-bit slices in one frame"));
    journeySteps::bringImageWindowToFront(QStringLiteral("signed.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Create a Z-compressed image")});
    waitWindow(QStringLiteral("signed zcompress"));
    QFile raw(expected);
    check(raw.open(QIODevice::ReadOnly) && raw.size() == 32 * 48 * 2, QStringLiteral("numpy's maximum read back"));
    const QByteArray want = raw.readAll();
    const QString found = onMain([want] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im || im->zCount != 1 || im->pixelType != 3)
            return QStringLiteral("no one-slice signed image");
        const auto* got = static_cast<const int16_t*>(im->rawDataPtr(0, 0, 0));
        const auto* ref = reinterpret_cast<const int16_t*>(want.constData());
        int differing = 0, negative = 0;
        for (int i = 0; got && i < 32 * 48; ++i) {
            differing += got[i] != ref[i] ? 1 : 0;
            negative += got[i] < 0 ? 1 : 0;
        }
        return got ? QStringLiteral("%1 differing, %2 negative").arg(differing).arg(negative) : QStringLiteral("no pixels");
    });
    step(QStringLiteral("the projection against numpy: ") + found);
    // The left half's 768 pixels are below zero in every slice; a few on the right may be too.
    check(found.startsWith(QStringLiteral("0 differing, ")) && found.section(QLatin1Char(' '), 2, 2).toInt() >= 768,
          QStringLiteral("numpy's maximum, the negative half kept: ") + found);
    quit();
}

} // namespace qvj_journeys3D
