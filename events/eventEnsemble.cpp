#include "events/eventEnsemble.h"

#include "core/saveFileCommit.h"
#include "core/arrayT.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "core/fileT.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"

#include <QPointF>
#include <QRectF>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace ea = eventEnsembleArchive;

namespace {

const QString kDict = QStringLiteral("dict");
const QString kDataTypeID = QStringLiteral("dataTypeID");
const QString kName = QStringLiteral("name");
const QString kWaveformF32 = QStringLiteral("waveformF32");
const QString kMainPlot = QStringLiteral("main plot");
const QString kDetectSets = QStringLiteral("detectSets");
const QString kSetIdx = QStringLiteral("setIdx");

QString defaultPeriodName(int64_t i) { return QStringLiteral("period %1").arg(i + 1); }

QStringList defaultPeriodNames() { return {defaultPeriodName(0), defaultPeriodName(1), defaultPeriodName(2)}; }

bool contains(const std::vector<const void*>& objects, const void* p)
{
    return std::find(objects.begin(), objects.end(), p) != objects.end();
}

template <class T>
void removeListed(std::vector<std::shared_ptr<T>>* list, const std::vector<const void*>& objects)
{
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](const std::shared_ptr<T>& p) { return contains(objects, p.get()); }),
                list->end());
}

QVariantList encodeList(const auto& items)
{
    QVariantList out;
    for (const auto& p : items)
        out.append(p->encodeWithCoder());
    return out;
}

// Decodes every element of a list member with the class's decoder; false when one fails.
template <class T>
bool decodeList(const QVariantMap& o, const QString& key, std::vector<std::shared_ptr<T>>* out,
                bool* present = nullptr)
{
    QVariantList list;
    if (!ea::listMember(o, key, &list, present))
        return false;
    out->clear();
    for (const QVariant& v : list) {
        std::shared_ptr<T> item = T::initWithCoder(v);
        if (!item)
            return false;
        out->push_back(std::move(item));
    }
    return true;
}

QString gText(double v) { return QString::asprintf("%g s", v); }

} // namespace

// ---- archive helpers --------------------------------------------------------------------------

namespace eventEnsembleArchive {

bool isObjectOf(const QVariant& v, const QString& className)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap m = v.toMap();
    if (!m.contains(QStringLiteral("$classname")))
        return false;
    if (m.value(QStringLiteral("$classname")).toString() == className)
        return true;
    return m.value(QStringLiteral("$classes")).toStringList().contains(className);
}

QVariantMap newObject(const QStringList& classes)
{
    QVariantMap m;
    m.insert(QStringLiteral("$classname"), classes.value(0));
    m.insert(QStringLiteral("$classes"), classes);
    return m;
}

bool listMember(const QVariantMap& o, const QString& key, QVariantList* out, bool* present)
{
    const QVariant v = o.value(key);
    if (present)
        *present = v.isValid();
    if (!v.isValid()) {
        out->clear();
        return true;
    }
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        return false;
    *out = v.toList();
    return true;
}

bool dictMember(const QVariantMap& o, const QString& key, QVariantMap* out, bool* present)
{
    const QVariant v = o.value(key);
    if (present)
        *present = v.isValid();
    if (!v.isValid()) {
        out->clear();
        return true;
    }
    if (v.typeId() != QMetaType::QVariantMap || v.toMap().contains(QStringLiteral("$classname")))
        return false;
    *out = v.toMap();
    return true;
}

bool stringMember(const QVariantMap& o, const QString& key, QString* out, bool* present)
{
    const QVariant v = o.value(key);
    if (present)
        *present = v.isValid();
    if (!v.isValid()) {
        *out = QString();
        return true;
    }
    if (v.typeId() != QMetaType::QString)
        return false;
    *out = v.toString();
    return true;
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool numberMember(const QVariantMap& o, const QString& key, double* out, bool* present)
{
    const QVariant v = o.value(key);
    if (present)
        *present = v.isValid();
    if (!v.isValid())
        return true;
    if (!isNumber(v))
        return false;
    *out = v.toDouble();
    return true;
}

QVariant floatNumber(double v) { return QVariant(double(float(v))); }

} // namespace eventEnsembleArchive

// ---- EventEnsembleEvent -----------------------------------------------------------------------

double EventEnsembleEvent::lapseSec()
{
    // A peak time of exactly 0 is read again each time: 0 marks the cache as empty.
    if (lapSec_ == 0)
        lapSec_ = double(float(dict.value(QStringLiteral("lapseSec")).toDouble()));
    return lapSec_;
}

QVariant EventEnsembleEvent::valueForKey(const QString& key) const
{
    if (key == QLatin1String("durationSec")) {
        const float end = float(dict.value(QStringLiteral("endSec")).toDouble());
        const float start = float(dict.value(QStringLiteral("startSec")).toDouble());
        return QVariant(float(end - start));
    }
    return dict.value(key);
}

bool EventEnsembleEvent::testPeriod(vec2<double> period, double maxAmpThres, EventEnsembleClusterIDs clusterIDs)
{
    // Half-open, so an event on a boundary counts once, in the later period.
    const double t = lapseSec();
    if (!(period.x <= t && t < period.y))
        return false;
    if (maxAmpThres != 0 && !(std::fabs(float(dict.value(QStringLiteral("peakVal")).toDouble())) >= maxAmpThres))
        return false;
    if (clusterIDs.x >= 0 && clusterIDs.x != waveformClusterID)
        return false;
    if (clusterIDs.y >= 0 && clusterIDs.y != eventParamClusterID)
        return false;
    return true;
}

QVariantMap EventEnsembleEvent::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({QStringLiteral("EventEnsembleEvent"), QStringLiteral("NSObject")});
    o.insert(kDict, dict);
    return o;
}

std::shared_ptr<EventEnsembleEvent> EventEnsembleEvent::initWithCoder(const QVariant& v)
{
    if (!ea::isObjectOf(v, QStringLiteral("EventEnsembleEvent")))
        return nullptr;
    auto e = std::make_shared<EventEnsembleEvent>();
    if (!ea::dictMember(v.toMap(), kDict, &e->dict))
        return nullptr;
    return e;
}

// ---- EventEnsembleDetectSet -------------------------------------------------------------------

QByteArray EventEnsembleDetectSet::fullLengthWaveformBaseline() const
{
    return dict.value(QStringLiteral("waveformF32_baseline")).toByteArray();
}

int64_t EventEnsembleDetectSet::eventN(vec2<double> period, double maxAmpThres, EventEnsembleClusterIDs clusterIDs) const
{
    int64_t n = 0;
    for (const auto& e : events)
        n += e->testPeriod(period, maxAmpThres, clusterIDs) ? 1 : 0;
    return n;
}

double EventEnsembleDetectSet::frequencyHz(vec2<double> period, double maxAmpThres, EventEnsembleClusterIDs clusterIDs) const
{
    return double(eventN(period, maxAmpThres, clusterIDs)) / std::fabs(period.x - period.y);
}

void EventEnsembleDetectSet::removeObjects(const std::vector<const void*>& objects) { removeListed(&events, objects); }

QVariantMap EventEnsembleDetectSet::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({QStringLiteral("EventEnsembleDetectSet"), QStringLiteral("NSObject")});
    o.insert(QStringLiteral("events"), encodeList(events));
    o.insert(kName, name);
    o.insert(QStringLiteral("yunitTitle"), yunitTitle);
    if (hasDict)
        o.insert(kDict, dict);
    return o;
}

std::shared_ptr<EventEnsembleDetectSet> EventEnsembleDetectSet::initWithCoder(const QVariant& v)
{
    if (!ea::isObjectOf(v, QStringLiteral("EventEnsembleDetectSet")))
        return nullptr;
    const QVariantMap o = v.toMap();
    auto s = std::make_shared<EventEnsembleDetectSet>();
    if (!decodeList(o, QStringLiteral("events"), &s->events) || !ea::stringMember(o, kName, &s->name)
        || !ea::stringMember(o, QStringLiteral("yunitTitle"), &s->yunitTitle)
        || !ea::dictMember(o, kDict, &s->dict, &s->hasDict))
        return nullptr;
    // A detector has four sets.
    const QVariant setID = s->dict.value(QStringLiteral("setID"));
    if (setID.isValid() && (!ea::isNumber(setID) || !(setID.toDouble() >= 0 && setID.toDouble() <= 3)))
        return nullptr;
    return s;
}

// ---- EventEnsembleChan ------------------------------------------------------------------------

QString EventEnsembleChan::name() const
{
    const QString n = dict.value(kName).toString();
    return n.isNull() ? QString("") : n;
}

void EventEnsembleChan::removeObjects(const std::vector<const void*>& objects)
{
    removeListed(&detectSets, objects);
    for (const auto& s : detectSets)
        s->removeObjects(objects);
}

int64_t EventEnsembleChan::numberOfChildren() const
{
    return detectSets.size() >= 2 ? int64_t(detectSets.size()) : 0;
}

std::shared_ptr<EventEnsembleDetectSet> EventEnsembleChan::child(int64_t i) const
{
    if (i < 0 || i >= int64_t(detectSets.size()))
        return nullptr;
    return detectSets[size_t(i)];
}

QString EventEnsembleChan::outlineViewString(const QString& column) const
{
    if (column != QLatin1String("title"))
        return QString();
    const QString n = dict.value(kName).toString();
    return n.isEmpty() ? dataTypeID() : n;
}

QVariantMap EventEnsembleChan::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({QStringLiteral("EventEnsembleChan"), QStringLiteral("NSObject")});
    o.insert(kDetectSets, encodeList(detectSets));
    if (hasDict)
        o.insert(kDict, dict);
    return o;
}

std::shared_ptr<EventEnsembleChan> EventEnsembleChan::initWithCoder(const QVariant& v)
{
    if (!ea::isObjectOf(v, QStringLiteral("EventEnsembleChan")))
        return nullptr;
    const QVariantMap o = v.toMap();
    auto c = std::make_shared<EventEnsembleChan>();
    bool setsPresent = false;
    if (!decodeList(o, kDetectSets, &c->detectSets, &setsPresent))
        return nullptr;
    if (setsPresent && !ea::dictMember(o, kDict, &c->dict, &c->hasDict))
        return nullptr;
    // Older archives named the channel by its first set, and numbered every set 1.
    if (c->dict.value(kName).toString().isEmpty() && !c->detectSets.empty()) {
        c->dict.insert(kName, c->detectSets.front()->name);
        c->hasDict = true;
        for (const auto& s : c->detectSets)
            s->name = QStringLiteral("event detect set[1]");
    }
    return c;
}

// ---- EventEnsembleCell ------------------------------------------------------------------------

int32_t EventEnsembleCell::roiID() const
{
    const QVariant v = roiInfo.value(QStringLiteral("roiID"));
    return v.isValid() ? variantIntValue(v) : -1;
}

rectT<double> EventEnsembleCell::roiPix() const
{
    const QVariant v = roiInfo.value(QStringLiteral("rectPix"));
    if (v.typeId() == QMetaType::QString)
        return rectFromString(v.toString());
    if (v.typeId() == QMetaType::QRectF) {
        const QRectF r = v.toRectF();
        return rectT<double>(r.x(), r.y(), r.width(), r.height());
    }
    return rectT<double>();
}

rectT<double> EventEnsembleCell::roiUm() const
{
    const QVariant v = roiInfo.value(QStringLiteral("pixSizeUm"));
    vec2<double> px;
    if (v.typeId() == QMetaType::QString)
        px = pointFromString(v.toString());
    else if (v.typeId() == QMetaType::QPointF)
        px = vec2<double>(v.toPointF().x(), v.toPointF().y());
    const rectT<double> r = roiPix();
    return rectT<double>(r.o.x * px.x, r.o.y * px.y, r.s.x * px.x, r.s.y * px.y);
}

bool EventEnsembleCell::isOval() const { return variantBoolValue(roiInfo.value(QStringLiteral("isOval"))); }

std::shared_ptr<EventEnsembleChan> EventEnsembleCell::detectChan(int64_t detectSetIndex, const EventEnsemble* ensemble) const
{
    if (!ensemble)
        return nullptr;
    const QVariantList sets = ensemble->detectSets();
    if (detectSetIndex < 0 || detectSetIndex >= sets.size())
        return nullptr;
    return channels.value(sets[detectSetIndex].toMap().value(kDataTypeID).toString());
}

std::shared_ptr<EventEnsembleDetectSet> EventEnsembleCell::detectSet(int64_t detectSetIndex, const EventEnsemble* ensemble) const
{
    const std::shared_ptr<EventEnsembleChan> chan = detectChan(detectSetIndex, ensemble);
    if (!chan)
        return nullptr;
    const QVariant idx = ensemble->detectSets()[detectSetIndex].toMap().value(kSetIdx);
    if (!idx.isValid())
        return nullptr;
    const int64_t k = idx.toLongLong();
    if (k < 0 || k >= int64_t(chan->detectSets.size()))
        return nullptr;
    return chan->detectSets[size_t(k)];
}

bool EventEnsembleCell::freqFilterForEnsemble(const EventEnsemble* ensemble, vec2<double> period,
                                              EventEnsembleClusterIDs clusterIDs) const
{
    const float hz = ensemble ? ensemble->freqFilterHz() : 0.0f;
    if (hz <= 0)
        return true;
    const int32_t i = ensemble->freqFilterWhichEventSet();
    const std::shared_ptr<EventEnsembleDetectSet> set = detectSet(i, ensemble);
    const double f = set ? set->frequencyHz(period, ensemble->maxAmpThres(i), clusterIDs) : 0.0;
    return f >= hz;
}

void EventEnsembleCell::removeObjects(const std::vector<const void*>& objects)
{
    for (const auto& c : channels)
        c->removeObjects(objects);
    for (auto it = channels.begin(); it != channels.end();) {
        if (contains(objects, it.value().get()))
            it = channels.erase(it);
        else
            ++it;
    }
}

QVariantMap EventEnsembleCell::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({QStringLiteral("EventEnsembleCell"), QStringLiteral("NSObject")});
    QVariantMap ch;
    for (auto it = channels.begin(); it != channels.end(); ++it)
        ch.insert(it.key(), it.value()->encodeWithCoder());
    o.insert(QStringLiteral("channels"), ch);
    if (!roiInfo.isEmpty())
        o.insert(QStringLiteral("roiInfo"), roiInfo);
    return o;
}

std::shared_ptr<EventEnsembleCell> EventEnsembleCell::initWithCoder(const QVariant& v)
{
    if (!ea::isObjectOf(v, QStringLiteral("EventEnsembleCell")))
        return nullptr;
    const QVariantMap o = v.toMap();
    auto cell = std::make_shared<EventEnsembleCell>();
    QVariantMap ch;
    bool chPresent = false;
    if (!ea::dictMember(o, QStringLiteral("channels"), &ch, &chPresent)
        || !ea::dictMember(o, QStringLiteral("roiInfo"), &cell->roiInfo))
        return nullptr;
    if (chPresent) {
        for (auto it = ch.begin(); it != ch.end(); ++it) {
            std::shared_ptr<EventEnsembleChan> c = EventEnsembleChan::initWithCoder(it.value());
            if (!c)
                return nullptr;
            cell->channels.insert(it.key(), c);
        }
        return cell;
    }

    // An archive from before cells had channels: the cell's sets become the channel "main
    // plot", and each further waveform of the cell's dictionary a channel of its own.
    auto main = std::make_shared<EventEnsembleChan>();
    if (!decodeList(o, kDetectSets, &main->detectSets))
        return nullptr;
    // The identifier is there even when the old dictionary lacks the main waveform, so that
    // the ensemble's set list never gets an entry without one.
    main->dict = QVariantMap{{kDataTypeID, kMainPlot}};
    main->hasDict = true;
    cell->channels.insert(kMainPlot, main);
    QVariantMap old;
    if (!ea::dictMember(o, kDict, &old))
        return nullptr;
    for (auto it = old.begin(); it != old.end(); ++it) {
        if (it.key() == kWaveformF32) {
            main->dict = QVariantMap{{kDataTypeID, kMainPlot}, {kWaveformF32, it.value()}};
        } else if (it.key().startsWith(kWaveformF32)) {
            const QString rest = it.key().mid(kWaveformF32.size() + 1);
            auto c = std::make_shared<EventEnsembleChan>();
            c->dict = QVariantMap{{kDataTypeID, rest}, {kWaveformF32, it.value()}};
            c->hasDict = true;
            cell->channels.insert(rest, c);
        }
    }
    return cell;
}

// ---- EventEnsembleExp -------------------------------------------------------------------------

std::shared_ptr<EventEnsembleCell> EventEnsembleExp::objectAtIndex(int64_t i) const
{
    if (i < 0 || i >= int64_t(cells.size()))
        return nullptr;
    return cells[size_t(i)];
}

vec2<double> EventEnsembleExp::period(int64_t i) const
{
    const int64_t count = periods.size();
    const double start = (i > 0 && i <= count) ? double(float(periods[i - 1].toDouble())) : 0.0;
    double end = (i >= 0 && i < count) ? double(float(periods[i].toDouble())) : 0.0;
    if (end <= 0)
        end = totalDurationSec;
    return vec2<double>(start, end);
}

void EventEnsembleExp::setPeriod(double sec, int64_t index)
{
    // "inf" or "nan" typed as a period's end would be saved into a file that no reader takes.
    if (index < 0 || !std::isfinite(sec))
        return;
    while (periods.size() < index + 1)
        periods.append(QVariant(0.0));
    periods[index] = QVariant(sec);
}

vec2<double> EventEnsembleExp::freqFilterPeriodForEnsemble(const EventEnsemble* ensemble) const
{
    return period(ensemble ? ensemble->freqFilterWhichPeriod() : 0);
}

QStringList EventEnsembleExp::holdingWaveformDataTypeIDs() const
{
    return cells.empty() ? QStringList() : cells.front()->holdingWaveformDataTypeIDs();
}

int64_t EventEnsembleExp::eventNduringPeriod(int64_t periodIndex, int64_t detectSetIndex, const EventEnsemble* ensemble,
                                             EventEnsembleClusterIDs clusterIDs) const
{
    if (!isPeriodIndexValid(periodIndex) || !ensemble)
        return 0;
    const vec2<double> p = period(periodIndex);
    const vec2<double> ffPeriod = freqFilterPeriodForEnsemble(ensemble);
    const double thres = ensemble->maxAmpThres(detectSetIndex);
    int64_t n = 0;
    for (const auto& cell : cells) {
        if (!cell->freqFilterForEnsemble(ensemble, ffPeriod, clusterIDs))
            continue;
        if (const auto set = cell->detectSet(detectSetIndex, ensemble))
            n += set->eventN(p, thres, clusterIDs);
    }
    return n;
}

QString EventEnsembleExp::yunitTitle(int64_t detectSetIndex, const EventEnsemble* ensemble) const
{
    for (const auto& cell : cells) {
        if (const auto set = cell->detectSet(detectSetIndex, ensemble); set && !set->yunitTitle.isEmpty())
            return set->yunitTitle;
    }
    return QString("");
}

void EventEnsembleExp::removeObjects(const std::vector<const void*>& objects)
{
    removeListed(&cells, objects);
    for (const auto& c : cells)
        c->removeObjects(objects);
}

int64_t EventEnsembleExp::numberOfChildren() const { return cells.empty() ? 0 : cells.front()->channels.size(); }

std::shared_ptr<EventEnsembleChan> EventEnsembleExp::child(int64_t i) const
{
    if (cells.empty() || i < 0 || i >= cells.front()->channels.size())
        return nullptr;
    return *std::next(cells.front()->channels.begin(), i);
}

QString EventEnsembleExp::outlineViewString(const QString& column) const
{
    if (column == QLatin1String("title"))
        return name;
    if (column == QLatin1String("roiN"))
        return QString::number(cells.size());
    const QStringList ends = {QStringLiteral("end1"), QStringLiteral("end2"), QStringLiteral("end3")};
    if (const int k = int(ends.indexOf(column)); k >= 0)
        return isPeriodIndexValid(k) ? gText(period(k).y) : QStringLiteral("-");
    if (column == QLatin1String("allEnd"))
        return gText(totalDurationSec);
    return QString();
}

QVariantMap EventEnsembleExp::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({QStringLiteral("EventEnsembleExp"), QStringLiteral("NSObject")});
    o.insert(QStringLiteral("cells"), encodeList(cells));
    o.insert(QStringLiteral("periods"), periods);
    o.insert(kName, name);
    o.insert(QStringLiteral("totalDurationSec"), totalDurationSec);
    if (hasDict)
        o.insert(kDict, dict);
    return o;
}

std::shared_ptr<EventEnsembleExp> EventEnsembleExp::initWithCoder(const QVariant& v)
{
    if (!ea::isObjectOf(v, QStringLiteral("EventEnsembleExp")))
        return nullptr;
    const QVariantMap o = v.toMap();
    auto e = std::make_shared<EventEnsembleExp>();
    if (!decodeList(o, QStringLiteral("cells"), &e->cells) || !ea::listMember(o, QStringLiteral("periods"), &e->periods)
        || !ea::stringMember(o, kName, &e->name)
        || !ea::numberMember(o, QStringLiteral("totalDurationSec"), &e->totalDurationSec)
        || !ea::dictMember(o, kDict, &e->dict, &e->hasDict))
        return nullptr;
    if (!std::isfinite(e->totalDurationSec) || e->totalDurationSec < 0)
        return nullptr;
    // Boundaries are finite numbers. Their order and sign are the user's: the window stores what
    // is typed into a period's end, and a boundary out of order or at or below 0 only gives a
    // period that holds no events (an end at or below 0 reads as the end of the recording).
    for (const QVariant& p : e->periods) {
        if (!ea::isNumber(p) || !std::isfinite(p.toDouble()))
            return nullptr;
    }
    // Older archives named the main channel's plot in the experiment. The channel moves to that
    // key as well: the ensemble's sets name a channel by its identifier and find it under that
    // key, so left under "main plot" its events would be in no set. A key some other channel
    // already holds keeps that channel, and the main one stays where it was.
    const QVariant plotId = e->dict.value(QStringLiteral("waveformPlotId"));
    if (plotId.isValid()) {
        for (const auto& cell : e->cells) {
            for (auto it = cell->channels.begin(); it != cell->channels.end(); ++it) {
                const std::shared_ptr<EventEnsembleChan> c = it.value();
                if (c->dataTypeID() != kMainPlot)
                    continue;
                const QString id = plotId.toString();
                c->dict.insert(kDataTypeID, plotId);
                c->hasDict = true;
                if (!id.isEmpty() && it.key() != id && !cell->channels.contains(id)) {
                    cell->channels.erase(it);
                    cell->channels.insert(id, c);
                }
                break;
            }
        }
    }
    return e;
}

// ---- EventEnsemble ----------------------------------------------------------------------------

QVariantMap eventEnsembleDefaultParams()
{
    const QVariant period = Pref(QStringLiteral("EventEnsemble_freqFilterWhichPeriod")).value();
    return QVariantMap{{QStringLiteral("freqFilterWhichEventSet"), 0},
                       {QStringLiteral("freqFilterWhichPeriod"), period.isValid() ? variantIntValue(period) : 0},
                       {QStringLiteral("freqFilterHz"), 0.0},
                       {kDetectSets, QVariantList()}};
}

QVariantMap eventEnsembleDefaultWaveformParams()
{
    const QVariant baseline = Pref(QStringLiteral("EventEnsembleWaveformIsBaselineSubtraction")).value();
    const QVariant align = Pref(QStringLiteral("EventEnsembleWaveformAlignMethod")).value();
    const QVariantMap defaults{
        {QStringLiteral("isBaselineSubtraction"), baseline.isValid() ? variantBoolValue(baseline) : true},
        {QStringLiteral("alignMethod"), align.isValid() ? variantIntValue(align) : 0},
        {QStringLiteral("otherPlots"), QVariantList()}};
    const QVariant stored = Pref(QStringLiteral("EventEnsembleWaveformParams")).valueWithDefault(defaults);
    return stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : defaults;
}

EventEnsemble::EventEnsemble(Undecoded) {}

EventEnsemble::EventEnsemble()
{
    periodNames = defaultPeriodNames();
    isHistoNormalize = Pref(QStringLiteral("EventEnsembleIsHistoNormalize")).value();
    isHistoCumulative = Pref(QStringLiteral("EventEnsembleIsHistoCumulative")).value();
    QVariant* use[4] = {&usePeriod1, &usePeriod2, &usePeriod3, &usePeriod4};
    for (int i = 0; i < 4; ++i)
        *use[i] = Pref(QStringLiteral("EventEnsembleUsePeriod%1").arg(i + 1)).value();
    commonDefaults();
}

EventEnsemble::~EventEnsemble() = default;

void EventEnsemble::commonDefaults()
{
    if (plot1)
        plot1->setEnsemble(this);
    else
        plot1 = std::make_unique<EventEnsemblePlot>(this);
    if (!clusterAnalysis)
        clusterAnalysis = EventEnsembleClusterAnalysis::initWithEnsemble(this);
    if (!clusterAnalysisWaveform)
        clusterAnalysisWaveform = EventEnsembleClusterAnalysisWaveform::initWithEnsemble(this);
    if (!isHistoNormalize.isValid())
        isHistoNormalize = false;
    if (!isHistoCumulative.isValid())
        isHistoCumulative = false;
    for (QVariant* u : {&usePeriod1, &usePeriod2, &usePeriod3, &usePeriod4}) {
        if (!u->isValid())
            *u = true;
    }
    if (params.isEmpty())
        params = eventEnsembleDefaultParams();
    if (waveformParams.isEmpty())
        waveformParams = eventEnsembleDefaultWaveformParams();
    const std::pair<double*, std::pair<const char*, double>> widths[3] = {
        {&lineWidthDotPlot, {"EventEnsemble_lineWidthDotPlot", 2.0}},
        {&lineWidthLinePlot, {"EventEnsemble_lineWidthLinePlot", 1.0}},
        {&lineWidthWaveform, {"EventEnsemble_lineWidthWaveform", 0.5}}};
    for (const auto& [field, pref] : widths) {
        if (!(*field > 0))
            *field = variantDoubleValue(Pref(QString::fromLatin1(pref.first)).valueWithDefault(pref.second));
    }
}

int32_t EventEnsemble::freqFilterWhichEventSet() const
{
    return variantIntValue(params.value(QStringLiteral("freqFilterWhichEventSet")));
}

void EventEnsemble::setFreqFilterWhichEventSet(int32_t i) { params.insert(QStringLiteral("freqFilterWhichEventSet"), i); }

int32_t EventEnsemble::freqFilterWhichPeriod() const
{
    return variantIntValue(params.value(QStringLiteral("freqFilterWhichPeriod")));
}

void EventEnsemble::setFreqFilterWhichPeriod(int32_t i) { params.insert(QStringLiteral("freqFilterWhichPeriod"), i); }

float EventEnsemble::freqFilterHz() const { return float(variantDoubleValue(params.value(QStringLiteral("freqFilterHz")))); }

void EventEnsemble::setFreqFilterHz(double hz) { params.insert(QStringLiteral("freqFilterHz"), hz); }

QVariantList EventEnsemble::detectSets() const { return params.value(kDetectSets).toList(); }

void EventEnsemble::setDetectSets(const QVariantList& sets) { params.insert(kDetectSets, sets); }

QStringList EventEnsemble::dataTypeIDsOfWaveformsToShow() const
{
    return waveformParams.value(QStringLiteral("dataTypeIDsOfWaveformsToShow")).toStringList();
}

void EventEnsemble::setDataTypeIDsOfWaveformsToShow(const QStringList& ids)
{
    waveformParams.insert(QStringLiteral("dataTypeIDsOfWaveformsToShow"), ids);
}

bool EventEnsemble::addExp(std::shared_ptr<EventEnsembleExp> exp)
{
    if (!exp)
        return false;
    exps.push_back(std::move(exp));
    isDirty = true;
    adjustDetectSets();
    return true;
}

void EventEnsemble::removeObjects(const std::vector<const void*>& objects)
{
    removeListed(&exps, objects);
    for (const auto& e : exps)
        e->removeObjects(objects);
}

QStringList EventEnsemble::holdingWaveformDataTypeIDs() const
{
    QStringList ids;
    for (const auto& e : exps)
        ids += e->holdingWaveformDataTypeIDs();
    return ids;
}

double EventEnsemble::longestDurationSec() const
{
    double d = 0;
    for (const auto& e : exps)
        d = std::max(d, e->totalDurationSec);
    return d;
}

int64_t EventEnsemble::periodN() const
{
    int64_t n = 0;
    for (const auto& e : exps)
        n = std::max(n, e->periodN());
    return n;
}

QString EventEnsemble::periodName(int64_t i) const
{
    if (i >= 0 && i < periodNames.size() && !periodNames[i].isEmpty())
        return periodNames[i];
    return defaultPeriodName(i);
}

void EventEnsemble::setPeriodName(const QString& name, int64_t i)
{
    if (i < 0)
        return;
    while (periodNames.size() < i)
        periodNames.append(defaultPeriodName(periodNames.size()));
    if (i < periodNames.size())
        periodNames[i] = name;
    else
        periodNames.append(name);
    isDirty = true;
}

bool EventEnsemble::usePeriod(int64_t i) const
{
    const QVariant* use[4] = {&usePeriod1, &usePeriod2, &usePeriod3, &usePeriod4};
    if (i < 0 || i > 3)
        return false;
    return variantBoolValue(*use[i]);
}

void EventEnsemble::setUsePeriod(int64_t i, bool use)
{
    QVariant* u[4] = {&usePeriod1, &usePeriod2, &usePeriod3, &usePeriod4};
    if (i >= 0 && i <= 3)
        *u[i] = use;
}

QString EventEnsemble::eventSetName(int64_t i) const
{
    const QVariantList sets = detectSets();
    if (i >= 0 && i < sets.size()) {
        const QString n = sets[i].toMap().value(kName).toString();
        if (!n.isEmpty())
            return n;
    }
    return QStringLiteral("set %1").arg(i + 1);
}

void EventEnsemble::setEventSetName(const QString& name, int64_t i)
{
    QVariantList sets = detectSets();
    if (i < 0 || i >= sets.size())
        return;
    QVariantMap entry = sets[i].toMap();
    entry.insert(kName, name);
    sets[i] = entry;
    setDetectSets(sets);
}

double EventEnsemble::maxAmpThres(int64_t i) const
{
    const double t[4] = {maxAmpThres1, maxAmpThres2, maxAmpThres3, maxAmpThres4};
    return (i >= 0 && i < 4) ? double(float(t[i])) : 0.0;
}

void EventEnsemble::setMaxAmpThres(int64_t i, double v)
{
    double* t[4] = {&maxAmpThres1, &maxAmpThres2, &maxAmpThres3, &maxAmpThres4};
    if (i >= 0 && i < 4)
        *t[i] = v;
}

void EventEnsemble::adjustDetectSets()
{
    const QVariantList old = detectSets();
    QVariantList kept, added;
    auto holds = [](const QVariantList& list, const QString& d, int64_t k) {
        for (const QVariant& v : list) {
            const QVariantMap m = v.toMap();
            if (m.value(kDataTypeID).toString() == d && m.value(kSetIdx).toLongLong() == k && m.contains(kSetIdx))
                return true;
        }
        return false;
    };
    for (const auto& exp : exps) {
        if (exp->cells.empty())
            continue;
        const auto& cell = exp->cells.front();
        for (auto it = cell->channels.begin(); it != cell->channels.end(); ++it) {
            const QString d = it.value()->dataTypeID();
            const int64_t setN = int64_t(it.value()->detectSets.size());
            for (int64_t k = 0; k < setN; ++k) {
                if (holds(kept, d, k))
                    continue;
                const QString name = setN >= 2 ? d + QStringLiteral("[%1]").arg(k + 1) : d;
                const QVariantMap entry{{kDataTypeID, d}, {kSetIdx, int(k)}, {kName, name}};
                if (holds(old, d, k))
                    kept.append(entry);
                else if (!holds(added, d, k))
                    added.append(entry);
            }
        }
    }
    setDetectSets(kept + added);
}

int64_t EventEnsemble::eventNduringPeriod(int64_t periodIndex, int64_t detectSetIndex, EventEnsembleClusterIDs clusterIDs) const
{
    int64_t n = 0;
    for (const auto& e : exps)
        n += e->eventNduringPeriod(periodIndex, detectSetIndex, this, clusterIDs);
    return n;
}

QVariantMap EventEnsemble::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({QStringLiteral("EventEnsemble"), QStringLiteral("NSObject")});
    o.insert(QStringLiteral("exps"), encodeList(exps));
    o.insert(QStringLiteral("periodNames"), periodNames.isEmpty() ? defaultPeriodNames() : periodNames);
    o.insert(QStringLiteral("isHistoNormalize"), isHistoNormalize);
    o.insert(QStringLiteral("isHistoCumulative"), isHistoCumulative);
    o.insert(QStringLiteral("usePeriod1"), usePeriod1);
    o.insert(QStringLiteral("usePeriod2"), usePeriod2);
    o.insert(QStringLiteral("usePeriod3"), usePeriod3);
    o.insert(QStringLiteral("usePeriod4"), usePeriod4);
    o.insert(QStringLiteral("maxAmpThres1"), ea::floatNumber(maxAmpThres1));
    o.insert(QStringLiteral("maxAmpThres2"), ea::floatNumber(maxAmpThres2));
    o.insert(QStringLiteral("maxAmpThres3"), ea::floatNumber(maxAmpThres3));
    o.insert(QStringLiteral("maxAmpThres4"), ea::floatNumber(maxAmpThres4));
    o.insert(QStringLiteral("lineWidthDotPlot"), ea::floatNumber(lineWidthDotPlot));
    o.insert(QStringLiteral("lineWidthLinePlot"), ea::floatNumber(lineWidthLinePlot));
    o.insert(QStringLiteral("lineWidthWaveform"), ea::floatNumber(lineWidthWaveform));
    if (plot1)
        o.insert(QStringLiteral("plot1"), plot1->encodeWithCoder());
    if (clusterAnalysis)
        o.insert(QStringLiteral("clusterAnalysis"), clusterAnalysis->encodeWithCoder());
    o.insert(QStringLiteral("params"), params);
    o.insert(QStringLiteral("waveformParams"), waveformParams);
    if (clusterAnalysisWaveform)
        o.insert(QStringLiteral("clusterAnalysisWaveform"), clusterAnalysisWaveform->encodeWithCoder());
    const vec2<double> size = ensembleController ? windowSize_ : vec2<double>();
    o.insert(QStringLiteral("windowSize"), stringFromPoint(size));
    Pref(QStringLiteral("EventEnsemble_lineWidthDotPlot")).setValue(lineWidthDotPlot);
    Pref(QStringLiteral("EventEnsemble_lineWidthLinePlot")).setValue(lineWidthLinePlot);
    Pref(QStringLiteral("EventEnsemble_lineWidthWaveform")).setValue(lineWidthWaveform);
    return o;
}

std::unique_ptr<EventEnsemble> EventEnsemble::initWithCoder(const QVariant& v)
{
    if (!ea::isObjectOf(v, QStringLiteral("EventEnsemble")))
        return nullptr;
    const QVariantMap o = v.toMap();
    std::unique_ptr<EventEnsemble> e(new EventEnsemble(Undecoded{}));
    QVariantList names;
    if (!decodeList(o, QStringLiteral("exps"), &e->exps) || !ea::listMember(o, QStringLiteral("periodNames"), &names))
        return nullptr;
    for (const QVariant& n : names) {
        if (n.typeId() != QMetaType::QString)
            return nullptr;
        e->periodNames.append(n.toString());
    }
    const std::pair<const char*, QVariant*> flags[6] = {
        {"isHistoNormalize", &e->isHistoNormalize}, {"isHistoCumulative", &e->isHistoCumulative},
        {"usePeriod1", &e->usePeriod1},             {"usePeriod2", &e->usePeriod2},
        {"usePeriod3", &e->usePeriod3},             {"usePeriod4", &e->usePeriod4}};
    for (const auto& [key, field] : flags) {
        const QVariant f = o.value(QString::fromLatin1(key));
        if (f.isValid() && !ea::isNumber(f))
            return nullptr;
        *field = f;
    }
    const std::pair<const char*, double*> numbers[7] = {
        {"maxAmpThres1", &e->maxAmpThres1},         {"maxAmpThres2", &e->maxAmpThres2},
        {"maxAmpThres3", &e->maxAmpThres3},         {"maxAmpThres4", &e->maxAmpThres4},
        {"lineWidthDotPlot", &e->lineWidthDotPlot}, {"lineWidthLinePlot", &e->lineWidthLinePlot},
        {"lineWidthWaveform", &e->lineWidthWaveform}};
    for (const auto& [key, field] : numbers) {
        if (!ea::numberMember(o, QString::fromLatin1(key), field))
            return nullptr;
    }
    const QVariant plot = o.value(QStringLiteral("plot1"));
    if (plot.isValid() && !(e->plot1 = EventEnsemblePlot::initWithCoder(plot, e.get())))
        return nullptr;
    const QVariant cluster = o.value(QStringLiteral("clusterAnalysis"));
    if (cluster.isValid() && !(e->clusterAnalysis = EventEnsembleClusterAnalysis::initWithCoder(cluster, e.get())))
        return nullptr;
    const QVariant clusterW = o.value(QStringLiteral("clusterAnalysisWaveform"));
    if (clusterW.isValid()
        && !(e->clusterAnalysisWaveform = EventEnsembleClusterAnalysisWaveform::initWithCoder(clusterW, e.get())))
        return nullptr;
    if (!ea::dictMember(o, QStringLiteral("params"), &e->params)
        || !ea::dictMember(o, QStringLiteral("waveformParams"), &e->waveformParams))
        return nullptr;
    // Every ensemble set names a channel and one of its (at most four) sets.
    const QVariant sets = e->params.value(kDetectSets);
    if (sets.isValid() && sets.typeId() != QMetaType::QVariantList)
        return nullptr;
    for (const QVariant& s : sets.toList()) {
        const QVariantMap m = s.toMap();
        const QVariant k = m.value(kSetIdx);
        if (s.typeId() != QMetaType::QVariantMap || m.value(kDataTypeID).typeId() != QMetaType::QString
            || !ea::isNumber(k) || !(k.toDouble() >= 0 && k.toDouble() <= 3))
            return nullptr;
    }
    QString size;
    if (!ea::stringMember(o, QStringLiteral("windowSize"), &size))
        return nullptr;
    e->windowSize_ = pointFromString(size);
    if (e->clusterAnalysis)
        e->clusterAnalysis->setEnsemble(e.get());
    if (e->clusterAnalysisWaveform)
        e->clusterAnalysisWaveform->setEnsemble(e.get());
    e->commonDefaults();

    // Older archives listed extra waveforms by their dictionary keys and had no set list.
    const QString kAdditional = QStringLiteral("additionalPlotsToShow");
    const QVariant additional = e->waveformParams.value(kAdditional);
    if (!additional.toList().isEmpty() || e->detectSets().isEmpty()) {
        // Only an archive that has the old list replaces the new one: an ensemble without sets
        // keeps the waveforms its user chose.
        if (additional.isValid()) {
            QStringList ids;
            for (const QVariant& a : additional.toList()) {
                const QString s = a.toString();
                ids.append(s.startsWith(kWaveformF32) ? s.mid(kWaveformF32.size() + 1) : s);
            }
            e->setDataTypeIDsOfWaveformsToShow(ids);
            e->waveformParams.remove(kAdditional);
        }
        e->adjustDetectSets();
    }
    return e;
}

QByteArray EventEnsemble::archivedData() const { return keyedArchive(encodeWithCoder()); }

statusT EventEnsemble::fromArchive(const QByteArray& bytes, std::unique_ptr<EventEnsemble>* out)
{
    out->reset();
    QVariant root;
    if (bytes.isEmpty() || !keyedUnarchive(bytes, &root))
        return kErrNotSupported;
    std::unique_ptr<EventEnsemble> e = initWithCoder(root);
    if (!e)
        return kErrNotSupported;
    *out = std::move(e);
    return kNoErr;
}

statusT EventEnsemble::readFile(const QUrl& url, std::unique_ptr<EventEnsemble>* out)
{
    out->reset();
    fileT file(url);
    heapT<unsigned char> buf;
    if (statusT s = file.readEntireFile(&buf))
        return s;
    file.close();
    return fromArchive(QByteArray(reinterpret_cast<const char*>(buf.data()), qsizetype(buf.count())), out);
}

statusT EventEnsemble::writeFile(const QUrl& url) const
{
    const QByteArray bytes = archivedData();
    if (bytes.isEmpty() || !url.isLocalFile())
        return kErrGeneral;
    // A new file moved over the old one, so a failed save leaves the old file whole.
    QSaveFile f(url.toLocalFile());
    if (!f.open(QIODevice::WriteOnly))
        return kErrWriteErr;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return kErrDiskFull;
    }
    return commitSaveFile(f) ? kNoErr : kErrWriteErr;
}
