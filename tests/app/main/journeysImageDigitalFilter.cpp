// ImageOption(each image) › Analyze › Filter/Math...: the digital filter of an image window, on
// images tifffile wrote. The image window stays usable while the dialog is open and the preview
// filters the frame it shows; the preview opens below the image; Canny edges come from the z
// slice the image shows.
#include "tests/app/main/journey.h"

#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/imageWindowObject.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/windowT.h"

#include <QPoint>
#include <QTest>
#include <QStringList>
#include <QWidget>

#include <vector>

using namespace journey;

namespace qvj_journeysImageDigitalFilter {

namespace {

const QString kFilterDialog = QStringLiteral("Digital filter");

// The image whose window has the title (main thread).
SeqImageOnDisk* digitalFilterImageTitled(const QString& title)
{
    for (BioImage* b : imagesWithWindowObjects())
        if (auto* s = dynamic_cast<SeqImageOnDisk*>(b);
            s && s->windowTitle.startsWith(title) && !s->windowTitle.contains(QStringLiteral(" filter ")))
            return s;
    return nullptr;
}

// The filter's result or preview: the image whose title holds " filter " (main thread).
SeqImageOnDisk* digitalFilterResult()
{
    for (BioImage* b : imagesWithWindowObjects())
        if (auto* s = dynamic_cast<SeqImageOnDisk*>(b); s && s->windowTitle.contains(QStringLiteral(" filter ")))
            return s;
    return nullptr;
}

// The images with windows: title, frames and z slices (main thread).
QString digitalFilterImagesShown()
{
    QStringList out;
    for (BioImage* b : imagesWithWindowObjects())
        if (auto* s = dynamic_cast<SeqImageOnDisk*>(b))
            out << QStringLiteral("\"%1\" %2 frames %3 slices").arg(s->windowTitle).arg(s->frameCount).arg(s->zCount);
    return out.join(QStringLiteral(", "));
}

// Where the screen shows the top left corner of the image's picture area (main thread).
QPoint digitalFilterContentCorner(SeqImageOnDisk* image)
{
    windowT* w = image ? imageWindowObject(image) : nullptr;
    WindowNS* win = w ? w->window() : nullptr;
    QWidget* content = win ? win->contentView() : nullptr;
    return content ? content->mapToGlobal(QPoint(0, 0)) : QPoint(-100000, -100000);
}

// Frame 0, channel 0 of the image as 16-bit values, row by row (main thread).
std::vector<int> digitalFilterPixels16(SeqImageOnDisk* image, int count)
{
    std::vector<int> v;
    const auto* p = image ? static_cast<const uint16_t*>(image->rawDataPtr(0, 0, 0)) : nullptr;
    for (int i = 0; p && i < count; ++i)
        v.push_back(p[i]);
    return v;
}

} // namespace

// A six-frame time lapse: with the dialog open the user steps the image window to frame 2 with
// the right arrow, then picks "more smooth" (3 × 3 mean, borders as if surrounded by zeros). The
// preview holds that smoothing of frame 2 as scipy computes it, stays after OK, and opened 60
// points below the image window.
JOURNEY(digital_filter_previews_the_frame_shown_in_the_image_window)
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    const QString reference = python(
        QStringLiteral("import sys, numpy, tifffile, scipy.ndimage\n"
                       "f, y, x = numpy.mgrid[0:6, 0:20, 0:24]\n"
                       "d = (1000 * f + 37 * x + 11 * y + 5 * ((x * y) % 7)).astype(numpy.uint16)\n"
                       "tifffile.imwrite(sys.argv[1], d)\n"
                       "s = scipy.ndimage.correlate(d[1].astype(numpy.int64), numpy.ones((3, 3), numpy.int64),\n"
                       "                            mode='constant', cval=0) // 9\n"
                       "print(' '.join(str(int(v)) for v in s.ravel()))\n"),
        {tif});
    std::vector<int> expected;
    for (const QString& v : reference.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        expected.push_back(v.trimmed().toInt());
    check(expected.size() == 24 * 20, QStringLiteral("scipy gave the 480 smoothed pixels"));

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"));
    bringToFront(QStringLiteral("lapse.tif"));
    step(QStringLiteral("images: ") + onMain([] { return digitalFilterImagesShown(); }));
    check(onMain([] {
              SeqImageOnDisk* im = digitalFilterImageTitled(QStringLiteral("lapse.tif"));
              return im && im->frameCount == 6 && im->zCount == 1;
          }),
          QStringLiteral("the file opened as six frames"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Filter/Math...")});
    waitWindow(kFilterDialog);
    waitDialogTakesInput(kFilterDialog);
    waitFor(QStringLiteral("the first preview open"), [] { return digitalFilterResult() != nullptr; });

    const QPoint imageCorner = onMain([] { return digitalFilterContentCorner(digitalFilterImageTitled(QStringLiteral("lapse.tif"))); });
    const QPoint previewCorner = onMain([] { return digitalFilterContentCorner(digitalFilterResult()); });
    step(QStringLiteral("picture corners: image (%1, %2), preview (%3, %4); side panel frame %5")
             .arg(imageCorner.x()).arg(imageCorner.y()).arg(previewCorner.x()).arg(previewCorner.y())
             .arg(onMain([] {
                 WindowNS* p = BioImageUtilDlg::shared().window();
                 const QRect g = p ? p->frameGeometry() : QRect();
                 return QStringLiteral("(%1, %2) %3 x %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
             })));
    // Across, the preview is then moved clear of the side panel (which the image window here
    // overlaps); downwards nothing moves it.
    check(previewCorner.y() - imageCorner.y() == 60, QStringLiteral("the preview opened 60 points below the image"));

    // The image window takes the key while the dialog is open (its side panel has its title
    // too: the key goes to the image window's own focus).
    step(QStringLiteral("press the right arrow in the image window"));
    post([] {
        windowT* w = imageWindowObject(digitalFilterImageTitled(QStringLiteral("lapse.tif")));
        if (QWidget* win = w ? w->window() : nullptr)
            QTest::keyClick(win->focusWidget() ? win->focusWidget() : win, Qt::Key_Right);
    });
    waitFor(QStringLiteral("the image window showing frame 2"), [] {
        SeqImageOnDisk* im = digitalFilterImageTitled(QStringLiteral("lapse.tif"));
        return im && im->currentFrame == 1;
    });
    click(kFilterDialog, 15);
    waitFor(QStringLiteral("the preview filtered again, as more smooth"), [] {
        SeqImageOnDisk* r = digitalFilterResult();
        return r && QString::fromUtf8(r->comment) == QStringLiteral("more smooth filtered");
    });
    const std::vector<int> shown = onMain([] { return digitalFilterPixels16(digitalFilterResult(), 24 * 20); });
    const auto head = [](const std::vector<int>& v) {
        QStringList out;
        for (size_t i = 0; i < v.size() && i < 30; ++i)
            out << QString::number(v[i]);
        return out.join(QLatin1Char(' '));
    };
    step(QStringLiteral("preview row 1: ") + head(shown) + QStringLiteral("; scipy: ") + head(expected));
    check(shown == expected, QStringLiteral("the preview is frame 2 smoothed as scipy smooths it"));

    click(kFilterDialog, 1);
    waitWindowGone(kFilterDialog);
    const std::vector<int> kept = onMain([] { return digitalFilterPixels16(digitalFilterResult(), 24 * 20); });
    check(kept == expected, QStringLiteral("OK keeps the smoothed frame 2 in the result window"));
    quit();
}

// A five-slice z stack: slice 3 holds a vertical step, the others a horizontal one. Stepped to
// slice 3 with the side panel's next-slice button, Canny marks the vertical step (columns 11
// and 12) and nothing of the horizontal one.
JOURNEY(digital_filter_canny_takes_the_slice_shown)
{
    const QString tif = folder() + QStringLiteral("/stack.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:5, 0:20, 0:24]\n"
                          "d = numpy.where(z == 2, x >= 12, y >= 10) * 65535\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("stack.tif"));
    bringToFront(QStringLiteral("stack.tif"));
    step(QStringLiteral("images: ") + onMain([] { return digitalFilterImagesShown(); }));
    check(onMain([] {
              SeqImageOnDisk* im = digitalFilterImageTitled(QStringLiteral("stack.tif"));
              return im && im->frameCount == 1 && im->zCount == 5;
          }),
          QStringLiteral("the file opened as five z slices"));
    const auto nextSlice = [] { return BioImageUtilDlg::shared().viewWithTag(44); };
    waitFor(QStringLiteral("the side panel's next-slice button shown"), [nextSlice] {
        QWidget* b = nextSlice();
        return b && b->isVisible() && b->isEnabled();
    });
    clickAt(nextSlice, QPoint(5, 5));
    waitFor(QStringLiteral("slice 2 shown"), [] {
        SeqImageOnDisk* im = digitalFilterImageTitled(QStringLiteral("stack.tif"));
        return im && im->currentZslice() == 1;
    });
    clickAt(nextSlice, QPoint(5, 5));
    waitFor(QStringLiteral("slice 3 shown"), [] {
        SeqImageOnDisk* im = digitalFilterImageTitled(QStringLiteral("stack.tif"));
        return im && im->currentZslice() == 2;
    });

    bringToFront(QStringLiteral("stack.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Filter/Math...")});
    waitWindow(kFilterDialog);
    waitDialogTakesInput(kFilterDialog);
    click(kFilterDialog, 102);
    waitDialogTakesInput(kFilterDialog);
    click(kFilterDialog, 1);
    waitWindowGone(kFilterDialog);
    waitFor(QStringLiteral("the result named by Canny"), [] {
        SeqImageOnDisk* r = digitalFilterResult();
        return r && QString::fromUtf8(r->comment) == QStringLiteral("Canny edge detection");
    });

    struct Edges {
        int type = 0, onStep = 0, elsewhere = 0, other = 0;
    };
    const Edges e = onMain([] {
        Edges r;
        SeqImageOnDisk* res = digitalFilterResult();
        const auto* p = res ? static_cast<const uint8_t*>(res->rawDataPtr(0, 0, 0)) : nullptr;
        r.type = res ? res->pixelType : 0;
        for (int y = 0; p && y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                const int v = p[y * 24 + x];
                if (v != 0 && v != 255)
                    ++r.other;
                if (v == 255 && (x == 11 || x == 12))
                    ++r.onStep;
                else if (v == 255)
                    ++r.elsewhere;
            }
        return r;
    });
    step(QStringLiteral("Canny result: type %1, %2 edge pixels on the step, %3 elsewhere, %4 neither 0 nor 255")
             .arg(e.type).arg(e.onStep).arg(e.elsewhere).arg(e.other));
    check(e.type == 1 && e.other == 0, QStringLiteral("an 8-bit map of 0 and 255"));
    check(e.onStep >= 16, QStringLiteral("the vertical step of slice 3 is marked down its length"));
    check(e.elsewhere == 0, QStringLiteral("nothing of the other slices' horizontal step"));
    quit();
}

} // namespace qvj_journeysImageDigitalFilter
