// What a sequence window and its plots show of the ROI settings on a first start: a drawn ROI,
// the active one, is outlined in the ROI line thickness and copied whole into the picture even
// while it blinks; and the plot options offer the linked A/D sweep's band from 70 % to 95 %.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "platform/gui/PasteboardNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/qvPasteboard.h"

#include <QImage>
#include <QLineEdit>

#include <algorithm>

using namespace journey;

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
