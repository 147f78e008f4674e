// The neuron tracer on a real X server: a real LSM frame (read by tifffile) opened in an image
// window, its tracer window opened with the image's "show" item, a traced neuron imported into
// it; both windows are mapped, painted and grabbed from the screen, the screenshot saved in the
// build folder and checked where the tracing must show in the tracer window and over the image.

#include "tests/app/seqPlotChecks.h"
#include "tests/app/xvfb/lsmSample.h"
#include "tests/app/xvfb/tracerSwc.h"

#include "app/neuronTracingGlue.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/messageT.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace {

struct TracerXvfbTest : SeqPlotWindowsFixture {};

// A neuron of four straight dendrites from a soma at (256, 256) pixels, in micrometres of the
// image's pixel size.
QByteArray tracerXvfbNeuron(double um)
{
    QByteArray swc = "# star\n";
    auto line = [&](int id, int type, double x, double y, double r, int parent) {
        appendTracerSwcPoint(swc, id, type, x, y, r, parent, um);
    };
    line(1, 1, 256, 256, 8, -1);
    int id = 2;
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& d : dirs) {
        int parent = 1;
        for (int k = 1; k <= 6; ++k) {
            line(id, 3, 256 + d[0] * 25.0 * k, 256 + d[1] * 25.0 * k, 2, parent);
            parent = id++;
        }
    }
    return swc;
}

} // namespace

TEST_F(TracerXvfbTest, tracerWindowOfARealLsmFrameShowsTheTracingOnScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    installNeuronTracingGlue();
    QvNeuronDisplayWindow::setConfigPath(dir.filePath(QStringLiteral("config")));
    BioImageWindow* w = openLsmSampleWindow(dir.filePath("lsm.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;

    messageT show{31030, 4082, 0, nullptr};
    ASSERT_EQ(w->doCommand(&show), 0);
    const auto tracers = neuronTracingWindowsOf(img);
    ASSERT_EQ(tracers.size(), 1u);
    QvNeuronTracerWindow* tracer = tracers.front();
    const QString swcPath = dir.filePath(QStringLiteral("star.swc"));
    {
        QFile f(swcPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tracerXvfbNeuron(img->pixelSizeUm > 0 ? img->pixelSizeUm : 1.0));
    }
    tracer->displayController()->importSwc(swcPath);
    ASSERT_EQ(ns_model_num_vertices(tracer->displayController()->model()), 25u);

    // The image window at the left, the tracer window to its right.
    w->window()->setFrame(QRectF(0, 0, 560, 600));
    tracer->window()->setFrame(QRectF(580, 0, 520, 560));
    BioImageView* imageView = w->imageView();
    imageView->setMagnification(100);
    img->dispBufferStale = true;
    imageView->refresh();
    for (QWidget* top : {imageView->window(), static_cast<QWidget*>(tracer->view())->window()}) {
        top->show();
        top->raise();
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                                        dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    }
    QvNeuronViewNS* view = tracer->view();
    // A point on the right dendrite, halfway along it, in the tracer view and over the image.
    QImage shot;
    auto tracingShown = [&] {
        const QPoint inTracer = view->mapToGlobal(view->viewPointOfPosition(256 + 75, 256).toPoint());
        // The edges are drawn in a colour of the render passes, a pixel or two wide; the grey
        // image alone has no colour.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint at = inTracer + QPoint(dx, dy);
                if (!shot.rect().contains(at))
                    continue;
                const QColor c = shot.pixelColor(at);
                if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
                    return true;
            }
        return false;
    };
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            QCoreApplication::processEvents();
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return tracingShown();
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC)))
        << "the tracing did not show in the tracer window";
    const QString path = QDir(QV_BINARY_DIR).filePath("tracer_windows_xvfb_screenshot.png");
    ASSERT_TRUE(shot.save(path, "PNG"));

    // Over the image: the dendrites' points are stroked blue circles, which the grey frame
    // cannot show by itself.
    const QRect imageOnScreen(imageView->viewport()->mapToGlobal(QPoint(0, 0)), imageView->viewport()->size());
    int blue = 0;
    for (int y = imageOnScreen.top(); y <= imageOnScreen.bottom(); ++y)
        for (int x = imageOnScreen.left(); x <= imageOnScreen.right(); ++x)
            if (shot.rect().contains(x, y)) {
                const QColor c = shot.pixelColor(x, y);
                blue += c.blue() - c.red() > 80 && c.blue() - c.green() > 80;
            }
    EXPECT_GT(blue, 24 * 4) << "no model overlay over the image";
    EXPECT_EQ(img->storedFrameCount(), 1);
}
