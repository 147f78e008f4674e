// Time-frequency chart: a list of spectra, one per time column, drawn as an
// 8-bit image through the colour table of the window's colour-table view.
// Each pixel shows the mean of the data in its time span and in a frequency
// band starting at its frequency.
#pragma once

#include "plot/graphPlot.h"

#include <functional>

namespace graph {

class FrequencyChartPlot : public Plot {
public:
    double sampleInterval = 0.001; // seconds per sample of the analysed record
    double bandWidth = 3.0;        // Hz averaged into one pixel row
    int64_t binCount = 0;          // period bins per spectrum
    int64_t columnCount = 0;       // spectra
    double displayRange[2] = {0.0, 100000.0};
    bool needsData = true;
    bool needsRender = true;
    // Element k of a column is the value at the frequency 1 / ((k + 1) × sampleInterval).
    refsT<heapT<float>> columns;
    heapT<int> columnStarts;
    // The rendered image: bitmapWidth × bitmapHeight colour indices, row 0 at
    // the lower edge of the y axis.
    heapT<unsigned char> bitmap;
    int64_t bitmapWidth = 0, bitmapHeight = 0;

    explicit FrequencyChartPlot(Graph* g);
    ~FrequencyChartPlot() override;

    void axisChanged(Axis* axis) override;
    bool isEmpty() override;
    void clearData() override;
    void draw() override;
    // The chart's values as text: a first line of the bins' frequencies in Hz after an empty
    // field, then a line per column, its time in seconds (the x axis's index grid) and its
    // values bin by bin, fields separated by "," and each line ended by a line feed. Empty
    // while the chart holds no columns.
    QString csvText() override;

    // Renders the bitmap (two parallel passes); leaves needsRender set when
    // the data lie outside the shown ranges.
    void render();
    // The rectangle the image covers: the whole plot area.
    rectT<double> imageRect() const;
};

// Draws 8-bit pixel rows into the current canvas: width × height pixels of
// `components` bytes, rowBytes apart (nothing when `bytes` is null). With one
// component the bytes index `colorTable` when given. `flip` puts row 0 at the
// rectangle's lower edge. `before`, when given, runs with the canvas first.
void drawBitmapInContext(const rectT<double>& dest, int width, int height, int components, int64_t rowBytes,
                         const unsigned char* bytes, const std::vector<uint32_t>* colorTable, int bitmapInfo,
                         Canvas::Blend blend, bool flip, const std::function<void(Canvas*)>& before = {});

} // namespace graph
