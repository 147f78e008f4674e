// A native image whose settings record keeps its one ROI rectangle with its edges the other way
// round (right left of left, bottom above top, as another program may write it), opened with
// File › Open: the ROI is the rectangle between the edges, 30 × 22 pixels at (10, 8). It used to
// come up with a width and height of -30 and -22 from the far corner.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QRectF>
#include <QStringList>

#include <cstdint>
#include <cstring>

using namespace journey;

namespace qvj_journeysReversedRoiRectangleOpened {

JOURNEY(a_reversed_roi_rectangle_of_a_native_file_opens_as_the_rectangle_between_its_edges)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/reversed.dts");
    const int64_t written = onMain([&] {
        return journeySteps::appendTwoU8Packets(
            path, 64, 48, 2, QStringLiteral("rev0000001"), QStringLiteral("rev0000002"), [](int, SeqImageOffline& seq) {
                seq.roiList.add(Roi(rectT<double>(10, 8, 30, 22)));
                for (int64_t f = 0; f < 2; ++f)
                    if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0)))
                        std::memset(px, 50, 64 * 48);
            });
    });
    check(written == 0, QStringLiteral("the two packets written (%1)").arg(written));
    // Python turns the stored rectangle (top 8, left 10, bottom 30, right 40, 16-bit little-endian)
    // round in both packets: top 30, left 40, bottom 8, right 10.
    const QString swapped = python(QStringLiteral("import sys, struct\n"
                                                  "p = sys.argv[1]\n"
                                                  "b = open(p, 'rb').read()\n"
                                                  "old = struct.pack('<4h', 8, 10, 30, 40)\n"
                                                  "new = struct.pack('<4h', 30, 40, 8, 10)\n"
                                                  "print(b.count(old))\n"
                                                  "open(p, 'wb').write(b.replace(old, new))\n"),
                                   {path})
                                .trimmed();
    check(swapped == QStringLiteral("2"), QStringLiteral("one stored rectangle in each packet: ") + swapped);

    journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("rev0000001"));
    const QRectF roi = onMain([] {
        SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("rev0000001"));
        if (!image || image->roiList.count() != 1)
            return QRectF();
        const rectT<double> r = roiBoundsAtFrame(image->roiList.elementAt(0), image->currentFrame);
        return QRectF(r.o.x, r.o.y, r.s.x, r.s.y);
    });
    step(QStringLiteral("the opened image's ROI: (%1, %2) %3 x %4").arg(roi.x()).arg(roi.y()).arg(roi.width()).arg(roi.height()));
    check(roi == QRectF(10, 8, 30, 22), QStringLiteral("the ROI is the rectangle between the stored edges"));
    quit();
}

} // namespace qvj_journeysReversedRoiRectangleOpened
