#include "sequence/plots/IntensityProfile.h"

#include "image/core/ColorLut.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/filters/correctionKernels.h"
#include "image/core/displayModes.h"
#include "plot/graphAxis.h"
#include "core/pref.h"
#include "plot/structureProfileModel.h"

#include <libalglib/interpolation.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One pixel of the frame as a double: 0 outside it.
double profileCorner(const std::function<double(int64_t, int64_t)>& value, int64_t x, int64_t y, int64_t w, int64_t h)
{
    return (x < 0 || x >= w || y < 0 || y >= h) ? 0.0 : value(x, y);
}

} // namespace

int64_t profileSampleCount(const ProfileLine& line)
{
    const double n = std::max(std::abs(line.end.x - line.start.x), std::abs(line.end.y - line.start.y));
    return std::isfinite(n) && n < 1e9 ? int64_t(n) : 0;
}

std::vector<double> profileSamples(const ProfileLine& line, double width, vec2<double> origin, int64_t w, int64_t h,
                                   const std::function<double(int64_t x, int64_t y)>& value)
{
    const int64_t n = profileSampleCount(line);
    std::vector<double> sum(size_t(std::max<int64_t>(n, 0)), 0.0);
    if (n <= 0 || !(width > 0))
        return sum;
    const double a = std::atan2(line.end.y - line.start.y, line.end.x - line.start.x);
    const double half = width / 2;
    const int64_t K = width > 1 ? int64_t(std::ceil(half)) : 0;
    const double dx = (line.end.x - line.start.x) / double(n), dy = (line.end.y - line.start.y) / double(n);
    for (int64_t o = -K; o <= K; ++o) {
        const double ao = double(std::llabs(o));
        const double weight = (ao + 0.5 < half ? 1.0 : half - ao + 0.5) / width;
        const double sx = line.start.x - origin.x - double(o) * std::sin(a);
        const double sy = line.start.y - origin.y + double(o) * std::cos(a);
        for (int64_t i = 0; i < n; ++i) {
            const double px = sx + double(i) * dx, py = sy + double(i) * dy;
            const int64_t ix = int64_t(px), iy = int64_t(py);   // toward zero
            const double fx = px - std::floor(px), fy = py - std::floor(py);
            const double A = profileCorner(value, ix, iy, w, h), B = profileCorner(value, ix + 1, iy, w, h);
            const double C = profileCorner(value, ix, iy + 1, w, h), E = profileCorner(value, ix + 1, iy + 1, w, h);
            sum[size_t(i)] += weight * (A * (1 - fx) * (1 - fy) + B * fx * (1 - fy) + C * (1 - fx) * fy + E * fx * fy);
        }
    }
    return sum;
}

double profileLength(const ProfileLine& line, vec2<int> binning, double pixelSizeUm, QString* unit)
{
    const bool calibrated = pixelSizeUm > 0;
    if (unit)
        *unit = calibrated ? QStringLiteral("µm") : QStringLiteral("pix");
    const double s = calibrated ? pixelSizeUm : 1.0;
    const double lx = double(binning.x) * s * (line.end.x - line.start.x);
    const double ly = double(binning.y) * s * (line.end.y - line.start.y);
    return std::sqrt(lx * lx + ly * ly);
}

graph::Color profileKnobColor()
{
    return graph::Color::rgb16(39321, 52428, 65535, 0.5);
}

// ---- IntensityPlot ------------------------------------------------------------------------------

std::function<bool(IntensityPlot*)>& IntensityPlot::dendriteDialog()
{
    static std::function<bool(IntensityPlot*)> dialog;
    return dialog;
}

IntensityPlot::~IntensityPlot() = default;

bool IntensityPlot::isFitValid(int64_t i)
{
    return fitType == kDendriteFit ? fitDone : graph::PlotY<double>::isFitValid(i);
}

QString IntensityPlot::fitText()
{
    if (fitType != kDendriteFit)
        return graph::PlotY<double>::fitText();
    if (!fitDone || fitError)
        return QStringLiteral("fit error");
    return QString::asprintf("θ: %.3g, R: %.2f, y0: %.2f", theta, R, y0);
}

void IntensityPlot::draw()
{
    graph::PlotY<double>::draw();
    graph::Canvas* canvas = graph::currentCanvas();
    if (!canvas || !xAxis || !yAxis)
        return;
    // The large circle marks the start of the line and the small one its end, as the knobs on the
    // image do.
    const double left = xAxis->pixelStart, right = xAxis->pixelStart + xAxis->pixelLength;
    const double bottom = yAxis->pixelStart;
    graph::Path path;
    path.appendOval(left - 5, bottom - 5, 10, 10);
    path.appendOval(right - 2.5, bottom - 2.5, 5, 5);
    canvas->setColor(profileKnobColor());
    canvas->stroke(path);
}

void IntensityPlot::fit()
{
    graph::PlotY<double>::fit();
    if (fitType == kDendriteFit)
        fitDendrite();
}

void IntensityPlot::fitMenu(graph::MenuSpec* menu, graph::MenuSpec* submenu)
{
    graph::PlotY<double>::fitMenu(menu, submenu);
    if (!submenu)
        return;
    graph::MenuItemSpec item;
    item.title = QStringLiteral("dendrite shape");
    item.tag = kDendriteFit;
    item.action = QStringLiteral("plotMenu:");
    item.checked = fitType == kDendriteFit;
    item.toolTip = QStringLiteral("Fits the transverse section of a dendrite as a uniformly bright circle seen through "
                                  "the point-spread function (Eq. 6 of Biophys. J. 83:510-522, 2002).");
    auto at = std::find_if(submenu->begin(), submenu->end(), [](const graph::MenuItemSpec& i) { return i.tag == 0; });
    submenu->insert(at == submenu->end() ? submenu->end() : at + 1, item);
}

void IntensityPlot::setFitType(int type)
{
    if (type != kDendriteFit) {
        graph::PlotY<double>::setFitType(type);
        fitDone = false;
        return;
    }
    // The dialog edits the preferences that exist from here on; the plot keeps the values it
    // copied last until the dialog is accepted (a cancelled one changes nothing of the plot).
    const double keptRxy = Rxy, keptS = S, keptBack = back;
    takeDendritePreferences();
    Rxy = keptRxy;
    S = keptS;
    back = keptBack;
    if (dendriteDialog() && !dendriteDialog()(this))
        return;
    fitType = kDendriteFit;
    takeDendritePreferences();
    fit();
    if (graph::GraphHost* v = view())
        v->setNeedsDisplay();
}

void IntensityPlot::takeDendritePreferences()
{
    Rxy = Pref("fitToAStructureModel_Rxy").doubleValue(0);
    S = Pref("fitToAStructureModel_S").doubleValue(3);
    back = Pref("fitToAStructureModel_back").doubleValue(0);
}

int& IntensityPlot::dendriteFitMaxIterations()
{
    static int cap = 1000;
    return cap;
}

void IntensityPlot::fitDendrite()
{
    if (fits.count() < 1)
        return;
    const graph::FitPoints fp = collectFitPoints(0, xSetOf(0), false);
    const int64_t n = fp.count();
    if (n < 3)
        return;
    StructureProfileSettings st;
    st.rxy = Rxy;
    st.s = S;
    st.back = back;
    double c0 = 1, c1 = std::abs(fp.x.front() - fp.x.back()) / 5, c2 = (fp.x.front() + fp.x.back()) / 2;
    // The amplitude is scaled so that the start curve meets the data at its highest point.
    int64_t best = -1;
    double bestValue = 0;
    for (int64_t k = 0; k < n; ++k) {
        const double v = dendriteSectionValue(c0, c1, c2, fp.x[size_t(k)], st);
        if (std::isfinite(v) && (best < 0 || v > bestValue)) {
            best = k;
            bestValue = v;
        }
    }
    auto fail = [this] {
        fitDone = false;
        fitError = true;
    };
    if (best < 0) {
        fail();
        return;
    }
    c0 = fp.y[size_t(best)] / bestValue;
    try {
        alglib::real_2d_array ax;
        ax.setlength(n, 1);
        alglib::real_1d_array ay, ac;
        ay.setlength(n);
        for (int64_t k = 0; k < n; ++k) {
            ax[k][0] = fp.x[size_t(k)];
            ay[k] = fp.y[size_t(k)];
        }
        const double start[3] = {c0, c1, c2};
        ac.setcontent(3, start);
        alglib::lsfitstate state;
        alglib::lsfitcreatef(ax, ay, ac, 0.0001, state);
        alglib::lsfitsetcond(state, 1e-6, std::max(dendriteFitMaxIterations(), 1));
        alglib::lsfitfit(state, dendriteSectionModel, nullptr, &st);
        alglib::ae_int_t info = 0;
        alglib::real_1d_array result;
        alglib::lsfitreport rep;
        alglib::lsfitresults(state, info, result, rep);
        if (info != 2 || result.length() != 3) {
            fail();
            return;
        }
        theta = result[0];
        R = result[1];
        y0 = result[2];
        fitDone = true;
        fitError = false;
    } catch (const alglib::ap_error&) {
        fail();
    }
}

int64_t IntensityPlot::evaluateFit(int64_t set, const heapT<double>& xs, refsT<heapT<double>>& curves)
{
    if (fitType != kDendriteFit)
        return graph::PlotY<double>::evaluateFit(set, xs, curves);
    if (!fitDone || fitError)
        return kErrGeneral;
    while (curves.count() > 1)
        curves.deleteAt(curves.count() - 1);
    if (curves.count() < 1 && !curves.add(heapT<double>()))
        return kErrNoMemory;
    heapT<double>& out = *curves.elementAt(0);
    if (out.resize(xs.count()) != 0)
        return kErrNoMemory;
    StructureProfileSettings st;
    st.rxy = Rxy;
    st.s = S;
    st.back = back;
    for (int64_t k = 0; k < xs.count(); ++k)
        out.data()[k] = dendriteSectionValue(theta, R, y0, xs.data()[k], st);
    return 0;
}

// ---- loading --------------------------------------------------------------------------------

bool loadIntensityProfile(graph::Graph& graph, SeqImageOnDisk* image, const ProfileLine& line, double width)
{
    if (!image)
        return false;
    const int64_t n = profileSampleCount(line);
    const int mode = image->getDispMode();
    const bool ratio = dispModes::isRatio(mode, false);
    // The channels profiled, plot k for entry k: those of the mode, less the ones Merge leaves out.
    std::vector<int> listed;
    for (int c = 0, n = std::max(0, image->channelCountForMode(image->currentFrame, mode)); c < n; ++c)
        if (mode != dispModes::kMerge || c >= 5 || image->channelVisible[c])
            listed.push_back(c);
    const int channels = int(listed.size());

    // Plots of another kind (the empty plot a new graph has) go first, then plots and axes
    // beyond the channels.
    for (int64_t i = 0; i < graph.plots.count(); ++i)
        if (!dynamic_cast<IntensityPlot*>(graph.plots.elementAt(i))) {
            while (graph.plots.count() > i)
                graph.plots.deleteAt(graph.plots.count() - 1);
            break;
        }
    while (graph.plots.count() > channels)
        graph.plots.deleteAt(graph.plots.count() - 1);
    while (graph.yAxes.count() > channels && graph.yAxes.count() > 1)
        graph.yAxes.deleteAt(graph.yAxes.count() - 1);
    for (int64_t i = 0; i < graph.xAxes.count(); ++i)
        graph.xAxes.elementAt(i)->optimalRange[0] = graph.xAxes.elementAt(i)->optimalRange[1] = 0;
    for (int64_t i = 0; i < graph.yAxes.count(); ++i)
        graph.yAxes.elementAt(i)->optimalRange[0] = graph.yAxes.elementAt(i)->optimalRange[1] = 0;

    const rectT<int> frame = image->subregionRect(0);
    const vec2<double> origin(frame.o.x, frame.o.y);
    const int64_t w = std::abs(frame.s.x), h = std::abs(frame.s.y);
    QString unit;
    const double length = profileLength(line, image->binning, image->pixelSizeUm, &unit);

    for (int k = 0; k < channels; ++k) {
        const int c = listed[size_t(k)];
        IntensityPlot* plot = k < graph.plots.count() ? dynamic_cast<IntensityPlot*>(graph.plots.elementAt(k)) : nullptr;
        if (!plot) {
            while (graph.yAxes.count() < k + 1)
                graph.addAxisY();
            graph::Axis* y = graph.yAxes.elementAt(k);
            if (k == 1)
                y->lowSide = false;   // the second channel's axis stands at the right
            plot = new IntensityPlot(&graph, y, graph.firstXAxis());
            if (!graph.appendPlot(plot))
                return true;
        }
        const int nc = image->dispModeChannels(mode, c).first;
        const DispLutRecord* record = ratio ? image->dispModeLutRecord(c, mode)
                                            : (nc >= 0 && nc < 5 ? &image->dispLut[nc] : nullptr);
        if (record) {
            int lutId = image->lutIdOfRecord(int(record - image->dispLut));
            if (ColorLutRef lut = ColorLut::lutOfIndex(int16_t(lutId == 0 ? 8000 : lutId), image)) {
                const ColorLutColor col = lut->symbolColor();
                const graph::Color color = graph::Color::rgb(col.red, col.green, col.blue, col.alpha);
                plot->colors.assign(1, color);
                plot->yAxis->attributes.color = color;
            }
        }
        std::function<double(int64_t, int64_t)> value = [&](int64_t x, int64_t y) -> double {
            if (ratio) {
                bool dimmed = false;
                return double(image->ratioValueAt(mode, int(x), int(y), 0, c, &dimmed));
            }
            double v = 0;
            return image->valueAtPos(&v, int(x), int(y), 0, image->currentFrame, nc) == 0 ? v : 0.0;
        };
        // A plain raster is read straight from the channel's plane, found once: every sample reads
        // four corners on every line of the band.
        if (!ratio && !image->isSparse()) {
            const void* plane = image->regionData(image->currentFrame, nc, image->currentZslice(), 0);
            if (!plane)
                value = [](int64_t, int64_t) { return 0.0; };
            else
                qvkernel::withSampleType(image->pixelType, [&](auto* tag) {
                    using T = std::remove_pointer_t<decltype(tag)>;
                    const T* px = static_cast<const T*>(plane);
                    value = [px, w](int64_t x, int64_t y) { return double(px[y * w + x]); };
                });
        }
        std::vector<double> samples = profileSamples(line, width, origin, w, h, value);
        graph::Axis* y = plot->yAxis;
        if (y->length == 0 && record)
            y->setRange(record->dispMin, record->dispMax);
        plot->clearData();
        if (!samples.empty())
            plot->addData(arrayT<double>(samples.data(), int64_t(samples.size())));
        graph::Axis* x = plot->xAxis;
        x->unit.text = unit;
        x->indexOrigin = 0;
        x->indexCount = std::max<int64_t>(n - 1, 0);
        x->valueOrigin = 0;
        x->valueSpan = length;
        x->setRange(0, length);
    }
    return true;
}
