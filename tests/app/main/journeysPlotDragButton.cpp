// The hand button of a time-course plot window as a user meets it: numpy writes a sparse image
// packet, File › Open shows it with its pixel plot; dragging the hand button right by the plot's
// width shows the time range that lay left of it, while a right-click on the hand button or on the
// menu button above it does nothing: no drag begins and no menu pops up.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "core/geometry.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "plot/view/PlotWindowT.h"
#include "ui/menuT.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cmath>
#include <functional>

using namespace journey;

namespace qvj_journeysPlotDragButton {

namespace plotDragButtonJourney {

constexpr int kDragPixels = 2;
constexpr int kDragFrames = 300;

// Two pixels over 300 frames 1 ms apart.
constexpr const char* kDragWriter = R"PY(
import sys, numpy
pixels, frames = 2, 300
data = spiking_courses(pixels, frames, 5, {0: [80], 1: [220]}).astype(numpy.float32)
write_sparse_packet(sys.argv[1], data, numpy.arange(frames), b'drag01', b'hand drag\0')
)PY";

// The pixel plot's window of the image numpy wrote, or null (main thread).
SeqPlotWindowT* dragPlotWindow()
{
    SeqImageOnDisk* im = journeySpikeTab::lastSparseImage(kDragFrames, kDragPixels);
    if (!im)
        return nullptr;
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(im))
        if (dynamic_cast<SparseImagePlot*>(w->plot()) && w->coreView())
            return w;
    return nullptr;
}

std::function<QWidget*()> toolButton(int tag)
{
    return [tag]() -> QWidget* {
        SeqPlotWindowT* w = dragPlotWindow();
        return w ? w->viewWithTag(tag) : nullptr;
    };
}

bool closedHandShown()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::ClosedHandCursor;
}

} // namespace plotDragButtonJourney

using namespace plotDragButtonJourney;

JOURNEY(plot_hand_button_drags_with_the_left_button_only)
{
    const QString image = folder() + QStringLiteral("/drag.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kDragWriter), {image});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the image"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitWindow(QStringLiteral("re: sparse plot$"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the pixel plot of the image with its tool buttons"), [] {
        return onMain([] { return dragPlotWindow() && toolButton(1)() && toolButton(4)(); });
    });

    struct Shown {
        double x0, x1, y0, y1, width;
    };
    const Shown before = onMain([] {
        SeqPlotWindowT* w = dragPlotWindow();
        const vec2<double> x = w->xRange(), y = w->yRange();
        return Shown{x.x, x.y, y.x, y.y, std::fabs(w->coreView()->bounds().width())};
    });
    check(before.width > 20 && before.x1 > before.x0,
          QStringLiteral("the plot shows a time range over a core view %1 wide").arg(before.width));

    step(QStringLiteral("drag the hand button right by the plot's width"));
    const int pixels = int(before.width);
    const QPoint from(12, 12);
    drag(toolButton(4), from, from + QPoint(pixels, 0));
    // The time under the hand stays under it: the range moves left by the pixels' share of its
    // span, and the values do not move.
    const double shift = pixels * (before.x1 - before.x0) / before.width;
    const double tolerance = 1e-6 * (before.x1 - before.x0);
    waitFor(QStringLiteral("the time range moved to lower values by its own width"), [&] {
        return onMain([&] {
            SeqPlotWindowT* w = dragPlotWindow();
            const vec2<double> x = w->xRange(), y = w->yRange();
            return std::fabs(x.x - (before.x0 - shift)) < tolerance && std::fabs(x.y - (before.x1 - shift)) < tolerance &&
                   y.x == before.y0 && y.y == before.y1 && !closedHandShown();
        });
    });

    step(QStringLiteral("right-click the hand button"));
    rightClickAt(toolButton(4), from);
    // The press and release were queued before this look: they have been handled by now.
    struct AfterRight {
        bool isClickButton = false, dragStartKept = false, closedHand = true, rangeKept = false;
    };
    const AfterRight r = onMain([&] {
        AfterRight a;
        auto* hand = qobject_cast<PlotWindow_ClickButton*>(toolButton(4)());
        a.isClickButton = hand != nullptr;
        a.dragStartKept = hand && hand->disprange0.x.x == before.x0 && hand->disprange0.x.y == before.x1;
        a.closedHand = closedHandShown();
        a.rangeKept = std::fabs(dragPlotWindow()->xRange().x - (before.x0 - shift)) < tolerance;
        return a;
    });
    check(r.isClickButton, QStringLiteral("the hand button is a click button"));
    check(r.dragStartKept, QStringLiteral("the right button began no drag (its start still the left drag's)"));
    check(!r.closedHand, QStringLiteral("no closed hand shown"));
    check(r.rangeKept, QStringLiteral("the time range stays"));

    step(QStringLiteral("right-click the menu button"));
    rightClickAt(toolButton(1), QPoint(12, 12));
    const bool popped = onMain([] {
        SeqPlotWindowT* w = dragPlotWindow();
        const bool shown = w->contextualMenu && w->contextualMenu->nsMenu && w->contextualMenu->nsMenu->isVisible();
        return shown || QApplication::activePopupWidget() != nullptr;
    });
    check(!popped, QStringLiteral("no menu popped up"));
    quit();
}

} // namespace qvj_journeysPlotDragButton
