// ImageOption › Grid... on an image shown at 1 % (the smallest magnification the tool row offers),
// OK on the values the dialog offers: the grid's nine dots, 100 pixels apart, lie 1 point apart and
// 5 points across, so they cover each other. Every point inside a dot is drawn in the grid's red;
// the points that an even number of dots covered were left unpainted.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageShowGrid.h"

#include <QComboBox>
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>
#include <vector>

using namespace journey;

namespace qvj_journeysGridDotsOverlapAtOnePercent {

namespace {

const QString kOverlapImage = QStringLiteral("overlap.tif");
const QString kOverlapGridDialog = QStringLiteral("Grid");

bool overlapGridShown()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->windowTitle == kOverlapImage && shownGridOf(doc->grid))
            return true;
    return false;
}

// The grid's red: the dots are drawn in (255, 0, 0) over a dark grey picture.
bool overlapIsRed(QRgb c) { return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90; }

// The pixels of `shot` that lie well inside one of the grid's dots (their centre closer than 2.2
// points to a dot's centre; a dot is 5 points across) and are not red, and how many pixels lie
// well inside one. `origin` is where the view draws image pixel (0, 0); the view shows 0.01 point
// per pixel at 1 %, and the new grid's dots lie at (25 + 100 i, 25 + 100 j) pixels.
QString overlapMissedOfInside(const QImage& shot, QPointF origin)
{
    std::vector<QPointF> centres;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            centres.push_back(origin + QPointF(0.01 * (25 + 100 * i), 0.01 * (25 + 100 * j)));
    int inside = 0, missed = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QPointF at(x + 0.5, y + 0.5);
            bool deep = false;
            for (const QPointF& c : centres)
                deep = deep || QLineF(at, c).length() < 2.2;
            if (!deep)
                continue;
            ++inside;
            missed += overlapIsRed(shot.pixel(x, y)) ? 0 : 1;
        }
    return QStringLiteral("%1 %2").arg(missed).arg(inside);
}

} // namespace

JOURNEY(grid_dots_that_cover_each_other_at_one_percent_are_one_solid_patch)
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((1000, 1000), 40, numpy.uint8))\n"),
           {folder() + QLatin1Char('/') + kOverlapImage});
    start({folder() + QLatin1Char('/') + kOverlapImage});
    waitWindow(kOverlapImage);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(kOverlapImage);

    step(QStringLiteral("the tool row's magnification set to 1 %"));
    const std::function<QWidget*()> zoomField = [] {
        QWidget* port = journeySteps::imageViewport(kOverlapImage);
        QWidget* top = port ? port->window() : nullptr;
        for (QComboBox* c : top ? top->findChildren<QComboBox*>() : QList<QComboBox*>())
            if (c->isEditable() && c->findText(QStringLiteral("1%")) >= 0 && c->isVisible())
                return static_cast<QWidget*>(c);
        return static_cast<QWidget*>(nullptr);
    };
    const QSize size = onMain([&] { return zoomField()->size(); });
    clickAt(zoomField, QPoint(size.width() / 2, size.height() / 2));
    post([zoomField] {
        QWidget* f = zoomField();
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f, QStringLiteral("1%"));
        QTest::keyClick(f, Qt::Key_Return);
    });
    waitFor(QStringLiteral("the image shown at 1 %"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->magnification == 1 && programIdle();
    });
    journeySteps::bringImageWindowToFront(kOverlapImage);

    step(QStringLiteral("ImageOption › Grid..., then OK on the values the dialog offers"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Grid...")});
    waitWindow(kOverlapGridDialog);
    waitDialogTakesInput(kOverlapGridDialog);
    click(kOverlapGridDialog, 1);
    waitWindowGone(kOverlapGridDialog);
    waitFor(QStringLiteral("the grid laid over the image"),
            [] { return onMain([] { return overlapGridShown(); }) && programIdle(); });

    step(QStringLiteral("where the view draws pixels (0, 0) and (1000, 1000)"));
    const QPoint p0 = onMain([] { return journeySteps::imageViewPointOfPixel(kOverlapImage, 0, 0); });
    const QPoint p1 = onMain([] { return journeySteps::imageViewPointOfPixel(kOverlapImage, 1000, 1000); });
    check(p1 - p0 == QPoint(10, 10), QStringLiteral("the view shows 1000 pixels in 10 points"));
    const QString counts = onMain([p0] {
        QWidget* port = journeySteps::imageViewport(kOverlapImage);
        return port ? overlapMissedOfInside(port->grab().toImage(), QPointF(p0)) : QStringLiteral("-1 0");
    });
    step(QStringLiteral("pixels inside the dots left unpainted, of those inside: %1").arg(counts));
    const QStringList parts = counts.split(QLatin1Char(' '));
    check(parts.size() == 2 && parts[1].toInt() >= 10, QStringLiteral("the dots cover pixels of the view"));
    check(parts.size() == 2 && parts[0] == QStringLiteral("0"), QStringLiteral("every pixel inside a dot is red"));
    quit();
}

} // namespace qvj_journeysGridDotsOverlapAtOnePercent
