// Olympus recordings opened from File › Open without a parameter file, as the peer writes them:
// an FV1000 recording of two channels (its ".oif" header and the folder of frame files), whose
// first channel is drawn in green over the range of its own values; an FV1000 z stack, whose
// header's z step the side panel shows as the stack's depth; an FV1000 time series whose frames
// take the times of its time-position files and keep their pixel type past a frame file of
// another; and a Fluoview TIFF whose description brings a red colour table, drawn in it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "app/model/imageDocuments.h"
#include "image/tools/BioImageUtilDlg.h"

#include <QStringList>

#include <QColor>
#include <QWidget>

using namespace journey;

namespace qvj_journeysOlympusFolderColours {
using journeySteps::imageViewport;

namespace olympusFolderJourney {

// The open document whose data ID is `id`, or null (main thread).
SeqImageOnDisk* olympusDocument(const QString& id)
{
    for (const auto& d : ImageDocumentList::shared().documents())
        if (d->dataIDString() == id)
            return d.get();
    return nullptr;
}

} // namespace olympusFolderJourney

using namespace olympusFolderJourney;

// Three slices 750 nm apart, as the header's z axis gives them: the side panel shows the stack
// 1.50 um deep (it showed no slice distance, the depth of a stack without one).
JOURNEY(olympus_folder_z_stack_shows_its_depth)
{
    const QString dir = folder();
    python(QStringLiteral(
               "import sys, os, numpy, tifffile\n"
               "d = sys.argv[1]\n"
               "h = ('[Axis 0 Parameters Common]\\r\\nAxisCode=\"X\"\\r\\nStartPosition=0\\r\\nEndPosition=4\\r\\n'\n"
               "     'MaxSize=8\\r\\nPixUnit=\"um\"\\r\\n[Axis 3 Parameters Common]\\r\\nAxisCode=\"Z\"\\r\\n'\n"
               "     'Interval=750\\r\\nPixUnit=\"nm\"\\r\\n[Axis 4 Parameters Common]\\r\\nAxisCode=\"T\"\\r\\n')\n"
               "open(os.path.join(d, 'stack.oif'), 'wb').write(h.encode('utf-16'))\n"
               "f = os.path.join(d, 'stack.oif.files')\n"
               "os.mkdir(f)\n"
               "for z in range(3):\n"
               "    tifffile.imwrite(os.path.join(f, 's_C001Z%03d.tif' % (z + 1)), (100 * z + numpy.arange(64)).reshape(8, 8).astype(numpy.uint16))\n"),
           {dir});
    journeySteps::startOpenAndFront(dir + QStringLiteral("/stack.oif"), QStringLiteral("the stack"),
                                    [] { return olympusDocument(QStringLiteral("stack")); });
    const QString want = QStringLiteral("0.00 / 1.50 \u00b5m");
    // The panel follows the front window; its depth field is item 1101.
    waitFor(QStringLiteral("the side panel showing the stack's z position"), [] {
        return onMain([] {
            SeqImageOnDisk* d = olympusDocument(QStringLiteral("stack"));
            return d && BioImageUtilDlg::shared().currentImage() == static_cast<BioImage*>(d)
                && !BioImageUtilDlg::shared().getString(1101).isEmpty();
        });
    });
    const QString shown = onMain([] {
        SeqImageOnDisk* d = olympusDocument(QStringLiteral("stack"));
        return d && BioImageUtilDlg::shared().currentImage() == static_cast<BioImage*>(d)
            ? BioImageUtilDlg::shared().getString(1101) : QString();
    });
    step(QStringLiteral("the side panel's z position: ") + shown);
    check(shown == want, QStringLiteral("the side panel shows the stack %1 deep (%2)").arg(want, shown));
    quit();
}

// Frames 1 and 3 of 16-bit pixels, frame 2 of 8-bit ones, and the time-position files beside
// them at 0, 261.5 and 507.25 ms while the header names a 250 ms interval: the frames keep the
// pixels written (the 8-bit file switched the series to 8-bit, scrambling frame 1) and carry the
// measured times in whole milliseconds.
JOURNEY(olympus_folder_series_keeps_its_pixels_and_measured_times)
{
    const QString dir = folder();
    python(QStringLiteral(
               "import sys, os, numpy, tifffile\n"
               "d = sys.argv[1]\n"
               "h = '[Axis 4 Parameters Common]\\r\\nAxisCode=\"T\"\\r\\nInterval=250\\r\\nPixUnit=\"ms\"\\r\\n'\n"
               "open(os.path.join(d, 'series.oif'), 'wb').write(h.encode('utf-16'))\n"
               "f = os.path.join(d, 'series.oif.files')\n"
               "os.mkdir(f)\n"
               "for t, ms in enumerate((0, 261.5, 507.25)):\n"
               "    a = (1000 * (t + 1) + numpy.arange(64)).reshape(8, 8)\n"
               "    tifffile.imwrite(os.path.join(f, 's_C001T%03d.tif' % (t + 1)), (a % 256).astype(numpy.uint8) if t == 1 else a.astype(numpy.uint16))\n"
               "    p = '[Axis 4 Parameters]\\r\\nAbsPositionUnitName=\"ms\"\\r\\nAbsPositionValue=%s\\r\\n' % ms\n"
               "    open(os.path.join(f, 's_C001T%03d.pty' % (t + 1)), 'wb').write(p.encode('utf-16'))\n"),
           {dir});
    journeySteps::startOpenAndFront(dir + QStringLiteral("/series.oif"), QStringLiteral("the series"),
                                    [] { return olympusDocument(QStringLiteral("series")); });
    const QStringList found = onMain([] {
        QStringList out;
        SeqImageOnDisk* d = olympusDocument(QStringLiteral("series"));
        if (!d)
            return out;
        out << QString::number(d->frameCount) << QString::number(d->pixelType);
        for (int64_t t : {0, 2}) {
            const auto* px = static_cast<const uint16_t*>(d->rawDataPtr(t, 0, 0));
            bool same = px != nullptr;
            for (int i = 0; same && i < 64; ++i)
                same = px[i] == 1000 * (t + 1) + i;
            out << (same ? QStringLiteral("as written") : QStringLiteral("changed"));
        }
        for (int64_t t = 0; t < 3; ++t) {
            const uint32_t* s = d->frameTimeStamp(t);
            out << (s ? QString::number(*s) : QStringLiteral("none"));
        }
        return out;
    });
    step(QStringLiteral("frames, type, frame 1, frame 3, times: ") + found.join(QLatin1String(", ")));
    check(found.size() == 7, QStringLiteral("the series is open"));
    check(found[0] == QStringLiteral("3") && found[1] == QString::number(BioImage::kPixelU16),
          QStringLiteral("three frames of 16-bit pixels"));
    check(found[2] == QStringLiteral("as written") && found[3] == QStringLiteral("as written"),
          QStringLiteral("frames 1 and 3 hold the pixels written"));
    check(found.mid(4) == QStringList({QStringLiteral("0"), QStringLiteral("261"), QStringLiteral("507")}),
          QStringLiteral("the frames carry the measured times"));
    quit();
}

// Channel 0 holds 100 ... 163 over 8 x 8 pixels (the brightest at the bottom right), channel 1
// a flat 7. Opened, channel 0 shows: its brightest pixels are pure green, the darkest black.
JOURNEY(olympus_folder_two_channels_open_in_green)
{
    const QString dir = folder();
    python(QStringLiteral(
               "import sys, os, numpy, tifffile\n"
               "d = sys.argv[1]\n"
               "open(os.path.join(d, 'cell.oif'), 'wb').write('[Acquisition Parameters Common]\\r\\n'.encode('utf-16'))\n"
               "f = os.path.join(d, 'cell.oif.files')\n"
               "os.mkdir(f)\n"
               "tifffile.imwrite(os.path.join(f, 's_C001T001.tif'), (100 + numpy.arange(64)).reshape(8, 8).astype(numpy.uint16))\n"
               "tifffile.imwrite(os.path.join(f, 's_C002T001.tif'), numpy.full((8, 8), 7, numpy.uint16))\n"),
           {dir});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dir + QStringLiteral("/cell.oif")});
    const QString title = QStringLiteral("re:^cell");
    waitWindow(title);
    waitFor(QStringLiteral("the recording's view"), [title] { return imageViewport(title) != nullptr; });
    const double zoom = onMain([] {
        for (const auto& d : ImageDocumentList::shared().documents())
            if (d->dataIDString() == QStringLiteral("cell"))
                return d->magnification / 100.0;
        return 0.0;
    });
    check(zoom > 0, QStringLiteral("the recording's zoom"));
    auto colourAt = [zoom](const QImage& p, double x, double y) { return QColor(p.pixel(int(x * zoom), int(y * zoom))); };
    auto green = [](const QColor& c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; };
    // Looked at once it shows green (or after a generous time, to say what it shows).
    waitUntil([&] {
        QWidget* v = imageViewport(title);
        const QImage p = v ? v->grab().toImage() : QImage();
        return !p.isNull() && p.width() > int(8 * zoom) && p.height() > int(8 * zoom) && green(colourAt(p, 6.5, 7.5));
    }, 20000);
    const QImage picture = onMain([title] {
        QWidget* v = imageViewport(title);
        return v ? v->grab().toImage() : QImage();
    });
    check(!picture.isNull() && picture.width() > int(8 * zoom) && picture.height() > int(8 * zoom),
          QStringLiteral("the recording's picture"));
    const QColor bright = colourAt(picture, 6.5, 7.5), dark = colourAt(picture, 0.5, 0.5);
    step(QStringLiteral("brightest pixel %1, darkest %2").arg(bright.name(), dark.name()));
    check(green(bright), QStringLiteral("the brightest pixel of channel 0 is green (%1)").arg(bright.name()));
    check(dark.red() < 40 && dark.green() < 40 && dark.blue() < 40,
          QStringLiteral("the darkest pixel, at the bottom of its range, is black (%1)").arg(dark.name()));
    quit();
}

// A Fluoview TIFF of 8 x 8 pixels 100 ... 163 whose description's table for channel 0 runs from
// black to red: its brightest pixels are red, the darkest black.
JOURNEY(olympus_fluoview_tiff_drawn_in_its_colour_table)
{
    const QString dir = folder();
    python(QStringLiteral(
               "import sys, os, numpy, tifffile\n"
               "lut = ''.join('RGB %d=%d\\t0\\t0\\r\\n' % (k, k) for k in range(256))\n"
               "text = '[LUT Ch0]\\r\\n' + lut + '[LUT Ch0 End]\\r\\n'\n"
               "dims = bytes(284 + 1000)\n"
               "tifffile.imwrite(os.path.join(sys.argv[1], 'fv.tif'), (100 + numpy.arange(64)).reshape(8, 8).astype(numpy.uint16),\n"
               "                 description=text, metadata=None, extratags=[(34361, 'B', len(dims), dims, True)])\n"),
           {dir});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dir + QStringLiteral("/fv.tif")});
    const QString title = QStringLiteral("re:^fv");
    waitWindow(title);
    waitFor(QStringLiteral("the image's view"), [title] { return imageViewport(title) != nullptr; });
    const double zoom = onMain([] {
        for (const auto& d : ImageDocumentList::shared().documents())
            if (d->dataIDString() == QStringLiteral("fv"))
                return d->magnification / 100.0;
        return 0.0;
    });
    check(zoom > 0, QStringLiteral("the image's zoom"));
    auto colourAt = [zoom](const QImage& p, double x, double y) { return QColor(p.pixel(int(x * zoom), int(y * zoom))); };
    auto red = [](const QColor& c) { return c.red() > 150 && c.green() < 60 && c.blue() < 60; };
    waitUntil([&] {
        QWidget* v = imageViewport(title);
        const QImage p = v ? v->grab().toImage() : QImage();
        return !p.isNull() && p.width() > int(8 * zoom) && p.height() > int(8 * zoom) && red(colourAt(p, 6.5, 7.5));
    }, 20000);
    const QImage picture = onMain([title] {
        QWidget* v = imageViewport(title);
        return v ? v->grab().toImage() : QImage();
    });
    check(!picture.isNull() && picture.width() > int(8 * zoom) && picture.height() > int(8 * zoom),
          QStringLiteral("the image's picture"));
    const QColor bright = colourAt(picture, 6.5, 7.5), dark = colourAt(picture, 0.5, 0.5);
    step(QStringLiteral("brightest pixel %1, darkest %2").arg(bright.name(), dark.name()));
    check(red(bright), QStringLiteral("the brightest pixel is red, as the file's table says (%1)").arg(bright.name()));
    check(dark.red() < 40 && dark.green() < 40 && dark.blue() < 40,
          QStringLiteral("the darkest pixel, at the bottom of its range, is black (%1)").arg(dark.name()));
    quit();
}

} // namespace qvj_journeysOlympusFolderColours
