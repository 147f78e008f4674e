// What a sequence window and its plots show of the ROI settings on a first start: a drawn ROI,
// the active one, is outlined in the ROI line thickness and copied whole into the picture even
// while it blinks; a ROI being dragged lies over the others and is the one that blinks; and the
// plot options offer the linked A/D sweep's band from 70 % to 95 %.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "platform/gui/PasteboardNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/qvPasteboard.h"

#include <QImage>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>

using namespace journey;

namespace qvj_journeysRoiOutlinesAndPlotBand {

namespace {

QString writeUniformLapse(const QString& name)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((10, 48, 64), 1000, numpy.uint16))\n"),
           {tif});
    return tif;
}

// The picture Edit › Copy put on the pasteboard.
QImage copiedPicture()
{
    return onMain([] {
        QImage out;
        for (const PasteboardItemNS& item : PasteboardNS::general().pasteboardItems())
            for (const QString& type : {pbNS::PNG, pbNS::TIFF})
                if (out.isNull() && item.hasType(type))
                    out = QImage::fromData(item.dataForType(type));
        return out.convertToFormat(QImage::Format_RGB32);
    });
}

// Whether a pixel has the first ROI's colour (red 0xF000 of 16 bits; the frame is grey).
bool roiRed(const QImage& im, int x, int y)
{
    if (x < 0 || y < 0 || x >= im.width() || y >= im.height())
        return false;
    const QColor c = im.pixelColor(x, y);
    return std::abs(c.red() - 240) < 24 && c.green() < 24 && c.blue() < 24;
}

} // namespace

JOURNEY(roi_outline_copied_whole_in_the_roi_line_thickness)
{
    const QString tif = writeUniformLapse(QStringLiteral("flat.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("flat.tif"), QStringLiteral("1"));
    journeySteps::drawFirstRoi(QStringLiteral("re:flat"), QPoint(10, 8), QPoint(40, 30));
    // Where the ROI's top edge lies in the picture: its image rectangle at the window's zoom.
    const QList<double> edge = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im || im->activeRoiIndex() != 0)
            return QList<double>();
        const rectT<int> r = seqImageRoiRectInt(im, 0, im->currentFrame);
        const double z = im->magnification / 100.0;
        return QList<double>{r.minX() * z, r.maxX() * z, r.minY() * z};
    });
    check(edge.size() == 3 && edge[1] - edge[0] > 10, QStringLiteral("the drawn ROI is the active one"));
    step(QStringLiteral("the top edge from x %1 to %2 at y %3").arg(edge[0]).arg(edge[1]).arg(edge[2]));

    journeySteps::bringImageWindowToFront(QStringLiteral("flat.tif"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    waitFor(QStringLiteral("a picture on the pasteboard"), [] { return !copiedPicture().isNull(); });
    const QImage picture = copiedPicture();
    const int x0 = int(edge[0]) + 2, x1 = int(edge[1]) - 2, y = int(edge[2]);
    int bestRow = 0, rows = 0;
    for (int dy = -4; dy <= 4; ++dy) {
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            n += roiRed(picture, x, y + dy) ? 1 : 0;
        bestRow = std::max(bestRow, n);
        rows += roiRed(picture, (x0 + x1) / 2, y + dy) ? 1 : 0;
    }
    step(QStringLiteral("red pixels on the edge's row: %1 of %2; rows of the edge: %3").arg(bestRow).arg(x1 - x0 + 1).arg(rows));
    check(bestRow == x1 - x0 + 1, QStringLiteral("the ROI's edge is whole in the picture, not dashed"));
    check(rows == 1, QStringLiteral("the active ROI is outlined one pixel thick, the ROI line thickness"));
    quit();
}

JOURNEY(plot_options_offer_the_linked_sweep_band_from_70_to_95_percent)
{
    const QString tif = writeUniformLapse(QStringLiteral("band.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("band.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:band"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Plot Options..."));
    waitDialogTakesInput(QStringLiteral("Plot Options"));
    const QStringList edges = onMain([] {
        QStringList out;
        for (int tag : {10, 11}) {
            auto* field = qobject_cast<QLineEdit*>(control(QStringLiteral("Plot Options"), tag));
            out << (field ? field->text() : QString());
        }
        return out;
    });
    step(QStringLiteral("band edges offered: %1").arg(edges.join(QStringLiteral(", "))));
    check(edges == QStringList({QStringLiteral("70"), QStringLiteral("95")}),
          QStringLiteral("the band starts 70 % and ends 95 % down the plot"));
    click(QStringLiteral("Plot Options"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Plot Options"));
    check(onMain([] { return seqPlotOptions().adBandEdge1 == 70 && seqPlotOptions().adBandEdge2 == 95; }),
          QStringLiteral("OK keeps the band offered"));
    quit();
}

JOURNEY(roi_being_dragged_lies_over_the_others)
{
    const QString tif = writeUniformLapse(QStringLiteral("two.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("two.tif"), QStringLiteral("1"));
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("two.tif")); };
    const double z = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? im->magnification / 100.0 : 0.0;
    });
    check(z >= 1, QStringLiteral("the image shows at 100 % or more"));
    // The first ROI over image x 4 to 20, the second drawn from the right, over x 14 to 30: their
    // top edges (image y 4) share x 14 to 20.
    const auto at = [z](double x, double y) { return QPoint(int(x * z), int(y * z)); };
    journeySteps::drawFirstRoi(QStringLiteral("two.tif"), at(4, 4), at(20, 30));
    journeySteps::bringImageWindowToFront(QStringLiteral("two.tif"));
    drag(viewport, at(30, 4), at(14, 30));
    waitFor(QStringLiteral("two ROIs"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 2;
    });
    const QList<int> edges = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        const rectT<int> a = seqImageRoiRectInt(im, 0, im->currentFrame), b = seqImageRoiRectInt(im, 1, im->currentFrame);
        return QList<int>{a.minX(), a.maxX(), a.minY(), b.minX(), b.maxX(), b.minY()};
    });
    step(QStringLiteral("first ROI x %1-%2 y %3, second x %4-%5 y %6")
             .arg(edges[0]).arg(edges[1]).arg(edges[2]).arg(edges[3]).arg(edges[4]).arg(edges[5]));
    check(edges[2] == edges[5] && edges[3] < edges[1] - 2, QStringLiteral("the top edges share a stretch"));
    const auto colourAt = [viewport](QPoint p) {
        return onMain([viewport, p] {
            QWidget* v = viewport();
            return v ? v->grab().toImage().pixelColor(p) : QColor();
        });
    };
    const auto red = [](const QColor& c) { return std::abs(c.red() - 240) < 24 && c.green() < 24 && c.blue() < 24; };
    // The first ROI grabbed inside, where the second is not, and moved two pixels right.
    journeySteps::bringImageWindowToFront(QStringLiteral("two.tif"));
    pressMouse(viewport, at(7, 17));
    moveMouse(viewport, at(8, 17));
    moveMouse(viewport, at(9, 17));
    waitFor(QStringLiteral("the first ROI follows the mouse"), [edges] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && seqImageRoiRectInt(im, 0, im->currentFrame).minX() == edges[0] + 2;
    });
    waitFor(QStringLiteral("the dragged ROI drawn over the second on the shared edge"),
            [&] { return red(colourAt(at((edges[3] + edges[1]) / 2.0 + 2, edges[2]))); });
    // While the button is held the dragged ROI is the one that blinks: in the clock's on phase
    // its top edge left of the second ROI is dashed, while the second ROI's right edge is whole.
    const auto edgeCounts = [=] {
        return onMain([=] {
            QWidget* v = viewport();
            const QImage im = v ? v->grab().toImage() : QImage();
            const auto isRed = [&](int x, int y) {
                const QColor c = im.pixelColor(x, y);
                return std::abs(c.red() - 240) < 24 && c.green() < 24 && c.blue() < 24;
            };
            int dragged = 0, other = 0;
            const int y = int(edges[2] * z), x0 = int((edges[0] + 3) * z), x1 = int((edges[3] - 1) * z);
            for (int x = x0; x <= x1; ++x)
                dragged += isRed(x, y) ? 1 : 0;
            const int right = int(edges[4] * z);
            const QColor second = im.pixelColor(right, int((edges[5] + 10) * z));
            for (int yy = int((edges[5] + 2) * z); yy <= int((edges[5] + 20) * z); ++yy)
                other += im.pixelColor(right, yy) == second && !isRed(right, yy) ? 1 : 0;
            // The second ROI's colour, not the grey of the frame.
            const bool coloured = second.red() != second.green() || second.green() != second.blue();
            return QList<int>{dragged, x1 - x0 + 1, coloured ? other : -1,
                              int((edges[5] + 20) * z) - int((edges[5] + 2) * z) + 1};
        });
    };
    waitFor(QStringLiteral("the dragged ROI dashed in the blink's on phase, the other whole"), [&] {
        const QList<int> c = edgeCounts();
        return c[0] > 0 && c[0] < c[1] && c[2] == c[3];
    });
    releaseMouse(viewport, at(9, 17));
    waitFor(QStringLiteral("still two ROIs after the drag"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 2;
    });
    quit();
}

} // namespace qvj_journeysRoiOutlinesAndPlotBand
