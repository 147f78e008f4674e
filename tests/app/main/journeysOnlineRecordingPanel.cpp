// The on-line window's recording panel as a user sets up a sweep: the sampling interval typed
// in milliseconds into its field; the A/D window's counts, transfers and peak switch.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdGraphView.h"

#include <QImage>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysOnlineRecordingPanel {

namespace onlineRecordingPanelJourney {

const QString kPanelWindowTitle = QStringLiteral("Oscillo");

QString oscilloFieldText(int tag)
{
    return onMain([tag] {
        QWidget* w = control(kPanelWindowTitle, tag);
        return w ? w->property("text").toString() : QString();
    });
}

// The Oscillo window brought to the front, `value` typed into its field `tag` and taken with
// Return.
void typeIntoOscillo(int tag, const QString& value)
{
    bringToFront(kPanelWindowTitle);
    type(kPanelWindowTitle, tag, value);
    key(kPanelWindowTitle, Qt::Key_Return);
}

// Pixels of channel 1's colour in the Oscillo window's sweep view as the window last painted it
// on the screen (not a fresh rendering of it).
int oscilloTracePixels()
{
    const QImage shot = onMain([] {
        QWidget* view = gAdOnline ? gAdOnline->mainView() : nullptr;
        QWidget* w = view ? view->window() : nullptr;
        if (!w || !w->screen())
            return QImage();
        const QPoint at = view->mapTo(w, QPoint(0, 0));
        return w->screen()
            ->grabWindow(w->winId(), at.x(), at.y(), view->width(), view->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    });
    const QRgb trace = adChannelColor(0).rgb();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += (shot.pixel(x, y) & 0xffffff) == (trace & 0xffffff) ? 1 : 0;
    return n;
}

} // namespace onlineRecordingPanelJourney

// Window › Oscillo, 0.2 typed into the interval field (milliseconds, as it shows 0.100) and
// Return: the record samples every 0.2 ms, so the offered 0.1-s sweep holds 0.1 s / 0.2 ms = 500
// points per channel, and a single sweep records exactly those.
JOURNEY(online_typed_interval_is_milliseconds)
{
    const auto fieldText = onlineRecordingPanelJourney::oscilloFieldText;
    const QString oscillo = journeySteps::startAndOpenOscillo();
    check(fieldText(AdOnline::kTagInterval) == QStringLiteral("0.100"),
          QStringLiteral("the interval field offers 0.100 ms: ") + fieldText(AdOnline::kTagInterval));
    check(fieldText(AdOnline::kTagDuration) == QStringLiteral("0.10"),
          QStringLiteral("the duration field offers 0.10 s: ") + fieldText(AdOnline::kTagDuration));

    onlineRecordingPanelJourney::typeIntoOscillo(AdOnline::kTagInterval, QStringLiteral("0.2"));
    waitFor(QStringLiteral("the interval taken"), [] { return gAdOnline && gAdOnline->interval_unit != 100; });
    const double intervalMs = onMain([] { return gAdOnline->intervalSec() * 1000.0; });
    check(std::abs(intervalMs - 0.2) < 1e-12, QStringLiteral("the record samples every %1 ms").arg(intervalMs));
    waitFor(QStringLiteral("the field showing 0.200"),
            [fieldText] { return fieldText(AdOnline::kTagInterval) == QStringLiteral("0.200"); });

    click(oscillo, AdOnline::kTagSingleSweep);
    waitFor(QStringLiteral("the sweep ended"), [] {
        return gAdOnline && !gAdOnline->running && !gAdOnline->singleSweepPending && gAdOnline->pointsRead() > 0;
    });
    const int points = onMain([] { return int(gAdOnline->pointsRead()); });
    check(points == 500, QStringLiteral("the sweep holds %1 points per channel, not 500").arg(points));
    quit();
}

// The count of sweeps typed (3) is what "to Average" records into the averaging window; the
// "peak" box brings the peak panel for the Oscillo window, without the replot the sweep being
// recorded cannot have, and the panel's plot switch makes the window plot its sweeps' peaks.
JOURNEY(online_counts_transfer_and_peak_switch)
{
    const QString oscillo = journeySteps::startAndOpenOscillo();
    check(onlineRecordingPanelJourney::oscilloFieldText(AdDialog::kTagAverageCount) == QStringLiteral("5"),
          QStringLiteral("the averaging count offers 5"));

    onlineRecordingPanelJourney::typeIntoOscillo(AdDialog::kTagAverageCount, QStringLiteral("3"));
    waitFor(QStringLiteral("the count taken"), [] { return gAdOnline && gAdOnline->averageCount == 3; });
    const uint32_t before = onMain([] { return sharedAdDialogMean().count; });
    bringToFront(oscillo);
    click(oscillo, AdOnline::kTagToAverage);
    waitFor(QStringLiteral("three sweeps in the average"), [before] { return sharedAdDialogMean().count == before + 3; });

    bringToFront(oscillo);
    click(oscillo, AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel for the Oscillo window"), [] {
        AdDialog::PeakDialog& panel = AdDialog::peakDialog();
        return gAdOnline && gAdOnline->isPeak && panel.isOpen() && panel.shownAd == gAdOnline &&
            panel.window()->isVisibleNS();
    });
    const auto plotSwitch = [] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakPlotSwitch); };
    const QPoint at = onMain([plotSwitch] { return plotSwitch()->rect().center(); });
    clickAt(plotSwitch, at);
    waitFor(QStringLiteral("the window plotting its peaks"), [] { return gAdOnline->isPlotting; });
    check(onMain([] { return AdDialog::peakDialog().isControlHidden(AdDialog::kPeakReplot); }),
          QStringLiteral("the peak panel offers no replot for the Oscillo window"));
    check(onMain([] { return !AdDialog::peakDialog().isControlHidden(AdDialog::kPeakPlotClear); }),
          QStringLiteral("the plot's other controls are shown"));
    quit();
}

// One sweep of the offered 0.1 s (1000 points at 0.1 ms) "to Average" with the count typed 1;
// then 0.05 typed as the duration and "Multi to Average" with the count typed 2: the average,
// holding a sweep of another length, refuses the two new sweeps of 0.05 s / 0.1 ms = 500 points,
// which stay in the shown MultiSweep window while the average keeps its one sweep.
JOURNEY(online_multi_to_average_refused_keeps_the_sweeps)
{
    const QString oscillo = journeySteps::startAndOpenOscillo();
    check(onlineRecordingPanelJourney::oscilloFieldText(AdOnline::kTagDuration) == QStringLiteral("0.10"),
          QStringLiteral("the duration field offers 0.10 s"));

    step(QStringLiteral("one sweep of 0.1 s to the average"));
    onlineRecordingPanelJourney::typeIntoOscillo(AdDialog::kTagAverageCount, QStringLiteral("1"));
    waitFor(QStringLiteral("the averaging count taken"), [] { return gAdOnline && gAdOnline->averageCount == 1; });
    bringToFront(oscillo);
    click(oscillo, AdOnline::kTagToAverage);
    waitFor(QStringLiteral("one sweep in the average"), [] { return sharedAdDialogMean().count == 1; });
    check(onMain([] { return sharedAdDialogMean().sampling_num; }) == 1000,
          QStringLiteral("the averaged sweep holds 1000 points per channel"));

    step(QStringLiteral("two sweeps of 0.05 s through the multi-sweep window"));
    onlineRecordingPanelJourney::typeIntoOscillo(AdOnline::kTagDuration, QStringLiteral("0.05"));
    waitFor(QStringLiteral("the duration taken"), [] { return gAdOnline && gAdOnline->sampling_num == 500; });
    onlineRecordingPanelJourney::typeIntoOscillo(AdDialog::kTagMultiSweepCount, QStringLiteral("2"));
    waitFor(QStringLiteral("the multi-sweep count taken"), [] { return gAdOnline->multiSweepCount == 2; });
    bringToFront(oscillo);
    click(oscillo, AdOnline::kTagMultiToAverage);
    // The transfer runs in the click's one turn of the main thread: the window's first sweep
    // names its source, whatever became of the sweeps afterwards.
    waitFor(QStringLiteral("the transfer done"),
            [] { return sharedAdDialogMultiSweep().lastSource == gAdOnline && !gAdOnline->running; });
    const int64_t kept = onMain([] { return sharedAdDialogMultiSweep().groups.count(); });
    check(kept == 2, QStringLiteral("the multi-sweep window keeps %1 sweeps, not 2").arg(kept));
    check(onMain([] {
              AdDialogMultiSweep& multi = sharedAdDialogMultiSweep();
              return multi.isOpen() && multi.window()->isVisibleNS() && multi.sampling_num == 500 &&
                  multi.databuf_valid;
          }),
          QStringLiteral("the MultiSweep window shows the 500-point sweeps"));
    check(onMain([] { return sharedAdDialogMean().count == 1 && sharedAdDialogMean().sampling_num == 1000; }),
          QStringLiteral("the average keeps its one sweep of 1000 points"));
    quit();
}

// Window › Oscillo at the offered 0.1-ms interval, 1000.0000995 typed as the duration and
// Return: the sweep is 1000.0000995 s / 0.1 ms = 10,000,000.995 intervals long, so it holds
// 10,000,000 points per channel; a slack of a billionth of the count (0.01 of a sample here)
// once raised it to 10,000,001.
JOURNEY(online_long_duration_keeps_its_whole_points)
{
    const auto fieldText = onlineRecordingPanelJourney::oscilloFieldText;
    journeySteps::startAndOpenOscillo();
    check(fieldText(AdOnline::kTagInterval) == QStringLiteral("0.100"),
          QStringLiteral("the interval field offers 0.100 ms: ") + fieldText(AdOnline::kTagInterval));

    onlineRecordingPanelJourney::typeIntoOscillo(AdOnline::kTagDuration, QStringLiteral("1000.0000995"));
    waitFor(QStringLiteral("the duration taken"), [] { return gAdOnline && gAdOnline->duration > 999; });
    waitFor(QStringLiteral("the field showing 1000.00"),
            [fieldText] { return fieldText(AdOnline::kTagDuration) == QStringLiteral("1000.00"); });
    const int64_t points = onMain([] { return int64_t(gAdOnline->sampling_num); });
    check(points == 10000000, QStringLiteral("the sweep holds %1 points per channel, not 10000000").arg(points));
    const int64_t held = onMain([] { return int64_t(gAdOnline->samples.w_); });
    check(held == 10000000, QStringLiteral("the sweep buffer holds %1 points per channel, not 10000000").arg(held));
    quit();
}

// Window › Oscillo, 0 typed as the duration and Return: a sweep of no time is refused, the sweep
// keeps its 0.1 s and the field shows 0.10 again rather than the 0 it was refused.
JOURNEY(online_refused_duration_shows_the_kept_one)
{
    const auto fieldText = onlineRecordingPanelJourney::oscilloFieldText;
    journeySteps::startAndOpenOscillo();
    check(fieldText(AdOnline::kTagDuration) == QStringLiteral("0.10"),
          QStringLiteral("the duration field offers 0.10 s: ") + fieldText(AdOnline::kTagDuration));
    onlineRecordingPanelJourney::typeIntoOscillo(AdOnline::kTagDuration, QStringLiteral("0"));
    waitFor(QStringLiteral("the field showing the kept 0.10"),
            [fieldText] { return fieldText(AdOnline::kTagDuration) == QStringLiteral("0.10"); });
    const double kept = onMain([] { return gAdOnline->duration; });
    check(kept == 0.1, QStringLiteral("the sweep keeps 0.1 s: %1").arg(kept));
    quit();
}

// Window › Oscillo, one sweep of the offered 0.1 s (drawn in channel 1's colour), then 0.25 typed
// as the duration and Return: the sweep is emptied for the new length, and the screen shows the
// emptied view at once rather than the old trace over the old time range.
JOURNEY(online_new_duration_clears_the_drawn_sweep)
{
    const QString oscillo = journeySteps::startAndOpenOscillo();
    click(oscillo, AdOnline::kTagSingleSweep);
    waitFor(QStringLiteral("the sweep ended"), [] {
        return gAdOnline && !gAdOnline->running && !gAdOnline->singleSweepPending && gAdOnline->pointsRead() > 0;
    });
    waitFor(QStringLiteral("the sweep's trace on the screen"),
            [] { return onlineRecordingPanelJourney::oscilloTracePixels() > 0; });

    onlineRecordingPanelJourney::typeIntoOscillo(AdOnline::kTagDuration, QStringLiteral("0.25"));
    waitFor(QStringLiteral("the duration taken"), [] { return gAdOnline && gAdOnline->sampling_num == 2500; });
    waitFor(QStringLiteral("the old trace gone from the screen"),
            [] { return onlineRecordingPanelJourney::oscilloTracePixels() == 0; });
    quit();
}

} // namespace qvj_journeysOnlineRecordingPanel
