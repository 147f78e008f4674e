// The event information of the file plot steps from ROI to ROI: a native file of 20 one-frame
// packets a second apart, dark but for one pulse under each of two ROIs drawn side by side (the
// left one peaking at packet 5, the right one at packet 14); the side panel's "File plot" button,
// the plot's Event detection... with its offered settings (Detect, then OK), and the Event Info
// window's ">" pressed once on the active ROI's only event. The other ROI becomes the image's
// active ROI and the event information shows its event. (The active ROI stayed where it was, and
// ">" showed the same event again.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotView.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <utility>

using namespace journey;

namespace qvj_journeysFilePlotEventNextRoi {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace filePlotEventNextRoi {

const QString kInfo = QStringLiteral("Event Info");

// The pulse of packet k: 20, 50, 80, 50, 20 over the five packets around `peak`, else 0.
uint8_t pulseAt(int k, int peak)
{
    static const uint8_t shape[5] = {20, 50, 80, 50, 20};
    const int i = k - peak + 2;
    return i >= 0 && i < 5 ? shape[i] : 0;
}

// The file plot of the last image (main thread).
SeqPlotBase* filePlotOfLastImage()
{
    SeqImageOnDisk* im = journeySteps::lastImage();
    if (!im)
        return nullptr;
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(im))
        if (w->plot() && w->plot()->kind == SeqFilePlot::kKind)
            return w->plot();
    return nullptr;
}

// The peak packet of each ROI's one event ("5 14"), or an empty text until each detector holds
// exactly one (main thread).
QString peaksOfOneEventEach()
{
    SeqPlotBase* plot = filePlotOfLastImage();
    if (!plot || plot->detectors.size() != 2)
        return QString();
    QStringList peaks;
    for (const auto& d : plot->detectors) {
        if (!d || d->sets[0].events.count() != 1)
            return QString();
        peaks << QString::number(eventDetectPeakPoint(*d->sets[0].events.elementAt(0)));
    }
    return peaks.join(QLatin1Char(' '));
}

// The unit whose detector the event information shows, -1 for another one (main thread).
int shownUnit() { return journeySteps::unitShownInEventInfo(filePlotOfLastImage()); }

// The texts the Event Info window shows in its labels.
QStringList infoLabels() { return journeySteps::shownLabelTexts(kInfo); }

// The program started, the 20 packets written and opened, two ROIs drawn side by side, the side
// panel's "File plot" shown and its events detected (Event detection... in the plot's context menu,
// Detect with the offered settings, then OK): one event under each ROI. Answers the image
// window's and the plot window's titles.
std::pair<QString, QString> twoRoisWithTheirEventsDetected()
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    // 20 packets, two at a time, 1 s apart: the left half's pulse peaks at packet 5, the right
    // half's at packet 14.
    const QString path = folder() + QStringLiteral("/pulses.dts");
    const int64_t written = onMain([path]() -> int64_t {
        for (int pair = 0; pair < 10; ++pair) {
            const QString first = QStringLiteral("nav%1").arg(2 * pair + 1, 7, 10, QLatin1Char('0'));
            const QString second = QStringLiteral("nav%1").arg(2 * pair + 2, 7, 10, QLatin1Char('0'));
            const int64_t st = journeySteps::appendTwoU8Packets(
                path, 64, 48, 1, first, second, [pair](int j, SeqImageOffline& seq) {
                    const int k = 2 * pair + j;
                    seq.recordTimeSec = 1700000000u + uint32_t(k);
                    auto* px = static_cast<uint8_t*>(seq.rawDataPtr(0, 0, 0));
                    if (!px)
                        return;
                    for (int y = 0; y < 48; ++y) {
                        std::memset(px + y * 64, pulseAt(k, 5), 32);
                        std::memset(px + y * 64 + 32, pulseAt(k, 14), 32);
                    }
                });
            if (st != 0)
                return st;
        }
        return 0;
    });
    check(written == 0, QStringLiteral("the 20 packets written (%1)").arg(written));
    const QString title = journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("nav0000001"));

    journeySteps::drawFirstRoi(title, QPoint(4, 8), QPoint(20, 30));
    drag([title] { return journeySteps::imageViewport(title); }, QPoint(44, 8), QPoint(60, 30));
    waitFor(QStringLiteral("two ROIs"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 2 && programIdle();
    });

    const QString plot = journeySteps::showFilePlot(title);
    waitFor(QStringLiteral("the file plot holds the 20 packets"), [title] { return journeySteps::filePlotPoints(title) == 20; });
    bringToFront(plot);
    auto plotView = [plot] {
        QWidget* w = window(plot);
        return static_cast<QWidget*>(w ? w->findChild<SeqPlotView*>() : nullptr);
    };
    const QPoint middle = onMain([plotView] {
        QWidget* v = plotView();
        return v ? QPoint(v->width() / 2, v->height() / 2) : QPoint();
    });
    chooseContextMenuItem(plotView, middle, QStringLiteral("Event detection..."));
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    // The dialog edits the first ROI's detector: its pulse is one event.
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == 1, QStringLiteral("Detect finds the first ROI's pulse: %1").arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    QString peaks;
    waitFor(QStringLiteral("one event under each ROI"), [&peaks] {
        peaks = onMain([] { return peaksOfOneEventEach(); });
        return !peaks.isEmpty();
    });
    check(peaks == QStringLiteral("5 14"), QStringLiteral("the events peak at packets 5 and 14: ") + peaks);
    return {title, plot};
}

// The image window brought to the front, then the file plot clicked forward: the plot's turn as
// key window shows its detector of the active ROI.
void clickFilePlotForward(const QString& title, const QString& plot)
{
    journeySteps::bringImageWindowToFront(title);
    step(QStringLiteral("click the file plot forward: its event information is up"));
    post([plot] {
        if (auto* ns = qobject_cast<WindowNS*>(window(plot)))
            ns->makeKeyAndOrderFront();
    });
}

} // namespace filePlotEventNextRoi

using namespace filePlotEventNextRoi;

JOURNEY(file_plot_next_event_goes_to_the_next_roi)
{
    const std::pair<QString, QString> windows = twoRoisWithTheirEventsDetected();
    const QString title = windows.first, plot = windows.second;
    // The plot window brought forward again shows its detector of the active ROI. The event
    // information opens for these new results either then or already when the plot came back
    // from the detection dialog, whichever turn of the plot finds the results ready first (on a
    // busy machine the earlier one), so it is waited for as shown, not as the key window: that
    // it had the keys when it opened is over once the image window has been in front.
    clickFilePlotForward(title, plot);
    waitFor(QStringLiteral("the event information up"), [] {
        return onMain([] {
            auto* info = qobject_cast<WindowNS*>(window(kInfo));
            return info && info->isVisible();
        });
    });

    // The active ROI's only event is shown; ">" goes past it to the other ROI's.
    const int active = onMain([] { return journeySteps::lastImage()->activeRoi; });
    check(active == 0 || active == 1, QStringLiteral("a ROI is active: %1").arg(active));
    const int other = 1 - active;
    waitFor(QStringLiteral("the event information on the active ROI's detector"), [active] {
        return onMain([] { return shownUnit(); }) == active &&
               infoLabels().contains(QStringLiteral(" / 1 (%1/2)").arg(active + 1));
    });
    click(kInfo, QStringLiteral(">"));
    waitFor(QStringLiteral("the other ROI active and its event shown"), [other] {
        const bool moved = onMain([other] {
            SeqImageOnDisk* im = journeySteps::lastImage();
            return im && im->activeRoi == other && shownUnit() == other;
        });
        return moved && infoLabels().contains(QStringLiteral(" / 1 (%1/2)").arg(other + 1));
    });
    step(QStringLiteral("ROI %1 active after \">\" from ROI %2").arg(other + 1).arg(active + 1));
    quit();
}


// The same file and two ROIs, the plot's events detected and the event information up on ROI 2's
// event; then a third ROI drawn on the image, which the file plot (collected before it was drawn)
// holds no values of. Drawing makes that ROI active: the event information keeps ROI 2's event
// (peaking at packet 14), since the plot has no detector for ROI 3. (It showed ROI 1's event, as
// if ROI 1 were the active ROI.)
JOURNEY(file_plot_event_info_keeps_its_event_for_a_roi_drawn_later)
{
    const std::pair<QString, QString> windows = twoRoisWithTheirEventsDetected();
    const QString title = windows.first, plot = windows.second;
    // The second ROI drawn is the active one: the plot clicked forward shows its event. Which
    // window then holds the keys does not matter here.
    const int active = onMain([] { return journeySteps::lastImage()->activeRoi; });
    check(active == 1, QStringLiteral("ROI 2 is active: %1").arg(active + 1));
    clickFilePlotForward(title, plot);
    waitFor(QStringLiteral("the event information up on ROI 2's event"), [] {
        auto* info = qobject_cast<WindowNS*>(window(kInfo));
        return info && info->isVisible() && onMain([] { return shownUnit(); }) == 1 &&
               infoLabels().contains(QStringLiteral(" / 1 (2/2)"));
    });
    const int peak = onMain([] {
        SeqPlotBase* p = filePlotOfLastImage();
        EventDetect* shown = EventDetectInfoDialog::shownDetector();
        return p && shown && shown->sets[0].events.count() == 1
                   ? int(eventDetectPeakPoint(*shown->sets[0].events.elementAt(0)))
                   : -1;
    });
    check(peak == 14, QStringLiteral("the event shown peaks at packet 14: %1").arg(peak));

    step(QStringLiteral("draw a third ROI on the image: it becomes the active ROI"));
    journeySteps::bringImageWindowToFront(title);
    drag([title] { return journeySteps::imageViewport(title); }, QPoint(24, 34), QPoint(40, 46));
    waitFor(QStringLiteral("three ROIs, the third active, every window told"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 3 && im->activeRoi == 2 && programIdle();
    });
    const int units = onMain([] {
        SeqPlotBase* p = filePlotOfLastImage();
        return p ? int(p->unitCount()) : -1;
    });
    check(units == 2, QStringLiteral("the file plot still holds two ROIs: %1").arg(units));
    const int shown = onMain([] { return shownUnit(); });
    check(shown == 1, QStringLiteral("the event information still shows ROI 2's detector: ROI %1").arg(shown + 1));
    check(infoLabels().contains(QStringLiteral(" / 1 (2/2)")),
          QStringLiteral("the event information still reads ROI 2: ") + infoLabels().join(QLatin1Char('|')));
    quit();
}

} // namespace qvj_journeysFilePlotEventNextRoi
