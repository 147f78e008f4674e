// What every detector does with the data it reads: a detection run through valueAt(), the
// parameters of each event and their table, and the selected event.

#include "events/eventDetect.h"
#include "events/eventDetectInfoModel.h"
#include "events/eventDetectParams.h"
#include "events/eventDetectRun.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

namespace {

// The detector's own values as the run reads them.
class EventSourceTrace final : public EventDetectTrace {
public:
    // `scale` multiplies the detector's milliseconds (and the interval).
    EventSourceTrace(const EventDetect& d, int64_t n, double intervalMs, double scale = 1.0)
        : d_(d), n_(n), interval_(intervalMs * scale), scale_(scale)
    {
    }
    bool isDataReady() const override { return n_ > 0; }
    int64_t dataLength() const override { return n_; }
    double valueAt(int64_t i) const override { return double(d_.valueAt(i)); }
    double intervalMs() const override { return interval_; }
    double msOfPoint(int64_t i) const override { return d_.msOfPoint(i) * scale_; }

private:
    const EventDetect& d_;
    int64_t n_;
    double interval_;
    double scale_;
};

// The factor from a detector's milliseconds to those of its data's own time: an event ensemble
// keeps the times of the data it was made of (a plot counting frames holds each frame at its
// number of seconds there, as its lapse array does), where the detector counts a frame as a
// millisecond.
double eventSourceEnsembleScale(const EventDetect& d) { return 1000.0 / d.msPerShownSecond(); }

// The mean spacing of the points in ms; 1 when it cannot be told.
double eventSourceIntervalMs(const EventDetect& d, int64_t n)
{
    if (n < 2)
        return 1.0;
    const double span = d.msOfPoint(n - 1) - d.msOfPoint(0);
    const double dt = span / double(n - 1);
    return std::isfinite(dt) && dt > 0 ? dt : 1.0;
}

EventDetect::DialogRunner gEventDetectDialogRunner = nullptr;

} // namespace

void EventDetect::setDialogRunner(DialogRunner runner) { gEventDetectDialogRunner = runner; }

statusT EventDetect::runDialog(bool multiTrace)
{
    return gEventDetectDialogRunner ? gEventDetectDialogRunner(*this, multiTrace) : 257;
}

QString eventParamCellText(const std::string& key, double v)
{
    if (key.size() > 5 && key.compare(key.size() - 5, 5, "Frame") == 0)
        return QString::number(saturatingTrunc<int64_t>(v));
    return QString::number(v, 'g', 7);
}

int64_t eventDetectPeakPoint(const EventDetectUnit& u) { return u.userPeakPos >= 0 ? u.userPeakPos : u.peakPos; }
int64_t eventDetectStartPoint(const EventDetectUnit& u) { return u.userStartPos >= 0 ? u.userStartPos : u.startPos; }
int64_t eventDetectEndPoint(const EventDetectUnit& u) { return u.userEndPos >= 0 ? u.userEndPos : u.endPos; }

float eventDetectPeakValue(const EventDetectUnit& u)
{
    if (u.useUserAmp)
        return u.legacyUserAmpInt != 0 ? float(u.legacyUserAmpInt) : u.userPeakAmp;
    return u.legacyAmpInt != 0 ? float(u.legacyAmpInt) : u.peakAmp;
}

int64_t EventDetect::pointsForMs(double ms) const { return saturatingTrunc<int64_t>(ms); }

std::pair<double, double> EventDetect::shownTimeRange() const
{
    const int64_t n = pointCount();
    if (n < 1)
        return {0.0, 0.0};
    return {msOfPoint(0) * 0.001, msOfPoint(n - 1) * 0.001};
}

QRect EventDetect::windowFrame() const
{
    const EventInfoOwnerWindow* owner = eventInfoOwnerWindow(const_cast<EventDetect&>(*this));
    return owner ? owner->screenFrame() : QRect();
}

int64_t EventDetect::windowCommand(int64_t code, int64_t value1, int64_t value2)
{
    EventInfoOwnerWindow* owner = eventInfoOwnerWindow(*this);
    return owner ? owner->doCommand(code, value1, value2) : kErrNotSupported;
}

void EventDetect::displayNow()
{
    if (EventInfoOwnerWindow* owner = eventInfoOwnerWindow(*this))
        owner->displayNow();
    else
        setNeedsRedraw();
}

void EventDetect::refreshAfterChange()
{
    refreshPending = true;
    setNeedsRedraw();
}

statusT EventDetect::detect(int64_t first, int64_t last, bool, bool)
{
    if (!hasData())
        return kErrGeneral;
    const int64_t n = pointCount();
    if (n <= 0)
        return kErrGeneral;
    const double interval = eventSourceIntervalMs(*this, n);
    for (EventDetectSet& s : sets)
        eventDetectSetPrepare(s, interval);
    const EventSourceTrace trace(*this, n, interval);
    eventDetectPrepareRun(*this, interval, trace.pointCount());
    eventDetectBeginParts(*this);
    const statusT st = detectRange(trace, first, last);
    if (st == 0)
        eventDetectFinishRun(*this, trace, true);
    selectedEvent = 0;
    return st;
}

std::shared_ptr<EventEnsembleChan> EventDetect::ensembleChannel(const QString& dataTypeID) const
{
    const int64_t n = hasData() ? std::max<int64_t>(pointCount(), 0) : 0;
    return eventEnsembleChanFromDetector(*this,
                                         EventSourceTrace(*this, n, eventSourceIntervalMs(*this, n),
                                                          eventSourceEnsembleScale(*this)),
                                         dataTypeID,
                                         dataName(), valueUnit());
}

statusT EventDetect::rebuildBaseline()
{
    const int64_t n = hasData() ? pointCount() : 0;
    if (n <= 0)
        return kErrGeneral;
    const double interval = eventSourceIntervalMs(*this, n);
    return eventDetectRebuildBaseline(*this, EventSourceTrace(*this, n, interval));
}

std::vector<std::string> EventDetect::eventParamColumns(int, std::map<std::string, QString>* titles) const
{
    const QString t = displayTimeName();
    const QString v = valueUnit();
    const std::vector<std::pair<std::string, QString>> cols = {
        {"lapseSec", QStringLiteral("peak time [%1]").arg(t)},
        {"peakVal", QStringLiteral("peak value [%1]").arg(v)},
        {"baseVal", QStringLiteral("base line [%1]").arg(v)},
        {"startSec", QStringLiteral("start time [%1]").arg(t)},
        {"endSec", QStringLiteral("end time [%1]").arg(t)},
        {"slopePerMs", QStringLiteral("slope [%1/%2]").arg(v, settingTimeName())},
        {"halfWidthSec", QStringLiteral("half width [%1]").arg(t)},
        {"areaUnderCurve", QStringLiteral("area under curve [%1x%2]").arg(v, t)},
        {"lapseFrame", QStringLiteral("peak frame")},
        {"startFrame", QStringLiteral("start frame")},
        {"endFrame", QStringLiteral("end frame")},
    };
    std::vector<std::string> keys;
    for (const auto& c : cols) {
        keys.push_back(c.first);
        if (titles)
            (*titles)[c.first] = c.second;
    }
    return keys;
}

std::vector<std::map<std::string, double>> EventDetect::eventParamDicts(int set) const
{
    std::vector<std::map<std::string, double>> out;
    if (set < 0 || set > 3)
        return out;
    const int64_t n = pointCount();
    const EventSourceTrace trace(*this, std::max<int64_t>(n, 0), eventSourceIntervalMs(*this, n));
    // The measures in seconds, as every other reader of events gets them; the times (and the
    // area, value x time) then go to the display unit. The slope stays per millisecond.
    const double f = displayTimeFactor();
    static const char* const timeKeys[] = {"lapseSec", "startSec", "endSec", "halfWidthSec", "areaUnderCurve"};
    for (const QVariantMap& m : ::eventParamDicts(sets[set], trace)) {
        std::map<std::string, double> d;
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            d[it.key().toStdString()] = it.value().toDouble();
        for (const char* k : timeKeys)
            d[k] *= f;
        out.push_back(std::move(d));
    }
    return out;
}

QString EventDetect::eventTableText(int set) const
{
    if (set < 0 || set > 3)
        return QString();
    // A set without events still has its table: the titles, so that every set's export file
    // exists and says what it would hold.
    const auto rows = eventParamDicts(set);
    std::map<std::string, QString> titles;
    const std::vector<std::string> keys = eventParamColumns(set, &titles);
    QString text;
    for (const std::string& k : keys)
        text += titles[k] + QLatin1Char('\t');
    text += QLatin1Char('\n');
    for (const auto& row : rows) {
        for (const std::string& k : keys) {
            const auto it = row.find(k);
            if (it != row.end())
                text += eventParamCellText(k, it->second);
            text += QLatin1Char('\t');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

QString EventDetect::allEventTablesText() const
{
    QString text;
    const QString name = dataName();
    for (int s = 0; s < 4; ++s) {
        // A set without events has no table here, even where its table text is the titles.
        if (sets[s].events.count() == 0)
            continue;
        const QString t = eventTableText(s);
        if (!t.isEmpty())
            text += name + QStringLiteral(" event detect set[") + QString::number(s + 1) + QStringLiteral("] ") + t +
                    QLatin1Char('\n');
    }
    return text;
}

std::shared_ptr<EventEnsembleExp> EventDetect::ensembleExp() const
{
    const int64_t n = hasData() ? std::max<int64_t>(pointCount(), 0) : 0;
    return eventEnsembleExpFromDetector(*this,
                                        EventSourceTrace(*this, n, eventSourceIntervalMs(*this, n),
                                                         eventSourceEnsembleScale(*this)),
                                        dataName(),
                                        valueUnit(), {});
}

void EventDetect::nextEvent()
{
    const int64_t n = sets[std::clamp(selectedSet, 0, 3)].events.count();
    selectedEvent = n > 0 && selectedEvent + 1 < n ? selectedEvent + 1 : 0;
}

void EventDetect::previousEvent()
{
    const int64_t n = sets[std::clamp(selectedSet, 0, 3)].events.count();
    selectedEvent = selectedEvent > 0 ? selectedEvent - 1 : saturatingTrunc<int32_t>(double(std::max<int64_t>(n - 1, 0)));
}

QString EventDetect::eventCountLabel() const
{
    return QStringLiteral(" / %1").arg(sets[std::clamp(selectedSet, 0, 3)].events.count());
}
