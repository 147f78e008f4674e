// A file of three packets (segments), opened with File › Open: its display range set in the side
// panel's Display range dialog, then File › Export › binary... with every choice the panel offers
// (whole segments, a file each). Each segment's file holds its own frame 0 as numpy reads it
// against the values the journey wrote, and the window still shows the range typed (the export's
// walk back over the file read the shown packet from its file again, with its stored range).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cstdint>

using namespace journey;

namespace qvj_journeysSegmentExportKeepsTheRange {

// Packet k (0 to 2), frame f (0, 1) of the 10 x 7 pixels: 1000 (k + 1) + 100 f + 10 y + x.
uint16_t segmentPixel(int k, int f, int y, int x) { return uint16_t(1000 * (k + 1) + 100 * f + 10 * y + x); }

JOURNEY(segment_export_keeps_the_display_range_typed)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString imagePath = folder() + QStringLiteral("/segments.dts");
    const statusT written = onMain([&] {
        fileT file;
        file.setURL(QUrl::fromLocalFile(imagePath));
        for (int k = 0; k < 3; ++k) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 10, 7, 1, 2, 1, nullptr, nullptr, 0))
                return s;
            for (int f = 0; f < 2; ++f) {
                auto* p = static_cast<uint16_t*>(seq.rawDataPtr(f, 0, 0));
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 10; ++x)
                        p[y * 10 + x] = segmentPixel(k, f, y, x);
            }
            seq.setDataID("seg0000001", false);
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
        }
        return statusT(0);
    });
    check(written == 0, QStringLiteral("the three packets written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({imagePath});
    QString title;
    waitFor(QStringLiteral("the file's window, its first packet shown"), [&title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("seg0000001") && doc->windowOpen &&
                !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return doc->packetCount() == 3 && doc->packetIndex() == 0 && doc->frameCount == 2;
            }
        return false;
    });

    journeySteps::typeDisplayRangeInSidePanel(title, QStringLiteral("1200"), QStringLiteral("1500"));
    const auto shownRange = [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im || !im->curDispRecord)
            return QString();
        return QStringLiteral("%1 %2 packet %3")
            .arg(QString::number(im->curDispRecord->dispMin, 'g', 17), QString::number(im->curDispRecord->dispMax, 'g', 17))
            .arg(im->packetIndex());
    };
    const QString typed = QStringLiteral("1200 1500 packet 0");
    waitFor(QStringLiteral("the window shows the range typed"), [&] { return onMain(shownRange) == typed && programIdle(); });

    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("binary...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(folder() + QStringLiteral("/seg.bin"));
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    const QString last = folder() + QStringLiteral("/seg.3.1.bin");
    waitFor(QStringLiteral("the last segment's file written"), [last] { return QFileInfo(last).size() > 0 && programIdle(); });

    const QString after = onMain(shownRange);
    step(QStringLiteral("after the export the window shows ") + after);
    check(after == typed, QStringLiteral("the range typed kept through the export: ") + after);

    const QString verdict =
        python(QStringLiteral("import os, sys, numpy\n"
                              "d = sys.argv[1]\n"
                              "names = sorted(n for n in os.listdir(d) if n.startswith('seg.') and n.endswith('.bin'))\n"
                              "if names != ['seg.1.1.bin', 'seg.2.1.bin', 'seg.3.1.bin']:\n"
                              "    print('files', names); sys.exit()\n"
                              "y, x = numpy.mgrid[0:7, 0:10]\n"
                              "ok = True\n"
                              "for k, n in enumerate(names):\n"
                              "    a = numpy.fromfile(os.path.join(d, n), dtype='<u2')\n"
                              "    want = (1000 * (k + 1) + 10 * y + x).astype(numpy.uint16).ravel()\n"
                              "    ok = ok and a.shape == want.shape and bool((a == want).all())\n"
                              "print(ok, [int(numpy.fromfile(os.path.join(d, n), dtype='<u2')[0]) for n in names])\n"),
               QStringList{folder()})
            .trimmed();
    step(QStringLiteral("numpy reads ") + verdict);
    check(verdict.startsWith(QStringLiteral("True ")), QStringLiteral("each segment's own frame 0 in its file: ") + verdict);
    quit();
}

} // namespace qvj_journeysSegmentExportKeepsTheRange
