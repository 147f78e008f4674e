#include "tracking/QDotTextReport.h"

#include "core/fileT.h"
#include "core/forkIO.h"
#include "core/saveFileCommit.h"
#include "platform/resources/ResourceFork.h"
#include "tracking/QDotMsd.h"

#include <QUrl>

#include <QSaveFile>

#include <algorithm>
#include <cmath>

int qdotReportMode(int64_t c)
{
    switch (c) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 5;
    case 3: return 3;
    case 4: return 0;
    case 5: return 4;
    case 6: return 6;
    default: return 4;
    }
}

int qdotReportDestination(int64_t d)
{
    switch (d) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 3;
    default: return 1;
    }
}

namespace {

QString plural(int64_t n) { return n > 1 ? QStringLiteral("s") : QString(); }

// The runs of at least two consecutive points of class `cls`, with their D.
QString stretchesOf(QDotTrackerT& t, const std::vector<CoordT>& pts, int32_t cls)
{
    QString out;
    size_t i = 0;
    while (i < pts.size()) {
        if (pts[i].kind != cls) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < pts.size() && pts[j].kind == cls)
            ++j;
        if (j - i >= 2) {
            const float D = diffusionOf(t.params, pts.data() + i, int64_t(j - i));
            out += QString::asprintf("\t(z:%d-%d, n=%d)\t%.5f", int(pts[i].frame + 1), int(pts[j - 1].frame + 1),
                                     int(j - i), double(D));
        }
        i = j;
    }
    return out;
}

} // namespace

QString qdotLocationName(int32_t code)
{
    switch (code) {
    case 1: return QStringLiteral("non-synaptic");
    case 2: return QStringLiteral("peri-synaptic");
    case 4: return QStringLiteral("synaptic");
    default: return QStringLiteral("unknown for synaptic");
    }
}

namespace {

// "\t<location>\t<L>\t<Dmac>" of a run; 0 and -1 without a confinement fit.
QString runLocationText(const segmentT& g)
{
    const bool fit = g.confinementRatio > 0;
    return QString::asprintf("\t%s\t%f\t%.5f", qPrintable(qdotLocationName(g.location)), fit ? double(g.L) : 0.0,
                             fit ? double(g.Dmac) : -1.0);
}

// Whether chunk a comes before chunk b by frames: the first points' frames, then the last
// points'; empty chunks last in either direction.
bool chunkBeforeByFrames(const segmentT& a, const segmentT& b, bool descending)
{
    if (a.points.empty() || b.points.empty())
        return !a.points.empty() && b.points.empty();
    const segmentT& x = descending ? b : a;
    const segmentT& y = descending ? a : b;
    if (x.points.front().frame != y.points.front().frame)
        return x.points.front().frame < y.points.front().frame;
    return x.points.back().frame < y.points.back().frame;
}

// Whether chunk a comes before chunk b by the list column `key`. Equal D values and equal
// synaptic counts fall back to the frames; a D that is not a number sorts above every number.
bool chunkBefore(const segmentT& a, const segmentT& b, const QDotReportSort& by)
{
    const segmentT& x = by.descending ? b : a;
    const segmentT& y = by.descending ? a : b;
    switch (by.key) {
    case 1004:
        return x.points.size() < y.points.size();
    case 1005: {
        const bool nx = std::isnan(x.D), ny = std::isnan(y.D);
        if (nx != ny)
            return ny;
        if (nx || x.D == y.D)
            return chunkBeforeByFrames(a, b, by.descending);
        return x.D < y.D;
    }
    case 1006:
        if (x.synapticCount == y.synapticCount)
            return chunkBeforeByFrames(a, b, by.descending);
        return x.synapticCount < y.synapticCount;
    default:
        return chunkBeforeByFrames(a, b, by.descending);
    }
}

} // namespace

QDotTextReport qdotTextReport(QDotTrackerT& t, const std::vector<int32_t>& order, int mode, int destination,
                              const QString& imageName, bool drawer,
                              const std::function<double(int64_t frame)>& frameMs,
                              const std::vector<QDotReportSort>& sorts)
{
    QDotTextReport r;
    const QdotTrackerParamT& p = t.params;
    if (destination == 0)
        r.main += QLatin1Char('\n');
    r.main += QString::asprintf("QDot tracker: %s\nthreshold %.2f\tmax frame gaps for blinking %d\tinitial D %.5f\t"
                                "pixel width %.2f nm\tframe interval %.1f ms\twave length %ld nm\tnumerical aperture %.2f\n",
                                imageName.left(10).toUtf8().constData(), double(p.effectiveThreshold), int(p.maxFrameGap),
                                double(p.initialD), double(p.pixelWidth), double(p.frameInterval), long(p.wavelength),
                                double(p.numericalAperture));
    const QString chunkWord = drawer ? QStringLiteral("segment") : QStringLiteral("chunk");
    switch (mode) {
    case 0: case 2: case 3: case 5:
        r.main += chunkWord + QStringLiteral("\tpoints\tD");
        if (mode == 0 || drawer)
            r.main += QStringLiteral("\tlocation\tL\tDmac");
        else if (t.hasSynapseData)
            r.main += QStringLiteral("\tsyn ratio");
        r.main += QLatin1Char('\n');
        break;
    case 1: r.main += QStringLiteral("spot\tpoints\tchunks\tD\n"); break;
    case 4: r.main += QString::asprintf("permissible fraction for syn/extra %d\n", int(t.display.drawerSetting17)); break;
    case 6: r.main += QStringLiteral("spot\tchunk\tz\tx\ty\n"); break;
    default: break;
    }
    for (int32_t ordinal : order) {
        if (ordinal < 0 || ordinal >= int32_t(t.spots.size()))
            continue;
        spotT& s = t.spots[size_t(ordinal)];
        const int64_t total = s.pointCount();
        const bool garbage = ordinal == t.garbageSpot;
        const std::vector<segmentT>& list = drawer ? s.segments2 : s.segments;
        if (mode == 1) {
            r.main += QString::asprintf("%d\t%d\t%d\t%.5f\n", ordinal + 1, int(total), int(list.size()), double(s.D));
            continue;
        }
        QString& out = garbage ? r.garbage : r.main;
        if (mode != 6) {
            if (garbage) {
                out += QString::asprintf("spot (garbage) (%d point%s)\n", int(total), qPrintable(plural(total)));
            } else {
                out += QString::asprintf("spot %d (%d point%s, %d %s%s), D = %.5f", ordinal + 1, int(total),
                                         qPrintable(plural(total)), int(list.size()), qPrintable(chunkWord),
                                         qPrintable(plural(int64_t(list.size()))), double(s.D));
                if (t.hasSynapseData)
                    out += QString::asprintf(", synaptic %.1f%%",
                                             total < 1 ? 0.0 : double(s.synapticCount) / double(total) * 100);
                out += QLatin1Char('\n');
            }
        }
        if (drawer && mode == 0) {
            // The longest run of each location, synaptic first (the first one on a tie).
            for (int32_t cls : {4, 2, 1}) {
                const segmentT* best = nullptr;
                for (const segmentT& g : list)
                    if (g.location == cls && !g.points.empty() && (!best || g.points.size() > best->points.size()))
                        best = &g;
                if (best)
                    out += QString::asprintf("%ld\t%.5f", long(best->points.size()), double(best->D)) +
                           runLocationText(*best) + QLatin1Char('\n');
            }
            continue;
        }
        if (drawer && mode == 4 && !garbage) {
            out += QStringLiteral("z\ttime[sec]\tD\tsyn(2)/peri(1)/extra(0)\n");
            const int64_t n = int64_t(s.allPoints.size());
            for (int64_t i = 0; i < n; ++i) {
                const CoordT& c = s.allPoints[size_t(i)];
                const double ms = frameMs ? frameMs(c.frame) : double(c.frame) * double(p.frameInterval);
                const int64_t w = std::min<int64_t>(std::max(p.msdWindow, 0), n - i);
                const float D = w > 0 ? diffusionOf(t.params, s.allPoints.data() + i, w) : std::nanf("");
                out += QString::asprintf("%d\t%f\t%f\t%d\n", int(c.frame), ms * 0.001, double(D),
                                         c.kind == 4 ? 2 : c.kind == 2 ? 1 : 0);
            }
            continue;
        }
        if (mode != 2 && mode != 3 && mode != 5 && mode != 6)
            continue;
        // The chunks in the order of the list's sort columns.
        std::vector<const segmentT*> chunks;
        for (const segmentT& g : list)
            chunks.push_back(&g);
        const std::vector<QDotReportSort> by = sorts.empty() ? std::vector<QDotReportSort>{QDotReportSort{}} : sorts;
        for (auto it = by.rbegin(); it != by.rend(); ++it)
            std::stable_sort(chunks.begin(), chunks.end(),
                             [&](const segmentT* a, const segmentT* b) { return chunkBefore(*a, *b, *it); });
        std::vector<CoordT> gathered;
        for (size_t k = 0; k < chunks.size(); ++k) {
            const segmentT& g = *chunks[k];
            if (mode == 6) {
                for (const CoordT& c : g.points)
                    out += QString::asprintf("%d\t%ld\t%d\t%.4f\t%.4f\n", ordinal + 1, long(k + 1), int(c.frame + 1), c.x, c.y);
                continue;
            }
            out += QString::asprintf("%ld\t%ld\t%.5f", long(k + 1), long(g.points.size()), double(g.D));
            if (drawer)
                out += runLocationText(g);
            else if (t.hasSynapseData)
                out += QString::asprintf("\t%.1f%%", g.points.empty() ? 0.0
                                                                      : double(g.synapticCount) / double(g.points.size()) * 100);
            out += QLatin1Char('\n');
            if (mode == 3) {
                for (const CoordT& c : g.points)
                    out += QString::asprintf("\t%d (%.4f, %.4f)", int(c.frame + 1), c.x, c.y);
                out += QLatin1Char('\n');
            }
            // Mode 5 lists the stretches as mode 3 does, so it gathers the same points.
            if (!garbage)
                gathered.insert(gathered.end(), g.points.begin(), g.points.end());
        }
        if ((mode == 3 || mode == 5) && !drawer && !garbage && s.synapticCount > 0 && s.synapticCount < total) {
            std::stable_sort(gathered.begin(), gathered.end(),
                             [](const CoordT& a, const CoordT& b) { return a.frame < b.frame; });
            out += QStringLiteral("synaptic stretches:") + stretchesOf(t, gathered, 4) +
                   QStringLiteral("\nnon-synaptic stretches:") + stretchesOf(t, gathered, 1) + QLatin1Char('\n');
        }
    }
    return r;
}

statusT writeQdotTextReportFile(const QDotTextReport& report, const QString& path)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return errorMessage("File creation failed! (\"%@\")", path);
    const QByteArray bytes = report.whole().toUtf8();
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return kErrDiskFull;
    }
    if (!commitSaveFile(f))
        return kErrDiskFull;
    // A tab-separated text for the spreadsheet program, as the other text exports are typed.
    fileT written(QUrl::fromLocalFile(path));
    if (written.setupFSRef() == 0)
        FSChangeCreatorType(&written.fref, fourCharCode("XCEL"), fourCharCode("TEXT"));
    return 0;
}
