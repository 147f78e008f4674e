#include "ui/histogramBinFields.h"

#include "ui/SlideTextEdit.h"

void setupHistogramBinFields(SlideTextEdit* count, SlideTextEdit* width, SlideTextEdit* start, double widthMin,
                             double startMin)
{
    if (count) {
        count->integerValues = count->linearStep = count->autoStep = true;
        count->step = 1;
        count->autoStepKind = 10;
        count->format.clear();
        count->minValue = 1;
        count->maxValue = 65535;
    }
    SlideTextEdit* fields[4] = {width, start, nullptr, nullptr};
    const double limits[8] = {widthMin, 1e16, startMin, 1e16, 0, 0, 0, 0};
    const QString formats[4] = {QStringLiteral("%.2g"), QStringLiteral("%.2g"), QString(), QString()};
    const int64_t kinds = (int64_t(10) << 32) | 10;
    setupSlideTextEditsAutostep(fields, 0, kinds, kinds, limits, 0, formats, nullptr, nullptr, nullptr);
}
