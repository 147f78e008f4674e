#include "app/highImagePlotMarks.h"

#include "ratio/DovekSet.h"
#include "ratio/HighImage.h"
#include "ratio/HighImagePlotMarks.h"
#include "sequence/plots/SeqPlotUnderlay.h"

void installHighImagePlotMarks()
{
    SeqPlotOwnerHooks& hooks = seqPlotOwnerHooks();
    hooks.marks = [](SeqPlotBase& plot, const rectT<double>& area, bool dark) {
        SeqPlotOwnerMarks out;
        const auto [s0, s1] = plot.timeRange();
        if (auto* dovek = dynamic_cast<DovekImage*>(plot.ownerImage())) {
            for (const RatioTimeBand& b : dovekBands(*dovek))
                out.bands.push_back({double(ratioPlotColumn(b.t0, {s0, s1, area})),
                                     double(ratioPlotColumn(b.t1, {s0, s1, area})), b.color.red / 65535.0,
                                     b.color.green / 65535.0, b.color.blue / 65535.0});
            return out;
        }
        auto* image = dynamic_cast<HighImage*>(plot.ownerImage());
        if (!image)
            return out;
        std::vector<rectT<int>> rois;
        std::vector<RGBColor> colors;
        for (int32_t k = 0; k < int32_t(plot.unitCount()); ++k) {
            rois.push_back(plot.unitRect(k));
            colors.push_back(plot.unitColor(k));
        }
        const int raw = plot.kind == 1001 ? 0 : plot.kind == 1002 ? 1 : -1;
        const HighImagePlotMarks m = highImagePlotMarks(*image, raw, {s0, s1, area}, dark, rois, colors);
        for (const HighImagePlotMarks::Band& b : m.bands)
            out.bands.push_back({double(b.left), double(b.right), m.red, m.green, m.blue});
        for (const HighImagePlotMarks::Dot& d : m.dots)
            out.dots.push_back({double(d.x), d.value, d.color});
        if (m.noCorrectionNote)
            out.note = QStringLiteral("No bleach correction");
        return out;
    };
    hooks.igorCommands = [](SeqPlotBase& plot, double unitFactor) {
        if (auto* dovek = dynamic_cast<DovekImage*>(plot.ownerImage()))
            return ratioBandIgorCommands(dovekBands(*dovek), unitFactor);
        auto* image = dynamic_cast<HighImage*>(plot.ownerImage());
        return image ? ratioBandIgorCommands(highImageBands(*image), unitFactor) : QStringList();
    };
}
