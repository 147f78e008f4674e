#include "events/eventEnsemblePlot.h"

#include "events/eventEnsemble.h"
#include "core/pref.h"
#include "core/saturatingCast.h"

#include <cmath>

namespace ea = eventEnsembleArchive;

namespace {
const QString kElement = QStringLiteral("EventEnsemblePlotElement");
const QString kSingle = QStringLiteral("EventEnsemblePlotSingle");
const QString kPlot = QStringLiteral("EventEnsemblePlot");
const QString kLapseSec = QStringLiteral("lapseSec");
} // namespace

// ---- EventEnsemblePlotElement -----------------------------------------------------------------

EventEnsemblePlotElement::EventEnsemblePlotElement() = default;

EventEnsemblePlotElement::EventEnsemblePlotElement(EventEnsemble* e) : ensemble(e) {}

EventEnsemblePlotElement::~EventEnsemblePlotElement() = default;

double EventEnsemblePlotElement::maxAmpThres() const { return ensemble ? ensemble->maxAmpThres(detectSetIndex) : 0.0; }

QString EventEnsemblePlotElement::label(const QString& kind, bool unit, const QString& yunit)
{
    const QString au = yunit.isEmpty() ? QStringLiteral("a.u.") : yunit;
    static const struct {
        const char* kind;
        const char* title;
        const char* unit;   // null: from the y unit
    } table[] = {{"noparam", "-", "-"},
                 {"eventFreq", "Frequency", "Hz"},
                 {"deltaFreq", "\u0394Frequency", "Hz"},
                 {"peakVal", "Peak value (peak - base)", nullptr},
                 {"durationSec", "Duration", "s"},
                 {"halfWidthSec", "Half width", "s"},
                 {"interval", "Interval", "s"},
                 {"areaUnderCurve", "Area under curve", nullptr},
                 {"slopePerMs", "Slope", nullptr},
                 {"lapseSec", "Peak time", "s"},
                 {"startSec", "Start time", "s"},
                 {"smallestJitter", "Smallest jitter", "s"},
                 {"distancePix", "Distance (pix)", "pix"},
                 {"distanceUm", "Distance (\u00b5m)", "\u00b5m"},
                 {"waveformF32", "Waveform", "-"}};
    for (const auto& row : table) {
        if (kind != QLatin1String(row.kind))
            continue;
        if (!unit)
            return QString::fromUtf8(row.title);
        if (row.unit)
            return QString::fromUtf8(row.unit);
        return kind == QLatin1String("slopePerMs") ? yunit + QStringLiteral("/ms") : au;
    }
    return kind;
}

QString EventEnsemblePlotElement::title() const { return label(plotType, false, QString()); }

QString EventEnsemblePlotElement::unitString() const
{
    QString yunit;
    if (ensemble && (plotType == QLatin1String("peakVal") || plotType == QLatin1String("areaUnderCurve")
                     || plotType == QLatin1String("slopePerMs"))) {
        for (const auto& x : ensemble->exps) {
            yunit = x->yunitTitle(detectSetIndex, ensemble);
            if (!yunit.isEmpty())
                break;
        }
    }
    return label(plotType, true, yunit);
}

QString EventEnsemblePlotElement::titleWithUnit() const
{
    const QString unit = unitString();
    return unit.isEmpty() ? title() : QStringLiteral("%1 [%2]").arg(title(), unit);
}

QString EventEnsemblePlotElement::name(int64_t periodIndex) const
{
    if (!ensemble)
        return QString();
    QString n = ensemble->periodName(periodIndex);
    if (plotType == QLatin1String("deltaFreq"))
        n = n + QLatin1Char('_') + ensemble->periodName(0);
    if (ensemble->detectSetN() >= 2)
        return ensemble->eventSetName(detectSetIndex) + QLatin1Char('_') + n;
    return n;
}

QString EventEnsemblePlotElement::waveformDataTypeID() const
{
    if (!ensemble)
        return QString();
    for (const auto& x : ensemble->exps) {
        for (const auto& c : x->cells) {
            if (const auto chan = c->detectChan(detectSetIndex, ensemble))
                return chan->dataTypeID();
        }
    }
    return QString();
}

bool EventEnsemblePlotElement::decodeMembers(const QVariantMap& o)
{
    double index = 0;
    if (!ea::stringMember(o, QStringLiteral("plotType"), &plotType)
        || !ea::numberMember(o, QStringLiteral("detectSetIndex"), &index))
        return false;
    detectSetIndex = saturatingTrunc<int32_t>(index);
    if (plotType.isNull())
        plotType = QStringLiteral("eventFreq");
    return true;
}

void EventEnsemblePlotElement::encodeMembers(QVariantMap* o) const
{
    o->insert(QStringLiteral("plotType"), plotType);
    o->insert(QStringLiteral("detectSetIndex"), detectSetIndex);
}

QVariantMap EventEnsemblePlotElement::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({kElement, QStringLiteral("NSObject")});
    encodeMembers(&o);
    return o;
}

std::shared_ptr<EventEnsemblePlotElement> EventEnsemblePlotElement::initWithCoder(const QVariant& v, EventEnsemble* e)
{
    if (ea::isObjectOf(v, kSingle))
        return EventEnsemblePlotSingle::initWithCoder(v, e);
    if (!ea::isObjectOf(v, kElement))
        return nullptr;
    auto el = std::make_shared<EventEnsemblePlotElement>(e);
    if (!el->decodeMembers(v.toMap()))
        return nullptr;
    return el;
}

// ---- EventEnsemblePlotSingle ------------------------------------------------------------------

EventEnsemblePlotSingle::EventEnsemblePlotSingle() { defaults(); }

EventEnsemblePlotSingle::EventEnsemblePlotSingle(EventEnsemble* e) : EventEnsemblePlotElement(e) { defaults(); }

void EventEnsemblePlotSingle::defaults()
{
    for (auto* j : {&jitterElement1, &jitterElement2}) {
        if (!*j) {
            *j = std::make_shared<EventEnsemblePlotElement>(ensemble);
            (*j)->plotType = kLapseSec;
        }
    }
}

void EventEnsemblePlotSingle::setEnsemble(EventEnsemble* e)
{
    EventEnsemblePlotElement::setEnsemble(e);
    if (jitterElement1)
        jitterElement1->setEnsemble(e);
    if (jitterElement2)
        jitterElement2->setEnsemble(e);
}

int64_t EventEnsemblePlotSingle::tag() const
{
    if (plotType != QLatin1String("smallestJitter"))
        return 0;
    // Bit 0 and bit 16: the jitter element measures the start time instead of the peak time;
    // bits 8-15 and 24-31: the detection sets of the two elements.
    int64_t t = 0;
    if (jitterElement1) {
        t |= jitterElement1->plotType != kLapseSec ? 1 : 0;
        t |= int64_t(jitterElement1->detectSetIndex & 0xFF) << 8;
    }
    if (jitterElement2) {
        t |= int64_t(jitterElement2->plotType != kLapseSec ? 1 : 0) << 16;
        t |= int64_t(jitterElement2->detectSetIndex & 0xFF) << 24;
    }
    return t;
}

void EventEnsemblePlotSingle::readIdentifier(const QString& identifier, int64_t tag)
{
    plotType = identifier;
    if (identifier != QLatin1String("smallestJitter"))
        return;
    defaults();
    jitterElement1->plotType = (tag & 0xFF) ? QStringLiteral("startSec") : kLapseSec;
    jitterElement1->detectSetIndex = int32_t((tag >> 8) & 0xFF);
    jitterElement2->plotType = ((tag >> 16) & 0xFF) ? QStringLiteral("startSec") : kLapseSec;
    jitterElement2->detectSetIndex = int32_t((tag >> 24) & 0xFF);
}

bool EventEnsemblePlotSingle::decodeMembers(const QVariantMap& o, EventEnsemble* e)
{
    if (!EventEnsemblePlotElement::decodeMembers(o))
        return false;
    const QString keys[2] = {QStringLiteral("jitterElement1"), QStringLiteral("jitterElement2")};
    std::shared_ptr<EventEnsemblePlotElement>* fields[2] = {&jitterElement1, &jitterElement2};
    for (int i = 0; i < 2; ++i) {
        const QVariant j = o.value(keys[i]);
        fields[i]->reset();
        if (j.isValid() && !(*fields[i] = EventEnsemblePlotElement::initWithCoder(j, e)))
            return false;
    }
    defaults();
    return true;
}

void EventEnsemblePlotSingle::encodeMembers(QVariantMap* o) const
{
    EventEnsemblePlotElement::encodeMembers(o);
    if (jitterElement1)
        o->insert(QStringLiteral("jitterElement1"), jitterElement1->encodeWithCoder());
    if (jitterElement2)
        o->insert(QStringLiteral("jitterElement2"), jitterElement2->encodeWithCoder());
}

QVariantMap EventEnsemblePlotSingle::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({kSingle, kElement, QStringLiteral("NSObject")});
    encodeMembers(&o);
    return o;
}

std::shared_ptr<EventEnsemblePlotSingle> EventEnsemblePlotSingle::initWithCoder(const QVariant& v, EventEnsemble* e)
{
    if (ea::isObjectOf(v, kPlot))
        return EventEnsemblePlot::initWithCoder(v, e);
    if (!ea::isObjectOf(v, kSingle))
        return nullptr;
    auto s = std::make_shared<EventEnsemblePlotSingle>(e);
    if (!s->decodeMembers(v.toMap(), e))
        return nullptr;
    return s;
}

// ---- EventEnsemblePlot ------------------------------------------------------------------------

EventEnsemblePlot::EventEnsemblePlot() { plotDefaults(); }

EventEnsemblePlot::EventEnsemblePlot(EventEnsemble* e) : EventEnsemblePlotSingle(e) { plotDefaults(); }

void EventEnsemblePlot::plotDefaults()
{
    if (!comparedParam) {
        comparedParam = std::make_shared<EventEnsemblePlotSingle>(ensemble);
        comparedParam->plotType = QStringLiteral("noparam");
    }
    if (binN < 1) {
        binN = Pref(QStringLiteral("EventEnsembleHistoBinN")).valueWithDefault(0).toLongLong();
        if (binN < 1 || binN > kMaxBinN)
            binN = 20;
    }
    if (!(binW > 0)) {
        binW = variantDoubleValue(Pref(QStringLiteral("EventEnsembleHistoBinW")).valueWithDefault(0.0));
        if (!(binW > 0) || !std::isfinite(binW))
            binW = 1.0;
    }
}

void EventEnsemblePlot::setEnsemble(EventEnsemble* e)
{
    EventEnsemblePlotSingle::setEnsemble(e);
    if (comparedParam)
        comparedParam->setEnsemble(e);
}

bool EventEnsemblePlot::isHistogram() const
{
    return comparedParam && comparedParam->plotType == QLatin1String("noparam");
}

void EventEnsemblePlot::updatePref() const
{
    Pref(QStringLiteral("EventEnsembleHistoBinN")).setValue(qint64(binN));
    Pref(QStringLiteral("EventEnsembleHistoBinW")).setValue(binW);
}

QVariantMap EventEnsemblePlot::encodeWithCoder() const
{
    QVariantMap o = ea::newObject({kPlot, kSingle, kElement, QStringLiteral("NSObject")});
    encodeMembers(&o);
    if (comparedParam)
        o.insert(QStringLiteral("comparedParam"), comparedParam->encodeWithCoder());
    o.insert(QStringLiteral("binN"), qint64(binN));
    o.insert(QStringLiteral("binW"), ea::floatNumber(binW));
    o.insert(QStringLiteral("binStart"), ea::floatNumber(binStart));
    o.insert(QStringLiteral("isHistoCumulative"), isHistoCumulative);
    o.insert(QStringLiteral("isHistoNormalize"), isHistoNormalize);
    o.insert(QStringLiteral("averageInEachExp"), averageInEachExp);
    o.insert(QStringLiteral("averageExps"), averageExps);
    o.insert(QStringLiteral("averageInEachCell"), averageInEachCell);
    o.insert(QStringLiteral("showsWaveform"), showsWaveform);
    o.insert(QStringLiteral("isWaveformCluster"), isWaveformCluster);
    o.insert(QStringLiteral("isEventParamCluster"), isEventParamCluster);
    o.insert(QStringLiteral("errorBarType"), errorBarType);
    return o;
}

std::unique_ptr<EventEnsemblePlot> EventEnsemblePlot::initWithCoder(const QVariant& v, EventEnsemble* e)
{
    if (!ea::isObjectOf(v, kPlot))
        return nullptr;
    const QVariantMap o = v.toMap();
    auto p = std::make_unique<EventEnsemblePlot>(e);
    if (!p->decodeMembers(o, e))
        return nullptr;
    const QVariant compared = o.value(QStringLiteral("comparedParam"));
    p->comparedParam.reset();
    if (compared.isValid() && !(p->comparedParam = EventEnsemblePlotSingle::initWithCoder(compared, e)))
        return nullptr;
    double binN = 0, binW = 0, binStart = 0, errorBarType = 0;
    if (!ea::numberMember(o, QStringLiteral("binN"), &binN) || !ea::numberMember(o, QStringLiteral("binW"), &binW)
        || !ea::numberMember(o, QStringLiteral("binStart"), &binStart)
        || !ea::numberMember(o, QStringLiteral("errorBarType"), &errorBarType))
        return nullptr;
    // Each bin is drawn and counted; a count beyond any screen is a damaged file.
    if (!(binN <= double(EventEnsemblePlot::kMaxBinN)) || !std::isfinite(binW) || !std::isfinite(binStart))
        return nullptr;
    p->binN = saturatingTrunc<int64_t>(binN);
    p->binW = binW;
    p->binStart = binStart;
    p->errorBarType = saturatingTrunc<int32_t>(errorBarType);
    const std::pair<const char*, bool*> flags[8] = {
        {"isHistoCumulative", &p->isHistoCumulative}, {"isHistoNormalize", &p->isHistoNormalize},
        {"averageInEachExp", &p->averageInEachExp},   {"averageExps", &p->averageExps},
        {"averageInEachCell", &p->averageInEachCell}, {"showsWaveform", &p->showsWaveform},
        {"isWaveformCluster", &p->isWaveformCluster}, {"isEventParamCluster", &p->isEventParamCluster}};
    for (const auto& [key, field] : flags) {
        double f = 0;
        if (!ea::numberMember(o, QString::fromLatin1(key), &f))
            return nullptr;
        *field = f != 0;
    }
    // The waveform used to be a kind of its own; it is now shown beside the event frequency.
    if (p->plotType == QLatin1String("waveformF32")) {
        p->plotType = QStringLiteral("eventFreq");
        p->showsWaveform = true;
    }
    p->plotDefaults();
    return p;
}
