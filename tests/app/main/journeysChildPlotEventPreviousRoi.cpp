// The event information of a derived plot steps from ROI to ROI: a time lapse of 60 frames 0.1 s
// apart, dark but for one pulse in each half (the left one peaking at frame 15, the right one at
// frame 40), a ROI drawn over each half, the raw1 plot's "Differentiate", the derivative's Event
// detection... with its offered settings (Detect, then OK), and the Event Info window's "<"
// pressed once on the active ROI's first event. The other ROI becomes the image's active ROI and
// the event information shows its last event. (The derivative had no active ROI: "<" went to the
// first ROI's events whichever was active, and the count label said "(0/2)".)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqChildPlot.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QPoint>
#include <QStringList>
#include <QWidget>

using namespace journey;

namespace qvj_journeysChildPlotEventPreviousRoi {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace childPlotEventPreviousRoi {

const QString kChildInfo = QStringLiteral("Event Info");

// The derivative plot of the last image (main thread).
SeqPlotBase* derivativeOfLastImage()
{
    SeqImageOnDisk* im = journeySteps::lastImage();
    if (!im)
        return nullptr;
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(im))
        if (auto* c = dynamic_cast<SeqChildPlot*>(w->plot()); c && c->childKind() == SeqChildPlot::kDerivative)
            return c;
    return nullptr;
}

// The events of each ROI's detector ("1 1"), or an empty text until there are two detectors each
// holding at least one (main thread).
QString eventCounts()
{
    SeqPlotBase* plot = derivativeOfLastImage();
    if (!plot || plot->detectors.size() != 2)
        return QString();
    QStringList counts;
    for (const auto& d : plot->detectors) {
        if (!d || d->sets[0].events.count() < 1)
            return QString();
        counts << QString::number(d->sets[0].events.count());
    }
    return counts.join(QLatin1Char(' '));
}

// The unit whose detector the event information shows, -1 for another one (main thread).
int shownChildUnit() { return journeySteps::unitShownInEventInfo(derivativeOfLastImage()); }

// The texts the Event Info window shows in its labels.
QStringList childInfoLabels() { return journeySteps::shownLabelTexts(kChildInfo); }

} // namespace childPlotEventPreviousRoi

using namespace childPlotEventPreviousRoi;

JOURNEY(child_plot_previous_event_goes_to_the_other_roi)
{
    const QString tif = folder() + QStringLiteral("/halves.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.zeros((60, 48, 64))\n"
                          "for at, x in ((15, slice(0, 32)), (40, slice(32, 64))):\n"
                          "    d[at - 2:at + 3, :, x] = numpy.array([2, 5, 8, 5, 2])[:, None, None]\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("halves.tif"), QStringLiteral("0.1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:halves"), QPoint(4, 8), QPoint(20, 30));
    drag([] { return journeySteps::imageViewport(QStringLiteral("re:halves")); }, QPoint(44, 8), QPoint(60, 30));
    waitFor(QStringLiteral("two ROIs"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->roiList.count() == 2 && programIdle();
    });

    const auto childGraph = journeySteps::differentiateThePlot(journeySteps::plotGraphInFront(plot));
    const QString child = QStringLiteral("re:^raw1_diff$");
    const QPoint middle = onMain([childGraph] { return childGraph()->rect().center(); });
    chooseContextMenuItem(childGraph, middle, QStringLiteral("Event detection..."));
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    // The dialog edits the first ROI's detector: its pulse's rise is an event.
    const int found = journeySteps::detectedEventCount(dialog);
    check(found >= 1, QStringLiteral("Detect finds the first ROI's rise: %1").arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    QString counts;
    waitFor(QStringLiteral("events under each ROI"), [&counts] {
        counts = onMain([] { return eventCounts(); });
        return !counts.isEmpty();
    });
    step(QStringLiteral("events per ROI: ") + counts);
    // The derivative's window brought forward again shows its detector of the active ROI.
    journeySteps::bringImageWindowToFront(QStringLiteral("halves.tif"));
    bringToFront(child);
    waitWindow(kChildInfo);

    const int active = onMain([] { return journeySteps::lastImage()->activeRoi; });
    check(active == 0 || active == 1, QStringLiteral("a ROI is active: %1").arg(active));
    const int other = 1 - active;
    waitFor(QStringLiteral("the event information on the active ROI's first event"), [active] {
        const bool first = onMain([active] {
            SeqPlotBase* p = derivativeOfLastImage();
            return shownChildUnit() == active && p && p->detectors[size_t(active)]->selectedEvent == 0;
        });
        return first && childInfoLabels().filter(QStringLiteral("(%1/2)").arg(active + 1)).size() == 1;
    });
    click(kChildInfo, QStringLiteral("<"));
    waitFor(QStringLiteral("the other ROI active and its last event shown"), [other] {
        const bool moved = onMain([other] {
            SeqImageOnDisk* im = journeySteps::lastImage();
            SeqPlotBase* p = derivativeOfLastImage();
            if (!im || !p || im->activeRoi != other || shownChildUnit() != other)
                return false;
            const EventDetect& d = *p->detectors[size_t(other)];
            return d.selectedEvent == d.sets[0].events.count() - 1;
        });
        return moved && childInfoLabels().filter(QStringLiteral("(%1/2)").arg(other + 1)).size() == 1;
    });
    step(QStringLiteral("ROI %1 active after \"<\" from ROI %2").arg(other + 1).arg(active + 1));
    quit();
}

} // namespace qvj_journeysChildPlotEventPreviousRoi
