// A Prairie z-series opened from "File › Open": one sequence of six frames, each a TIFF file of its
// own written by tifffile. Every frame file becomes a frame of the image, in the scan's order,
// with the pixels tifffile reads back from it (only the first used to be kept).
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/app/main/journey.h"

#include <cstring>

using namespace journey;

namespace qvj_journeysPrairieZSeries {

JOURNEY(prairie_z_series_opens_with_every_frame)
{
    const QString xml = folder() + QStringLiteral("/zstack.xml");
    const QString expected = python(QStringLiteral("import sys, os, numpy, tifffile\n"
                                                   "folder = os.path.dirname(sys.argv[1])\n"
                                                   "y, x = numpy.mgrid[0:8, 0:16]\n"
                                                   "frames = ''\n"
                                                   "for k in range(6):\n"
                                                   "    name = 'zstack_Cycle00001_Ch1_%06d.ome.tif' % (k + 1)\n"
                                                   "    tifffile.imwrite(os.path.join(folder, name), (100 * k + 3 * x + y).astype(numpy.uint16))\n"
                                                   "    frames += '<Frame relativeTime=\"0\" absoluteTime=\"%g\" index=\"%d\"><File channel=\"1\" ' \\\n"
                                                   "              'filename=\"%s\"/></Frame>\\n' % (0.5 * k, k + 1, name)\n"
                                                   "open(sys.argv[1], 'w').write('<?xml version=\"1.0\" encoding=\"utf-8\"?>\\n'\n"
                                                   "    '<PVScan version=\"5.4\"><Sequence type=\"ZSeries\" cycle=\"1\">\\n' + frames + '</Sequence></PVScan>\\n')\n"
                                                   "names = sorted(n for n in os.listdir(folder) if n.endswith('.ome.tif'))\n"
                                                   "print(' '.join(str(int(tifffile.imread(os.path.join(folder, n))[5, 9])) for n in names))\n"),
                                    {xml})
                                 .trimmed();
    step(QStringLiteral("tifffile reads pixel (9, 5) of the frame files as ") + expected);
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({xml});
    waitWindow(QStringLiteral("zstack"));
    const QString read = onMain([] {
        QStringList values;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        for (int64_t f = 0; im && f < im->frameCount; ++f) {
            uint16_t v = 0;
            if (const auto* p = static_cast<const uint8_t*>(im->rawDataPtr(f, 0, 0)))
                std::memcpy(&v, p + 2 * (5 * 16 + 9), 2);
            values << QString::number(v);
        }
        return values.join(QLatin1Char(' '));
    });
    step(QStringLiteral("the image's frames hold ") + read);
    check(read == expected, QStringLiteral("six frames, each with its file's pixels in the scan's order"));
    quit();
}

} // namespace qvj_journeysPrairieZSeries
