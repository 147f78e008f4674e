#include "plot/graphExport.h"
#include "scripting/igorText.h"
#include "core/sprintfNS.h"

#include "plot/graphAxis.h"
#include "plot/graphIgorLink.h"
#include "plot/graphPlot.h"
#include "plot/frequencyChartPlot.h"
#include "core/textFormat.h"
#include "plot/AppControl.h"

#include <utility>

namespace graph {

QString combinedFitText(Graph& g)
{
    QString out;
    bool any = false;
    for (int64_t i = 0; i < g.plots.count(); ++i) {
        const QString t = g.plots.elementAt(i)->fitText();
        if (t.isEmpty())
            continue;
        out += (any ? QStringLiteral("\n") : QString()) + t;
        any = true;
    }
    return any ? out : QString();
}

QString fitResultsText(Graph& g)
{
    if (combinedFitText(g).isEmpty())
        return QString();
    QString out;
    bool any = false;
    for (int64_t i = 0; i < g.plots.count(); ++i) {
        const QString t = g.plots.elementAt(i)->fitTextTabbed();
        if (t.isEmpty())
            continue;
        out += (any ? QStringLiteral("\n") : QString()) + t;
        any = true;
    }
    return out;
}

QString graphCsv(Graph& g)
{
    QString out = QStringLiteral("");
    for (int64_t i = 0; i < g.plots.count(); ++i)
        out += g.plots.elementAt(i)->csvText();
    return out;
}

QString igorAxisName(Graph& g, const Axis* a)
{
    const bool isX = a->isHorizontal();
    refsT<Axis>& list = isX ? g.xAxes : g.yAxes;
    int64_t index = -1;
    for (int64_t i = 0; i < list.count(); ++i)
        if (list.elementAt(i) == a)
            index = i;
    if (isX)
        return list.count() < 2 ? (a->lowSide ? QStringLiteral("bottom") : QStringLiteral("top"))
                                : QStringLiteral("%1%2").arg(QChar(a->lowSide ? 'b' : 't')).arg(index);
    return list.count() < 2 ? (a->lowSide ? QStringLiteral("left") : QStringLiteral("right"))
                            : QStringLiteral("%1%2").arg(QChar(a->lowSide ? 'l' : 'r')).arg(index);
}

QString igorLabelCommands(Graph& g)
{
    QString text;
    for (int64_t i = 0; i < g.xAxes.count(); ++i) {
        Axis* a = g.xAxes.elementAt(i);
        if (a->label.text.isEmpty())
            continue;
        text += QStringLiteral("Label %1 \"%2\";").arg(a->igorName, a->label.text);
        if (!a->igorName.isEmpty())
            text += QStringLiteral("ModifyGraph lblPosMode(%1)=4%2;")
                        .arg(a->igorName, QStringLiteral(",lblPos(%1)=40").arg(a->igorName));
    }
    for (int64_t i = 0; i < g.yAxes.count(); ++i) {
        Axis* a = g.yAxes.elementAt(i);
        if (a->label.text.isEmpty())
            continue;
        text += QStringLiteral("Label %1 \"%2\";").arg(a->igorName, a->label.text);
        if (!a->igorName.isEmpty())
            text += QStringLiteral("ModifyGraph lblPosMode(%1)=4;").arg(a->igorName);
    }
    return text;
}

int64_t exportGraphToIgor(Graph& g, const QString& name, bool fnKeyHeld)
{
    // One export, one Igor Text file.
    IgorHandOverScope handOver(name.isEmpty() ? QStringLiteral("plot") : name);
    IgorLink& igor = igorLink();
    if (!fnKeyHeld)
        igor.doScript(QStringLiteral("Silent 2"));
    const int64_t folderStatus = igorTimeStampedFolder(name, nullptr);
    auto finish = [&](int64_t st) {
        igor.doScript(QStringLiteral("Silent 3"));
        igor.activate();
        return int64_t(handOver.end(statusT(st)));
    };
    int counter = 0;
    for (int64_t i = 0; i < g.plots.count(); ++i) {
        Plot* p = g.plots.elementAt(i);
        if (p->yAxis)
            p->yAxis->igorName = igorAxisName(g, p->yAxis);
        if (p->xAxis)
            p->xAxis->igorName = igorAxisName(g, p->xAxis);
        const int64_t st = p->exportToIgor(int(i), &counter);
        if (st != 0)
            return finish(st);
    }
    if (g.plots.count() == 0 && folderStatus != 0)
        return finish(folderStatus);
    const int64_t st = igor.doScript(igorLabelCommands(g));
    return finish(st);
}

int64_t exportGraphToR(Graph& g, const QString& shownName)
{
    // R refuses a statement without a variable name (" = readBin(...)") and names such as "_1_x",
    // so an untitled graph takes the name it is shown under, and a graph with neither "plot".
    QString base = rVariableName(g.title.text);
    if (base.isEmpty())
        base = rVariableName(shownName);
    if (base.isEmpty())
        base = rVariableName(QStringLiteral("plot"));
    int64_t st = 0;
    for (int64_t i = 0; i < g.plots.count() && st == 0; ++i) {
        const QString var = g.plots.count() == 1 ? base : base + QStringLiteral("_%1").arg(i + 1);
        st = g.plots.elementAt(i)->exportToR(var, i == 0);
    }
    return st;
}

int64_t plotAtPoint(Graph& g, const vec2<double>& p)
{
    for (int64_t i = 0; i < g.plots.count(); ++i) {
        const Plot* pl = g.plots.elementAt(i);
        if (!pl->xAxis || !pl->yAxis)
            continue;
        const rectT<double> area = makeRect(pl->xAxis->pixelStart, pl->yAxis->pixelStart, pl->xAxis->pixelLength,
                                            pl->yAxis->pixelLength);
        if (pointInRect(p, area))
            return i;
    }
    return -1;
}

bool graphExportsToIgorAndR(const Graph& g)
{
    if (g.plots.count() < 1)
        return true;
    for (int64_t i = 0; i < g.plots.count(); ++i)
        if (!dynamic_cast<const FrequencyChartPlot*>(g.plots.elementAt(i)))
            return true;
    return false;
}

MenuSpec buildPlotMenu(Graph& g, int64_t targetPlot, const std::function<void(MenuSpec&)>& delegateItems)
{
    MenuSpec m;
    auto item = [&](const QString& title, const QString& action) {
        MenuItemSpec it;
        it.title = title;
        it.action = action;
        m.push_back(it);
        return &m.back();
    };
    item(QStringLiteral("optimize all axes"), QStringLiteral("optimizeAllAxes:"));
    if (delegateItems)
        delegateItems(m);
    Plot* target = (targetPlot >= 0 && targetPlot < g.plots.count()) ? g.plots.elementAt(targetPlot) : nullptr;
    {
        MenuItemSpec fit;
        fit.title = QStringLiteral("fit");
        if (target)
            fit.submenuTitle = QStringLiteral("fit");
        // The item is in the menu before the plot fills its submenu, so that a plot that adds
        // items of its own beside its fits (a histogram's switches) finds their place.
        m.push_back(fit);
        if (target) {
            MenuSpec submenu;
            target->fitMenu(&m, &submenu);
            for (MenuItemSpec& i : m)
                if (i.submenuTitle == QStringLiteral("fit") && i.submenu.empty()) {
                    i.submenu = std::move(submenu);
                    break;
                }
        }
    }
    {
        MenuItemSpec* w = item(QStringLiteral("measure width mode (space key to Copy)"), QStringLiteral("widthMode:"));
        w->checked = g.measureWidthMode;
        w->toolTip = QStringLiteral("measure width mode: measures width of graph at levels pointed by mouse");
    }
    {
        MenuItemSpec sep;
        sep.separator = true;
        m.push_back(sep);
    }
    item(QStringLiteral("copy"), QStringLiteral("copy:"));
    item(QStringLiteral("copy as CSV"), QStringLiteral("copyAsCSV:"));
    // A graph of frequency charts only keeps the items disabled, saying where its values are to
    // be had.
    const bool onlyCharts = !graphExportsToIgorAndR(g);
    for (const auto& [title, action] : {std::pair{QStringLiteral("export to Igor"), QStringLiteral("sendToIgor:")},
                                        std::pair{QStringLiteral("export to R"), QStringLiteral("exportToR:")}}) {
        MenuItemSpec* it = item(title, action);
        if (onlyCharts) {
            it->enabled = false;
            it->toolTip = QStringLiteral("A frequency chart cannot be exported to Igor or R: copy as CSV copies its values.");
        }
    }
    if (target && target->hasLineWidth())
        item(sprintfNS("line width (%.1f)..", target->lineWidth), QStringLiteral("chooseLineWidth:"));
    return m;
}

MenuSpec buildAxisMenu()
{
    MenuSpec m;
    MenuItemSpec a;
    a.title = QStringLiteral("optimize (double click)");
    a.action = QStringLiteral("optimizeAxis:");
    m.push_back(a);
    MenuItemSpec b;
    b.title = QStringLiteral("optimize all axes");
    b.action = QStringLiteral("optimizeAllAxes:");
    m.push_back(b);
    return m;
}

Axis* axisAtPoint(Graph& g, const vec2<double>& p)
{
    for (int64_t i = 0; i < g.xAxes.count(); ++i)
        if (pointInRect(p, g.xAxes.elementAt(i)->hitArea()))
            return g.xAxes.elementAt(i);
    for (int64_t i = 0; i < g.yAxes.count(); ++i)
        if (pointInRect(p, g.yAxes.elementAt(i)->hitArea()))
            return g.yAxes.elementAt(i);
    return nullptr;
}

} // namespace graph
