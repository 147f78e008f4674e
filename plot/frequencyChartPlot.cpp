#include "plot/frequencyChartPlot.h"

#include "plot/graphAxis.h"
#include "core/sprintfNS.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace graph {

namespace {
// Integer part of a double, bounded so that a far-off value stays defined.
int64_t ipart(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -9e18, 9e18));
}
} // namespace

FrequencyChartPlot::FrequencyChartPlot(Graph* g) : Plot(g, nullptr, nullptr), columns(0, 100) {}

FrequencyChartPlot::~FrequencyChartPlot()
{
    bitmap.resize(0);
    columnStarts.resize(0);
    columns.setCount(0);
}

void FrequencyChartPlot::axisChanged(Axis*) { needsRender = true; }

bool FrequencyChartPlot::isEmpty() { return needsData; }

void FrequencyChartPlot::clearData()
{
    columns.setCount(0);
    columnStarts.resize(0);
}

QString FrequencyChartPlot::csvText()
{
    QString out = QStringLiteral("");
    if (columns.count() < 1 || binCount < 1)
        return out;
    for (int64_t k = 0; k < binCount; ++k)
        out += QLatin1Char(',') + sprintfNS("%f", sampleInterval > 0 ? 1.0 / (double(k + 1) * sampleInterval) : 0.0);
    out += QLatin1Char('\n');
    for (int64_t j = 0; j < columns.count(); ++j) {
        out += sprintfNS("%f", xAxis ? xAxis->indexValue(double(j)) : double(j));
        const heapT<float>* c = columns.elementAt(j);
        // A column shorter than the bins leaves its missing values empty, so every line keeps
        // the first line's fields.
        for (int64_t k = 0; k < binCount; ++k) {
            out += QLatin1Char(',');
            if (c && k < c->count())
                out += sprintfNS("%f", double(c->data()[k]));
        }
        out += QLatin1Char('\n');
    }
    return out;
}

rectT<double> FrequencyChartPlot::imageRect() const
{
    const double x = std::min(xAxis->pixelStart, xAxis->pixelStart + xAxis->pixelLength);
    const double y = std::min(yAxis->pixelStart, yAxis->pixelStart + yAxis->pixelLength);
    return makeRect(x, y, std::fabs(xAxis->pixelLength), std::fabs(yAxis->pixelLength));
}

void FrequencyChartPlot::draw()
{
    if (needsRender)
        render();
    const std::vector<uint32_t>* table = nullptr;
    if (GraphHost* v = view())
        table = v->colorTable();
    const bool haveBytes = bitmapWidth > 0 && bitmapHeight > 0 && bitmap.data();
    drawBitmapInContext(imageRect(), int(bitmapWidth), int(bitmapHeight), 1, bitmapWidth,
                        haveBytes ? bitmap.data() : nullptr, table, 0, Canvas::Blend::Normal, true);
}

void FrequencyChartPlot::render()
{
    const Axis& ax = *xAxis;
    const Axis& ay = *yAxis;
    const int64_t X0 = ipart(ax.pixelStart), X1 = ipart(ax.pixelStart + ax.pixelLength);
    const int64_t Y0 = ipart(ay.pixelStart), Y1 = ipart(ay.pixelStart + ay.pixelLength);
    const int64_t W = std::llabs(X0 - X1) + 1, H = std::llabs(Y1 - Y0) + 1;
    if (W * H != bitmap.count()) {
        if (bitmap.setSize(W * H) != 0) {
            bitmapWidth = bitmapHeight = 0;
            return;
        }
    }
    bitmapWidth = W;
    bitmapHeight = H;
    std::memset(bitmap.data(), 0, static_cast<size_t>(W * H));
    if (columnCount < 1 || columns.count() < 1 || binCount < 1)
        return;
    const int64_t lowerX = std::min(X0, X1), upperX = std::max(X0, X1);
    const int64_t lowerY = std::min(Y0, Y1), upperY = std::max(Y0, Y1);

    const int64_t i0 = ax.indexOrigin, s = ax.indexCount;
    const double v0 = ax.valueOrigin, d = ax.valueSpan;
    const int64_t lastColumn = std::min(columnCount, columns.count()) - 1;
    auto index = [&](double v) { return d == 0 ? i0 : ipart((v - v0) * double(s) / d) + i0; };
    int64_t a = std::clamp<int64_t>(index(ax.start), 0, lastColumn);
    int64_t b = std::clamp<int64_t>(index(ax.start + ax.length), 0, lastColumn);
    if (a > b)
        std::swap(a, b);
    const int64_t nc = b - a + 1;

    // Rows that hold data: between the pixels of the lowest and the highest frequency.
    const int64_t fp0 = ipart(ay.pixelOf(1.0 / (double(binCount) * sampleInterval)));
    const int64_t fp1 = ipart(ay.pixelOf(1.0 / sampleInterval));
    const int64_t rlo = std::max(std::min(fp0, fp1), lowerY), rhi = std::min(std::max(fp0, fp1), upperY);
    if (!(std::max(std::min(fp0, fp1), lowerY) < std::min(std::max(fp0, fp1), upperY)))
        return;

    std::vector<float> cells(static_cast<size_t>(nc * H), 0.0f);
    dispatch_apply(static_cast<size_t>(nc), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&](size_t ci) {
                       const heapT<float>* col = columns.elementAt(a + int64_t(ci));
                       if (!col || col->count() < 1)
                           return;
                       const float* v = col->data();
                       const int64_t len = col->count();
                       for (int64_t r = rlo; r <= rhi; ++r) {
                           const double f = ay.valueAt(double(r));
                           int64_t k1 = ipart(1.0 / (f * sampleInterval) - 1);
                           int64_t k2 = ipart(1.0 / ((f + bandWidth) * sampleInterval) - 1);
                           k1 = std::clamp<int64_t>(k1, 0, len - 1);
                           k2 = std::clamp<int64_t>(k2, 0, len - 1);
                           const int64_t ka = std::min(k1, k2), kb = std::max(k1, k2);
                           double sum = 0;
                           for (int64_t k = ka; k <= kb; ++k)
                               sum += v[k];
                           cells[size_t(ci * H + (r - lowerY))] = float(sum / double(kb - ka + 1));
                       }
                   });

    // Pixel columns that hold data: a column stands for the time from its start to the next
    // one's, so the data reach the end of the last column (a chart of one column is not an empty
    // line at its start). Pixel x covers x .. x + 1.
    auto columnValue = [&](int64_t j) { return v0 + double(j - i0) * (s == 0 ? 0.0 : d / double(s)); };
    const double p0 = ax.pixelOf(columnValue(0)), p1 = ax.pixelOf(columnValue(columnCount));
    const double dlo = std::min(p0, p1), dhi = std::max(p0, p1);
    if (!(std::max(dlo, double(lowerX)) < std::min(dhi, double(upperX + 1))))
        return;
    const int64_t c0 = ipart(std::max(dlo, double(lowerX)));
    const int64_t c1 = std::min<int64_t>(ipart(std::ceil(dhi)) - 1, upperX);
    const double mn = displayRange[0], mx = displayRange[1];
    unsigned char* out = bitmap.data();
    dispatch_apply(static_cast<size_t>(c1 - c0 + 1), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&](size_t xi) {
                       const int64_t x = c0 + int64_t(xi);
                       if (x < lowerX || x > upperX)
                           return;
                       int64_t ja = std::clamp<int64_t>(index(ax.valueAt(double(x))), a, b);
                       int64_t jb = std::clamp<int64_t>(index(ax.valueAt(double(x + 1))), a, b);
                       if (ja > jb)
                           std::swap(ja, jb);
                       for (int64_t r = rlo; r <= rhi; ++r) {
                           float sum = 0;
                           int64_t cnt = 0;
                           for (int64_t j = ja; j <= jb; ++j) {
                               sum += cells[size_t((j - a) * H + (r - lowerY))];
                               ++cnt;
                           }
                           const float m = cnt ? sum / float(cnt) : 0.0f;
                           const double scaled = mx == mn ? 0.0 : (double(m) - mn) * 255.0 / (mx - mn);
                           out[(r - lowerY) * W + (x - lowerX)] =
                               static_cast<unsigned char>(ipart(std::clamp(scaled, 0.0, 255.0)));
                       }
                   });
    needsRender = false;
}

void drawBitmapInContext(const rectT<double>& dest, int width, int height, int components, int64_t rowBytes,
                         const unsigned char* bytes, const std::vector<uint32_t>* colorTable, int,
                         Canvas::Blend blend, bool flip, const std::function<void(Canvas*)>& before)
{
    Canvas* c = currentCanvas();
    if (!c || !bytes || width < 1 || height < 1 || components < 1 || rowBytes < int64_t(width) * components)
        return;
    c->save();
    c->setBlend(blend);
    if (before)
        before(c);
    c->drawBitmap(dest, width, height, components, rowBytes, bytes, colorTable, flip);
    c->restore();
}

} // namespace graph
