// Olympus recordings opened from File › Open without a parameter file, as the peer writes them:
// an FV1000 recording of two channels (its ".oif" header and the folder of frame files), whose
// first channel is drawn in green over the range of its own values; and a Fluoview TIFF whose
// description brings a red colour table, drawn in it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "app/model/imageDocuments.h"

#include <QColor>
#include <QWidget>

using namespace journey;

namespace qvj_journeysOlympusFolderColours {
using journeySteps::imageViewport;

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
