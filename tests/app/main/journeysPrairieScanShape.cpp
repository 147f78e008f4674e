// Prairie scans opened from "File › Open": a z-stack takes its z spacing from the stage positions
// the scan records, and a line scan whose later cycle holds more lines than the first opens with
// the first cycle's lines per frame (the extra lines used to be written past the frame).
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/app/main/journey.h"

#include <cstring>

using namespace journey;

namespace qvj_journeysPrairieScanShape {

JOURNEY(prairie_z_stack_opens_with_its_z_spacing)
{
    const QString xml = folder() + QStringLiteral("/stack.xml");
    // Five slices from 12.5 µm to 19.5 µm: tifffile writes the frames, numpy gives the spacing.
    const QString expected = python(QStringLiteral("import sys, os, numpy, tifffile\n"
                                                   "folder = os.path.dirname(sys.argv[1])\n"
                                                   "z = numpy.linspace(12.5, 19.5, 5)\n"
                                                   "frames = ''\n"
                                                   "for k in range(5):\n"
                                                   "    name = 'stack_Ch1_%06d.ome.tif' % (k + 1)\n"
                                                   "    tifffile.imwrite(os.path.join(folder, name), numpy.full((6, 10), 40 * k, numpy.uint16))\n"
                                                   "    frames += '<Frame absoluteTime=\"%g\" index=\"%d\"><File channel=\"1\" filename=\"%s\"/>' \\\n"
                                                   "              '<PVStateShard><Key key=\"positionCurrent_ZAxis\" value=\"%g\"/></PVStateShard></Frame>\\n' \\\n"
                                                   "              % (0.1 * k, k + 1, name, z[k])\n"
                                                   "open(sys.argv[1], 'w').write('<?xml version=\"1.0\" encoding=\"utf-8\"?>\\n'\n"
                                                   "    '<PVScan version=\"5.4\"><Sequence type=\"TSeries\" cycle=\"1\">\\n' + frames + '</Sequence></PVScan>\\n')\n"
                                                   "print('%d %.3f' % (len(z), numpy.diff(z).mean()))\n"),
                                    {xml})
                                 .trimmed();
    step(QStringLiteral("numpy gives the slices and their spacing as ") + expected);
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({xml});
    waitWindow(QStringLiteral("stack"));
    const QString read = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im)
            return QString();
        return QStringLiteral("%1 %2").arg(im->zCount).arg(double(im->stored.zIntervalUm), 0, 'f', 3);
    });
    step(QStringLiteral("the image has slices and z spacing ") + read);
    check(read == expected, QStringLiteral("five slices 1.75 µm apart"));
    quit();
}

JOURNEY(prairie_uneven_line_scan_opens_with_the_first_cycles_lines)
{
    const QString xml = folder() + QStringLiteral("/lines.xml");
    // Cycle 1 has three lines, cycle 2 five: each frame holds three lines of 16 pixels.
    const QString expected = python(QStringLiteral("import sys, os, numpy, tifffile\n"
                                                   "folder = os.path.dirname(sys.argv[1])\n"
                                                   "seqs = ''\n"
                                                   "values = []\n"
                                                   "for c, n in enumerate((3, 5)):\n"
                                                   "    frames = ''\n"
                                                   "    for k in range(n):\n"
                                                   "        name = 'lines_Cycle%05d_Line%06d.ome.tif' % (c + 1, k + 1)\n"
                                                   "        tifffile.imwrite(os.path.join(folder, name), numpy.full((1, 16), 1000 * c + 10 * k + 5, numpy.uint16))\n"
                                                   "        frames += '<Frame absoluteTime=\"%g\"><File channel=\"1\" filename=\"%s\"/></Frame>\\n' % (c + 0.01 * k, name)\n"
                                                   "        if k < 3:\n"
                                                   "            values.append(int(tifffile.imread(os.path.join(folder, name))[0, 7]))\n"
                                                   "    seqs += '<Sequence type=\"Linescan\" cycle=\"%d\">\\n%s</Sequence>\\n' % (c + 1, frames)\n"
                                                   "open(sys.argv[1], 'w').write('<?xml version=\"1.0\" encoding=\"utf-8\"?>\\n'\n"
                                                   "    '<PVScan version=\"5.4\">\\n' + seqs + '</PVScan>\\n')\n"
                                                   "print(' '.join(str(v) for v in values))\n"),
                                    {xml})
                                 .trimmed();
    step(QStringLiteral("tifffile reads pixel 7 of the lines that fit a frame as ") + expected);
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({xml});
    waitWindow(QStringLiteral("lines"));
    const QString read = onMain([] {
        QStringList values;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im || im->pixelsPerFrame() != 16 * 3)
            return QString();
        for (int64_t f = 0; f < im->frameCount; ++f)
            for (int row = 0; row < 3; ++row) {
                uint16_t v = 0;
                if (const auto* p = static_cast<const uint8_t*>(im->rawDataPtr(f, 0, 0)))
                    std::memcpy(&v, p + 2 * (16 * row + 7), 2);
                values << QString::number(v);
            }
        return values.join(QLatin1Char(' '));
    });
    step(QStringLiteral("the image's frames of three lines hold ") + read);
    check(read == expected, QStringLiteral("two frames of three lines, each line from its file"));
    quit();
}

} // namespace qvj_journeysPrairieScanShape
