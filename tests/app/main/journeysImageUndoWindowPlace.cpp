// Edit › Undo of a display range typed in the side panel, after the image window was moved: the
// range comes back, the window stays where it was moved to, and the place the image keeps (its
// parameter record's window place) is that one, moved by what the user moved it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QPoint>
#include <QWidget>

#include <cmath>
#include <optional>

using namespace journey;

namespace qvj_journeysImageUndoWindowPlace {

namespace {

// The image window with the title (not its side panel, which has the same title), or null.
WindowNS* undoPlaceImageWindow(const QString& title)
{
    for (QWidget* w : windows(title))
        if (w->windowType() != Qt::Tool)
            if (auto* ns = qobject_cast<WindowNS*>(w))
                return ns;
    return nullptr;
}

// The image's display range and the window place it keeps, with where the window's content
// stands on the screen (main thread).
struct UndoPlaceState {
    double dispMin = 0, dispMax = 0;
    QPointF kept;
    QPoint content;
};

std::optional<UndoPlaceState> undoPlaceStateOf(const QString& title)
{
    return onMain([&]() -> std::optional<UndoPlaceState> {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        WindowNS* w = undoPlaceImageWindow(title);
        QWidget* content = w ? w->contentView() : nullptr;
        if (!image || !image->curDispRecord || !content)
            return std::nullopt;
        UndoPlaceState s;
        s.dispMin = image->curDispRecord->dispMin;
        s.dispMax = image->curDispRecord->dispMax;
        s.kept = QPointF(image->windowRect.o.x, image->windowRect.o.y);
        s.content = content->mapToGlobal(QPoint(0, 0));
        return s;
    });
}

} // namespace

JOURNEY(image_undo_keeps_the_place_the_window_was_moved_to)
{
    step(QStringLiteral("numpy writes one 16-bit frame from 50 up to 330"));
    const QString tif = folder() + QStringLiteral("/placed.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:8, 0:32]\n"
                          "tifffile.imwrite(sys.argv[1], (50 + 9 * x + y).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString image = QStringLiteral("placed.tif");
    journeySteps::openWrittenTimeLapse(image);
    waitFor(QStringLiteral("the image's window"), [&] { return undoPlaceStateOf(image).has_value(); });
    const UndoPlaceState opened = *undoPlaceStateOf(image);

    step(QStringLiteral("the side panel's Display range dialog: minimum 100, maximum 300"));
    journeySteps::typeDisplayRangeInSidePanel(image, QStringLiteral("100"), QStringLiteral("300"));
    waitFor(QStringLiteral("the range typed in force"), [&] {
        const std::optional<UndoPlaceState> s = undoPlaceStateOf(image);
        return s && s->dispMin == 100 && s->dispMax == 300;
    });
    check(opened.dispMin != 100 || opened.dispMax != 300, QStringLiteral("the typed range differs from the first"));

    step(QStringLiteral("the image window moved 40 points right and 30 down, as a drag of its title bar moves it"));
    const UndoPlaceState before = *undoPlaceStateOf(image);
    onMain([&] {
        if (WindowNS* w = undoPlaceImageWindow(image)) {
            const QRectF f = w->frame();
            w->setFrameTopLeftPoint(QPointF(f.x() + 40, f.y() + f.height() - 30));
        }
    });
    waitFor(QStringLiteral("the window moved"), [&] {
        const std::optional<UndoPlaceState> s = undoPlaceStateOf(image);
        return s && s->content == before.content + QPoint(40, 30);
    });

    step(QStringLiteral("Edit › Undo"));
    journeySteps::bringImageWindowToFront(image);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Undo")});
    waitFor(QStringLiteral("the first range back"), [&] {
        const std::optional<UndoPlaceState> s = undoPlaceStateOf(image);
        return s && s->dispMin == opened.dispMin && s->dispMax == opened.dispMax;
    });
    const UndoPlaceState undone = *undoPlaceStateOf(image);
    check(undone.content == before.content + QPoint(40, 30), QStringLiteral("the window stays where it was moved to"));
    // The screen's y runs down, as the kept place's does.
    check(std::abs(undone.kept.x() - before.kept.x() - 40) <= 0.5 && std::abs(undone.kept.y() - before.kept.y() - 30) <= 0.5,
          QStringLiteral("the kept place moved with the window: (%1, %2) from (%3, %4)")
              .arg(undone.kept.x())
              .arg(undone.kept.y())
              .arg(before.kept.x())
              .arg(before.kept.y()));
    quit();
}

} // namespace qvj_journeysImageUndoWindowPlace
