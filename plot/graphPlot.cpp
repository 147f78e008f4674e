#include "plot/graphPlot.h"
#include "core/sprintfNS.h"

#include "plot/graphAxis.h"

#include <cmath>

namespace graph {

namespace {
constexpr double kSqrt2Pi = 2.5066282746310002;
}

Plot::Plot(Graph* g, Axis* y, Axis* x) : GraphElement(g), xAxis(x), yAxis(y), fits(0, 100)
{
    if (!xAxis && g)
        xAxis = g->firstXAxis();
    if (!yAxis && g)
        yAxis = g->firstYAxis();
}

Plot::~Plot() = default;

void Plot::axisChanged(Axis*) {}
void Plot::updateDataRange(bool) {}

void Plot::optimizeAxis(Axis* axis)
{
    if (!axis || (axis != xAxis && axis != yAxis))
        return;
    const double r[2] = {axis->optimalRange[0], axis->optimalRange[1]};
    axis->setRange(r);
}

bool Plot::hasLineWidth() { return style != 2; }

void Plot::setFitRange(double from, double to)
{
    fitRange[0] = from;
    fitRange[1] = to;
}

bool Plot::isFitValid(int64_t i)
{
    if (i < 0 || i >= fits.count())
        return false;
    const Fit* f = fits.elementAt(i);
    return f && f->ok;
}

const char* Plot::fitShortName(int type)
{
    switch (type) {
    case 2:
        return "dexp";
    case 3:
        return "exp(no ofs)";
    case 4:
        return "dexp(no ofs)";
    case 5:
        return "gaussian";
    case 6:
        return "double gaussian";
    default:
        return "exp";
    }
}

const char* Plot::fitMenuTitle(int type)
{
    static const char* titles[] = {"none",
                                   "single exponential",
                                   "double exponential",
                                   "single exponential (no offset)",
                                   "double exponential (no offset)",
                                   "gaussian",
                                   "double gaussian"};
    return (type >= 0 && type <= 6) ? titles[type] : "";
}

QString Plot::fitText()
{
    if (fitType == 0)
        return QString();
    QString s = QStringLiteral("");
    const int64_t n = fits.count();
    for (int64_t k = 0; k < n; ++k) {
        const Fit* f = fits.elementAt(k);
        if (n >= 2)
            s += sprintfNS("%sfit [%d]: ", k == 0 ? "" : "\n", int(k + 1));
        if (!f->ok) {
            s += sprintfNS("fit error (%s)", fitShortName(fitType));
        } else {
            const double* p = f->params;
            switch (fitType) {
            case 1:
            case 2:
                s += sprintfNS("y = %.4g + %.4g * exp(-x / %.4g)", p[0], p[1], -1 / p[2]);
                if (fitType == 2)
                    s += sprintfNS(" + %.4g * exp(-x / %.4g)", p[3], -1 / p[4]);
                break;
            case 3:
            case 4:
                s += sprintfNS("y = %.4g * exp(-x / %.4g)", p[0], -1 / p[1]);
                if (fitType == 4)
                    s += sprintfNS(" + %.4g * exp(-x / %.4g)", p[2], -1 / p[3]);
                break;
            case 5:
            case 6:
                s += sprintfNS("mean:%.4g sd:%.4g y total:%.4g", p[2], p[1], p[0] * kSqrt2Pi * p[1]);
                if (fitType == 6)
                    s += sprintfNS(", mean:%.4g sd:%.4g y total:%.4g", p[5], p[4], p[3] * kSqrt2Pi * p[4]);
                break;
            default:
                break;
            }
            if (fitType >= 1 && fitType <= 4)
                s += sprintfNS(", rms: %.4g", f->rms);
        }
        const QString u = xAxis ? xAxis->unit.text : QString();
        s += sprintfNS(", range:(%.2g-%.2g ", fitRange[0], fitRange[1]) + u + QStringLiteral(")");
    }
    return s;
}

QString Plot::fitTextTabbed()
{
    if (fitType == 0)
        return QString();
    QString s = QStringLiteral("");
    const int64_t n = fits.count();
    for (int64_t k = 0; k < n; ++k) {
        const Fit* f = fits.elementAt(k);
        if (n >= 2)
            s += sprintfNS("%sfit [%d]\t", k == 0 ? "" : "\n", int(k + 1));
        if (!f->ok) {
            s += QStringLiteral("fit error");
            continue;
        }
        const double* p = f->params;
        switch (fitType) {
        case 1:
        case 2:
            s += sprintfNS("%.5g\t%.5g\t%.5g", p[0], p[1], -1 / p[2]);
            if (fitType == 2)
                s += sprintfNS("\t%.5g\t%.5g", p[3], -1 / p[4]);
            break;
        case 3:
        case 4:
            s += sprintfNS("%.5g\t%.5g", p[0], -1 / p[1]);
            if (fitType == 4)
                s += sprintfNS("\t%.5g\t%.5g", p[2], -1 / p[3]);
            break;
        case 6:
            s += sprintfNS("%.5g\t%.5g\t%.5g\t%.5g\t%.5g\t%.5g\t", p[0], p[1], p[2], p[3], p[4], p[5]);
            break;
        default:
            break;
        }
        if ((fitType >= 1 && fitType <= 4) || fitType == 6)
            s += sprintfNS("\t%.5g", f->rms);
        s += sprintfNS("\t%.5g\t%.5g\n", fitRange[0], fitRange[1]);
    }
    return s;
}

void Plot::drawBackground() {}

void Plot::draw()
{
    if (fitPending) {
        fit();
        if (GraphHost* v = view())
            v->updateTextInfoBox();
    }
}

int64_t Plot::exportToIgor(int, int*) { return 270; }
int64_t Plot::exportToR(const QString&, bool) { return 270; }
QString Plot::csvText() { return QStringLiteral(""); }
double Plot::hitTest() { return -1.0; }
void Plot::drawHover() {}
void Plot::showHoverInfo(PlacardT*) {}
QString Plot::infoText() { return QString(); }
void Plot::fit() { fitPending = false; }

void Plot::fitMenu(MenuSpec*, MenuSpec* submenu)
{
    if (!submenu)
        return;
    static const int order[] = {0, 1, 3, 2, 4, 5, 6};
    for (int tag : order) {
        MenuItemSpec item;
        item.title = QString::fromLatin1(fitMenuTitle(tag));
        item.tag = tag;
        item.action = QStringLiteral("plotMenu:");
        item.checked = tag == fitType;
        submenu->push_back(item);
    }
}

void Plot::menuCommand(int tag) { setFitType(tag); }

void Plot::setFitType(int type)
{
    if (type > 6)
        return;
    fitType = type;
    fit();
    if (GraphHost* v = view())
        v->setNeedsDisplay();
}

Color Plot::setColor(int64_t i) const
{
    if (!colors.empty()) {
        if (i >= 0 && static_cast<size_t>(i) < colors.size())
            return colors[static_cast<size_t>(i)];
        return colors[0];
    }
    if (gTextColorOverride)
        return *gTextColorOverride;
    return drawingToScreen() ? Color::text() : Color::black();
}

// ---- PlotBelt --------------------------------------------------------------------------

PlotBelt::~PlotBelt() { values.resize(0); }

bool PlotBelt::isEmpty() { return values.data() == nullptr; }

void PlotBelt::clearData() { values.resize(0); }

std::vector<rectT<double>> PlotBelt::segments() const
{
    std::vector<rectT<double>> out;
    const int64_t n = values.count();
    if (!values.data() || n == 0 || !xAxis || !yAxis)
        return out;
    double S = 0;
    for (int64_t i = 0; i < n; ++i)
        S += values.data()[i];
    const double X0 = xAxis->pixelStart, W = xAxis->pixelLength;
    const double Y0 = yAxis->pixelStart, H = yAxis->pixelLength;
    double x = X0;
    for (int64_t i = 0; i < n; ++i) {
        // A sum of zero would spread every segment over infinity: such a belt
        // draws segments of zero width.
        const double w = S == 0 ? 0 : values.data()[i] / S * W;
        out.push_back(makeRect(x, Y0, w, H));
        if (w > 0)
            x += w;
    }
    return out;
}

void PlotBelt::draw()
{
    Plot::draw();
    Canvas* c = currentCanvas();
    const std::vector<rectT<double>> segs = segments();
    if (!c)
        return;
    for (size_t i = 0; i < segs.size(); ++i) {
        Color col;
        if (!colors.empty())
            col = colors.size() > i ? colors[i] : colors[0];
        else if (gTextColorOverride)
            col = *gTextColorOverride;
        else
            col = drawingToScreen() ? Color::text() : Color::black();
        Path p;
        p.appendRect(segs[i].o.x, segs[i].o.y, segs[i].s.x, segs[i].s.y);
        c->setColor(col);
        c->fill(p);
    }
}

} // namespace graph
