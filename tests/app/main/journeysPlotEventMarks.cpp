// An event mark of a record on its time-course plot as a user sees it: numpy writes a sparse
// image packet whose comment holds the mark "mark0.200sec"; File › Open shows the image with its
// pixel plot, which draws the mark as an arrow in the first mark colour (grey) at 0.2 s; the
// mouse over the arrow shows the mark's text and draws the arrow brightened.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "app/model/imageDocuments.h"
#include "ephys/data/EventMarkOps.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdlib>

using namespace journey;

namespace plotEventMarksJourney {

constexpr int kMarkPixels = 2;
constexpr int kMarkFrames = 400;

// Two pixels over 400 frames 1 ms apart, the comment holding one event mark at 0.2 s.
constexpr const char* kMarkedWriter = R"PY(
import sys, numpy
pixels, frames = 2, 400
data = spiking_courses(pixels, frames, 5, {0: [100], 1: [300]}).astype(numpy.float32)
write_sparse_packet(sys.argv[1], data, numpy.arange(frames), b'mark01', b'mark0.200sec\0')
)PY";

// The pixel plot's window of the image numpy wrote, or null (main thread).
SeqPlotWindowT* markedPlotWindow()
{
    SeqImageOnDisk* im = journeySpikeTab::lastSparseImage(kMarkFrames, kMarkPixels);
    if (!im)
        return nullptr;
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(im))
        if (dynamic_cast<SparseImagePlot*>(w->plot()) && w->coreView())
            return w;
    return nullptr;
}

// Whether a pixel is the grey `level` (each component within 3).
bool greyOf(QRgb px, int level)
{
    return std::abs(qRed(px) - level) <= 3 && std::abs(qGreen(px) - level) <= 3 && std::abs(qBlue(px) - level) <= 3;
}

} // namespace plotEventMarksJourney

using namespace plotEventMarksJourney;

JOURNEY(plot_event_mark_is_drawn_and_brightened_under_the_mouse)
{
    const QString image = folder() + QStringLiteral("/marked.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kMarkedWriter), {image});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the image whose comment holds a mark"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitWindow(QStringLiteral("re: sparse plot$"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the pixel plot of the image"), [] { return onMain([] { return markedPlotWindow() != nullptr; }); });

    // A point inside the arrow's shaft at 0.2 s, in the plot's core view.
    const QPoint on = onMain([] {
        SeqPlotWindowT* w = markedPlotWindow();
        const auto [t0, t1] = w->plot()->timeRange();
        const EventMarkShape shape = eventMarkShape(w->plotRect(), t0, t1);
        return QPoint(int(shape.xOf(0.2)), int((shape.yb + shape.headBase()) / 2));
    });
    auto shownAt = [on] {
        return onMain([on] {
            SeqPlotWindowT* w = markedPlotWindow();
            const QImage picture = w ? w->coreView()->grab().toImage() : QImage();
            return picture.valid(on) ? picture.pixel(on) : QRgb(0);
        });
    };

    step(QStringLiteral("the mark drawn on the plot in grey"));
    // Grey is the first mark colour: half of full scale in each component.
    waitFor(QStringLiteral("the arrow at 0.2 s drawn grey (128)"), [&] { return greyOf(shownAt(), 128); });

    step(QStringLiteral("the mouse over the mark"));
    moveMouse([] { return markedPlotWindow() ? static_cast<QWidget*>(markedPlotWindow()->coreView()) : nullptr; }, on);
    waitFor(QStringLiteral("the mark's text shown and the arrow brightened to three quarters (191)"), [&] {
        const QString text = onMain([] {
            SeqPlotWindowT* w = markedPlotWindow();
            return w ? w->markPlacard().text : QString();
        });
        return text == QStringLiteral("0.2s/0") && greyOf(shownAt(), 191);
    });
    quit();
}
