// A time lapse divided by F/F0 with F0 taken from the previous frame, sent to Igor Pro by the
// image's Igor export with the choices its dialog offers: no run of frames is F0's, so the plot
// draws no grey band, and its Igor graph drew one over frames the ratio never read.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "app/model/imageDocuments.h"

#include <QString>

using namespace journey;

namespace qvj_journeysIgorF0BandPreviousFrame {

// 30 frames of 1000 + 10 f, 0.1 s apart, one ROI, "Ratio and [Ca] parameters...": F/F0 and F0
// from the previous frame, OK; File › Export › to Igor/E, OK: the Igor Text file holds the graphs
// and no band.
JOURNEY(igorf0band_previous_frame_f0_draws_no_band_in_igor)
{
    const QString tif = folder() + QStringLiteral("/prevf0.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (1000 + 10 * numpy.arange(30))[:, None, None] * numpy.ones((30, 48, 64))\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("prevf0.tif"), QStringLiteral("0.1"));
    journeySteps::drawFirstRoi(QStringLiteral("re:prevf0"), QPoint(10, 8), QPoint(40, 30));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::checkInTheRatioSettings(QStringLiteral("prevf0.tif"), {27, 48});  // F/F0, previous frame
    waitFor(QStringLiteral("the image divides by the previous frame's F0"), [] {
        return onMain([] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            return im && im->ratio.ratioMode == 1 && im->ratio.f0mode == 1;
        });
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("prevf0.tif"));
    const QString dialog = journeySteps::openIgorExport();
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    const QString out = python(QStringLiteral(R"py(
import sys
text = open(sys.argv[1], encoding='latin-1').read()
lines = [l[2:] for l in text.splitlines() if l.startswith('X ')]
graphs = [l for l in lines if l.startswith('Display ')]
assert graphs, 'no graph sent: %r' % lines[:10]
bands = [l for l in lines if 'drawRect' in l or 'UserBack' in l]
assert not bands, 'a band drawn: %r' % bands
print(len(graphs), 'graphs, no band')
)py"),
                               {itx});
    step(QStringLiteral("the Igor Text file: ") + out.trimmed());
    quit();
}

} // namespace qvj_journeysIgorF0BandPreviousFrame
