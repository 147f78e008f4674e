// The digital-filter dialog of a time-course plot, reached from the plot's context menu, ended by
// one click on OK with nothing after it: the dialog closes at once, without waiting for the next
// input, and the plot keeps the filter it had.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/DigitalFilter.h"
#include "sequence/plots/view/SeqPlotWindow.h"

using namespace journey;

namespace {

// The first channel's plot of the last image.
SeqPlotBase* filterOkRaw1Plot()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(im))
        if (w->plot() && w->plot()->kind == 1001)
            return w->plot();
    return nullptr;
}

} // namespace

JOURNEY(time_course_filter_ok_ends_the_dialog_at_once)
{
    const QString tif = folder() + QStringLiteral("/course.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f = numpy.arange(16)[:, None, None]\n"
                          "d = (500 + 100 * numpy.sin(f) + numpy.zeros((16, 32, 32))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("course.tif"), QStringLiteral("0.1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:course"), QPoint(6, 6), QPoint(26, 26));
    waitFor(QStringLiteral("the raw1 plot's model"), [] { return filterOkRaw1Plot() != nullptr; });
    const int modeBefore = onMain([] { return int(filterOkRaw1Plot()->filter[0].mode); });
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    const QString item = onMain([] { return QStringLiteral("Filter %1...").arg(digitalFilterName(filterOkRaw1Plot()->filter[0], false)); });
    chooseContextMenuItem(graph, middle, item);
    const QString dialog = QStringLiteral("re:^Filter: ");
    waitDialogTakesInput(dialog);
    // One click on OK and nothing after it: no key, no mouse move.
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    const int modeAfter = onMain([] { return int(filterOkRaw1Plot()->filter[0].mode); });
    check(modeAfter == modeBefore, QStringLiteral("OK with nothing changed keeps the plot's filter"));
    quit();
}
