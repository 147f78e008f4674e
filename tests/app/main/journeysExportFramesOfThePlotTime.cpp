// The export panel's frame fields start on the frames of the time range the time-course plot
// shows: with the plot's end typed between two frames' times, the last frame is the first one at
// or after that end.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/SlideTextEditNS.h"
#include "ui/windowList.h"

#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QSpinBox>
#include <QStringList>

#include <cmath>
#include <utility>

using namespace journey;

namespace qvj_journeysExportFramesOfThePlotTime {

namespace exportFramesOfThePlotTimeJourney {

const QString kRangeDialog = QStringLiteral("Display Range");
const QString kPanel = QStringLiteral("Export Image data");
const QString kImage = QStringLiteral("steps.tif");

// The time range the (only) time-course plot shows, in seconds (main thread).
std::pair<double, double> shownTimeRange()
{
    listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* w = dynamic_cast<SeqPlotWindowT*>(*all.elementAt(i)); w && w->plot())
            return w->plot()->timeRange();
    return {NAN, NAN};
}

// The value of the export panel's spin box `name`, -1 without one.
int panelSpinValue(const QString& name)
{
    return onMain([name] {
        QWidget* w = window(kPanel);
        auto* box = w ? w->findChild<QSpinBox*>(name) : nullptr;
        return box ? box->value() : -1;
    });
}

} // namespace exportFramesOfThePlotTimeJourney

// Twenty frames 1 s apart, the raw1 plot's end typed as 10.5 s: File › Export › TIFF... offers
// frames 1 to 12 (the frame of 11 s, the first at or after 10.5 s, numpy's count).
JOURNEY(export_frames_start_on_the_plot_time_range_up_to_the_first_frame_at_or_after_its_end)
{
    using namespace exportFramesOfThePlotTimeJourney;
    const QString tif = folder() + QLatin1Char('/') + kImage;
    const QStringList expected = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                       "v = 100 + 10 * numpy.arange(20)\n"
                                                       "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((20, 48, 64))).astype(numpy.uint16))\n"
                                                       "t = numpy.arange(20) * 1.0\n"
                                                       "print(int(numpy.argmax(t >= 0)) + 1, int(numpy.argmax(t >= 10.5)) + 1)\n"),
                                          {tif})
                                     .trimmed()
                                     .split(QLatin1Char(' '));
    if (expected.size() != 2)
        fail(QStringLiteral("the peer gave no frame numbers"));
    const int firstExpected = expected[0].toInt(), lastExpected = expected[1].toInt();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, kImage, QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:steps"), QPoint(10, 8), QPoint(40, 30));

    step(QStringLiteral("raw1 › Disp Range...: the end typed as 10.5 s"));
    const double unitSec = journeySteps::openPlotDisplayRange(journeySteps::plotGraphInFront(plot));
    journeySteps::typePlotDisplayRangeSeconds(9, 10.5, unitSec);
    key(kRangeDialog, Qt::Key_Return);
    waitWindowGone(kRangeDialog);
    const std::pair<double, double> shown = onMain([] { return shownTimeRange(); });
    step(QStringLiteral("the plot shows %1 to %2 s").arg(shown.first).arg(shown.second));
    check(std::abs(shown.second - 10.5) < 1e-6, QStringLiteral("the typed end is the plot's end"));

    step(QStringLiteral("File › Export › TIFF...: the frames offered"));
    journeySteps::bringImageWindowToFront(kImage);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("TIFF...")});
    waitWindow(kPanel);
    waitFor(QStringLiteral("the panel's frame fields"), [] {
        return panelSpinValue(QStringLiteral("exportFrameFrom")) > 0 && panelSpinValue(QStringLiteral("exportFrameTo")) > 0;
    });
    const int from = panelSpinValue(QStringLiteral("exportFrameFrom"));
    const int to = panelSpinValue(QStringLiteral("exportFrameTo"));
    step(QStringLiteral("the panel offers frames %1 to %2").arg(from).arg(to));
    check(from == firstExpected, QStringLiteral("the first frame is %1").arg(firstExpected));
    check(to == lastExpected, QStringLiteral("the last frame is %1, the first at or after the plot's end").arg(lastExpected));
    click(kPanel, QStringLiteral("Cancel"));
    waitWindowGone(kPanel);
    quit();
}

} // namespace qvj_journeysExportFramesOfThePlotTime
