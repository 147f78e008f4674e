// A real plot window on an X server: two XY plots with error bars, one with a
// fitted curve. The screenshot is kept in the build folder
// (plot_window_screenshot.png) for a person to look at.
#include "plot/view/PlotWindowT.h"
#include "platform/gui/WindowNS.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"

#include "tests/support/eventWait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace graph;

namespace {

class DemoPlotWindow : public PlotWindowT {
public:
    vec2<double> xr{0, 10}, yr{-0.5, 12};
    vec2<double> xRange() override { return xr; }
    void setXStart(double s) override { xr.x = s; }
    void setXEnd(double e) override { xr.y = e; }
    vec2<double> xOptimalRange() override { return {0, 10}; }
    QString xUnit() override { return QStringLiteral("s"); }
    vec2<double> yRange() override { return yr; }
    void setYRange(const vec2<double>& r) override { yr = r; }
    vec2<double> yOptimalRange() override { return {-0.5, 12}; }
};

} // namespace

TEST(PlotWindowOnScreen, TwoPlotsWithErrorBarsAndAFit)
{
    DemoPlotWindow w;
    ASSERT_EQ(w.openPlotWindow(), 0);
    WindowNS* win = w.window();
    ASSERT_NE(win, nullptr);
    win->setTitle(QStringLiteral("plot window"));
    PlotWindowViewNS* view = w.plotView();
    Graph* g = view->graph();
    g->deleteAllPlots();
    g->title.text = QStringLiteral("decay and samples");

    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.25);
    // Plot 1: a decay with an error band, fitted with a single exponential.
    auto* decay = new PlotXY<double, double>(g);
    std::vector<double> x(120), y(120), ey(120, 0.4);
    for (int i = 0; i < 120; ++i) {
        x[size_t(i)] = i * 10.0 / 119;
        y[size_t(i)] = 1 + 9 * std::exp(-x[size_t(i)] / 2) + noise(rng);
    }
    arrayT<double> ax(x.data(), 120), aey(ey.data(), 120);
    decay->addData(arrayT<double>(y.data(), 120), &ax, false, &aey);
    decay->colors = {Color::rgb(0.1, 0.3, 0.8)};
    decay->lineWidth = 1.5;
    decay->fitType = 1;
    g->appendPlot(decay);
    // Plot 2: dots with horizontal and vertical error bars.
    auto* dots = new PlotXY<double, double>(g);
    dots->style = 1;
    dots->lineWidth = 4;
    std::vector<double> dx = {1, 2, 3, 4, 5, 6, 7, 8, 9}, dy(9), ex(9, 0.2), edy(9, 0.6);
    for (size_t i = 0; i < 9; ++i)
        dy[i] = 2 + 0.8 * double(i) + noise(rng);
    arrayT<double> adx(dx.data(), 9), aex(ex.data(), 9), aedy(edy.data(), 9);
    dots->addData(arrayT<double>(dy.data(), 9), &adx, false, &aedy, &aex);
    dots->colors = {Color::rgb(0.85, 0.2, 0.1)};
    g->appendPlot(dots);
    g->xAxes.elementAt(0)->label.text = QStringLiteral("time");
    g->yAxes.elementAt(0)->label.text = QStringLiteral("signal");

    win->setContentSize(QSizeF(640, 420));
    win->show();
    win->raise();
    ASSERT_TRUE(waitForEvents([&] { return win->windowHandle() && win->windowHandle()->isExposed(); }, 10000));
    view->update();
    // The first paint fits the decay.
    ASSERT_TRUE(waitForEvents([&] { return !decay->fitPending; }, 10000));
    ASSERT_TRUE(decay->isFitValid(0));
    EXPECT_NEAR(decay->fits.elementAt(0)->params[2], -0.5, 0.1);

    QScreen* screen = win->windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    QImage shot;
    // Wait until the X server shows the drawn window (the fitted curve's colour is on it).
    const QColor fitColor(255, 153, 255);
    auto hasFitColour = [&](const QImage& img) {
        for (int yy = 0; yy < img.height(); ++yy)
            for (int xx = 0; xx < img.width(); ++xx) {
                const QColor c = img.pixelColor(xx, yy);
                if (std::abs(c.red() - fitColor.red()) < 20 && std::abs(c.green() - fitColor.green()) < 30 &&
                    std::abs(c.blue() - fitColor.blue()) < 20)
                    return true;
            }
        return false;
    };
    ASSERT_TRUE(waitForEvents(
        [&] {
            shot = screen->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
            return !shot.isNull() && hasFitColour(shot);
        },
        10000));
    const QString path = QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("plot_window_screenshot.png"));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();

    // Not blank: many pixels differ from the most common one (the background).
    QHash<QRgb, int> counts;
    for (int yy = 0; yy < shot.height(); ++yy)
        for (int xx = 0; xx < shot.width(); ++xx)
            ++counts[shot.pixel(xx, yy)];
    int most = 0;
    for (int c : counts)
        most = std::max(most, c);
    const int total = shot.width() * shot.height();
    EXPECT_GT(total - most, total / 50);
    EXPECT_GT(counts.size(), 20);
    // The dots' colour is there too.
    bool red = false;
    for (int yy = 0; yy < shot.height() && !red; ++yy)
        for (int xx = 0; xx < shot.width() && !red; ++xx) {
            const QColor c = shot.pixelColor(xx, yy);
            red = c.red() > 190 && c.green() < 80 && c.blue() < 60;
        }
    EXPECT_TRUE(red);
    win->hide();
}
