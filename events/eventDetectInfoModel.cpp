#include "events/eventDetectInfoModel.h"

#include "events/eventDetectInfo.h"
#include "events/eventDetectOverlayShapes.h"
#include "events/eventDetectParams.h"
#include "events/eventDetectResult.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

EventDetectSet* infoSet(EventDetect& d)
{
    return d.selectedSet >= 0 && d.selectedSet < 4 ? &d.sets[d.selectedSet] : nullptr;
}

// The selected event when the window can show it: valid results, the set in use, an event there.
EventDetectUnit* infoEvent(EventDetect& d)
{
    EventDetectSet* s = infoSet(d);
    if (!d.resultsValid || !s || !s->usesw || d.selectedEvent < 0 || d.selectedEvent >= s->events.count())
        return nullptr;
    return s->events.elementAt(d.selectedEvent);
}

double infoTimeOfPoint(const EventDetect& d, int64_t i) { return d.msOfPoint(i) * d.displayTimeFactor() * 0.001; }

int64_t infoPointOfTime(const EventDetect& d, double t)
{
    const double f = d.displayTimeFactor();
    return d.pointsForMs(f != 0 ? t / f * 1000.0 : 0.0);
}

void infoSaveUndo(EventDetect& d, bool dragging)
{
    if (dragging)
        return;
    std::vector<uint8_t> block;
    eventDetectWriteResult(d, &block);
    if (d.undoBlock.resize(int64_t(block.size())) == 0 && !block.empty())
        std::copy(block.begin(), block.end(), d.undoBlock.data());
}

void infoChanged(EventDetect& d)
{
    d.modified = true;
    d.refreshAfterChange();
}

int64_t clampBetween(int64_t v, int64_t a, int64_t b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

// Inserts an event at `where`, the later ones moving down; -108 when the list cannot grow.
statusT infoInsertEvent(listT<EventDetectUnit>& events, int64_t where, const EventDetectUnit& u)
{
    const int64_t n = events.count();
    if (events.resize(n + 1, false) != 0)
        return -108;
    EventDetectUnit* base = events.data();
    std::memmove(static_cast<void*>(base + where + 1), static_cast<const void*>(base + where),
                 size_t(n - where) * sizeof(EventDetectUnit));
    base[where] = u;
    return 0;
}

void infoRemoveEvent(listT<EventDetectUnit>& events, int64_t at)
{
    const int64_t n = events.count();
    EventDetectUnit* base = events.data();
    std::memmove(static_cast<void*>(base + at), static_cast<const void*>(base + at + 1),
                 size_t(n - at - 1) * sizeof(EventDetectUnit));
    events.resize(n - 1, false);
}

} // namespace

EventInfoFields eventInfoFields(EventDetect* d)
{
    EventInfoFields f;
    if (!d) {
        f.dataLine = QStringLiteral("data id: -");
        f.number = f.start = f.end = f.startTime = f.endTime = f.peak = f.peakValue = f.slope = f.count =
            QStringLiteral("-");
        return f;
    }
    f.dataLine = QStringLiteral("data id: %1  chan#: %2").arg(d->dataName()).arg(d->chan + 1);
    f.setChoiceShown = d->resultsValid;
    EventDetectSet* s = infoSet(*d);
    if (s && s->events.count() > 0)
        d->selectedEvent = int32_t(std::clamp<int64_t>(d->selectedEvent, 0, s->events.count() - 1));
    f.set = d->selectedSet;
    EventDetectUnit* u = infoEvent(*d);
    f.eventsUsable = u != nullptr;
    f.unitName = d->displayTimeName();
    f.unitLabel = QStringLiteral("%1:").arg(f.unitName);
    if (!u) {
        f.insertEnabled = d->resultsValid && s && s->usesw;
        f.number = f.count = f.start = f.end = f.startTime = f.endTime = f.peak = f.peakValue = f.slope =
            QStringLiteral("-");
        return f;
    }
    f.insertEnabled = true;
    const int64_t st = eventDetectStartPoint(*u), pk = eventDetectPeakPoint(*u), en = eventDetectEndPoint(*u);
    f.number = QString::number(d->selectedEvent + 1);
    f.count = d->eventCountLabel();
    f.start = QString::number(st);
    f.end = QString::number(en);
    f.peak = QString::number(pk);
    f.startTime = QString::asprintf("%.1f", infoTimeOfPoint(*d, st));
    f.endTime = QString::asprintf("%.1f", infoTimeOfPoint(*d, en));
    f.peakTime = QString::asprintf("%.1f", infoTimeOfPoint(*d, pk));
    f.peakValue = QString::asprintf("%.2f", double(eventDetectPeakValue(*u)));
    const QString unit = d->valueUnit();
    f.valueUnit = unit.isEmpty() ? QString() : QStringLiteral("[%1]").arg(unit);
    f.slope = QStringLiteral("-");
    if (s->slopeDetectWidthMsec > 0) {
        // Over the time the window's points span, as the event tables give it.
        const int64_t k = d->pointsForMs(double(s->slopeDetectWidthMsec)), len = d->pointCount();
        const double spanMs = k > 0 && st >= 0 && st + k < len ? d->msOfPoint(st + k) - d->msOfPoint(st) : 0.0;
        if (st >= 0 && st < len && st + k >= 0 && st + k < len && spanMs > 0)
            f.slope = QString::asprintf("%.3f [%s/%s]", double(d->valueAt(st + k) - d->valueAt(st)) / spanMs,
                                        unit.toUtf8().constData(), d->countsFrames() ? "frame" : "msec");
    }
    f.revertEnabled = !(u->isDetected && u->userPeakPos < 0 && u->userStartPos < 0 && u->userEndPos < 0 && !u->useUserAmp);
    f.baseline = QString::asprintf("baseline %.2f", eventDetectBaselineAt(*s, pk));
    if (d->baseline.stdev > 0)
        f.baseline += QString::asprintf(", sd %.2f", double(d->baseline.stdev));
    return f;
}

void eventInfoScrollToSelected(EventDetect& d)
{
    EventDetectSet* s = infoSet(d);
    if (!s || s->events.count() == 0 || d.selectedEvent < 0 || d.selectedEvent >= s->events.count())
        return;
    const auto [a, b] = d.shownTimeRange();
    const double t = d.msOfPoint(eventDetectPeakPoint(*s->events.elementAt(d.selectedEvent))) / 1000.0;
    if (a <= t && t <= b)
        return;
    const double start = std::max(0.0, t - (b - a) / 3.0);
    d.setShownTimeRange(start, start + (b - a));
    d.setNeedsRedraw();
}

statusT eventInfoAction(EventDetect& d, int tag, double value, bool dragging)
{
    EventDetectSet* s = infoSet(d);
    switch (tag) {
    case 1:
    case 2:
        tag == 1 ? d.nextEvent() : d.previousEvent();
        eventInfoScrollToSelected(d);
        return 0;
    case 24: {
        const int item = saturatingTrunc<int>(value);
        if (item >= 0 && item < 4 && item != d.selectedSet)
            d.selectedSet = item;
        eventInfoScrollToSelected(d);
        return 0;
    }
    case 4: {
        if (!s)
            return 0;
        infoSaveUndo(d, dragging);
        const bool empty = s->events.count() == 0;
        EventDetectUnit added;
        if (!empty) {
            d.selectedEvent = int32_t(std::clamp<int64_t>(d.selectedEvent, 0, s->events.count() - 1));
            const EventDetectUnit& cur = *s->events.elementAt(d.selectedEvent);
            added = cur;
            added.userPeakAmp = eventDetectPeakValue(cur);
            const int32_t at = saturatingTrunc<int32_t>(double(eventDetectPeakPoint(cur)) + 10.0);
            added.userPeakPos = added.userStartPos = added.userEndPos = at;
        } else {
            added.userPeakPos = added.userStartPos = added.userEndPos = -1;   // every other field 0
        }
        added.isDetected = 0;
        added.useUserAmp = 1;
        const int64_t where = empty ? 0 : d.selectedEvent + 1;
        if (infoInsertEvent(s->events, where, added) != 0)
            return -108;
        d.selectedEvent = int32_t(where);
        infoChanged(d);
        eventInfoScrollToSelected(d);
        return 0;
    }
    default:
        break;
    }
    if (tag == 10 || tag == 17 || tag == 3 || tag == 20 || tag == 6 || tag == 8 || tag == 11 || tag == 12 ||
        tag == 19 || tag == 200) {
        if (!s || d.selectedEvent < 0 || d.selectedEvent >= s->events.count())
            return 0;
    } else {
        return kErrNotSupported;
    }
    EventDetectUnit& u = *s->events.elementAt(d.selectedEvent);
    const int64_t st = eventDetectStartPoint(u), en = eventDetectEndPoint(u), len = d.pointCount();
    int32_t* field = nullptr;
    int64_t target = 0;
    switch (tag) {
    case 3:
        infoSaveUndo(d, dragging);
        infoRemoveEvent(s->events, d.selectedEvent);
        if (s->events.count() <= d.selectedEvent)
            d.selectedEvent = int32_t(s->events.count() - 1);
        infoChanged(d);
        eventInfoScrollToSelected(d);
        return 0;
    case 17:
        d.selectedEvent = int32_t(std::clamp<int64_t>(saturatingTrunc<int64_t>(value) - 1, 0, s->events.count() - 1));
        eventInfoScrollToSelected(d);
        return 0;
    case 20:
        infoSaveUndo(d, dragging);
        if (u.isDetected) {
            u.useUserAmp = 0;
            u.userPeakPos = u.userStartPos = u.userEndPos = -1;
        }
        infoChanged(d);
        return 0;
    case 10:
        if (float(value) != u.userPeakAmp) {
            // The copy is taken before the amplitude switch changes, so that undo brings back
            // the detected amplitude of an event never edited.
            infoSaveUndo(d, dragging);
            u.useUserAmp = 1;
            u.userPeakAmp = float(value);
            infoChanged(d);
        }
        u.legacyUserAmpInt = 0;
        return 0;
    case 6:
        field = &u.userStartPos;
        target = clampBetween(saturatingTrunc<int64_t>(value), 0, en - 1);
        break;
    case 8:
        field = &u.userStartPos;
        target = clampBetween(infoPointOfTime(d, value), 0, en);
        break;
    case 11:
        field = &u.userEndPos;
        target = clampBetween(saturatingTrunc<int64_t>(value), st + 1, len - 1);
        break;
    case 12:
        field = &u.userEndPos;
        target = clampBetween(infoPointOfTime(d, value), st + 1, len - 1);
        break;
    case 19:
        field = &u.userPeakPos;
        target = clampBetween(saturatingTrunc<int64_t>(value), st, en);
        break;
    default:   // 200
        field = &u.userPeakPos;
        target = clampBetween(infoPointOfTime(d, value), st, en);
        break;
    }
    const int32_t stored = saturatingTrunc<int32_t>(double(target));
    if (stored != *field) {
        infoSaveUndo(d, dragging);   // before the change: the copy holds the state it replaces
        *field = stored;
        infoChanged(d);
    }
    return 0;
}

bool eventInfoDragRule(EventDetect& d, int tag, EventInfoDragRule* out)
{
    if (!out)
        return false;
    EventInfoDragRule r;
    if (tag == 10) {
        r.integer = false;
        r.step = 0.1;
        r.minimum = 0.000001;
        r.maximum = 1000000;
        r.format = QStringLiteral("%.2f");
        // A drag starts by holding the value within the range: an event below its baseline
        // (a negative threshold) drags within the same range below 0, so that it keeps its sign.
        if (const EventDetectSet* s = infoSet(d);
            s && d.selectedEvent >= 0 && d.selectedEvent < s->events.count() &&
            eventDetectPeakValue(*s->events.elementAt(d.selectedEvent)) < 0) {
            r.minimum = -1000000;
            r.maximum = -0.000001;
        }
        *out = r;
        return true;
    }
    EventDetectSet* s = infoSet(d);
    if (!s || d.selectedEvent < 0 || d.selectedEvent >= s->events.count())
        return false;
    const EventDetectUnit& u = *s->events.elementAt(d.selectedEvent);
    const int64_t st = eventDetectStartPoint(u), en = eventDetectEndPoint(u), len = d.pointCount();
    const auto timed = [&](double step, int64_t a, int64_t b) {
        r.integer = false;
        r.step = step;
        r.minimum = a < 0 ? 0.0 : infoTimeOfPoint(d, a);
        r.maximum = infoTimeOfPoint(d, b);
        r.format = QStringLiteral("%.1f");
    };
    switch (tag) {
    case 17:
        r.minimum = 1;
        r.maximum = double(s->events.count());
        break;
    case 6:
        r.minimum = 0;
        r.maximum = double(en - 1);
        break;
    case 8:
        timed(1, -1, en - 1);
        break;
    case 11:
        r.minimum = double(st + 1);
        r.maximum = double(len - 1);
        break;
    case 12:
        timed(1, st + 1, len - 1);
        break;
    case 19:
        r.minimum = double(st);
        r.maximum = double(en);
        break;
    case 200:
        timed(0.1, st, en);
        break;
    default:
        return false;
    }
    *out = r;
    return true;
}

bool eventInfoCanUndo(const EventDetect& d) { return d.undoBlock.count() > 0; }

statusT eventInfoUndo(EventDetect& d)
{
    if (d.undoBlock.count() == 0)
        return 0;
    std::vector<uint8_t> block(d.undoBlock.data(), d.undoBlock.data() + d.undoBlock.count());
    const statusT st = eventDetectReadResult(&d, block.data(), int64_t(block.size()));
    d.undoBlock.resize(0);
    d.refreshAfterChange();
    return st;
}

statusT eventInfoAddEventAt(EventDetect& d, int64_t point, double value)
{
    EventDetectSet* s = infoSet(d);
    if (!s || !s->usesw || !d.resultsValid || point < 0 || point >= d.pointCount() || point > INT32_MAX ||
        !std::isfinite(value))
        return kErrNotSupported;
    infoSaveUndo(d, false);
    EventDetectUnit added;
    added.isDetected = 0;
    added.useUserAmp = 1;
    added.userPeakPos = added.userStartPos = added.userEndPos = int32_t(point);
    added.peakPos = added.startPos = added.endPos = int32_t(point);
    added.userPeakAmp = float(value - eventDetectBaselineAt(*s, point));
    // Peak order, an event at the same point going after the ones already there.
    int64_t where = 0;
    while (where < s->events.count() && eventDetectPeakPoint(*s->events.elementAt(where)) <= point)
        ++where;
    if (infoInsertEvent(s->events, where, added) != 0)
        return -108;
    d.selectedEvent = int32_t(where);
    infoChanged(d);
    EventDetectInfoDialog::refresh();
    return 0;
}

statusT eventInfoAddEventAtMouse(EventDetect& d, const rectT<double>& plotRect, vec2<double> visibleSec,
                                 vec2<double> mouse, const vec2<int64_t>* visiblePoints)
{
    int64_t point = 0;
    double value = 0;
    if (!eventDetectPointAtMouse(d, plotRect, visibleSec, mouse, &point, &value, visiblePoints))
        return kErrNotSupported;
    return eventInfoAddEventAt(d, point, value);
}

std::function<EventInfoOwnerWindow*(EventDetect&)>& eventInfoOwnerWindowFinder()
{
    static std::function<EventInfoOwnerWindow*(EventDetect&)> finder;
    return finder;
}

EventInfoOwnerWindow* eventInfoOwnerWindow(EventDetect& d)
{
    const auto& find = eventInfoOwnerWindowFinder();
    return find ? find(d) : nullptr;
}

int64_t eventInfoCommand(EventDetect* d, int64_t code, int64_t value1, int64_t value2, bool* handled)
{
    *handled = true;
    EventInfoOwnerWindow* owner = d ? eventInfoOwnerWindow(*d) : nullptr;
    switch (code) {
    case 30011:
    case 30012:
    case 30013:
    case 30014:
        // The File menu builds and runs its import and export items in the main window, which
        // the information is once it opens for new results: the detector's own window (an A/D
        // window, which no plot window finder knows) adds and runs its items from here too.
        if (owner)
            return owner->doCommand(code, value1, value2);
        return d ? d->windowCommand(code, value1, value2) : kErrNotSupported;
    case 30019:
        return d ? 0 : kErrNotSupported;
    case 30030:
        return d ? 0 : 1;
    case 30048:
        return d && eventInfoCanUndo(*d) ? 0 : 256;
    case 30049:
        return d ? eventInfoUndo(*d) : 0;
    case 30020:
        if (d) {
            *handled = false;
            return 0;
        }
        return kErrNotSupported;
    case 30031:
        if (d) {
            *handled = false;
            return 0;
        }
        return 256;
    case 31035:
        if (owner) {
            if (d->hasData() && d->resultsValid && (d->dispMode & 3) != 0)
                owner->invalidateView();
            owner->doCommand(code, value1, value2);
        } else if (d) {
            // A data window of its own (an A/D window's detector) keeps blinking too.
            d->windowCommand(code, value1, value2);
        }
        return 0;
    default:
        *handled = false;
        return 0;
    }
}
