// Dragging the measure windows and levels of the selected measure on the sweep view.

#include "ephys/windows/view/AdDialog.h"

#include "core/saturatingCast.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

double AdDialog::PeakDragTracker::xOfSample(double i) const
{
    return sampleCount != 0 ? viewX + viewWidth * (i - double(firstSample)) / double(sampleCount) : viewX;
}

// Counts run up the view (its y runs down), as the traces and the marks are drawn.
double AdDialog::PeakDragTracker::yOfCount(double v) const
{
    const double bottom = viewY + viewHeight;
    return countRange != 0 ? bottom - viewHeight * (v - lowCount) / double(countRange) : bottom;
}

bool AdDialog::PeakDragTracker::mouseDown(int side, QPointF press, QRectF bounds)
{
    Peak* m = owner_->peak(owner_->selectedPeak);
    if (!m)
        return false;
    pressPoint = press;
    measureIndex = owner_->selectedPeak;
    const double dt = owner_->intervalSec();
    const int64_t first = dt > 0 ? saturatingTrunc<int64_t>(owner_->disp_starttime / dt) : 1;
    const int64_t last = dt > 0 ? saturatingTrunc<int64_t>(owner_->disp_stoptime / dt) : 1;
    firstSample = first;
    sampleCount = last - first;
    const QRectF b = bounds.normalized();
    viewX = b.x();
    viewWidth = b.width();
    viewY = b.y();
    viewHeight = b.height();
    const int c = std::clamp(m->peakchan, 0, kMaxChannels - 1);
    const AdConvChannel& ch = owner_->channels[c];
    lowCount = ch.displayLow();
    countRange = ch.displayHigh() - lowCount;

    const double interval = m->owner ? m->owner->intervalMs() : owner_->intervalMs();
    auto sampleOf = [interval](double ms) { return interval > 0 ? ms / interval : 1.0; };
    const double searchStart = xOfSample(sampleOf(m->peak_search_from_ms));
    const double searchEnd = xOfSample(sampleOf(m->peak_search_from_ms + m->peak_search_width_ms));
    const double baseStart = xOfSample(sampleOf(m->baseline_from_ms));
    const double baseEnd = xOfSample(sampleOf(m->baseline_from_ms + m->baseline_width_ms));
    const double peakY = yOfCount(m->peakval), baseY = yOfCount(m->base);
    if (side < 0) {
        if (!m->is_peak_manual) {
            if (press.x() >= searchStart && press.x() <= searchEnd)
                peakSide = true;
            else if (press.x() >= baseStart && press.x() <= baseEnd)
                peakSide = false;
            else
                return false;
        } else {
            if (std::fabs(press.y() - peakY) <= 3)
                peakSide = true;
            else if (std::fabs(press.y() - baseY) <= 3)
                peakSide = false;
            else
                return false;
        }
    } else {
        peakSide = side == 0;
    }
    startPixel = peakSide ? searchStart : baseStart;
    levelPixel = peakSide ? peakY : baseY;
    const double widthMs = peakSide ? m->peak_search_width_ms : m->baseline_width_ms;
    widthAtPress = interval > 0 ? std::trunc(widthMs / interval) : 1.0;
    tracking = true;
    return true;
}

void AdDialog::PeakDragTracker::mouseDragged(QPointF mouse)
{
    Peak* m = owner_->peak(measureIndex);
    if (!tracking || !m)
        return;
    const double dx = mouse.x() - pressPoint.x(), dy = mouse.y() - pressPoint.y();
    const double interval = m->owner ? m->owner->intervalMs() : owner_->intervalMs();
    if (!m->is_peak_manual) {
        const double along =
            viewWidth != 0 ? std::trunc(double(sampleCount) * (dx + startPixel - viewX) / viewWidth) : 0.0;
        const double startMs = std::max(0.0, (double(firstSample) + along) * interval);
        const double grow = viewWidth != 0 ? std::trunc(double(sampleCount) * -dy / viewWidth) : 0.0;
        const double samples = std::max(1.0, std::trunc(widthAtPress + grow));
        const double widthMs = std::max(0.001, samples * interval);
        if (peakSide) {
            m->peak_search_from_ms = startMs;
            m->peak_search_width_ms = widthMs;
        } else {
            m->baseline_from_ms = startMs;
            m->baseline_width_ms = widthMs;
        }
    } else {
        const double bottom = viewY + viewHeight;
        const double level =
            viewHeight != 0 ? lowCount + std::trunc(countRange * (bottom - (levelPixel + dy)) / viewHeight) : lowCount;
        const int16_t v = int16_t(std::clamp<int64_t>(saturatingTrunc<int64_t>(level), -32768, 32767));
        (peakSide ? m->peakval : m->base) = v;
        owner_->showPeakValue();
    }
    owner_->redrawSweepView(false);
    owner_->updatePeakDialog(true);
}

void AdDialog::PeakDragTracker::drawCursorLines(QPainter& p, QRectF bounds) const
{
    const Peak* m = owner_->peak(measureIndex);
    if (!tracking || !m || !m->is_peak_manual)
        return;
    const QRectF b = bounds.normalized();
    p.save();
    p.setPen(QPen(QColor::fromRgbF(0x9000 / 65535.0f, 0xE000 / 65535.0f, 0xC000 / 65535.0f), 1));
    p.drawLine(QPointF(b.left(), pressPoint.y()), QPointF(b.right(), pressPoint.y()));
    p.drawLine(QPointF(pressPoint.x(), b.top()), QPointF(pressPoint.x(), b.bottom()));
    p.restore();
}
