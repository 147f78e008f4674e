// The frequency chart on screen: low frequencies at the bottom, time running to
// the right, colours through the view's colour table.
#include "plot/view/GraphViewNS.h"
#include "platform/gui/WindowNS.h"
#include "plot/frequencyChartPlot.h"
#include "plot/graphAxis.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace graph;

TEST(FrequencyChartView, LowFrequenciesAtTheBottomAndEarlyColumnsOnTheLeft)
{
    auto* window = new WindowNS(QRectF(100, 100, 400, 300));
    auto* view = new GraphViewNS;
    window->setContentView(view);
    window->setContentSize(QSizeF(400, 300));
    view->resize(400, 300);
    Graph* g = view->graph();
    g->deleteAllPlots();
    auto* chart = new FrequencyChartPlot(g);
    g->appendPlot(chart);
    // Bins from 100 Hz (k = 0) down to 10 Hz (k = 9); 20 Hz and below are
    // bright, the rest dark. The first five columns are all dark.
    chart->sampleInterval = 0.01;
    chart->binCount = 10;
    for (int j = 0; j < 10; ++j) {
        heapT<float>* c = chart->columns.addNew();
        c->resize(10);
        for (int k = 0; k < 10; ++k)
            c->data()[k] = (j >= 5 && k >= 4) ? 100000.0f : 0.0f;
    }
    chart->columnCount = 10;
    chart->needsData = false;
    Axis* x = g->xAxes.elementAt(0);
    Axis* y = g->yAxes.elementAt(0);
    x->setRange(0, 10);
    y->setRange(0, 100);
    // Index 0 blue, index 255 red.
    view->colorTable.resize(256);
    for (uint32_t i = 0; i < 256; ++i)
        view->colorTable[i] = (i << 16) | (255 - i);
    const QImage img = view->renderImage(view->bounds()).convertToFormat(QImage::Format_RGB32);
    // Image rows count from the top; view y from the bottom.
    auto at = [&](double t, double hz) {
        return img.pixel(int(x->pixelOf(t)), int(img.height() - y->pixelOf(hz)));
    };
    EXPECT_EQ(at(7.5, 15), qRgb(255, 0, 0)); // late, low: bright
    EXPECT_EQ(at(7.5, 80), qRgb(0, 0, 255)); // late, high: dark
    EXPECT_EQ(at(2.5, 15), qRgb(0, 0, 255)); // early, low: dark
    EXPECT_EQ(at(2.5, 80), qRgb(0, 0, 255));
    delete window;
}
