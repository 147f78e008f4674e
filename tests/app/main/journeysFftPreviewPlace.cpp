// Analyze › Fourier Transform filter...: the preview window hangs at the dialog's top-right
// corner as the dialog's child window, and a move of the dialog takes it along.
#include "tests/app/main/journey.h"

#include "platform/gui/WindowNS.h"

#include <QPoint>
#include <QWidget>

#include <cmath>
#include <optional>

using namespace journey;

namespace qvj_journeysFftPreviewPlace {

namespace {

// The content's top-left and top-right corners on the screen of the window with the title.
struct FftPlace {
    QPoint topLeft, topRight;
    bool childOfDialog = false;
};

std::optional<FftPlace> fftPlaceOf(const QString& title, const QString& parentTitle)
{
    return onMain([&]() -> std::optional<FftPlace> {
        const QList<QWidget*> found = windows(title);
        auto* w = found.isEmpty() ? nullptr : qobject_cast<WindowNS*>(found.front());
        QWidget* content = w ? w->contentView() : nullptr;
        if (!content)
            return std::nullopt;
        FftPlace p;
        p.topLeft = content->mapToGlobal(QPoint(0, 0));
        p.topRight = content->mapToGlobal(QPoint(content->width(), 0));
        p.childOfDialog = w->parentWindowNS() && w->parentWindowNS()->windowTitle() == parentTitle;
        return p;
    });
}

} // namespace

JOURNEY(analyses_fft_preview_hangs_at_the_dialog_and_moves_with_it)
{
    const QString tif = folder() + QStringLiteral("/cell.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:64, 0:64]\n"
                          "tifffile.imwrite(sys.argv[1], (500 + 2000 * numpy.exp(-((x - 32) ** 2 + (y - 32) ** 2) / 30.0))"
                          ".astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("cell.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("Fourier Transform filter...")});
    const QString dialog = QStringLiteral("Fourier Transform filter");
    const QString preview = QStringLiteral("FFT filtered");
    waitWindow(dialog);
    waitDialogTakesInput(dialog);
    waitWindow(preview);

    step(QStringLiteral("the preview hangs at the dialog's top-right corner, as its child window"));
    waitFor(QStringLiteral("the preview at the dialog's corner"), [&] {
        const std::optional<FftPlace> d = fftPlaceOf(dialog, QString()), p = fftPlaceOf(preview, dialog);
        // Level with the dialog's top; at its right edge, or left of it where the screen ends.
        return d && p && p->childOfDialog && std::abs(p->topLeft.y() - d->topRight.y()) <= 2 &&
               p->topLeft.x() <= d->topRight.x() + 2 && p->topLeft.x() > d->topLeft.x();
    });
    const FftPlace before = *fftPlaceOf(preview, dialog);

    step(QStringLiteral("the dialog moved 40 points right and 30 down, as a drag of its title bar moves it"));
    onMain([&] {
        const QList<QWidget*> found = windows(dialog);
        if (auto* w = found.isEmpty() ? nullptr : qobject_cast<WindowNS*>(found.front())) {
            const QRectF f = w->frame();
            w->setFrameTopLeftPoint(QPointF(f.x() + 40, f.y() + f.height() - 30));
        }
    });
    waitFor(QStringLiteral("the preview moved with the dialog"), [&] {
        const std::optional<FftPlace> p = fftPlaceOf(preview, dialog);
        return p && std::abs(p->topLeft.x() - before.topLeft.x() - 40) <= 2 &&
               std::abs(p->topLeft.y() - before.topLeft.y() - 30) <= 2;
    });

    click(dialog, 2);
    waitWindowGone(dialog);
    waitWindowGone(preview);
    quit();
}

} // namespace qvj_journeysFftPreviewPlace
