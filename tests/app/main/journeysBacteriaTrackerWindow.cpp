// The bacteria tracker window as a user reaches it: on a two-frame lapse of three round cells
// that numpy draws, a ROI round one cell, then ImageOption(each image) › "backteria tracker". The
// window opens with its first settings (cross correlation and its threshold 0.99800, template
// size 20), makes one template of the ROI, and "Search particles" finds the three cells where
// numpy put them and counts them under the image. Choosing the item again closes the window; a
// third time opens a fresh one that has searched no frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tracking/view/BacteriaTrackerWindowController.h"
#include "ui/SlideTextEditNS.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysBacteriaTrackerWindow {

namespace {

const QString kCellsImage = QStringLiteral("cells.tif");
const QString kBacteriaWindow = QStringLiteral("Bacteria Tracker");

// Two equal frames of three round cells (a Gaussian of 3 pixels' spread over a background of
// 100) at (20, 30), (60, 50) and (40, 75), where centresOnTheThreeSpots looks for them.
constexpr const char* kThreeCells = R"PY(
import sys, numpy, tifffile
y, x = numpy.mgrid[0:96, 0:96]
d = numpy.full((96, 96), 100.0)
for cx, cy in ((20, 30), (60, 50), (40, 75)):
    d += 3000 * numpy.exp(-((x - cx) ** 2 + (y - cy) ** 2) / 18.0)
tifffile.imwrite(sys.argv[1], numpy.stack([d, d]).astype(numpy.uint16), metadata={'axes': 'TYX'})
)PY";

// Whether every particle ("x,y" words) lies within 1.5 pixels of a cell and every cell has one;
// the number of particles after the verdict. The template's even edge leaves the best matches
// half a pixel off a cell's centre, so a cell can give two particles side by side.
constexpr const char* kEveryCellFound = R"PY(
import sys
cells = ((20, 30), (60, 50), (40, 75))
got = [tuple(float(v) for v in w.split(',')) for w in sys.argv[1].split()]
near = lambda p, c: (p[0] - c[0]) ** 2 + (p[1] - c[1]) ** 2 <= 1.5 ** 2
ok = bool(got) and all(any(near(p, c) for c in cells) for p in got) and all(any(near(p, c) for p in got) for c in cells)
print(ok, len(got), ' '.join(sys.argv[1:]))
)PY";

SeqImageOnDisk* cellsImage() { return ImageDocumentList::shared().last(); }

// The image's bacteria tracker window, or null (main thread).
BacteriaTrackerWindowController* bacteriaWindow()
{
    SeqImageOnDisk* im = cellsImage();
    return im ? dynamic_cast<BacteriaTrackerWindowController*>(im->bacteriaTracker.get()) : nullptr;
}

// The particles of the last search as "x,y" words (main thread).
QString bacteriaParticleCentres()
{
    QStringList out;
    if (BacteriaTrackerWindowController* c = bacteriaWindow())
        for (int64_t k = 0; k < c->particleLocs().count(); ++k) {
            const vec2<double>& p = *c->particleLocs().elementAt(k);
            out << QStringLiteral("%1,%2").arg(p.x, 0, 'f', 2).arg(p.y, 0, 'f', 2);
        }
    return out.join(QLatin1Char(' '));
}

QString bacteriaText(QLabel* BacteriaTrackerWindowController::*label)
{
    BacteriaTrackerWindowController* c = bacteriaWindow();
    return c && c->*label ? (c->*label)->text() : QStringLiteral("(no window)");
}

void chooseBacteriaItem()
{
    journeySteps::bringImageWindowToFront(kCellsImage);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("backteria tracker")});
}

} // namespace

JOURNEY(bacteria_tracker_window_finds_the_cells_of_its_roi_template)
{
    step(QStringLiteral("numpy writes three round cells in two frames"));
    const QString tif = folder() + QLatin1Char('/') + kCellsImage;
    python(QString::fromLatin1(kThreeCells), {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, kCellsImage, QStringLiteral("1"));
    waitFor(QStringLiteral("the lapse of two frames"), [] {
        return onMain([] { return cellsImage() && cellsImage()->frameCount == 2; });
    });
    const double z = onMain([] { return cellsImage() ? cellsImage()->magnification / 100.0 : 0.0; });
    check(z >= 1, QStringLiteral("the image shows at 100 % or more"));
    const auto at = [z](double x, double y) { return QPoint(int(x * z), int(y * z)); };

    step(QStringLiteral("a ROI round the cell at (20, 30), larger than the template size"));
    journeySteps::drawFirstRoi(kCellsImage, at(8, 18), at(32, 42));

    step(QStringLiteral("ImageOption(each image) › backteria tracker"));
    chooseBacteriaItem();
    waitWindow(kBacteriaWindow);
    const QString shown = onMain([] {
        BacteriaTrackerWindowController* c = bacteriaWindow();
        if (!c)
            return QStringLiteral("(no window)");
        return QStringList{c->templateMatchMethodPooup->currentText(), c->particleAnalysisThreshold->text(),
                           c->templateSizeTE->text(),
                           c->trackFrameButton->isEnabled() ? QStringLiteral("track on") : QStringLiteral("track off"),
                           QString::number(c->templateMatchFrame())}
            .join(QStringLiteral(" | "));
    });
    check(shown == QStringLiteral("normalized cross correlation | 0.99800 | 20 | track on | -1"),
          QStringLiteral("the window's first settings: ") + shown);

    step(QStringLiteral("Use ROIs as templates: one template, no ROI too small"));
    click(kBacteriaWindow, QStringLiteral("Use ROIs as templates"));
    waitFor(QStringLiteral("the template set"), [] {
        return onMain([] { return bacteriaWindow() && bacteriaWindow()->tracker()->templ.hasAveragedTemplate(); });
    });
    const QString note = onMain([] { return bacteriaText(&BacteriaTrackerWindowController::templatesNote); });
    check(note.isEmpty(), QStringLiteral("no note about small ROIs: ") + note);

    step(QStringLiteral("Search particles on the first frame"));
    click(kBacteriaWindow, QStringLiteral("Search particles"));
    waitFor(QStringLiteral("the first frame searched"), [] {
        return onMain([] { return bacteriaWindow() && bacteriaWindow()->templateMatchFrame() == 0; });
    });
    const QString centres = onMain(bacteriaParticleCentres);
    const QString found = python(QString::fromLatin1(kEveryCellFound), {centres}).trimmed();
    check(found.startsWith(QStringLiteral("True ")), QStringLiteral("the particles lie on numpy's three cells: ") + found);
    // The count under the image is the image's next drawing's.
    const QString count = QStringLiteral("%1 particles").arg(found.section(QLatin1Char(' '), 1, 1));
    waitFor(QStringLiteral("\"") + count + QStringLiteral("\" under the image"), [count] {
        return onMain([count] { return bacteriaText(&BacteriaTrackerWindowController::particleN) == count; });
    });
    const QString range = onMain([] { return bacteriaText(&BacteriaTrackerWindowController::particleAnalysisThresRecommendedRange); });
    // Particles were found at 0.998: the best score lies between that and a perfect match.
    const QStringList ends = range.section(QStringLiteral(": "), 1).split(QChar(0x2013));
    check(ends.size() == 2 && ends[0].toDouble() < ends[1].toDouble() && ends[1].toDouble() >= 0.998 &&
              ends[1].toDouble() <= 1.0,
          QStringLiteral("the recommended range reaches the cells' scores: ") + range);

    step(QStringLiteral("the item again closes the window, a third time opens a fresh one"));
    chooseBacteriaItem();
    waitWindowGone(kBacteriaWindow);
    check(onMain([] { return bacteriaWindow() == nullptr; }), QStringLiteral("the image let go of its window"));
    chooseBacteriaItem();
    waitWindow(kBacteriaWindow);
    const int64_t frame = onMain([] { return bacteriaWindow() ? bacteriaWindow()->templateMatchFrame() : -2; });
    check(frame == -1, QStringLiteral("the fresh window has searched no frame: %1").arg(frame));
    quit();
}

} // namespace qvj_journeysBacteriaTrackerWindow
