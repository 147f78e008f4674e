// The background ROI drawn two units thick: with the last ROI taken as the background and the
// ROI line thickness set to 2 through its menu item ("ROI line thick: 1"), the ROI's outline is
// still dashed 3 view units on and 3 off, as it is one unit thick. With ROI numbers shown
// ("Show ROI ID..."), the background ROI's number is written in the text colour of its dashes.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/SeqImageRoiTable.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <algorithm>

#include <vector>

using namespace journey;

namespace qvj_journeysBackgroundRoiDashes {

namespace {

// The lengths of the runs of `ink` and of other pixels along row y from x0 to x1 (exclusive),
// without the first and the last run, which the ends of the row cut.
std::vector<int> backgroundDashRuns(const QImage& im, int y, int x0, int x1, const QColor& ink)
{
    std::vector<int> runs;
    bool on = im.pixelColor(x0, y) == ink;
    int length = 0;
    for (int x = x0; x < x1; ++x) {
        const bool o = im.pixelColor(x, y) == ink;
        if (o != on) {
            runs.push_back(length);
            on = o;
            length = 0;
        }
        ++length;
    }
    if (!runs.empty())
        runs.erase(runs.begin());
    return runs;
}

// How far a pixel is from grey: the frame under the ROIs and the text colour are grey, the ROI
// colours of the list are not, so any tint in the number's box comes from a listed colour.
int backgroundInkTint(const QColor& c)
{
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
}

// A grey lapse: 1000 everywhere but one dark and one bright corner pixel, so that the frame
// under the ROIs shows neither black nor white. It is opened with two ROIs drawn on it, the
// second, the last, taken as the background; the view's zoom is returned.
double openGreyLapseWithTheLastOfTwoRoisAsBackground()
{
    journeySteps::startAndOpenTimeLapseWrittenBy(QStringLiteral("grey.tif"),
                                                 QStringLiteral("import sys, numpy, tifffile\n"
                                                                "d = numpy.full((6, 48, 64), 1000, numpy.uint16)\n"
                                                                "d[:, 0, 0] = 0\n"
                                                                "d[:, 47, 63] = 2000\n"
                                                                "tifffile.imwrite(sys.argv[1], d)\n"));
    const double z = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? im->magnification / 100.0 : 0.0;
    });
    check(z >= 1, QStringLiteral("the image shows at 100 % or more"));
    const auto at = [z](double x, double y) { return QPoint(int(x * z), int(y * z)); };
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("grey.tif")); };

    step(QStringLiteral("two ROIs; the second, the last, becomes the background"));
    journeySteps::drawFirstRoi(QStringLiteral("grey.tif"), at(4, 4), at(20, 16));
    journeySteps::bringImageWindowToFront(QStringLiteral("grey.tif"));
    drag(viewport, at(24, 20), at(60, 44));
    waitFor(QStringLiteral("two ROIs"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 2;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("grey.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);
    click(dialog, QStringLiteral("last ROI is the background"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    return z;
}

} // namespace

JOURNEY(background_roi_two_units_thick_is_dashed_three_on_three_off)
{
    const double z = openGreyLapseWithTheLastOfTwoRoisAsBackground();
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("grey.tif")); };
    check(onMain([] {
              SeqImageOnDisk* im = ImageDocumentList::shared().last();
              return im && im->backgroundFromLastRoi();
          }),
          QStringLiteral("the last ROI is the background"));

    step(QStringLiteral("ImageOption(general) › ROI › ROI line thick: 1, typed 2"));
    journeySteps::bringImageWindowToFront(QStringLiteral("grey.tif"));
    chooseMenu({QStringLiteral("ImageOption(general)"), QStringLiteral("ROI"), QStringLiteral("ROI line thick: 1")});
    const QString prompt = QStringLiteral("has:ROI line thickness?");
    waitDialogTakesInput(prompt);
    type(prompt, 5, QStringLiteral("2"));
    click(prompt, 1);
    waitWindowGone(prompt);
    check(onMain([] { return seqRoiGlobals().lineThickness == 2; }), QStringLiteral("the ROI line thickness is 2"));

    // The background ROI's top edge, away from its corners, in the view's background colour.
    const QList<int> edge = onMain([z] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        const rectT<int> r = seqImageRoiRectInt(im, 1, im->currentFrame);
        return QList<int>{int(r.minX() * z) + 4, int(r.maxX() * z) - 4, int(r.minY() * z)};
    });
    // The outline drawn two rows thick: the row of its upper half is then measured.
    const auto shownRow = [&](int* row) {
        return onMain([&, row] {
            QWidget* v = viewport();
            const QImage shown = v ? v->grab().toImage() : QImage();
            const QColor base = v ? v->palette().color(QPalette::Base) : QColor();
            const auto inked = [&](int y) {
                int n = 0;
                for (int x = edge[0]; x < edge[1]; ++x)
                    n += shown.pixelColor(x, y) == base ? 1 : 0;
                return n;
            };
            for (int dy = -2; dy <= 2; ++dy)
                if (inked(edge[2] + dy) >= 4 && inked(edge[2] + dy + 1) >= 4) {
                    *row = edge[2] + dy;
                    return shown;
                }
            return QImage();
        });
    };
    int row = 0;
    waitFor(QStringLiteral("the background ROI's top edge drawn two rows thick"),
            [&] { return !shownRow(&row).isNull(); });
    const QImage shown = shownRow(&row);
    const QColor base = onMain([&] { return viewport()->palette().color(QPalette::Base); });
    const QColor frame = shown.pixelColor(edge[0] + 8, edge[2] + 8);
    step(QStringLiteral("frame %1, dashes %2").arg(frame.name(), base.name()));
    check(frame != base, QStringLiteral("the frame under the ROI is not of the dashes' colour"));
    const std::vector<int> runs = backgroundDashRuns(shown, row, edge[0], edge[1], base);
    QStringList lengths;
    bool even = runs.size() >= 4;
    for (const int n : runs) {
        lengths << QString::number(n);
        even = even && n == 3;
    }
    step(QStringLiteral("runs along row %1: %2").arg(row).arg(lengths.join(QLatin1Char(' '))));
    check(even, QStringLiteral("dashes and gaps of 3 view units"));
    quit();
}

JOURNEY(background_roi_number_is_written_in_the_text_colour)
{
    const double z = openGreyLapseWithTheLastOfTwoRoisAsBackground();
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("grey.tif")); };

    step(QStringLiteral("ImageOption(general) › ROI › Show ROI ID..., its offered size taken"));
    journeySteps::bringImageWindowToFront(QStringLiteral("grey.tif"));
    chooseMenu({QStringLiteral("ImageOption(general)"), QStringLiteral("ROI"), QStringLiteral("Show ROI ID...")});
    const QString ids = QStringLiteral("Show ROI ID");
    waitWindow(ids);
    click(ids, QStringLiteral("OK"));
    waitWindowGone(ids);
    check(onMain([] { return seqRoiGlobals().showRoiIds; }), QStringLiteral("ROI numbers are shown"));

    // The box the background ROI's number is written in, and the colour the ROI list keeps for it.
    struct NumberBox {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        QColor listed;
    };
    const NumberBox box = onMain([z] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        const rectT<int> r = seqImageRoiRectInt(im, 1, im->currentFrame);
        const int size = std::clamp(seqRoiGlobals().roiIdSize, 5, 100);
        const RGBColor c = seqImageRoiColor(im, 1);
        NumberBox b;
        b.x0 = int(r.minX() * z) + 3;
        b.y0 = int(r.minY() * z) + 3;
        b.x1 = b.x0 + 3 * size;
        b.y1 = b.y0 + size + 1;
        b.listed = QColor::fromRgba64(c.red, c.green, c.blue);
        return b;
    });
    check(backgroundInkTint(box.listed) > 48, QStringLiteral("the ROI's listed colour is tinted"));
    // Pixels of the box that are tinted (ink of the listed colour), and grey ones darker than the
    // frame beside the box (ink of the text colour, black on the program's palette).
    struct Inks {
        int text = 0, listed = 0;
        QColor frame;
    };
    const auto inks = [&] {
        return onMain([&] {
            Inks n;
            QWidget* v = viewport();
            if (!v)
                return n;
            const QImage shown = v->grab().toImage();
            n.frame = shown.pixelColor(std::min(box.x1 + 4, shown.width() - 1), std::min(box.y1 + 4, shown.height() - 1));
            for (int y = box.y0; y < std::min(box.y1, shown.height()); ++y)
                for (int x = box.x0; x < std::min(box.x1, shown.width()); ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    if (backgroundInkTint(c) > 24)
                        ++n.listed;
                    else if (c.value() < n.frame.value() - 48)
                        ++n.text;
                }
            return n;
        });
    };
    waitFor(QStringLiteral("the background ROI's number drawn"), [&] {
        const Inks n = inks();
        return n.text > 0 || n.listed > 0;
    });
    const Inks n = inks();
    step(QStringLiteral("number box over the frame's %1: %2 dark grey pixels, %3 tinted (the list keeps %4)")
             .arg(n.frame.name())
             .arg(n.text)
             .arg(n.listed)
             .arg(box.listed.name()));
    check(backgroundInkTint(n.frame) <= 8, QStringLiteral("the frame beside the number is grey"));
    check(n.text > 0, QStringLiteral("the number is written in the text colour"));
    check(n.listed == 0, QStringLiteral("no pixel of the number is in the ROI's listed colour"));
    quit();
}

} // namespace qvj_journeysBackgroundRoiDashes
