#include "sequence/core/SeqImageCellpose.h"

#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>

namespace {

constexpr qint64 kCellposeMaxTextBytes = 256LL * 1024 * 1024;

SeqFrameGeometry cellposeGeometry(const SeqImage* seq)
{
    SeqFrameGeometry g;
    if (!seq || !seq->frameGeometry(&g))
        g.frameCount = 1;
    return g;
}

vec2<double> cellposeCentroid(const CellOutline& o)
{
    if (o.empty())
        return vec2<double>(0, 0);
    double x = 0, y = 0;
    for (const vec2<int>& p : o) {
        x += p.x;
        y += p.y;
    }
    return vec2<double>(x / double(o.size()), y / double(o.size()));
}

listT<vec2<double>> cellposePoints(const CellOutline& o)
{
    listT<vec2<double>> l;
    l.resize(int64_t(o.size()));
    for (size_t i = 0; i < o.size(); ++i)
        l.data()[i] = vec2<double>(o[i].x, o[i].y);
    return l;
}

} // namespace

std::vector<CellOutline> cellposeOutlinesFromText(const QByteArray& text, vec2<int> binning)
{
    std::vector<CellOutline> out;
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString s = decode(text);
    if (decode.hasError())
        return out;
    const int64_t bx = std::max(binning.x, 1), by = std::max(binning.y, 1);
    for (const QString& line : s.split(QLatin1Char('\n'))) {
        std::vector<int64_t> numbers;
        int64_t value = 0;
        bool inNumber = false;
        for (const QChar c : line) {
            if (c.isDigit() && c.unicode() < 128) {
                // Numbers far beyond any image stop at the integer limit, never wrapped.
                value = std::min<int64_t>(value * 10 + (c.unicode() - '0'), std::numeric_limits<int32_t>::max());
                inNumber = true;
                continue;
            }
            if (inNumber)
                numbers.push_back(value);
            value = 0;
            inNumber = false;
            // Any punctuation separates, also outside ASCII (an ideographic comma, say).
            if (!c.isPunct())
                break;
        }
        if (inNumber)
            numbers.push_back(value);
        if (numbers.size() < 6)
            continue;
        // A point far outside any frame (2^24 pixels a side and more) belongs to no outline of
        // this image: the line is damaged, and its outline is not kept.
        constexpr int64_t kFarOutside = int64_t(1) << 24;
        if (std::any_of(numbers.begin(), numbers.end(),
                        [&](int64_t v) { return v * std::max(bx, by) >= kFarOutside; }))
            continue;
        CellOutline o;
        o.reserve(numbers.size() / 2);
        for (size_t i = 0; i + 1 < numbers.size(); i += 2)
            o.emplace_back(int(numbers[i] * bx), int(numbers[i + 1] * by));
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<CellOutline> seqImageReadPolygonFile(const QString& path, vec2<int> binning)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kCellposeMaxTextBytes)
        return {};
    return cellposeOutlinesFromText(f.read(kCellposeMaxTextBytes), binning);
}

int64_t seqImageImportPolygonFile(SeqImage* seq, const QString& path)
{
    if (!seq)
        return 0;
    const SeqFrameGeometry g = cellposeGeometry(seq);
    const std::vector<CellOutline> outlines = seqImageReadPolygonFile(path, g.binning);
    for (const CellOutline& o : outlines)
        seq->roiList.add(Roi(cellposePoints(o), 0));
    if (!outlines.empty())
        seq->roisChanged();
    return int64_t(outlines.size());
}

namespace {
// The settings read with their defaults (written back when missing) on every read.
CellposeSettings cellposeFrameSettings()
{
    CellposeSettings s;
    const QVariant py = Pref(QStringLiteral("cellposePython")).valueWithDefault(QStringLiteral("python3"));
    s.interpreter = py.toString().isEmpty() ? QStringLiteral("python3") : py.toString();
    s.diameter = Pref(QStringLiteral("cellposeDiameter")).intValue(30);
    s.model = Pref(QStringLiteral("cellposePretrainedModel")).value().toString();
    s.verbose = Pref(QStringLiteral("cellposeVerbose")).getBool(false);
    return s;
}
} // namespace

CellposeSettings loadCellposeSettings()
{
    CellposeSettings s = cellposeFrameSettings();
    // The time-out is a fraction of seconds (the dialog stores it so): its default is written as
    // one too, not as a whole number.
    s.timeoutSec = Pref(QStringLiteral("cellposeTimeoutSec")).floatValue(20.0f);
    s.maxDistance = Pref(QStringLiteral("cellposeMaxDistanceInTrack")).intValue(20);
    Pref(QStringLiteral("cellposeLeaveTerminalOpen")).getBool(false);
    return s;
}

CellposeSettings cellposeRunSettings()
{
    CellposeSettings s = cellposeFrameSettings();
    // The dialog wrote both when it opened; one removed since then is taken as 0, not as the
    // dialog's default, and is not written back.
    s.timeoutSec = Pref(QStringLiteral("cellposeTimeoutSec")).value().toDouble();
    s.maxDistance = Pref(QStringLiteral("cellposeMaxDistanceInTrack")).value().toInt();
    return s;
}

QStringList cellposeArguments(const CellposeSettings& s, const QString& imagePath)
{
    QStringList a{QStringLiteral("-m"),       QStringLiteral("cellpose"),   QStringLiteral("--image_path"), imagePath,
                  QStringLiteral("--save_txt"), QStringLiteral("--no_npy"), QStringLiteral("--diameter"),
                  QString::number(s.diameter)};
    if (s.verbose)
        a << QStringLiteral("--verbose");
    if (!s.model.isEmpty())
        a << QStringLiteral("--pretrained_model") << s.model;
    return a;
}

QString cellposeInterpreter()
{
    const QString py = Pref(QStringLiteral("cellposePython")).value().toString();
    return py.isEmpty() ? QStringLiteral("python3") : py;
}

statusT cellposeProbe(const QString& interpreter, QString* why)
{
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return statusT(266);
    };
    QProcess p;
    p.start(interpreter, {QStringLiteral("-c"),
                          QStringLiteral("import importlib.util, sys; "
                                         "sys.exit(0 if importlib.util.find_spec('cellpose') else 3)")});
    if (!p.waitForStarted(10000))
        return fail(
            QStringLiteral("Cellpose cannot run: the Python interpreter \"%1\" could not be started.").arg(interpreter));
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(1000);
        return fail(QStringLiteral("Cellpose cannot run: \"%1\" did not answer.").arg(interpreter));
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return fail(QStringLiteral("Cellpose is not installed for the Python interpreter \"%1\".").arg(interpreter));
    return 0;
}

namespace {

struct CellposeAnswer {
    int state = 0;  // 1 can run, -1 cannot, 0 asked and not yet answered
    QString why;
};

// Touched on the main thread only: the worker hands its answer over through the main queue.
std::map<QString, CellposeAnswer>& cellposeAnswers()
{
    static std::map<QString, CellposeAnswer> answers;
    return answers;
}

} // namespace

int cellposeAvailability(const QString& interpreter, QString* why)
{
    auto& answers = cellposeAnswers();
    const auto it = answers.find(interpreter);
    if (it != answers.end()) {
        if (why)
            *why = it->second.why;
        return it->second.state;
    }
    answers[interpreter] = CellposeAnswer{};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [interpreter]() {
        QString text;
        const statusT st = cellposeProbe(interpreter, &text);
        dispatch_async(dispatch_get_main_queue(), [interpreter, st, text]() {
            cellposeAnswers()[interpreter] = CellposeAnswer{st == 0 ? 1 : -1, text};
            if (cellposeAvailabilityKnown())
                cellposeAvailabilityKnown()();
        });
    });
    return 0;
}

std::function<void()>& cellposeAvailabilityKnown()
{
    static std::function<void()> hook;
    return hook;
}

statusT cellposeAvailable(const CellposeSettings& s)
{
    QString why;
    int state = cellposeAvailability(s.interpreter, &why);
    if (state == 0) {
        qvRunMainQueueUntil([&]() { return (state = cellposeAvailability(s.interpreter, &why)) != 0; });
    }
    return state == 1 ? statusT(0) : errorMessageText(why);
}

std::function<void(const QString& text)>& cellposeOutput()
{
    static std::function<void(const QString& text)> sink;
    return sink;
}

statusT cellposeSegmentFile(const CellposeSettings& s, const QString& imagePath, vec2<int> binning,
                            std::vector<CellOutline>* outlines, QString* said)
{
    if (outlines)
        outlines->clear();
    const QFileInfo info(imagePath);
    const QString outlineFile = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                                QStringLiteral("_cp_outlines.txt");
    QFile::remove(outlineFile);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args = cellposeArguments(s, imagePath);
    if (said)
        *said = s.interpreter + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QLatin1Char('\n');
    p.start(s.interpreter, args);
    if (!p.waitForStarted(10000))
        return errorMessageText(
            QStringLiteral("Cellpose cannot run: the Python interpreter \"%1\" could not be started.").arg(s.interpreter));
    // The wait is bounded: twice the time-out, as the outline file may take that long.
    const double limit = std::isfinite(s.timeoutSec) ? std::clamp(2.0 * s.timeoutSec, 0.0, 86400.0) : 40.0;
    if (!p.waitForFinished(int(limit * 1000))) {
        p.kill();
        p.waitForFinished(2000);
        return errorMessageText(QStringLiteral("Cellpose did not finish within %1 s.").arg(limit));
    }
    // What Cellpose said goes to the Log.
    const QString printed = QString::fromUtf8(p.readAll());
    if (said)
        *said += printed;
    if (!printed.trimmed().isEmpty() && cellposeOutput())
        cellposeOutput()(printed);
    if (!QFileInfo::exists(outlineFile))
        return errorMessageText(QStringLiteral("Cellpose wrote no outlines (exit code %1). %2")
                                    .arg(p.exitCode())
                                    .arg(printed.trimmed().right(400)));
    if (outlines)
        *outlines = seqImageReadPolygonFile(outlineFile, binning);
    QFile::remove(outlineFile);
    return 0;
}

std::vector<CellposeCell> cellposeCells(std::vector<CellOutline> outlines)
{
    std::vector<CellposeCell> cells;
    cells.reserve(outlines.size());
    for (CellOutline& o : outlines) {
        CellposeCell c;
        c.outline = std::move(o);
        c.centroid = cellposeCentroid(c.outline);
        cells.push_back(std::move(c));
    }
    return cells;
}

void cellposeLink(std::vector<CellposeCell>& previous, std::vector<CellposeCell>& current, int64_t limit2)
{
    for (CellposeCell& p : previous) {
        p.link = -1;
        p.distances.assign(current.size(), 0.0);
        for (size_t j = 0; j < current.size(); ++j) {
            const double dx = current[j].centroid.x - p.centroid.x, dy = current[j].centroid.y - p.centroid.y;
            p.distances[j] = dx * dx + dy * dy;
        }
    }
    const size_t rounds = std::min(previous.size(), current.size());
    for (size_t round = 0; round < rounds; ++round) {
        CellposeCell* candidate = nullptr;
        for (CellposeCell& p : previous) {
            if (p.link != -1)
                continue;
            p.best = -1;
            p.bestDistance = 0;
            for (size_t j = 0; j < p.distances.size(); ++j)
                if (p.best < 0 || p.distances[j] < p.bestDistance) {
                    p.best = int64_t(j);
                    p.bestDistance = p.distances[j];
                }
            if (p.best >= 0 && (!candidate || p.bestDistance < candidate->bestDistance))
                candidate = &p;
        }
        if (!candidate || !(candidate->bestDistance <= double(limit2)))
            break;
        candidate->link = candidate->best;
        current[size_t(candidate->best)].roi = candidate->roi;
        for (CellposeCell& p : previous)
            p.distances[size_t(candidate->best)] = std::numeric_limits<double>::infinity();
    }
}

std::vector<CellposeCell> cellposeSeeds(const SeqImage* seq, int64_t frame)
{
    std::vector<CellposeCell> seeds;
    if (!seq)
        return seeds;
    for (int64_t j = 0; j < seq->roiList.count(); ++j) {
        const Roi* r = seq->roiList.elementAt(j);
        if (!r->elementAt(frame))
            continue;
        CellposeCell c;
        for (const vec2<double>& p : r->polygonAt(seq->ovalRois, frame, false))
            c.outline.emplace_back(int(std::trunc(p.x)), int(std::trunc(p.y)));
        c.centroid = cellposeCentroid(c.outline);
        c.roi = j;
        seeds.push_back(std::move(c));
    }
    return seeds;
}

void cellposeApplyFrame(SeqImage* seq, std::vector<CellposeCell>& current, int64_t frame)
{
    if (!seq)
        return;
    const int64_t frames = cellposeGeometry(seq).frameCount;
    for (CellposeCell& c : current) {
        if (c.roi < 0 || c.roi >= seq->roiList.count()) {
            c.roi = seq->roiList.count();
            seq->roiList.add(Roi(cellposePoints(c.outline), frame));
            continue;
        }
        Roi::Element e;
        e.startFrame = frame;
        e.outline = cellposePoints(c.outline);
        e.rectDirty = true;
        seq->roiList.elementAt(c.roi)->setShapeFrom(e, false, frames);
    }
}

statusT seqImageCellposeRun(SeqImage* seq, int64_t first, int64_t last, const CellposeSettings& s,
                            const std::function<QString(int64_t frame)>& writeFrame, std::atomic<bool>* stop,
                            const std::function<void(int64_t frame)>& progress,
                            const std::function<void(const QString& text)>& said)
{
    if (!seq)
        return kErrGeneral;
    // The sequence may go while the run goes on (its window closed), also while Python is still
    // asked whether Cellpose is there: every step that touches it runs on the main thread and
    // first checks that it is still there.
    const std::weak_ptr<int> alive = seq->deformCorrect.liveness;
    if (const statusT st = cellposeAvailable(s))
        return st;
    if (alive.expired())
        return 0;
    const SeqFrameGeometry g = cellposeGeometry(seq);
    first = std::clamp<int64_t>(first, 0, std::max<int64_t>(g.frameCount - 1, 0));
    last = std::clamp<int64_t>(last, first, std::max<int64_t>(g.frameCount - 1, 0));
    const int64_t limit2 = int64_t(s.maxDistance) * int64_t(s.maxDistance);
    auto done = std::make_shared<std::atomic<bool>>(false);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [=]() {
        // Two frames are with Cellpose at a time: the next frame's process starts as soon as an
        // earlier one ended, while the ROIs still change strictly in frame order, one frame at a
        // time, on the main thread.
        struct Segmented {
            std::vector<CellOutline> outlines;
            QString text;
            dispatch_semaphore_t ended = dispatch_semaphore_create(0);
        };
        std::deque<std::shared_ptr<Segmented>> underWay;
        int64_t next = first;
        bool gone = false;
        const auto stopped = [&]() { return gone || (stop && stop->load()); };
        // Writes the next frame on the main thread and hands it to Cellpose on a worker.
        const auto startNext = [&]() {
            if (next > last || stopped())
                return;
            const int64_t f = next++;
            QString path;
            dispatch_sync(dispatch_get_main_queue(), [&]() {
                gone = alive.expired();
                if (!gone && writeFrame)
                    path = writeFrame(f);
            });
            if (gone)
                return;
            auto job = std::make_shared<Segmented>();
            underWay.push_back(job);
            const bool keepText = bool(said);
            const vec2<int> binning = g.binning;
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                           [job, path, s, binning, keepText]() {
                               if (!path.isEmpty()) {
                                   cellposeSegmentFile(s, path, binning, &job->outlines,
                                                       keepText ? &job->text : nullptr);
                                   QFile::remove(path);
                               }
                               dispatch_semaphore_signal(job->ended);
                           });
        };
        std::vector<CellposeCell> previous;
        startNext();
        startNext();
        for (int64_t f = first; !underWay.empty(); ++f) {
            const std::shared_ptr<Segmented> job = underWay.front();
            underWay.pop_front();
            // Every process started ends before the run does, also after a stop.
            dispatch_semaphore_wait(job->ended, DISPATCH_TIME_FOREVER);
            if (stopped())
                continue;
            startNext();
            std::vector<CellposeCell> current = cellposeCells(std::move(job->outlines));
            dispatch_sync(dispatch_get_main_queue(), [&]() {
                if (alive.expired()) {
                    gone = true;
                    return;
                }
                if (said && !job->text.isEmpty())
                    said(job->text);
                if (f == first && first > 0)
                    previous = cellposeSeeds(seq, f);
                cellposeLink(previous, current, limit2);
                cellposeApplyFrame(seq, current, f);
                seq->roisChanged();
                seq->dataChanged();
                if (progress)
                    progress(f);
            });
            previous = std::move(current);
        }
        dispatch_async(dispatch_get_main_queue(), [done]() { done->store(true); });
    });
    qvRunMainQueueUntil([done]() { return done->load(); });
    return 0;
}
