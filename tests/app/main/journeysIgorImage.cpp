// Images handed to Igor Pro as a user reaches it, the Igor Text file read back by Python against
// numpy's reading of the same image.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QApplication>
#include <QDir>

using namespace journey;

namespace qvj_journeysIgorImage {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace igorImageJourney {

// The image goes to Igor as the window shows it: an RGB time lapse written by tifffile, shown
// in F2 (chosen from its side panel's display-mode pop-up by keys), exported from File › Export ›
// to Igor/E with all frames as one wave; the wave holds the green channel of every frame, as
// numpy reads the TIFF.
JOURNEY(igorimg_export_sends_the_display_modes_channel)
{
    const QString tif = folder() + QStringLiteral("/rgb.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:4, 0:24, 0:32]\n"
                          "rgb = numpy.stack([1000 + x + 2 * y + 10 * t, 2000 + 3 * x + y + 20 * t,\n"
                          "                   3000 + x + y + 30 * t], axis=-1).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], rgb, photometric='rgb')\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rgb.tif"));
    waitFor(QStringLiteral("a three-channel time lapse"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 3 && im->frameCount == 4;
    });

    journeySteps::chooseDisplayModeByKeys(QStringLiteral("rgb.tif"), QStringLiteral("F2"), 2);

    journeySteps::bringImageWindowToFront(QStringLiteral("rgb.tif"));
    const QString itx = journeySteps::igorTextOfAllFrames();
    step(QStringLiteral("the wave read back against the TIFF's green channel"));
    const QString out = python(QStringLiteral(R"(
import sys, re, numpy as np, tifffile
green = tifffile.imread(sys.argv[1])[..., 1]      # (frames, y, x)
text = open(sys.argv[2], encoding='latin-1').read()
waves = re.findall(r'WAVES(/\S+)*/N=\((\d+),(\d+),(\d+)\)\s+(\S+)\s*\nBEGIN\n(.*?)\nEND', text, re.S)
assert len(waves) == 1, 'one three-dimensional wave, not %d' % len(waves)
flags, w, h, n, name, body = waves[0]
w, h, n = int(w), int(h), int(n)
assert (n, h, w) == green.shape, ('dimensions', (w, h, n), green.shape)
values = np.array(body.split(), dtype=float).reshape(n, w, h)
assert np.array_equal(values, green.transpose(0, 2, 1).astype(float)), 'values differ from the green channel'
print(name)
)"),
                               {tif, itx});
    step(QStringLiteral("the wave ") + out.trimmed());
    quit();
}

} // namespace igorImageJourney

} // namespace qvj_journeysIgorImage
