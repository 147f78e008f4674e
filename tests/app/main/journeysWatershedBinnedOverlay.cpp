// The watershed segmentation window's overlay on a binned image marks the particle's own pixels,
// whatever pixel the ROI starts in, and the numbers typed into the window are taken.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/pref.h"
#include "plot/graphHistogram.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqWatershedSegmentationWindow.h"
#include "ui/SlideTextEditNS.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <functional>
#include <utility>

using namespace journey;

namespace qvj_journeysWatershedBinnedOverlay {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace watershedBinnedOverlayJourney {

const QString kOverlayImage = QStringLiteral("binnedsquare.dtf");

SeqWatershedSegmentationWindow* overlayWatershedWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* ws = dynamic_cast<SeqWatershedSegmentationWindow*>(w); ws && ws->isVisible())
            return ws;
    return nullptr;
}

// Whether the view's pixel is tinted by the mark colour (red over the grey of the frame).
bool overlayTinted(const QImage& picture, QPoint at)
{
    if (!picture.rect().contains(at))
        return false;
    const QColor c = picture.pixelColor(at);
    return c.red() - std::max(c.green(), c.blue()) > 40;
}

// The view's picture (main thread).
QImage overlayPicture()
{
    QWidget* port = journeySteps::imageViewport(kOverlayImage);
    return port ? port->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// Types `text` into an editable field and ends it with Return, as a user does after clicking it.
void overlayTypeInto(const std::function<QWidget*()>& field, const QString& text)
{
    const QSize size = onMain([&] { return field()->size(); });
    clickAt(field, QPoint(size.width() / 2, size.height() / 2));
    step(QStringLiteral("type %1").arg(text));
    post([field, text] {
        QWidget* f = field();
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key_Return);
    });
}

} // namespace watershedBinnedOverlayJourney

using namespace watershedBinnedOverlayJourney;

// At 400 % a ROI dragged from the middle of a binned pixel starts inside it; the watershed
// window, its minimum typed above the floor, marks the square's pixels and nothing beside them.
// A bin count typed into the intensity histogram's field is drawn and kept.
JOURNEY(watershed_overlay_marks_the_particles_pixels_on_a_binned_image)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = journeySteps::writeBinnedSquareImage(kOverlayImage, "square");
    waitWindow(QStringLiteral("Log"));
    journeySteps::openAndWaitForLoadedImage(path, QStringLiteral("square"));
    step(QStringLiteral("the tool row's magnification set to 400 %"));
    overlayTypeInto(
        [] {
            QWidget* port = journeySteps::imageViewport(kOverlayImage);
            QWidget* top = port ? port->window() : nullptr;
            for (QComboBox* c : top ? top->findChildren<QComboBox*>() : QList<QComboBox*>())
                if (c->isEditable() && c->findText(QStringLiteral("400%")) >= 0 && c->isVisible())
                    return static_cast<QWidget*>(c);
            return static_cast<QWidget*>(nullptr);
        },
        QStringLiteral("400%"));
    waitFor(QStringLiteral("the image shown at 400 %"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->magnification == 400 && programIdle();
    });
    const auto viewport = [] { return journeySteps::imageViewport(kOverlayImage); };
    const QPoint a = onMain([] { return journeySteps::imageViewPointOfPixel(kOverlayImage, 26.5, 18.5); });
    const QPoint b = onMain([] { return journeySteps::imageViewPointOfPixel(kOverlayImage, 42, 32); });
    drag(viewport, a, b);
    waitFor(QStringLiteral("one ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    const QList<int> r = onMain([] {
        const rectT<int> b = seqImageRoiRectInt(journeySteps::lastImage(), 0, -1);
        return QList<int>{b.minX(), b.minY(), b.maxX(), b.maxY()};
    });
    step(QStringLiteral("the ROI spans (%1, %2) to (%3, %4) in unbinned pixels")
             .arg(r[0])
             .arg(r[1])
             .arg(r[2])
             .arg(r[3]));
    check(r[0] % 2 == 1 && r[1] % 2 == 1 && r[0] < 60 && r[1] < 40 && r[2] > 76 && r[3] > 56,
          QStringLiteral("the ROI holds the square and starts inside a binned pixel"));

    activateWindowOf(viewport);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("watershed segmentation...")});
    const QString title = QStringLiteral("watershed (%1)").arg(kOverlayImage);
    waitWindow(title);
    waitFor(QStringLiteral("the window analysed"), [] {
        SeqWatershedSegmentationWindow* w = overlayWatershedWindow();
        return w && w->model().result.size() == 1 && programIdle();
    });
    step(QStringLiteral("the minimum intensity typed as 400, above the floor of 20"));
    const auto minField = [] {
        SeqWatershedSegmentationWindow* w = overlayWatershedWindow();
        return w ? static_cast<QWidget*>(w->minIntensityField()) : nullptr;
    };
    const QSize size = onMain([&] { return minField()->size(); });
    doubleClickAt(minField, QPoint(size.width() / 2, size.height() / 2));
    waitFor(QStringLiteral("the minimum field taking typing"), [] {
        SeqWatershedSegmentationWindow* w = overlayWatershedWindow();
        return w && w->minIntensityField()->typingMode() && w->minIntensityField()->hasFocus();
    });
    post([] {
        SlideTextEditNS* f = overlayWatershedWindow()->minIntensityField();
        f->selectAll();
        QTest::keyClicks(f, QStringLiteral("400"));
        QTest::keyClick(f, Qt::Key_Return);
    });
    waitFor(QStringLiteral("one particle of the square's 64 pixels"), [] {
        SeqWatershedSegmentationWindow* w = overlayWatershedWindow();
        return w && w->model().minIntensity == 400 && w->model().result.size() == 1 &&
               w->model().result[0]->particles.size() == 1 && w->model().result[0]->particles[0]->pixels.size() == 64 &&
               programIdle();
    });

    // The square's edges in the view, from the view's own mapping of the written square, and a
    // point a quarter of a binned pixel inside and outside each edge.
    const QList<QPoint> edges = onMain([] {
        QList<QPoint> out;
        for (const auto& [x, y] :
             {std::pair{30.25, 24.0}, std::pair{29.75, 24.0}, std::pair{37.75, 24.0}, std::pair{38.25, 24.0},
              std::pair{34.0, 20.25}, std::pair{34.0, 19.75}, std::pair{34.0, 27.75}, std::pair{34.0, 28.25}})
            out.push_back(journeySteps::imageViewPointOfPixel(kOverlayImage, x, y));
        return out;
    });
    const QStringList names = {QStringLiteral("inside the left edge"),   QStringLiteral("outside the left edge"),
                               QStringLiteral("inside the right edge"),  QStringLiteral("outside the right edge"),
                               QStringLiteral("inside the top edge"),    QStringLiteral("outside the top edge"),
                               QStringLiteral("inside the bottom edge"), QStringLiteral("outside the bottom edge")};
    const QPoint middle = onMain([] { return journeySteps::imageViewPointOfPixel(kOverlayImage, 34, 24); });
    waitFor(QStringLiteral("the mark drawn over the square's middle"),
            [&] { return onMain([&] { return overlayTinted(overlayPicture(), middle); }); });
    const QImage picture = onMain([] { return overlayPicture(); });
    for (int i = 0; i < edges.size(); ++i) {
        const QColor c = picture.pixelColor(edges[i]);
        step(QStringLiteral("%1 (%2, %3): %4").arg(names[i]).arg(edges[i].x()).arg(edges[i].y()).arg(c.name()));
        check(overlayTinted(picture, edges[i]) == (i % 2 == 0),
              QStringLiteral("the mark covers the square's pixels and none beside them: ") + names[i]);
    }

    step(QStringLiteral("5 typed into the intensity histogram's bin count"));
    waitFor(QStringLiteral("the intensity histogram drawn"), [] {
        SeqWatershedSegmentationWindow* w = overlayWatershedWindow();
        return w && !w->histogramNeedsLoad(0) && programIdle();
    });
    const int before = onMain([] { return int(overlayWatershedWindow()->histogram(0)->binCount); });
    check(before != 5, QStringLiteral("the histogram starts with %1 bins, not 5").arg(before));
    const auto binField = [] {
        SeqWatershedSegmentationWindow* w = overlayWatershedWindow();
        SlideTextEditNS* leftmost = nullptr;
        for (SlideTextEditNS* f :
             w ? w->findChildren<SlideTextEditNS*>(QStringLiteral("histogramBinField")) : QList<SlideTextEditNS*>())
            if (!leftmost || f->mapTo(w, QPoint(0, 0)).x() < leftmost->mapTo(w, QPoint(0, 0)).x())
                leftmost = f;
        return leftmost;
    };
    const QSize binSize = onMain([&] { return binField()->size(); });
    doubleClickAt([&] { return static_cast<QWidget*>(binField()); }, QPoint(binSize.width() / 2, binSize.height() / 2));
    waitFor(QStringLiteral("the bin-count field taking typing"), [&] {
        SlideTextEditNS* f = binField();
        return f && f->typingMode() && f->hasFocus();
    });
    post([binField] {
        SlideTextEditNS* f = binField();
        f->selectAll();
        QTest::keyClicks(f, QStringLiteral("5"));
        QTest::keyClick(f, Qt::Key_Return);
    });
    waitFor(QStringLiteral("the histogram of 5 bins"), [] {
        SeqWatershedSegmentationWindow* w = overlayWatershedWindow();
        return w && w->histogram(0)->binCount == 5 && w->histogram(0)->counts.count() == 1 &&
               w->histogram(0)->counts.elementAt(0)->count() == 5 && programIdle();
    });
    // The plot draws the bins the field now shows, and the count is the one kept for the next
    // opening.
    const int drawn = onMain([] {
        const graph::Histogram* h = overlayWatershedWindow()->histogram(0);
        return h->yData.count() == 1 ? int(h->yData.elementAt(0)->count()) : -1;
    });
    check(drawn == 5, QStringLiteral("the histogram draws 5 bins (%1)").arg(drawn));
    check(onMain([] { return Pref(QStringLiteral("Watershed_histoIntensity_winN")).intValue(0) == 5; }),
          QStringLiteral("5 bins are kept for the next opening"));
    quit();
}

} // namespace qvj_journeysWatershedBinnedOverlay
