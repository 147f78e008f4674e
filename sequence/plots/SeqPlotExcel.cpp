#include "sequence/plots/SeqPlotExcel.h"

#include "ephys/formats/adTimeUnits.h"
#include "image/core/fura2Planes.h"
#include "scripting/spreadsheet.h"
#include "sequence/plots/SeqPlotBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

std::pair<QString, double> excelTimeUnit(int unit)
{
    switch (unit) {
    case -4: return {QStringLiteral("psec"), 1e12};
    case -3: return {QStringLiteral("nsec"), 1e9};
    case -2: return {QStringLiteral("usec"), 1e6};
    case -1: return {QStringLiteral("msec"), 1e3};
    case 0: return {QStringLiteral("sec"), 1.0};
    case 1: return {QStringLiteral("min"), 1.0 / 60};
    case 2: return {QStringLiteral("hour"), 1.0 / 3600};
    case 3: return {QStringLiteral("day"), 1.0 / 86400};
    case kAdTimeUnitFrames: return {QStringLiteral("frame"), 1.0};
    default: return {QString(), 1.0};
    }
}

statusT excelExportTimeCourses(const SeqPlotBase& plot, SpreadsheetWorkbook& book, std::pair<int64_t, int64_t> range,
                               const QString& name, const QString& lapseTitle, const QString& yTitle,
                               bool keepLastRoi, int32_t chartWidth, int32_t chartHeight, double lineWeight,
                               const ExcelTimeCourseOptions& options)
{
    if (range.first > range.second)
        return kErrGeneral;
    const std::vector<uint8_t> skipped = plot.ignoredPoints();
    std::vector<int64_t> points;
    for (int64_t i = std::max<int64_t>(range.first, 0); i <= std::min(range.second, plot.pointCount() - 1); ++i)
        if (size_t(i) >= skipped.size() || !skipped[size_t(i)])
            points.push_back(i);
    const int64_t n = int64_t(points.size());
    if (n == 0 || !plot.canPlot())
        return kErrGeneral;

    const int sheet = book.newSheet(name);
    const auto [unitTitle, factor] = excelTimeUnit(plot.timeUnit());
    int chart = -1;
    ExcelSeries shared;
    int64_t column = 1;
    if (!lapseTitle.isEmpty()) {
        ExcelChart c;
        c.name = name;
        c.chartType = QStringLiteral("xy scatter lines no markers");
        c.categoryAxis.title = unitTitle;
        // The plot's x range is in the unit already.
        const auto [x0, x1] = plot.xRange();
        c.categoryAxis.minimum = x0;
        c.categoryAxis.maximum = x1;
        c.valueAxis.title = yTitle;
        const auto [y0, y1] = plot.yRange();
        c.valueAxis.minimum = y0;
        c.valueAxis.maximum = y1;
        if (chartWidth > 0)
            c.width = chartWidth;
        if (chartHeight > 0)
            c.height = chartHeight;
        chart = book.addChart(sheet, c);
        shared.xValues = excelRangeString(1, 2, 1, n, true);
        shared.chartType = c.chartType;
        shared.markerStyle = 5;
        shared.lineWeight = lineWeight;
        std::vector<double> lapse;
        lapse.reserve(size_t(n));
        for (int64_t p : points)
            lapse.push_back(plot.timeOfPoint(p) * factor);   // seconds (or frames) in the unit
        book.pasteColumn(sheet, lapse, lapseTitle, 1, 1, true);
        column = 2;
    }
    // The mean's series keeps the line colour of the last ROI series before it.
    int32_t lastLineColor[3] = {-1, -1, -1};
    const int32_t units = int32_t(plot.unitCount());
    const int32_t rois = std::max<int32_t>(0, keepLastRoi ? units : units - 1);
    if (!options.leaveOutSingleRois) {
        for (int32_t j = 0; j < rois; ++j) {
            std::vector<double> v;
            v.reserve(size_t(n));
            for (int64_t p : points)
                v.push_back(double(plot.value(j, p, 0)));
            book.pasteColumn(sheet, v, QStringLiteral("roi %1").arg(j + 1), column + j, 1, true);
            if (chart < 0)
                continue;
            ExcelSeries s = shared;
            s.name = QString::number(j + 1);
            s.values = excelRangeString(column + j, 2, 1, n, true);
            // The ROI's colour: the high byte of each 16-bit component.
            const RGBColor rgb = plot.unitColor(j);
            const int32_t col[3] = {rgb.red >> 8, rgb.green >> 8, rgb.blue >> 8};
            for (int k = 0; k < 3; ++k)
                s.markerForeground[k] = s.markerBackground[k] = s.lineColor[k] = col[k];
            if (const statusT st = book.addSeries(chart, s))
                return st;
            std::copy(col, col + 3, lastLineColor);
        }
        column += rois;
    }
    if (!options.mean)
        return 0;
    const int32_t m = units - (plot.hasBackgroundUnit() ? 1 : 0);
    std::vector<double> means, deviations;
    for (int64_t p : points) {
        double sum = 0, squares = 0;
        for (int32_t j = 0; j < m; ++j) {
            const double v = plot.value(j, p, 0);
            sum += v;
            squares += v * v;
        }
        // The population form over the plot's ROIs.
        means.push_back(m < 1 ? 0.0 : sum / m);
        deviations.push_back(m < 1 ? 0.0 : std::sqrt(std::max(0.0, (squares - sum * sum / m) / m)));
    }
    book.pasteColumn(sheet, means, name + QStringLiteral(" mean"), column, 1, true);
    if (chart >= 0) {
        ExcelSeries s = shared;
        s.name = name + QStringLiteral(" mean");
        s.values = excelRangeString(column, 2, 1, n, true);
        for (int k = 0; k < 3; ++k) {
            s.markerForeground[k] = s.markerBackground[k] = 0;
            s.lineColor[k] = lastLineColor[k];
        }
        if (const statusT st = book.addSeries(chart, s))
            return st;
    }
    if (options.stdev)
        book.pasteColumn(sheet, deviations, name + QStringLiteral(" std"), column + 1, 1, true);
    return 0;
}

ExcelImagePlotSheet excelImagePlotSheet(const ExcelImagePlotInput& in)
{
    static constexpr int kChannel[9] = {1, 2, -1, 2, 3, 3, 4, 4, -1};
    static constexpr bool kRatio[9] = {false, false, true, true, false, true, false, true, true};
    const int place = std::clamp(in.place, 0, 8);
    ExcelImagePlotSheet out;
    if (!kRatio[place]) {
        out.title = QStringLiteral("F%1").arg(kChannel[place]);
        out.range = in.plotRange;
        return out;
    }
    QString prefix, label;
    if (place == 5 || place == 7) {
        label = QStringLiteral("[F/Fbase]");
    } else if (place == 8) {
        label = QStringLiteral("F3/F4");
    } else {
        label = in.ratioLabel;
        prefix = in.minusDisp ? QStringLiteral("-") : QString();
    }
    out.title = QStringLiteral("ratio F%1 [%2%3%4]")
                    .arg(kChannel[place])
                    .arg(prefix, label, in.unit.isEmpty() ? QString() : QStringLiteral("[%1]").arg(in.unit));
    const bool single = in.channels == 1;
    out.range = {fura2ExtraPlaneCount(in.frameLayoutFlags) + (single && in.firstF2 ? 1 : 0),
                 in.frames - 1 - (single && in.lastF2 != 0 ? 1 : 0)};
    out.keepLastRoi = (in.frameLayoutFlags & 2) == 0;
    return out;
}
