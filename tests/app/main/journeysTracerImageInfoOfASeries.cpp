// A series of 2-D TIFF files opened in the neuron tracer (File › Close, then File › Open... on the
// first file and Yes to the series question): File › Image Info... lists the text tags of the
// series' first file once each, as tifffile wrote them, with its tab shown as three spaces.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <QPlainTextEdit>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTracerImageInfoOfASeries {

namespace tracerImageInfoJourney {

// A z stack of 16-bit noise to launch the tracer from (16 slices of 100 x 96).
QString writeLaunchStack()
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "s = numpy.random.default_rng(5).integers(100, 200, (16, 96, 100)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1] + '/stack.tif', s, metadata={'axes': 'ZYX'})\n"),
           {folder()});
    return folder() + QStringLiteral("/stack.tif");
}

// Three 8-bit slices t01.tif .. t03.tif of 16 x 12 in a folder of their own, whose description
// and software tags name their slice ("slice<TAB>1", "rig 1", ...); the first one's path.
QString writeTaggedTiffSeries()
{
    const QString series = folder() + QStringLiteral("/series");
    python(QStringLiteral("import os, sys, numpy, tifffile\n"
                          "d = sys.argv[1]\n"
                          "os.makedirs(d, exist_ok=True)\n"
                          "for i in (1, 2, 3):\n"
                          "    tifffile.imwrite(d + '/t%02d.tif' % i, numpy.full((12, 16), 20 * i, numpy.uint8), metadata=None,\n"
                          "                     description='slice\\t%d' % i, software='rig %d' % i)\n"),
           {series});
    return series + QStringLiteral("/t01.tif");
}

uint64_t openSlices()
{
    return onMain([] {
        tagMainWindow* r = mainWindowRecord();
        return r && r->workspace ? uint64_t(workspaceVolume(r->workspace)->length) : uint64_t(0);
    });
}

} // namespace tracerImageInfoJourney

using namespace tracerImageInfoJourney;

JOURNEY(tracer_image_info_lists_the_tags_of_a_series_first_file_once)
{
    journeySteps::openStackInTheTracer(writeLaunchStack());
    waitFor(QStringLiteral("the stack in the tracer"), [] { return openSlices() == 16; });

    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("the stack closed"), [] { return openSlices() == 0; });
    const QString first = writeTaggedTiffSeries();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({first});
    const QString asked = answerAlert(QStringLiteral("Yes"));
    check(asked.contains(QStringLiteral("Series detected.")), QStringLiteral("the series question: ") + asked);
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the three files read as one volume"), [] { return openSlices() == 3; });

    chooseMenu({QStringLiteral("File"), QStringLiteral("Image Info...")});
    waitWindow(QStringLiteral("Image Info"));
    const QString text = onMain([] {
        // The "Additional information:" text, item 1101 of the dialog.
        QWidget* dialog = window(QStringLiteral("Image Info"));
        auto* view = dialog ? dialog->findChild<QPlainTextEdit*>(QStringLiteral("1101")) : nullptr;
        return view ? view->toPlainText() : QString();
    });
    step(QStringLiteral("additional information: ") + text);
    check(text.count(QStringLiteral("IMAGE DESCRIPTION:")) == 1, QStringLiteral("the description listed once"));
    check(text.count(QStringLiteral("SOFTWARE:")) == 1, QStringLiteral("the software listed once"));
    check(text.contains(QStringLiteral("slice   1")), QStringLiteral("the first file's description, its tab as three spaces"));
    check(text.contains(QStringLiteral("rig 1")) && !text.contains(QStringLiteral("rig 2")) &&
              !text.contains(QStringLiteral("rig 3")),
          QStringLiteral("the first file's software alone"));
    click(QStringLiteral("Image Info"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Image Info"));
    quit();
}

} // namespace qvj_journeysTracerImageInfoOfASeries
