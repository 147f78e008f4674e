// The display-range dialog of a time-course plot: raw1's context menu "Disp Range..." opens it
// with slide fields for the time range, the value range and the time offset; a double click
// makes the end of the time range take typing, and Return after the typed end sets it and closes
// the dialog as OK does.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/SlideTextEditNS.h"
#include "ui/windowList.h"

#include <QLabel>
#include <QLineEdit>
#include <QMap>

#include <cmath>
#include <utility>

using namespace journey;

namespace qvj_journeysPlotDisplayRange {

namespace plotDisplayRangeJourney {

const QString kRangeDialog = QStringLiteral("Display Range");

// The time range the (only) time-course plot shows, in seconds (main thread).
std::pair<double, double> plotTimeRange()
{
    listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* w = dynamic_cast<SeqPlotWindowT*>(*all.elementAt(i)); w && w->plot())
            return w->plot()->timeRange();
    return {NAN, NAN};
}

} // namespace plotDisplayRangeJourney

// Twenty frames 1 s apart: the dialog offers the plot's time range, from the first frame's time to
// at least the last one's (19 s, numpy's), in slide fields; the end typed as 10 in the dialog's
// time unit becomes the plot's end.
JOURNEY(plot_display_range_fields_slide_and_take_a_typed_end)
{
    using namespace plotDisplayRangeJourney;
    double lastFrameSec = NAN;
    const QString plot = journeySteps::startWithARisingTimeLapsePlot(QStringLiteral("steps"), &lastFrameSec);
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Disp Range..."));
    waitDialogTakesInput(kRangeDialog);

    struct Offered {
        bool slides = true;
        double start = NAN, end = NAN, unitSec = NAN;
        QString unit;
    };
    const Offered offered = onMain([] {
        Offered o;
        for (int tag : {8, 9, 10, 11, 19})
            o.slides = o.slides && qobject_cast<SlideTextEditNS*>(control(kRangeDialog, tag)) != nullptr;
        auto number = [](int tag) {
            auto* f = qobject_cast<QLineEdit*>(control(kRangeDialog, tag));
            bool ok = false;
            const double v = f ? f->text().toDouble(&ok) : NAN;
            return ok ? v : NAN;
        };
        o.start = number(8);
        o.end = number(9);
        auto* label = qobject_cast<QLabel*>(control(kRangeDialog, 12));
        o.unit = label ? label->text() : QString();
        o.unitSec = journeySteps::plotDisplayRangeUnitSec();
        return o;
    });
    step(QStringLiteral("offered %1 to %2, %3").arg(offered.start).arg(offered.end).arg(offered.unit));
    check(offered.slides, QStringLiteral("the range and offset fields are slide fields"));
    check(std::isfinite(offered.unitSec), QStringLiteral("the time unit is named: ") + offered.unit);
    check(offered.start * offered.unitSec <= 0 && offered.end * offered.unitSec >= lastFrameSec,
          QStringLiteral("the offered range spans the frames' times, 0 to %1 s").arg(lastFrameSec));

    doubleClick(kRangeDialog, 9);
    waitFor(QStringLiteral("the end field taking typing"), [] {
        auto* f = qobject_cast<SlideTextEditNS*>(control(kRangeDialog, 9));
        return f && f->typingMode() && f->hasFocus();
    });
    type(kRangeDialog, 9, QStringLiteral("10"));
    key(kRangeDialog, Qt::Key_Return);
    waitWindowGone(kRangeDialog);
    const std::pair<double, double> shown = onMain([] { return plotTimeRange(); });
    step(QStringLiteral("the plot shows %1 to %2 s").arg(shown.first).arg(shown.second));
    check(std::abs(shown.second - 10 * offered.unitSec) < 1e-9, QStringLiteral("the typed end is the plot's end"));
    check(std::abs(shown.first - offered.start * offered.unitSec) < 0.006 * offered.unitSec, QStringLiteral("the start stays as offered"));
    quit();
}

} // namespace qvj_journeysPlotDisplayRange
