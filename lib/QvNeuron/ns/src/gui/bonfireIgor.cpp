#include "lib/QvNeuron/ns/src/gui/bonfireIgor.h"

#include "lib/QvNeuron/ns/src/gui/bonfireExcel.h"
#include "lib/QvNeuron/ns/src/gui/bonfireFolderStats.h"

#include "plot/graphIgorLink.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"
#include "core/sprintfNS.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace bonfire {

IgorSink::~IgorSink() = default;

statusT IgorSink::doScript(const QString& command) { return graph::igorLink().doScript(command); }

statusT IgorSink::loadWave(const QString& name, const std::vector<double>& values)
{
    graph::IgorWave w;
    if (const statusT st = graph::igorWaveSet(w, &name, graph::kIgorFloat64, int64_t(values.size()), QString(),
                                              QString(), 1.0, 0.0, false, 0.0, 1.0);
        st != 0)
        return st;
    return graph::igorLink().loadWave(w, values.data(), false);
}

statusT IgorSink::loadTextWave(const QString& name, const QStringList& values)
{
    // A text wave of the Igor Text hand-over: its points quoted, one per line.
    IgorTextWave w;
    w.name = name;
    w.numberType = 0;
    w.dims[0] = values.size();
    w.text = values;
    w.overwrite = false;
    return igorTextWave(std::move(w));
}

statusT IgorSink::newDataFolder() { return graph::igorLink().timeStampedFolder(QString(), nullptr, nullptr); }

namespace {
IgorSink gStandardSink;
std::atomic<IgorSink*> gSink{nullptr};
} // namespace

IgorSink& igorSink()
{
    IgorSink* s = gSink.load();
    return s ? *s : gStandardSink;
}

void setIgorSink(IgorSink* sink) { gSink.store(sink); }

statusT IgorCommandBuffer::add(const QString& piece)
{
    if (piece.size() >= 400)
        return errorMessage("Error! Command length too long.");
    statusT st = 0;
    if (text_.size() + piece.size() >= 399)
        st = flush();
    text_ += piece;
    return st;
}

statusT IgorCommandBuffer::flush()
{
    if (text_.isEmpty())
        return 0;
    const statusT st = igorSink().doScript(text_);
    text_.clear();
    return st;
}

namespace {

statusT send(const QString& command) { return igorSink().doScript(command); }

QString waveName(const QString& text) { return QString::fromUtf8(IgorWaveName("%@", text).text()); }

// A group's name (its folder's name) inside an Igor string literal: a double quote or a
// backslash of the name would end or bend the literal, and the Legend command with it.
QString igorLiteralBody(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Legend of one graph: a line per group, sent as one command. Igor reads its escapes only with
// the backslash: "\\s(wave)" in the literal draws the trace's symbol, "\r" starts a new line.
// (The yen sign stands for the backslash only in a Japanese system encoding; written as such,
// every group's line ran into one of literal text without symbols.)
// A legend line: its start, the trace's symbol and the group's name.
const char* const kLegendLine = "%@\\\\s(%@) %@";

class Legend {
public:
    void add(const char* format, const QString& wave, const QString& group)
    {
        const QString start = text_.isEmpty() ? QStringLiteral("Legend/C/N=text0/F=0/A=RT \"") : QStringLiteral("\\r");
        text_ += sprintfNS(format, start, wave, igorLiteralBody(group));
    }
    statusT send() const { return text_.isEmpty() ? 0 : bonfire::send(text_ + QStringLiteral("\"")); }

private:
    QString text_;
};

const char* const kSchemeTitles[3] = {
    "Sholl Analysis Broken Down By Order - Centrifugal (Inside-Out) Labeling Scheme",
    "Sholl Analysis Broken Down By Order - Root, Intermediate, Terminal (RIT) Labeling Scheme",
    "Sholl Analysis Broken Down By Order - Centripetal (Tips-In) Labeling Scheme"};

const char* const kProcessTitles[3] = {
    "Average Process Number/Cell by Order - Centrifugal (Inside-Out) Labeling Scheme",
    "Average Process Number/Cell and Process Length by Order - Root, Intermediate, Terminal (RIT) Labeling Scheme",
    "Average Process Number/Cell and Process Length by Order - Centripetal (Tips-In) Labeling Scheme"};

int groupCount(const Analysis& a) { return int(a.folderNames.size()); }

int shollGrey(int g, int n) { return int(std::trunc(g * 45874.5 / n)); }

// Means (or standard errors) of a list of statistics.
std::vector<double> means(const std::vector<Stat>& s, bool sem)
{
    std::vector<double> v;
    v.reserve(s.size());
    for (const Stat& x : s)
        v.push_back(sem ? x.sem : x.mean);
    return v;
}

template <size_t N>
std::vector<double> column(const std::array<Stat, N>& s, bool sem)
{
    return means(std::vector<Stat>(s.begin(), s.end()), sem);
}

} // namespace

statusT bonfireShollByOrderToIgor(const Analysis& a, int scheme, const double rect[4])
{
    const QString window = sprintfNS("sholl_summary%d", scheme);
    statusT running = send(sprintfNS("Display/N=%@ /W=(%f,%f,%f,%f) as \"%s\"", window, rect[0], rect[1], rect[2],
                                     rect[3], kSchemeTitles[scheme - 1]));
    if (scheme == 1)
        running = igorSink().loadWave(QStringLiteral("ring_dist"), a.shellDistances);
    const int n = groupCount(a);
    const size_t s = size_t(scheme - 1);
    const OrderLimits lim = a.orderLimits[s];
    const float extents[3][2] = {{0.0f, 0.33f}, {0.333f, 0.65f}, {0.66f, 1.0f}};
    for (int c = 1; c <= 3 && running == 0; ++c) {
        const QString sub = sprintfNS("%@_order%d", window, c);
        Legend legend;
        for (int g = 0; g < n; ++g) {
            const auto& rings = a.shollGroupStats[s][size_t(g)];
            std::vector<double> mean, sem;
            for (const auto& r : rings) {
                mean.push_back(r[size_t(c - 1)].mean);
                sem.push_back(r[size_t(c - 1)].sem);
            }
            const QString wave = waveName(sprintfNS("sholl_detail_%d_%d_%d", scheme + 1, c, g + 1));
            if (const statusT st = igorSink().loadWave(wave, mean); st != 0) {
                running = st;
                break;
            }
            if (g == 0) {
                const QString label = c == 1   ? sprintfNS("Int.# Order < %d", lim.low)
                                      : c == 2 ? sprintfNS("Int.#: %d =< Order < %d", lim.low, lim.high)
                                               : sprintfNS("Int.# Order >= %d", lim.high);
                running = send(sprintfNS("Display/N=%@ /W=(0,%f,1,%f) /HOST=%@ %@ vs ring_dist; Label left \"%@\"", sub,
                                         extents[c - 1][0], extents[c - 1][1], window, wave, label));
            } else {
                running = send(sprintfNS("AppendToGraph %@ vs ring_dist", wave));
            }
            // Named, the colour stays with this group's trace: without a trace name Igor gives it
            // to every trace of the panel, and all groups ended in the last group's grey.
            const int grey = shollGrey(g, n);
            send(sprintfNS("ModifyGraph rgb(%@)=(%d,%d,%d)", wave, grey, grey, grey));
            const QString err = waveName(sprintfNS("%@_sem", wave));
            if (running == 0) {
                running = igorSink().loadWave(err, sem);
                if (running == 0)
                    running = send(sprintfNS("ErrorBars %@ Y,wave=(%@,%@)", wave, err, err));
            }
            if (c == 1)
                legend.add(kLegendLine, wave, a.folderNames[g]);
        }
        if (c == 1)
            legend.send();
    }
    send(QStringLiteral("Label bottom \"Ring Distance (µm)\""));
    return running;
}

statusT bonfireShollTotalsToIgor(const Analysis& a)
{
    const int n = groupCount(a);
    const double rect[4] = {240, 90, 240 + 750, 90 + 500};
    const QString ringDist = QStringLiteral("ring_dist");
    const QString title = QStringLiteral("Sholl Analysis");
    Legend legend;
    for (int g = 0; g < n; ++g) {
        const auto& rings = a.shollTotalStats[size_t(g)];
        const QString wave = waveName(sprintfNS("sholl_total_%d", g + 1));
        if (const statusT st = igorSink().loadWave(wave, means(rings, false)); st != 0)
            return st;
        const int grey = shollGrey(g, n);
        const graph::IgorRgb rgb{unsigned(grey), unsigned(grey), unsigned(grey)};
        if (g == 0) {
            send(graph::igorDisplayText(wave, &ringDist, nullptr, &title, rect, &rgb, QString(), QString(), true,
                                        QString(), true, -1));
            send(QStringLiteral("Label left \"Number of Intersections\"; Label bottom \"Distance from Soma (µm)\"; "
                                "Legend/C/N=text0/F=0/A=MC"));
        } else if (const statusT st = send(graph::igorAppendToGraphText(wave, &ringDist, nullptr, true, QString(), &rgb,
                                                                        QString(), true, QString(), -1));
                   st != 0) {
            return st;
        }
        const QString err = waveName(sprintfNS("%@_sem", wave));
        statusT st = igorSink().loadWave(err, means(rings, true));
        if (st == 0)
            st = send(sprintfNS("ErrorBars %@ Y,wave=(%@,%@)", wave, err, err));
        if (st != 0)
            return st;
        legend.add(kLegendLine, wave, a.folderNames[g]);
    }
    return legend.send();
}

statusT bonfireProcessesByOrderToIgor(const Analysis& a, int k, const double rect[4])
{
    const QString window = sprintfNS("branch_info_%d", k + 1);
    bool failed = send(sprintfNS("Display /N=%@ /W=(%f,%f,%f,%f) as \"%s\"", window, rect[0], rect[1], rect[2], rect[3],
                                 kProcessTitles[k])) != 0;
    const int n = groupCount(a);
    const QString xname = QStringLiteral("num_proc_total_xname");
    for (int panel = 1; panel <= 2; ++panel) {
        const auto& stats = panel == 1 ? a.segmentCountStats[size_t(k)] : a.segmentLengthStats[size_t(k)];
        const char* prefix = panel == 1 ? "num_proc_total_%d_%d_%d" : "lengths_total_%d_%d_%d";
        const QString label = panel == 1 ? QStringLiteral("# of Processes/Cell")
                                         : QStringLiteral("Average Length \\rof Processes (um)");
        QStringList waves, errs;
        for (int g = 0; g < n; ++g) {
            waves << waveName(sprintfNS(prefix, k + 1, panel, g + 1));
            errs << waveName(sprintfNS("%@_sem", waves.back()));
        }
        double largest = 0;
        if (!failed) {
            for (int g = 0; g < n && !failed; ++g) {
                const auto& st = stats[size_t(g)];
                failed = igorSink().loadWave(waves[g], column(st, false)) != 0 ||
                         igorSink().loadWave(errs[g], column(st, true)) != 0;
                for (const Stat& s : st)
                    largest = std::max(largest, s.mean + s.sem);
            }
        }
        if (k == 0 && panel == 1 && !failed) {
            const OrderLimits lim = a.orderLimits[0];
            failed = igorSink().loadTextWave(xname, {sprintfNS("[Order < %d]", lim.low),
                                                     sprintfNS("[%d =< Order < %d]", lim.low, lim.high),
                                                     sprintfNS("[%d =< Order]", lim.high)}) != 0;
        }
        IgorCommandBuffer buffer;
        buffer.add(sprintfNS("Display /W=(0,%f,1,%f) /HOST=%@ ", panel == 1 ? 0.0 : 0.525, panel == 1 ? 0.475 : 1.0,
                             window));
        for (int g = 0; g < n; ++g)
            buffer.add(sprintfNS("%s%@", g == 0 ? "" : ",", waves[g]));
        buffer.add(sprintfNS(" vs %@; Label left \"%@\"", xname, label));
        buffer.flush();
        for (int g = 0; g < n; ++g) {
            const int grey = 21845 * g;
            send(sprintfNS("ModifyGraph rgb(%@)=(%d,%d,%d); ErrorBars %@ Y,wave=(%@,); SetAxis left 0,%f", waves[g], grey,
                           grey, grey, waves[g], errs[g], largest));
        }
        if (panel == 1) {
            Legend legend;
            for (int g = 0; g < n; ++g)
                legend.add(kLegendLine, waves[g], a.folderNames[g]);
            legend.send();
        }
    }
    return 0;
}

statusT bonfireBranchTotalsToIgor(const Analysis& a, const double rect[4])
{
    const QString host = QStringLiteral("T_B_total_window");
    statusT status = send(sprintfNS("Display/N= %@ /W=(%f,%f,%f,%f) as \"Average Number of Branch Points and Terminal "
                                    "Points Per Cell\"",
                                    host, rect[0], rect[1], rect[2], rect[3]));
    const int n = groupCount(a);
    const int step = n > 0 ? 65535 / n : 0;

    IgorCommandBuffer buffer;
    buffer.add(sprintfNS("Display/N=T_B_total /W=(0,0,1,0.5) /HOST=%@ ", host));
    QStringList waves, errs;
    double largest = 0;
    for (int g = 0; g < n && status == 0; ++g) {
        const auto& bt = a.branchTerminalStats[size_t(g)];
        const QString wave = waveName(sprintfNS("T_B_total_%d", g + 1));
        const QString err = waveName(sprintfNS("%@_sem", wave));
        status = igorSink().loadWave(wave, column(bt, false));
        if (status != 0)
            break;
        igorSink().loadWave(err, column(bt, true));
        buffer.add(sprintfNS("%s%@", waves.isEmpty() ? "" : ",", wave));
        waves << wave;
        errs << err;
        for (const Stat& s : bt)
            largest = std::max(largest, s.mean + s.sem);
    }
    const QString xname = waveName(QStringLiteral("T_B_total_xname"));
    if (status == 0)
        status = igorSink().loadTextWave(xname, {QStringLiteral("Branch Points"), QStringLiteral("Terminal Points")});
    buffer.add(sprintfNS(" vs %@;", xname));
    Legend legend;
    if (status == 0 && n >= 1) {
        for (int g = 0; g < waves.size(); ++g) {
            const int grey = step * g;
            buffer.add(sprintfNS("ModifyGraph rgb(%@)=(%d,%d,%d);ErrorBars %@ Y,wave=(%@,);", waves[g], grey, grey, grey,
                                 waves[g], errs[g]));
            legend.add(kLegendLine, waves[g], a.folderNames[g]);
        }
    }
    buffer.flush();
    send(sprintfNS("SetAxis left 0, %f", largest));
    legend.send();

    const char* const names[3] = {"branch_summary_seg_num", "branch_summary_seg_len", "branch_summary_cable_len"};
    const double lefts[3] = {0, 0.33, 0.66}, rights[3] = {0.33, 0.66, 1.0};
    const char* const labels[3] = {"average num", "average length", "average total cable length"};
    const char* const titles[3] = {"Number of Processes", "Average Length of Processes", "Average Length of Processes"};
    for (int p = 0; p < 3; ++p) {
        const QString panel = QString::fromUtf8(names[p]);
        IgorCommandBuffer b;
        b.add(sprintfNS("Display/N=%@ /W=(%f,0.5,%f,1) /HOST=%@ ", panel, lefts[p], rights[p], host));
        QStringList pw, pe;
        double top = 0;
        for (int g = 0; g < n && status == 0; ++g) {
            const Stat s = a.segmentSummaryStats[size_t(g)][size_t(p)];
            const QString wave = waveName(sprintfNS("%@_%d", panel, g));
            const QString err = waveName(sprintfNS("%@_sem", wave));
            status = igorSink().loadWave(wave, {s.mean});
            if (status != 0)
                break;
            igorSink().loadWave(err, {s.sem});
            b.add(sprintfNS("%s%@", pw.isEmpty() ? "" : ",", wave));
            pw << wave;
            pe << err;
            top = std::max(top, s.mean + s.sem);
        }
        const QString px = waveName(sprintfNS("%@_xname", panel));
        if (status == 0)
            status = igorSink().loadTextWave(px, {QString::fromUtf8(labels[p])});
        b.add(sprintfNS(" vs %@; TextBox/C/N=text0/F=0/A=MT/E \"%s\";", px, titles[p]));
        if (status == 0 && n >= 1) {
            for (int g = 0; g < pw.size(); ++g) {
                const int grey = step * g;
                b.add(sprintfNS("ModifyGraph rgb(%@)=(%d,%d,%d);ErrorBars %@ Y,wave=(%@,);", pw[g], grey, grey, grey, pw[g],
                                pe[g]));
            }
        }
        b.flush();
        send(sprintfNS("SetAxis left 0,%f", top));
    }
    return status;
}

namespace {

// The summary's windows, one after another; the first failing one's status.
statusT summaryResultsToIgor(const Analysis& a)
{
    if (const statusT st = igorSink().newDataFolder(); st != 0)
        return st;
    // The cells and folders left out are named in the hand-over too, not only in the Log.
    if (!a.skipped.isEmpty())
        if (const statusT st = igorSink().loadTextWave(QStringLiteral("sholl_skipped"), a.skipped); st != 0)
            return st;
    for (int i = 1; i <= 3; ++i) {
        const double x = 180 + 20 * (i - 1), y = 150 + 20 * (i - 1);
        const double rect[4] = {x, y, x + 750, y + 500};
        if (const statusT st = bonfireShollByOrderToIgor(a, i, rect); st != 0)
            return st;
    }
    if (const statusT st = bonfireShollTotalsToIgor(a); st != 0)
        return st;
    for (int k = 0; k < 3; ++k) {
        const double x = 10 + 20 * k, y = 160 + 20 * k;
        const double rect[4] = {x, y, x + 750, y + 500};
        bonfireProcessesByOrderToIgor(a, k, rect);
    }
    const double rect[4] = {90, 80, 90 + 750, 80 + 500};
    return bonfireBranchTotalsToIgor(a, rect);
}

} // namespace

statusT bonfireSummaryResultsToIgor(const Analysis& a)
{
    // All the summary's windows are one Igor Text hand-over.
    IgorHandOverScope handOver(QStringLiteral("Sholl summary"));
    return handOver.end(summaryResultsToIgor(a));
}


statusT bonfireShollSummaryToIgor(Analysis& a)
{
    if (const statusT st = collectSwcFolderResults(a); st != 0)
        return st;
    return bonfireSummaryResultsToIgor(a);
}

statusT bonfireShollExportToExcel(Analysis& a) { return exportSwcFoldersToExcel(a); }

// The menu commands: the menu shows what their status says (a cancel shows nothing).
statusT runBonfireShollSummary()
{
    auto record = std::make_unique<Analysis>();
    return bonfireShollSummaryToIgor(*record);
}

statusT runBonfireShollExport()
{
    auto record = std::make_unique<Analysis>();
    return bonfireShollExportToExcel(*record);
}

} // namespace bonfire
