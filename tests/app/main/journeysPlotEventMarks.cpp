// An event mark of a record on its time-course plot as a user sees it: numpy writes a sparse
// image packet whose comment holds the mark "mark0.200sec"; File › Open shows the image with its
// pixel plot, which draws the mark as an arrow in the first mark colour (grey) at 0.2 s, standing
// on the plot's lower edge; the mouse over the arrow shows the mark's text and draws the arrow
// brightened. An Option-click on
// the plot writes the time and value under the mouse to the Log and brings the Log to the front.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "app/model/imageDocuments.h"
#include "core/geometry.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/MyTextEditWindow.h"
#include "ui/TextViewNS.h"
#include "ui/wincNS.h"

#include <QApplication>
#include <QImage>
#include <QRegularExpression>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysPlotEventMarks {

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

    // A point inside the arrow's shaft at 0.2 s, in the plot's core view: the default arrow
    // stands on a base 5 % of the plot's height above its lower edge and is a fifth of that
    // height tall, the upper fifth of it the head, so a tenth of the height above the lower edge
    // is on the shaft.
    const QPoint on = onMain([] {
        SeqPlotWindowT* w = markedPlotWindow();
        const auto [t0, t1] = w->plot()->timeRange();
        const rectT<double> r = w->plotRect();
        const double x = r.minX() + (0.2 - t0) * (r.maxX() - r.minX()) / (t1 - t0);
        return QPoint(int(x), int(r.maxY() - 0.1 * (r.maxY() - r.minY())));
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

JOURNEY(plot_option_click_writes_its_readout_to_the_log_in_front)
{
    const QString image = folder() + QStringLiteral("/marked.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kMarkedWriter), {image});

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the image"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitWindow(QStringLiteral("re: sparse plot$"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the pixel plot of the image"), [] { return onMain([] { return markedPlotWindow() != nullptr; }); });
    const auto core = [] { return markedPlotWindow() ? static_cast<QWidget*>(markedPlotWindow()->coreView()) : nullptr; };
    const auto activeTitle = [] {
        return onMain([] { return QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle() : QString(); });
    };
    step(QStringLiteral("a click on the plot brings its window to the front"));
    const QPoint middle = onMain([core] { return core()->rect().center(); });
    // Below the middle and left of the mark's arrow at 0.2 s, the middle of the plot.
    const QPoint at(middle.x() / 2, middle.y() + middle.y() / 2);
    clickAt(core, at);
    waitFor(QStringLiteral("the plot's window in front"), [&] {
        return onMain([] { return markedPlotWindow() && QApplication::activeWindow() == markedPlotWindow()->coreView()->window(); });
    });
    const QString logBefore = onMain([] { return logWindow() ? logWindow()->textview->toPlainText() : QString(); });

    step(QStringLiteral("an Option-click on the plot"));
    clickAt(core, at, Qt::AltModifier);
    waitFor(QStringLiteral("the Log in front"), [&] { return activeTitle() == QStringLiteral("Log"); });
    const QString gained = onMain([logBefore] {
        const QString now = logWindow() ? logWindow()->textview->toPlainText() : QString();
        return now.startsWith(logBefore) ? now.mid(logBefore.size()).trimmed() : QStringLiteral("(the Log lost text)");
    });
    step(QStringLiteral("the Log gained \"%1\"").arg(gained));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(-?[0-9]+(?:\\.[0-9]+)?), (-?[0-9]+(?:\\.[0-9]+)?)$")).match(gained);
    check(m.hasMatch(), QStringLiteral("one line of a time and a value"));
    quit();
}

} // namespace qvj_journeysPlotEventMarks
