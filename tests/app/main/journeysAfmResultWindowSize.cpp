// The AFM analysis's levelled image opens in a window of its own size: a source window that was
// magnified by a pinch keeps its size, and the levelled picture at that magnification gets a
// window sized for it rather than the source window's smaller one.
#include "tests/app/main/journey.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QSize>
#include <QWidget>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysAfmResultWindowSize {

namespace {

// A 100 × 120 float height image written by tifffile: a tilted substrate with 0.3 of noise under
// four flat-topped particles 50 high. Prints the width and the height numpy wrote.
constexpr const char* kAfmSizeImage = R"PY(
import sys, numpy as np, tifffile
rng = np.random.default_rng(29)
h, w = 120, 100
rows, cols = np.mgrid[0:h, 0:w].astype(float)
z = 100 + 0.1 * cols + 0.05 * rows + rng.normal(0, 0.3, (h, w))
top = np.zeros((h, w), bool)
for cx, cy in ((20, 20), (70, 25), (30, 90), (80, 95)):
    top |= (cols - cx)**2 + (rows - cy)**2 <= 25
z[top] += 50
tifffile.imwrite(sys.argv[1], z.astype(np.float32))
print(z.shape[1], z.shape[0])
)PY";

BioImageView* afmPictureIn(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view;
    return nullptr;
}

QSize afmWindowSize(const QString& title)
{
    return onMain([title] {
        QWidget* w = window(title);
        return w ? w->size() : QSize();
    });
}

QSize afmPictureArea(const QString& title)
{
    return onMain([title] {
        BioImageView* view = afmPictureIn(title);
        return view ? view->viewport()->size() : QSize();
    });
}

double afmMagnification(const QString& title)
{
    return onMain([title] {
        BioImageView* view = afmPictureIn(title);
        return view && view->image() ? view->image()->magnification : 0.0;
    });
}

} // namespace

// A pinch doubles the source's magnification inside its window; Analyze › "AFM height
// analysis...", a threshold between substrate and particles, a trial fit: the levelled window is
// the size of a window for its magnified picture, not of the source's window; then OK.
JOURNEY(afm_levelled_window_opens_at_its_own_size)
{
    const QString image = folder() + QStringLiteral("/afmsize.tif");
    const QStringList size = python(QString::fromUtf8(kAfmSizeImage), {image}).trimmed().split(QLatin1Char(' '));
    check(size.size() == 2, QStringLiteral("numpy printed the image's size"));
    const int width = size[0].toInt(), height = size[1].toInt();
    const QString igorFolder = folder() + QStringLiteral("/igor");
    QDir().mkpath(igorFolder);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    const QString source = QStringLiteral("re:afmsize");
    waitWindow(source);
    bringToFront(source);
    waitFor(QStringLiteral("the source picture"), [source] { return !afmPictureArea(source).isEmpty(); });
    const QSize frame = afmWindowSize(source);
    const double shownAt = afmMagnification(source);
    pinch([source] { return afmPictureIn(source) ? afmPictureIn(source)->viewport() : nullptr; }, QPoint(20, 20), 1.0);
    waitFor(QStringLiteral("the source magnified"), [source, shownAt] { return afmMagnification(source) > shownAt; });
    const double magnification = afmMagnification(source);
    const QSize zoomed(int(width * magnification / 100.0), int(height * magnification / 100.0));
    const QSize before = afmPictureArea(source);
    step(QStringLiteral("source picture area %1 x %2 at %3 %, the picture %4 x %5")
             .arg(before.width()).arg(before.height()).arg(magnification).arg(zoomed.width()).arg(zoomed.height()));
    // The source window kept its size, too small for the magnified picture: a result window of
    // the source's size could not show the levelled picture whole.
    check(afmWindowSize(source) == frame, QStringLiteral("the source window keeps its size when magnified"));
    check(before.width() < zoomed.width() || before.height() < zoomed.height(),
          QStringLiteral("the magnified picture outgrows the source window"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("AFM height analysis...")});
    waitWindow(QStringLiteral("AFM analysis"));
    // The levelled substrate lies within a few units of 107; the particles stand 50 above it.
    type(QStringLiteral("AFM analysis"), 4, QStringLiteral("130"));
    click(QStringLiteral("AFM analysis"), QStringLiteral("trial fit (all pixels)"));
    const QString result = QStringLiteral("AFM 3rd poly filtered");
    waitWindow(result, 120000);
    // A window opened for the magnified picture is taller than the source's window, opened for
    // the picture at its first magnification, by what the picture grew (the window's frame and
    // tool rows being the same).
    const int grown = zoomed.height() - int(height * shownAt / 100.0);
    QSize levelled;
    waitFor(QStringLiteral("the levelled window grown with its picture"), [&] {
        levelled = afmWindowSize(result);
        return afmMagnification(result) == magnification && std::abs(levelled.height() - frame.height() - grown) <= 1;
    }, 60000);
    step(QStringLiteral("source window %1 x %2, levelled window %3 x %4, the picture grew by %5")
             .arg(frame.width()).arg(frame.height()).arg(levelled.width()).arg(levelled.height()).arg(grown));
    waitDialogTakesInput(QStringLiteral("AFM analysis"), 120000);
    click(QStringLiteral("AFM analysis"), QStringLiteral("OK"));
    answerOpenPanel({igorFolder});
    waitWindowGone(QStringLiteral("AFM analysis"), 120000);
    quit();
}

} // namespace qvj_journeysAfmResultWindowSize
