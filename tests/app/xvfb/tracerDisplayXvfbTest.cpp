// The tracer's display window on a real X server, with its menus: a real LSM frame opened in an
// image window, its tracer window opened by the image's "show" item, a traced neuron imported
// and spines placed beside its dendrites, drawn at their head diameter (chosen from the window's
// Render menu); the window is mapped, painted and grabbed from the screen, the screenshot saved
// in the build folder and checked where the spines must show.
// "Spine Shape" > "Off" from the window's menu takes them away again.

#include "tests/app/seqPlotChecks.h"
#include "tests/app/xvfb/lsmSample.h"
#include "tests/app/xvfb/tracerSwc.h"

#include "app/neuronTracingGlue.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/messageT.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

struct TracerDisplayXvfbTest : SeqPlotWindowsFixture {
    NsRenderOptions savedOptions = *ns_render_options();
    void TearDown() override
    {
        *ns_render_options() = savedOptions;
        nsResetTracerStartup();
        nsSetTracerDataRoot(QString());
        SeqPlotWindowsFixture::TearDown();
    }
};

// Two dendrites from a soma at (256, 256) pixels, to the right and down, in micrometres.
QByteArray displayXvfbNeuron(double um)
{
    QByteArray swc = "# two dendrites\n";
    auto line = [&](int id, int type, double x, double y, double r, int parent) {
        appendTracerSwcPoint(swc, id, type, x, y, r, parent, um);
    };
    line(1, 1, 256, 256, 8, -1);
    line(2, 3, 356, 256, 2, 1);
    line(3, 3, 456, 256, 2, 2);
    line(4, 3, 256, 356, 2, 1);
    line(5, 3, 256, 456, 2, 4);
    return swc;
}

// Whether a pixel shows a colour (the grey image alone has none).
bool coloured(const QImage& shot, QPoint at)
{
    if (!shot.rect().contains(at))
        return false;
    const QColor c = shot.pixelColor(at);
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
}

int colouredAround(const QImage& shot, QPoint centre, int half)
{
    int n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx)
            n += coloured(shot, centre + QPoint(dx, dy));
    return n;
}

} // namespace

TEST_F(TracerDisplayXvfbTest, displayWindowShowsTheTracedModelAndItsSpinesOverTheLsmFrame)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    QTemporaryDir data;
    nsSetTracerDataRoot(data.path());
    installNeuronTracingGlue();
    QTemporaryDir dir;
    BioImageWindow* w = openLsmSampleWindow(dir.filePath("lsm.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    messageT show{31030, 4082, 0, nullptr};
    ASSERT_EQ(w->doCommand(&show), 0);
    const auto tracers = neuronTracingWindowsOf(img);
    ASSERT_EQ(tracers.size(), 1u);
    QvNeuronTracerWindow* tracer = tracers.front();
    QvNeuronDisplayWindow* controller = tracer->displayController();
    const double um = img->pixelSizeUm > 0 ? img->pixelSizeUm : 1.0;
    const QString swcPath = dir.filePath(QStringLiteral("two.swc"));
    {
        QFile f(swcPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(displayXvfbNeuron(um));
    }
    controller->importSwc(swcPath);
    NsModel* model = controller->model();
    ASSERT_EQ(ns_model_num_vertices(model), 5u);
    // Spines 14 pixels beside the dendrites, away from any edge.
    const QPointF spines[] = {{306, 270}, {406, 242}, {270, 306}, {242, 406}};
    for (const QPointF& p : spines) {
        NsSpinePos s{};
        ASSERT_FALSE(ns_error_is_failure(ns_model_add_spine(model, &s)));
        ns_spine_set_position(s, float(p.x() * um), float(p.y() * um), 0.0f);
        ns_spine_set_head_diameter(s, 8.0 * um);
    }
    ASSERT_EQ(ns_model_num_spines(model), 4u);
    // Stubby spines: coloured by their type.
    ns_model_select_all_spines(model, 1);
    ns_model_set_selected_spines_type(model, NS_SPINE_STUBBY);
    ns_model_select_all_spines(model, 0);
    // The spines' heads at their own diameter, chosen from the window's Render menu (the type's
    // default sphere is far below a pixel at this zoom).
    QAction* head = controller->getMenuItem(40349);
    ASSERT_NE(head, nullptr);
    head->trigger();
    EXPECT_EQ(ns_render_options()->spine_shape, 40349u);

    // The window's own menu bar carries the tracer's six menus.
    QMenuBar* bar = tracer->window()->menuBarNS();
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    for (QAction* a : bar->actions())
        titles << a->text();
    for (const char* t : {"File", "Edit", "Run", "View", "Render", "Help"})
        EXPECT_TRUE(titles.contains(QString::fromLatin1(t))) << t;

    tracer->window()->setFrame(QRectF(0, 0, 620, 640));
    QWidget* top = static_cast<QWidget*>(tracer->view())->window();
    top->show();
    top->raise();
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    QvNeuronViewNS* view = tracer->view();
    // Image pixels to the screen through the zoom and scroll the slice view painted with.
    const auto spinePoint = [&](const QPointF& p) {
        const tagDisplayWindow* r = controller->displayWindow();
        const QPoint inView(int(displayViewCoord(int64_t(p.x()), r->zoom, r->scroll[0]) + r->zoom / 2),
                            int(displayViewCoord(int64_t(p.y()), r->zoom, r->scroll[1]) + r->zoom / 2));
        return view->mapToGlobal(inView);
    };
    QImage shot;
    const auto grab = [&] {
        QCoreApplication::processEvents();
        view->update();
        QCoreApplication::processEvents();
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto spinesShown = [&] {
        for (const QPointF& p : spines)
            if (colouredAround(shot, spinePoint(p), 2) == 0)
                return false;
        return true;
    };
    const bool shown = qvRunMainQueueUntil(
        [&] {
            grab();
            return spinesShown();
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC));
    ASSERT_TRUE(shot.save(QDir(QV_BINARY_DIR).filePath("tracer_display_window_xvfb_screenshot.png"), "PNG"));
    ASSERT_TRUE(shown) << "the spines did not show in the display window";
    // The dendrite to the right, halfway, is drawn too.
    EXPECT_GT(colouredAround(shot, spinePoint(QPointF(356, 256)), 2), 0);

    // "Spine Shape" > "Off" from the window's Render menu: the spines go, the dendrites stay.
    QAction* off = controller->getMenuItem(40110);
    ASSERT_NE(off, nullptr);
    off->trigger();
    EXPECT_EQ(ns_render_options()->spine_shape, 40110u);
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            grab();
            for (const QPointF& p : spines)
                if (colouredAround(shot, spinePoint(p), 1) != 0)
                    return false;
            return true;
        },
        dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)))
        << "the spines were still drawn with the spine shape off";
    EXPECT_GT(colouredAround(shot, spinePoint(QPointF(356, 256)), 2), 0);
}
