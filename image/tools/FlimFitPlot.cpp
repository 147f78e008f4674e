#include "image/tools/FlimFitPlot.h"

#include "plot/graphAxis.h"
#include "core/pref.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* kSharedRangeKey = "FlimFitNotSeparateFitRange";
} // namespace

bool flimFitRangeShared() { return Pref(QString::fromLatin1(kSharedRangeKey)).intValue(0) != 0; }

FitPlot::FitPlot(graph::Graph* g, graph::Axis* y, graph::Axis* x, BioImage* image)
    : graph::PlotY<double>(g, y, x), sharedFitRange(flimFitRangeShared()), owner(image)
{
}

FitPlot::~FitPlot() = default;

void FitPlot::setFitRange(double from, double to)
{
    // The fits themselves store the range they used (clamped to the axis) through this call:
    // while the range is being spread, those stores stay with their plot.
    static bool spreading = false;
    if (!sharedFitRange || spreading || !graph) {
        Plot::setFitRange(from, to);
        return;
    }
    spreading = true;
    for (int64_t i = 0; i < graph->plots.count(); ++i)
        if (graph::Plot* p = graph->plots.elementAt(i))
            p->Plot::setFitRange(from, to);
    for (int64_t i = 0; i < graph->plots.count(); ++i)
        if (graph::Plot* p = graph->plots.elementAt(i))
            p->fit();
    spreading = false;
    if (graph::GraphHost* v = view())
        v->setNeedsDisplay();
}

void FitPlot::fitMenu(graph::MenuSpec* menu, graph::MenuSpec* submenu)
{
    Plot::fitMenu(menu, submenu);
    if (!submenu)
        return;
    graph::MenuItemSpec separate;
    separate.title = QStringLiteral("separate fit range");
    separate.tag = kSeparateFitRangeTag;
    separate.action = QStringLiteral("plotMenu:");
    separate.checked = !sharedFitRange;
    submenu->push_back(separate);
}

void FitPlot::menuCommand(int tag)
{
    if (tag >= 0 && tag <= 4) {
        // The graph's next drawing fits with the new type (the method change redraws the box).
        fitType = tag;
        if (methodChosen)
            methodChosen(tag == 2 || tag == 4 ? 4 : 1);
        return;
    }
    if (tag == kSeparateFitRangeTag) {
        const bool shared = !sharedFitRange;
        if (graph)
            for (int64_t i = 0; i < graph->plots.count(); ++i)
                if (auto* p = dynamic_cast<FitPlot*>(graph->plots.elementAt(i)))
                    p->sharedFitRange = shared;
        sharedFitRange = shared;
        Pref(QString::fromLatin1(kSharedRangeKey)).setValue(QVariant(shared));
        // Shared from now on: the first plot's range goes to all (through this plot, which
        // spreads it whatever kind of plot comes first).
        if (shared && graph && graph->plots.count() > 0) {
            const graph::Plot* first = graph->plots.elementAt(0);
            setFitRange(first->fitRange[0], first->fitRange[1]);
        }
        return;
    }
    Plot::menuCommand(tag);
}

void flimFitParameterLimits(int fitType, const std::vector<double>& params, std::vector<double>& lower,
                            std::vector<double>& upper, std::vector<double>& scales)
{
    lower.assign(5, 0.0);
    upper.assign(5, 0.0);
    scales.assign(5, 0.0);
    auto start = [&](size_t k) { return k < params.size() && std::isfinite(params[k]) ? params[k] : 0.0; };
    size_t k = 0;
    if (fitType == 1 || fitType == 2) {
        lower[0] = 0;
        upper[0] = 1e20;
        scales[0] = std::max(std::fabs(start(0)), std::fabs(start(1))) / 100;
        k = 1;
    }
    // Two terms always, also for the single exponentials (their second pair goes unused).
    for (size_t term = 0; term < 2; ++term) {
        const size_t a = k + 2 * term, r = a + 1;
        if (a < 5) {
            lower[a] = 0;
            upper[a] = 1e20;
            scales[a] = std::fabs(start(a)) / 10;
        }
        if (r < 5) {
            lower[r] = -1e20;
            upper[r] = 0;
            scales[r] = std::fabs(start(r)) / 10;
        }
    }
    // The fitter takes no zero scale: a parameter that starts at 0 is scaled by 1.
    for (double& s : scales)
        if (!(s > 0) || !std::isfinite(s))
            s = 1;
}

void FitPlot::fitBoundsHook(const std::vector<double>&, const std::vector<double>&, int64_t, std::vector<double>& params,
                            std::vector<double>& lower, std::vector<double>& upper, std::vector<double>& scales)
{
    flimFitParameterLimits(fitType, params, lower, upper, scales);
}
