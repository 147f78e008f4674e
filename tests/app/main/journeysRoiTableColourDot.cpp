// The ROI table ("edit ROI...") shows each ROI's colour as a filled circle of 9 x 9 points in the
// middle of its cell, as the window is drawn on the screen.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageRoiTable.h"

#include <QScreen>
#include <QTableWidget>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysRoiTableColourDot {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace roiTableColourDotJourney {

QTableWidget* colourDotTable()
{
    QWidget* w = window(QStringLiteral("Edit ROIs"));
    return w ? w->findChild<QTableWidget*>(QStringLiteral("100")) : nullptr;
}

// The pixels of row 0's colour cell, on the screen, in the first ROI's colour: their count and
// their centre, less the cell's centre.
QList<double> dotOnScreen()
{
    return onMain([] {
        QTableWidget* t = colourDotTable();
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!t || !im || !t->item(0, 0) || !t->window()->screen())
            return QList<double>();
        const RGBColor c = seqImageRoiColor(im, 0);
        const int r = c.red >> 8, g = c.green >> 8, b = c.blue >> 8;
        QWidget* w = t->window();
        const QImage shot = w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect cell = t->visualItemRect(t->item(0, 0));
        const QRect inWindow(t->viewport()->mapTo(w, cell.topLeft()), cell.size());
        double n = 0, sx = 0, sy = 0;
        for (int y = inWindow.top(); y <= inWindow.bottom(); ++y)
            for (int x = inWindow.left(); x <= inWindow.right(); ++x) {
                if (!shot.rect().contains(x, y))
                    continue;
                const QRgb p = shot.pixel(x, y);
                if (std::abs(qRed(p) - r) <= 8 && std::abs(qGreen(p) - g) <= 8 && std::abs(qBlue(p) - b) <= 8) {
                    ++n;
                    sx += x + 0.5;
                    sy += y + 0.5;
                }
            }
        const QPointF centre = QRectF(inWindow).center();
        return n > 0 ? QList<double>{n, sx / n - centre.x(), sy / n - centre.y()} : QList<double>{0, 0, 0};
    });
}

JOURNEY(roi_table_colour_dot_sits_in_the_middle_of_its_cell)
{
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:64, 0:80]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 7 * x + 3 * y).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("ramp.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("edit ROI...")});
    waitWindow(QStringLiteral("Edit ROIs"));
    click(QStringLiteral("Edit ROIs"), QStringLiteral("Add"));
    waitFor(QStringLiteral("the added ROI's row"),
            [] { return onMain([] { return colourDotTable() && colourDotTable()->rowCount() == 1; }); });
    // The dot drawn: 9 x 9 points hold about 64 pixels of the full colour (the edge is blended).
    waitFor(QStringLiteral("the colour dot drawn"), [] {
        const QList<double> dot = dotOnScreen();
        return dot.size() == 3 && dot[0] >= 30;
    });
    const QList<double> dot = dotOnScreen();
    check(dot.size() == 3 && dot[0] <= 82, QStringLiteral("a dot of 9 x 9 points (%1 pixels)").arg(dot.value(0)));
    check(std::abs(dot.value(1)) <= 1.5 && std::abs(dot.value(2)) <= 1.5,
          QStringLiteral("the dot in the middle of its cell (off by %1, %2)").arg(dot.value(1)).arg(dot.value(2)));
    click(QStringLiteral("Edit ROIs"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Edit ROIs"));
    quit();
}

} // namespace roiTableColourDotJourney

} // namespace qvj_journeysRoiTableColourDot
