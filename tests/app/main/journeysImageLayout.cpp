// An image window's picture carried into a figure layout as a user carries it: Edit › Copy in
// the image window, a new layout, Edit › Paste.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"
#include "layout/view/layoutDrawing.h"
#include "platform/gui/WindowNS.h"

#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

using namespace journey;

namespace qvj_journeysImageLayout {

namespace {

// Three 16-bit frames written by tifffile, brighter to the right: pixel (x, y) of frame t is
// 10 + 3 x + y / 8 + t (within the display range the window starts with), so a picture of the image grows brighter along every row.
QString imgLayoutWriteStack(const QString& name)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import numpy as np, tifffile, sys\n"
                          "y, x = np.mgrid[0:48, 0:64]\n"
                          "stack = np.stack([(10 + 3 * x + y // 8 + t).astype(np.uint16) for t in range(3)])\n"
                          "tifffile.imwrite(sys.argv[1], stack)\n"),
           {tif});
    return tif;
}

LayoutController* imgLayoutIn(const QString& title)
{
    LayoutView* v = journeySteps::layoutViewIn(title);
    return v ? v->layout() : nullptr;
}

// Gray pixels (not white, not the page's own colours) of a picture, and how many levels they take.
struct GrayCount {
    int pixels = 0;
    int levels = 0;
};

GrayCount imgLayoutGrays(const QImage& picture, const QRect& area)
{
    GrayCount c;
    QSet<int> levels;
    const QRect r = area.intersected(picture.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            if (std::abs(p.red() - p.green()) <= 2 && std::abs(p.green() - p.blue()) <= 2 && p.red() < 250) {
                ++c.pixels;
                levels.insert(p.red());
            }
        }
    c.levels = int(levels.size());
    return c;
}

// The bounding box of the gray pixels (not white) within `area` that differ from `before`.
QRect imgLayoutRampBox(const QImage& picture, const QImage& before, const QRect& area)
{
    QRect box;
    const QRect r = area.intersected(picture.rect()).intersected(before.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            if (picture.pixel(x, y) != before.pixel(x, y) && std::abs(p.red() - p.green()) <= 3 && std::abs(p.green() - p.blue()) <= 3 && p.red() < 235)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The layout's page as the screen shows it.
QImage imgLayoutGrabPage(const QString& title)
{
    return onMain([title] {
        LayoutView* v = journeySteps::layoutViewIn(title);
        return v ? v->grab().toImage() : QImage();
    });
}

} // namespace

JOURNEY(imglayout_copy_image_paste_into_new_layout)
{
    const QString tif = imgLayoutWriteStack(QStringLiteral("ramp.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    // A short stack opens without asking how to read its pages; a longer one asks.
    waitFor(QStringLiteral("the stack opened or its read options asked"), [] {
        return window(QStringLiteral("TIFF read options")) || window(QStringLiteral("ramp.tif"));
    });
    if (onMain([] { return window(QStringLiteral("TIFF read options")) != nullptr; }))
        openTiffAs(TiffPages::TimeLapse, QStringLiteral("ramp.tif"));
    waitWindow(QStringLiteral("ramp.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("Edit › Copy in the image window"));
    journeySteps::bringImageWindowToFront(QStringLiteral("ramp.tif"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});

    step(QStringLiteral("a new layout"));
    const QString layout = journeySteps::newLayoutWindow();
    bringToFront(layout);
    const QImage empty = imgLayoutGrabPage(layout);

    step(QStringLiteral("Edit › Paste into the layout"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("one element on the page"), [&] {
        LayoutController* l = imgLayoutIn(layout);
        return l && !l->elements().empty();
    }, 10000);
    // One picture of the image; beside it at most the record's data ID, as a text above it.
    const QStringList kinds = onMain([&] {
        QStringList k;
        for (const LayoutElementRef& e : imgLayoutIn(layout)->elements())
            k << (dynamic_cast<LayoutElementFile*>(e.get())   ? QStringLiteral("picture")
                  : dynamic_cast<LayoutElementText*>(e.get()) ? QStringLiteral("text:") + static_cast<LayoutElementText*>(e.get())->plainText()
                                                               : QStringLiteral("other"));
        return k;
    });
    step(QStringLiteral("the layout holds: ") + kinds.join(QStringLiteral(", ")));
    check(kinds.count(QStringLiteral("picture")) == 1, QStringLiteral("the paste added one image element"));
    for (const QString& k : kinds)
        check(k == QStringLiteral("picture") || k == QStringLiteral("text:ramp.tif") || k.startsWith(QStringLiteral("text:ramp")),
              QStringLiteral("nothing but the image and its data ID was added (%1)").arg(k));
    // The element is the image's picture: the frame as the window shows it, brighter to the right,
    // with the image's proportions (no window controls around it).
    const QImage picture = onMain([&] {
        for (const LayoutElementRef& e : imgLayoutIn(layout)->elements())
            if (auto* f = dynamic_cast<LayoutElementFile*>(e.get()))
                return layoutPictureImage(f->loadImageIfNecessary(), 1.0);
        return QImage();
    });
    check(!picture.isNull(), QStringLiteral("the image element holds its picture"));
    step(QStringLiteral("the pasted picture is %1 x %2").arg(picture.width()).arg(picture.height()));
    const double aspect = double(picture.width()) / std::max(1, picture.height());
    check(std::abs(aspect - 64.0 / 48.0) < 0.08,
          QStringLiteral("the picture has the image's proportions 64:48 (%1 x %2)").arg(picture.width()).arg(picture.height()));
    const int row = picture.height() / 2;
    int rising = 0, falling = 0;
    for (int i = 1; i < 8; ++i) {
        const int a = qGray(picture.pixel((i - 1) * (picture.width() - 1) / 7, row));
        const int b = qGray(picture.pixel(i * (picture.width() - 1) / 7, row));
        if (b > a)
            ++rising;
        else if (b < a)
            ++falling;
    }
    check(rising >= 6 && falling == 0, QStringLiteral("the picture brightens along its rows as the image does (%1 up, %2 down)").arg(rising).arg(falling));

    // The page on screen shows it: gray pixels where the empty page had other colours, in the
    // image's proportions, growing brighter to the right as the ramp does.
    const QImage page = imgLayoutGrabPage(layout);
    check(!page.isNull() && !empty.isNull(), QStringLiteral("the layout's page can be seen"));
    const QRect sheet(0, 0, 560, std::min(page.height(), empty.height()));
    const QRect box = imgLayoutRampBox(page, empty, sheet);
    step(QStringLiteral("the ramp's gray on the page: %1 x %2 at (%3, %4)").arg(box.width()).arg(box.height()).arg(box.x()).arg(box.y()));
    check(box.width() >= 16 && box.height() >= 10, QStringLiteral("the page draws the pasted picture"));
    const double boxAspect = double(box.width()) / box.height();
    check(std::abs(boxAspect - 64.0 / 48.0) < 0.25, QStringLiteral("the drawn picture keeps the image's proportions"));
    const GrayCount ramp = imgLayoutGrays(page, box);
    const int y = box.center().y();
    const int left = qGray(page.pixel(box.left() + 1, y));
    const int right = qGray(page.pixel(box.right() - 1, y));
    step(QStringLiteral("%1 gray levels, %2 at the left to %3 at the right").arg(ramp.levels).arg(left).arg(right));
    check(ramp.levels > 10 && right > left + 60, QStringLiteral("the page draws the image's ramp"));

    step(QStringLiteral("quit, the new layout not saved"));
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysImageLayout
