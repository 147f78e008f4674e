// A z-stack saved as one TIFF file per slice whose condition file names the pixel size and the
// step size a second time without a number after them (as a program writes a setting it has no
// value for), opened with File › Open: the image keeps the sizes given first.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysConditionFileSizeNamedTwice {

JOURNEY(condition_file_naming_a_size_again_without_a_number_keeps_the_first)
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "for k in range(1, 4):\n"
                          "    tifffile.imwrite('%s/twice%02d.tif' % (sys.argv[1], k), numpy.full((8, 12), 10 * k, numpy.uint8))\n"
                          "open(sys.argv[1] + '/twice-condition.txt', 'w').write("
                          "'Pixel Size 650 nm\\nStep Size 0.25 um\\nPixel Size --\\nStep Size unknown\\n')\n"),
           {folder()});
    journeySteps::startAndOpenInTheFolder(QStringLiteral("twice02.tif"), QStringLiteral("twice"));
    struct Shown {
        int64_t slices = 0;
        float zInterval = 0, pixelSize = 0;
    };
    const Shown shown = onMain([] {
        Shown s;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im)
            return s;
        s.slices = im->zCount;
        s.zInterval = im->stored.zIntervalUm;
        s.pixelSize = im->pixelSizeUm;
        return s;
    });
    step(QStringLiteral("%1 slices, z interval %2 µm, pixel size %3 µm")
             .arg(shown.slices)
             .arg(double(shown.zInterval))
             .arg(double(shown.pixelSize)));
    check(shown.slices == 3, QStringLiteral("the three files are the three slices"));
    check(std::abs(shown.zInterval - 0.25f) < 1e-6f, QStringLiteral("the z interval is the step given first, 0.25 µm"));
    check(std::abs(shown.pixelSize - 0.65f) < 1e-6f, QStringLiteral("the pixel size is the 650 nm given first"));
    quit();
}

} // namespace qvj_journeysConditionFileSizeNamedTwice
