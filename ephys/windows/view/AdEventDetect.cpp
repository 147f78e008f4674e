#include "ephys/windows/view/AdEventDetect.h"

#include "ephys/windows/view/AdDialog.h"
#include "events/view/EventEnsembleController.h"
#include "platform/gui/WindowNS.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>

AdEventDetect::AdEventDetect(AdDialog& window) : window_(window)
{
    // The sweep view draws the results of its own detector.
    overlayShown = true;
}

double AdEventDetect::intervalMs() const { return window_.intervalSec() * 1000.0; }

int AdEventDetect::channel() const { return std::clamp(chan, 0, std::max(0, std::min(window_.channel_num, 8) - 1)); }

int64_t AdEventDetect::pointsForMs(double ms) const
{
    const double dt = intervalMs();
    if (!(dt > 0))
        return 1;
    return saturatingTrunc<int64_t>(ms / dt);
}

double AdEventDetect::msOfPoint(int64_t i) const { return double(i) * intervalMs(); }

int64_t AdEventDetect::pointAtMs(double ms) const
{
    const double dt = intervalMs();
    return dt > 0 ? saturatingTrunc<int64_t>(std::floor(ms / dt)) : 0;
}

float AdEventDetect::valueAt(int64_t i) const
{
    if (i < 0 || i >= pointCount())
        return 0.0f;
    const short* data = window_.channelData(channel());
    if (!data)
        return 0.0f;
    const AdConvChannel& ch = window_.channels[channel()];
    return float((double(data[i]) - double(ch.scale0)) * ch.scale);
}

float AdEventDetect::displayMax() const
{
    const AdConvChannel& ch = window_.channels[channel()];
    return float((double(ch.displayHigh()) - double(ch.scale0)) * ch.scale);
}

float AdEventDetect::displayMin() const
{
    const AdConvChannel& ch = window_.channels[channel()];
    return float((double(ch.displayLow()) - double(ch.scale0)) * ch.scale);
}

QString AdEventDetect::dataName() const { return window_.dataIDString().left(10); }

QString AdEventDetect::valueUnit() const
{
    const AdConvChannel& ch = window_.channels[channel()];
    return ch.unitText();
}

int32_t AdEventDetect::dataSetCount() const { return std::clamp(window_.channel_num, 1, 8); }

int64_t AdEventDetect::pointCount() const
{
    return window_.databuf_valid ? std::max<int64_t>(0, window_.sampling_num) : 0;
}

bool AdEventDetect::hasData() const
{
    return window_.databuf_valid && pointCount() > 0 && window_.channelData(channel()) != nullptr;
}

void AdEventDetect::setNeedsRedraw() { window_.redrawSweepView(false); }

double AdEventDetect::recordingDuration() const { return window_.duration; }

std::pair<double, double> AdEventDetect::shownTimeRange() const
{
    return {window_.disp_starttime, window_.disp_stoptime};
}

void AdEventDetect::setShownTimeRange(double startSec, double endSec)
{
    window_.setDisplayRange(startSec, endSec);
    window_.redrawSweepView(true);
}

int64_t AdEventDetect::shownPoint(double sec) const
{
    const int64_t n = pointCount();
    const double dt = window_.intervalSec();
    const int64_t p = dt > 0 ? saturatingTrunc<int64_t>(sec / dt) : 1;
    return n > 0 ? std::clamp<int64_t>(p, 0, n - 1) : 0;
}

int64_t AdEventDetect::firstShownPoint() const { return shownPoint(window_.disp_starttime); }

int64_t AdEventDetect::lastShownPoint() const { return shownPoint(window_.disp_stoptime); }

int64_t AdEventDetect::windowCommand(int64_t code, int64_t value1, int64_t value2)
{
    messageT msg{code, value1, value2, nullptr};
    return window_.doCommand(&msg);
}

std::shared_ptr<EventEnsembleExp> AdEventDetect::ensembleExp() const { return window_.eventEnsembleExp(); }

QString AdEventDetect::eventTableText(int set) const { return window_.detectedEventsTable(set); }

statusT AdEventDetect::sendToEnsemble() { return EventEnsembleController::initWithEventDetect(this) ? 0 : kErrGeneral; }

QRect AdEventDetect::windowFrame() const
{
    const WindowNS* w = window_.window();
    return w && w->isVisible() ? w->frameGeometry() : QRect();
}
