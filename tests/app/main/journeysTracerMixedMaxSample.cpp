// The neuron tracer's File › Open... on a 16-bit stack whose first page carries MaxSampleValue
// 4095 and whose second carries none (tifffile writes each page's tags as it is asked): the
// tracer takes both pages as one 16-bit volume with the samples numpy drew.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include <algorithm>

using namespace journey;

namespace qvj_journeysTracerMixedMaxSample {

namespace {

// The tracer volume's slices, pixel type and largest voxel (zeros without an image).
struct MixedVolume {
    uint64_t slices = 0;
    uint32_t type = 0;
    uint64_t largest = 0;
};

MixedVolume mixedVolume()
{
    return onMain([] {
        MixedVolume v;
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return v;
        const NsImage* image = workspaceVolume(r->workspace);
        v.slices = image->length;
        v.type = ns_image_pixel_type(image);
        if (v.type == NS_PIXEL_LUM_U16 || v.type == NS_PIXEL_LUM_U12) {
            const auto* p = static_cast<const uint16_t*>(ns_image_pixels(image));
            const uint64_t n = ns_image_pixels_size(image) / 2;
            if (p && n)
                v.largest = *std::max_element(p, p + n);
        }
        return v;
    });
}

} // namespace

JOURNEY(tracer_opens_a_stack_whose_pages_differ_in_max_sample_value_as_16_bits)
{
    const QString first = folder() + QStringLiteral("/plain.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "s = numpy.random.default_rng(8).integers(100, 4001, (3, 40, 50)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], s, photometric='minisblack', metadata={'axes': 'ZYX'})\n"),
           {first});
    const QString mixed = folder() + QStringLiteral("/mixed.tif");
    const QString largest = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                  "rng = numpy.random.default_rng(5)\n"
                                                  "a = rng.integers(100, 4001, (40, 50)).astype(numpy.uint16)\n"
                                                  "b = rng.integers(100, 9001, (40, 50)).astype(numpy.uint16)\n"
                                                  "with tifffile.TiffWriter(sys.argv[1]) as t:\n"
                                                  "    t.write(a, photometric='minisblack', contiguous=False,\n"
                                                  "            extratags=[(281, 'H', 1, 4095, False)])\n"
                                                  "    t.write(b, photometric='minisblack', contiguous=False)\n"
                                                  "print(max(int(a.max()), int(b.max())))\n"),
                                   {mixed})
                                .trimmed();
    check(largest.toULongLong() > 4095, QStringLiteral("numpy's largest sample ") + largest);

    journeySteps::openStackInTheTracer(first);
    waitFor(QStringLiteral("the first stack in the tracer"), [] { return mixedVolume().slices == 3; });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("the stack closed"), [] { return mixedVolume().slices == 0; });

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({mixed});
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("both pages of the mixed stack in the tracer"), [] { return mixedVolume().slices == 2; });
    const MixedVolume v = mixedVolume();
    check(v.type == NS_PIXEL_LUM_U16, QStringLiteral("a 16-bit volume (pixel type %1)").arg(v.type));
    check(QString::number(v.largest) == largest,
          QStringLiteral("the largest voxel %1 is numpy's largest sample %2").arg(v.largest).arg(largest));
    quit();
}

} // namespace qvj_journeysTracerMixedMaxSample
