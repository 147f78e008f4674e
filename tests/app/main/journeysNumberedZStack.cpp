// A z-stack saved as one TIFF file per slice, with the acquisition program's condition file
// beside it, opened with File › Open: the image takes the condition file's step as its z interval
// and its pixel size, and its information text shows the depth.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysNumberedZStack {

JOURNEY(numbered_zstack_takes_the_condition_files_step_and_pixel_size)
{
    // Five slices of 24 x 16 pixels, slice k filled with 100 k, and the condition file.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "for k in range(1, 6):\n"
                          "    tifffile.imwrite('%s/zstep%03d.tif' % (sys.argv[1], k), numpy.full((16, 24), 100 * k, numpy.uint16))\n"
                          "open(sys.argv[1] + '/zstep-condition.txt', 'w').write('Objective 60x\\nPixel Size 650 nm\\nStep Size 0.25 um\\n')\n"),
           {folder()});
    journeySteps::startAndOpenInTheFolder(QStringLiteral("zstep003.tif"), QStringLiteral("zstep"));
    struct Shown {
        int64_t slices = 0;
        float zInterval = 0, pixelSize = 0;
        QString info;
        int lastSliceValue = 0;
    };
    const Shown shown = onMain([] {
        Shown s;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im)
            return s;
        s.slices = im->zCount;
        s.zInterval = im->stored.zIntervalUm;
        s.pixelSize = im->pixelSizeUm;
        s.info = im->memoText();
        if (const auto* p = static_cast<const uint16_t*>(im->rawDataPtr(0, 0, im->zCount - 1)))
            s.lastSliceValue = p[0];
        return s;
    });
    step(QStringLiteral("%1 slices, z interval %2 µm, pixel size %3 µm; information: %4")
             .arg(shown.slices)
             .arg(double(shown.zInterval))
             .arg(double(shown.pixelSize))
             .arg(shown.info));
    check(shown.slices == 5 && shown.lastSliceValue == 500, QStringLiteral("the five files are the five slices, in order"));
    check(std::abs(shown.zInterval - 0.25f) < 1e-6f, QStringLiteral("the z interval is the condition file's step, 0.25 µm"));
    check(std::abs(shown.pixelSize - 0.65f) < 1e-6f, QStringLiteral("the pixel size is the condition file's 650 nm"));
    // Four steps of 0.25 µm from the first slice to the last.
    check(shown.info.contains(QStringLiteral("/1.00\u00B5m")), QStringLiteral("the information text shows the 1 µm depth"));
    quit();
}

} // namespace qvj_journeysNumberedZStack
