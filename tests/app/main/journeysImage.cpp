// Images as a user works with them: opened from the open panel, the command line and a second
// start, a ROI drawn, its time course plotted and exported, and the program quit.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "app/view3dGlue.h"
#include "view3d/BioImage3D.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/formats/NativeImageFile.h"
#include "core/fileT.h"
#include "platform/gui/WindowNS.h"
#include "tests/support/itxReader.h"
#include "tests/support/testPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace journey;

namespace qvj_journeysImage {

namespace {

// A time lapse of `frames` 48 × 64 pages written by tifffile; answers the mean of each page.
QStringList writeTimeLapse(const QString& path, int frames)
{
    const QString out = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "n = int(sys.argv[2])\n"
        "rng = numpy.random.default_rng(7)\n"
        "d = (1000 + 300 * numpy.sin(numpy.arange(n) / 4.0)[:, None, None]\n"
        "     + rng.integers(0, 40, (n, 48, 64))).astype(numpy.uint16)\n"
        "tifffile.imwrite(sys.argv[1], d)\n"
        "print(' '.join('%.6f' % m for m in d.reshape(n, -1).mean(axis=1)))\n"),
        {path, QString::number(frames)});
    return out.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The plot window shows its curve over most of its height: the value axis was fitted to it.
void checkTraceFillsPlot(const QString& title)
{
    const QImage picture = grab(title);
    check(!picture.isNull(), QStringLiteral("the plot \"%1\" can be seen").arg(title));
    int top = picture.height(), bottom = -1, count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                ++count;
            }
        }
    step(QStringLiteral("the curve of \"%1\": %2 pixels over rows %3-%4 of %5").arg(title).arg(count).arg(top).arg(bottom).arg(picture.height()));
    check(count > 200, QStringLiteral("the plot \"%1\" draws its curve").arg(title));
    check(bottom - top > picture.height() / 3,
          QStringLiteral("the curve of \"%1\" spans most of the plot's height (its axis is fitted)").arg(title));
}

} // namespace

JOURNEY(image_timelapse_roi_plot)
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    const QStringList means = writeTimeLapse(tif, 40);
    check(means.size() == 40, QStringLiteral("the peer wrote the time lapse"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"), QStringLiteral("0.05"));
    drag([] { return journeySteps::imageViewport(QStringLiteral("re:lapse")); }, QPoint(10, 8), QPoint(40, 30));
    waitWindow(QStringLiteral("re: raw1 plot$"));
    waitFor(QStringLiteral("one ROI"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 1;
    });
    // Drawn once, the program rests: no paint asks for another. Measured once the launch's
    // about box has gone and the plot shows its curve.
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the plot drawn, nothing under way"), [] {
        if (!programIdle())
            return false;
        QWidget* w = window(QStringLiteral("re: raw1 plot$"));
        const QImage picture = w ? w->grab().toImage() : QImage();
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                count += c.red() > 150 && c.green() < 90 && c.blue() < 90;
            }
        return count > 200;
    });
    const double busy = cpuSecondsOver(2000);
    check(busy < 0.5, QStringLiteral("the program used %1 s of CPU in 2 s with nothing to do").arg(busy));
    checkTraceFillsPlot(QStringLiteral("re: raw1 plot$"));

    bringToFront(QStringLiteral("re: raw1 plot$"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString text = folder() + QStringLiteral("/raw1.txt");
    answerSavePanel(text);
    waitFileWritten(text);
    // The text export: the frame times 50 ms apart and one value a frame.
    const QStringList rows = journeySteps::fileText(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(rows.size() == 41, QStringLiteral("the text export has a heading and 40 rows (%1 lines)").arg(rows.size()));
    std::vector<double> values;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char('\t'));
        check(cells.size() >= 2 && std::abs(cells[0].toDouble() - 0.05 * (i - 1)) < 1e-6,
              QStringLiteral("row %1 of the text export is at %2 s").arg(i).arg(0.05 * (i - 1)));
        values.push_back(cells[1].toDouble());
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    check(*hi - *lo > 400, QStringLiteral("the exported time course follows the image's sine (%1 to %2)").arg(*lo).arg(*hi));

    // F/F0 from the ratio settings a user opens from the image's option menu; F0 is the average
    // of the frames the settings start with: the first frame alone.
    step(QStringLiteral("the ratio plot switched to F/F0"));
    journeySteps::bringImageWindowToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Ratio and [Ca] parameters...")});
    const QString ratioDialog = QStringLiteral("Ratio and [Ca] parameters");
    waitWindow(ratioDialog);
    setChecked(ratioDialog, 27, true);  // F/F0
    click(ratioDialog, QStringLiteral("OK"));
    waitWindowGone(ratioDialog);
    const QString settings = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? QStringLiteral("%1 %2 %3 %4").arg(im->ratio.ratioMode).arg(im->ratio.f0mode).arg(im->ratio.f0Frame_).arg(im->ratio.f0AverageFrameN_)
                  : QString();
    });
    check(settings == QStringLiteral("1 0 0 1"),
          QStringLiteral("the image's ratio settings are F/F0, F0 the first frame (mode, F0 mode, first, count: %1)").arg(settings));
    waitWindow(QStringLiteral("re: ratio plot$"));
    bringToFront(QStringLiteral("re: ratio plot$"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString ratioText = folder() + QStringLiteral("/ratio.txt");
    answerSavePanel(ratioText);
    waitFor(QStringLiteral("the ratio's text export written"), [ratioText] { return QFileInfo(ratioText).size() > 0; });
    QStringList rawValues;
    for (double v : values)
        rawValues << QString::number(v, 'g', 10);
    // numpy's F/F0 of the ROI's means (the raw1 export), F0 the first frame's.
    const QString peer = python(QStringLiteral(
        "import sys, numpy\n"
        "f = numpy.array([float(v) for v in sys.argv[2].split()])\n"
        "expected = f / f[:1].mean()\n"
        "rows = [l.split('\\t') for l in open(sys.argv[1]).read().splitlines()[1:] if l.strip()]\n"
        "got = numpy.array([float(r[1]) for r in rows])\n"
        "assert got.shape == expected.shape, (got.shape, expected.shape)\n"
        "print('%.3g %.3g %.3g' % (abs(got - expected).max(), got.min(), got.max()))\n"),
        {ratioText, rawValues.join(QLatin1Char(' '))});
    const QStringList diff = peer.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<double> ratioValues;
    for (const QString& row : journeySteps::fileText(ratioText).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
        ratioValues.push_back(row.split(QLatin1Char('\t')).value(1).toDouble());
    step(QStringLiteral("F/F0 against numpy: worst difference, lowest and highest value: ") + peer.trimmed());
    check(diff.size() == 3 && diff[0].toDouble() < 1e-4, QStringLiteral("the ratio plot shows numpy's F/F0 of the ROI means"));
    bringToFront(QStringLiteral("re: raw1 plot$"));
    // A raw or ratio plot's export is the sequence's: its dialog, answered as it offers.
    click(journeySteps::openIgorExport(), 1);
    const QString igor = folder() + QStringLiteral("/igor");
    QDir().mkpath(igor);
    answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igor);
    waitFor(QStringLiteral("the Igor Text file written"), [igor] { return !QDir(igor).entryList({QStringLiteral("*.itx")}).isEmpty(); });
    const QString itx = igor + QLatin1Char('/') + QDir(igor).entryList({QStringLiteral("*.itx")}).constFirst();
    const ItxFile parsed = readItxFile(itx);
    check(parsed.valid, QStringLiteral("the Igor Text file reads back: ") + QString::fromStdString(parsed.error));
    // The sequence names its waves after its data: "<data>_raw1_1", and "raw1_<data>_raw1_lapse".
    const auto waveNamed = [](const ItxFile& f, const auto& fits) -> const ItxWave* {
        for (const ItxWave& w : f.waves)
            if (fits(QString::fromStdString(w.name)))
                return &w;
        return nullptr;
    };
    const ItxWave* lapse = waveNamed(parsed, [](const QString& n) {
        return n.startsWith(QStringLiteral("raw1_")) && n.endsWith(QStringLiteral("_lapse"));
    });
    check(lapse && lapse->values.size() == 40 && std::abs(lapse->values[39] - 1.95) < 1e-6,
          QStringLiteral("the Igor Text holds the 40 frame times"));
    const ItxWave* curve = waveNamed(parsed, [](const QString& n) { return n.endsWith(QStringLiteral("_raw1_1")); });
    check(curve && curve->values.size() == 40, QStringLiteral("the Igor Text holds the ROI's 40 values as <data>_raw1_1"));
    for (size_t i = 0; i < 40; ++i)
        check(std::abs(curve->values[i] - values[i]) < 1e-3 * std::abs(values[i]),
              QStringLiteral("Igor value %1 is the text export's").arg(i));

    // The F/F0 plot to Igor: its 40 values as the text export gave them.
    bringToFront(QStringLiteral("re: ratio plot$"));
    click(journeySteps::openIgorExport(), 1);
    // The folder chosen for the first export is asked again only when the program forgot it.
    const QString igorRatio = folder() + QStringLiteral("/igor-ratio");
    QDir().mkpath(igorRatio);
    const QStringList before = QDir(igor).entryList({QStringLiteral("*.itx")});
    const QDateTime firstWritten = QFileInfo(itx).lastModified();
    // Either the folder is asked for or the file goes to the first export's folder.
    const auto writtenToFirstFolder = [igor, before, firstWritten] {
        for (const QString& name : QDir(igor).entryList({QStringLiteral("*.itx")}))
            if (!before.contains(name) || QFileInfo(igor + QLatin1Char('/') + name).lastModified() > firstWritten)
                return true;
        return false;
    };
    waitFor(QStringLiteral("the folder asked for or the ratio's file written"), [writtenToFirstFolder] {
        return window(QStringLiteral("Choose the folder for Igor Pro files")) != nullptr || writtenToFirstFolder();
    });
    const bool asked = onMain([] { return window(QStringLiteral("Choose the folder for Igor Pro files")) != nullptr; });
    if (asked)
        answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igorRatio);
    QString ratioItxPath;
    waitFor(QStringLiteral("the ratio's Igor Text file written"), [&] {
        const QString dir = asked ? igorRatio : igor;
        for (const QString& name : QDir(dir).entryList({QStringLiteral("*.itx")})) {
            const QString path = dir + QLatin1Char('/') + name;
            if (asked || !before.contains(name) || QFileInfo(path).lastModified() > firstWritten) {
                ratioItxPath = path;
                return true;
            }
        }
        return false;
    });
    waitFileWritten(ratioItxPath);
    const ItxFile ratioItx = readItxFile(ratioItxPath);
    check(ratioItx.valid, QStringLiteral("the ratio's Igor Text file reads back: ") + QString::fromStdString(ratioItx.error));
    QStringList ratioWaves;
    const ItxWave* ratioWave = nullptr;
    for (const ItxWave& w : ratioItx.waves) {
        ratioWaves << QString::fromStdString(w.name);
        // The sequence's export holds its raw plot's waves too.
        if (!ratioWave && w.values.size() == ratioValues.size() && QString::fromStdString(w.name).endsWith(QStringLiteral("_ratio_1")))
            ratioWave = &w;
    }
    step(QStringLiteral("the ratio's Igor waves: ") + ratioWaves.join(QStringLiteral(", ")));
    check(ratioWave != nullptr, QStringLiteral("the Igor Text holds the ratio's 40 values"));
    for (size_t i = 0; i < ratioValues.size(); ++i)
        check(std::abs(ratioWave->values[i] - ratioValues[i]) < 1e-5,
              QStringLiteral("Igor F/F0 value %1 is the text export's (%2, %3)").arg(i).arg(ratioWave->values[i]).arg(ratioValues[i]));

    bringToFront(QStringLiteral("re: raw1 plot$"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("to Excel")});
    const QString excel = folder() + QStringLiteral("/excel");
    QDir().mkpath(excel);
    const auto workbookWritten = [excel] {
        return !QDir(excel).entryList({QStringLiteral("*.xlsx")}).isEmpty()
               || !QDir(QDir::homePath()).entryList({QStringLiteral("*.xlsx")}).isEmpty();
    };
    // Either the folder is asked for or the workbook goes where the program keeps it.
    waitFor(QStringLiteral("the folder asked for or the workbook written"), [workbookWritten] {
        return window(QStringLiteral("re:.*[Ff]older.*")) != nullptr || workbookWritten();
    });
    if (onMain([] { return window(QStringLiteral("re:.*[Ff]older.*")) != nullptr; }))
        answerFolderPanel(QStringLiteral("re:.*[Ff]older.*"), excel);
    waitFor(QStringLiteral("the workbook written"), workbookWritten);
    quit();
}

// A file opened from the desktop while the program runs: the second start hands it over, the
// running copy asks its read options and opens it beside the first.
JOURNEY(image_second_start_while_open)
{
    const QString first = folder() + QStringLiteral("/first.tif");
    const QString second = folder() + QStringLiteral("/second.tif");
    writeTimeLapse(first, 12);
    writeTimeLapse(second, 9);
    start({first});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("first.tif"), QStringLiteral("0.1"));
    // The second start returns once the running copy has the list, before its dialog is answered.
    startAgain({second});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("second.tif"), QStringLiteral("0.1"));
    const int frames = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? int(im->frameCount) : -1;
    });
    check(frames == 9, QStringLiteral("the handed-over file opened with its 9 frames (%1)").arg(frames));
    quit();
}

namespace {

// The image window with the title shows a picture that is not all one colour.
void checkPictureShown(const QString& title)
{
    const QImage picture = onMain([title] {
        QWidget* v = journeySteps::imageViewport(title);
        return v ? v->grab().toImage() : QImage();
    });
    check(!picture.isNull(), QStringLiteral("the window \"%1\" shows its picture").arg(title));
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            colours.insert(picture.pixel(x, y));
    check(colours.size() > 8, QStringLiteral("the picture of \"%1\" has more than a few colours (%2)").arg(title).arg(colours.size()));
}

// The z-stack TIFF at `tif`, given at start-up and opened as a z-stack, then looked at in 3-D
// with the settings offered; waits for the 3-D view to draw its scene.
void openZStackInThreeD(const QString& tif)
{
    const QString name = QFileInfo(tif).fileName();
    start({tif});
    openTiffAs(TiffPages::ZStack, name);
    checkPictureShown(name);
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(name);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"),
                QStringLiteral("3D View of stack images...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitFor(QStringLiteral("the 3-D view has drawn its scene"), [] {
        BioImageOpenGL* gl = view3dOfImageIfMade(ImageDocumentList::shared().last());
        if (gl && gl->openglView())
            gl->openglView()->update();
        return gl && (gl->viewFlags & BioImage3D::kDrawn);
    });
}

} // namespace

// A Zeiss LSM file, opened from the open panel.
JOURNEY(image_lsm_sample)
{
    journeySteps::startAndOpenLsmSample();
    checkPictureShown(QStringLiteral("re:jimpipeline_test"));
    quit();
}

// Bitmaps opened from File › Open go to the platform's picture reader: one written by numpy
// becomes an image of its pixels, and one of a few dozen bytes whose header announces sixteen
// million pixels is refused with the opener's message, before anything is decoded, and opens no
// window.
JOURNEY(image_bitmap_of_a_few_bytes_announcing_millions_of_pixels_is_refused)
{
    const QString good = folder() + QStringLiteral("/ramp.bmp");
    const QString tiny = folder() + QStringLiteral("/tiny.bmp");
    const QString values = python(
        QStringLiteral("import sys, struct, numpy as np\n"
                       "def bmp(path, w, h, rows):\n"
                       "    data = b''.join(r.tobytes() + bytes(-len(r.tobytes()) % 4) for r in rows)\n"
                       "    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)\n"
                       "    head = b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54)\n"
                       "    open(path, 'wb').write(head + info + data)\n"
                       "y, x = np.mgrid[0:6, 0:9]\n"
                       "rgb = np.stack([10 * x + y, 5 * y + 7, 200 - 20 * y], axis=-1).astype(np.uint8)\n"
                       "bmp(sys.argv[1], 9, 6, [r[:, ::-1] for r in rgb[::-1]])\n"
                       "bmp(sys.argv[2], 4000, 4000, [np.zeros((2, 3), np.uint8)])\n"
                       "print(' '.join(str(v) for v in rgb[..., 0].ravel()))\n"),
        {good, tiny});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({good});
    waitWindow(QStringLiteral("re:ramp\\.bmp"));
    // One window and its side panel, both named after the file (the panel stayed "nsimage").
    const QStringList shown = onMain([] {
        QStringList titles;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() != QStringLiteral("Log"))
                titles << w->windowTitle();
        titles.sort();
        return titles;
    });
    check(shown == QStringList({QStringLiteral("ramp.bmp"), QStringLiteral("ramp.bmp")}),
          QStringLiteral("the picture's window and its side panel bear the file's name: ") +
              shown.join(QStringLiteral(" | ")));
    const QStringList expected = values.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList red = onMain([] {
        QStringList out;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im || im->channelCount() < 3)
            return out;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                double v = -1;
                im->pixelValueAtImagePos(vec2<int>(x, y), &v, 0, 0, 0);
                out << QString::number(v);
            }
        return out;
    });
    check(red == expected, QStringLiteral("the bitmap's red samples are numpy's: ") + red.join(QLatin1Char(' ')) +
                               QStringLiteral(" / ") + expected.join(QLatin1Char(' ')));

    const int images = onMain([] { return int(ImageDocumentList::shared().documents().size()); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tiny});
    const QString said = answerAlert();
    check(said.contains(QStringLiteral("\"tiny.bmp\" can not be opened")), QStringLiteral("the opener says: ") + said);
    waitFor(QStringLiteral("the program idle again"), [] { return programIdle(); });
    check(onMain([] { return int(ImageDocumentList::shared().documents().size()); }) == images, QStringLiteral("no image opened for the tiny bitmap"));
    check(window(QStringLiteral("tiny.bmp")) == nullptr, QStringLiteral("no window for the tiny bitmap"));
    quit();
}

// An Olympus FluoView OIB file, from the command line: the program reads the OIF form of these
// files and says so of the compound one.
JOURNEY(image_olympus_oib_sample)
{
    start({QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/olympus/oiffile_test.oib")});
    const QString said = answerAlert();
    check(said.startsWith(QStringLiteral("\"oiffile_test.oib\" can not be opened: Olympus .oib format file cannot be read")),
          QStringLiteral("the program names the file and says it reads no .oib file"));
    waitWindow(QStringLiteral("Log"));
    // A refusal goes to the Log too.
    waitFor(QStringLiteral("the refusal in the Log"),
            [] { return journeySteps::logText().contains(QStringLiteral("oiffile_test.oib")); });
    quit();
}

// A z-stack: opened as one, looked at in 3-D, and the program quit with both windows up.
// needs: xvfb
JOURNEY(image_zstack_3d_view)
{
    openZStackInThreeD(journeySteps::writeBallStack(QStringLiteral("stack.tif")));
    step(QStringLiteral("windows: ") + onMain([] { return windowTitles().join(QStringLiteral(" | ")); }));
    quit();
}

// A z-stack looked at in 3-D, then given a pixel size in ImageOption(each image) › Scale...
// while the 3-D window stays open: the view's next scene takes the new scale, the eye's
// micrometres standing 0.5 x the region's longer side / 0.8 a unit.
// needs: xvfb
JOURNEY(image_zstack_3d_view_takes_a_scale_set_while_open)
{
    const QString tif = folder() + QStringLiteral("/scaled.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:8, 0:48, 0:64]\n"
                          "d = (200 + 3000 * numpy.exp(-((x - 32) ** 2 + (y - 24) ** 2 + (z - 4) ** 2) / 100.0)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    openZStackInThreeD(tif);
    // The region the view shows, in image pixels.
    const int longer = onMain([] {
        BioImageOpenGL* gl = view3dOfImageIfMade(ImageDocumentList::shared().last());
        return gl ? std::max(std::abs(gl->region.s.x), std::abs(gl->region.s.y)) : 0;
    });
    step(QStringLiteral("the view's region is %1 pixels on its longer side").arg(longer));
    check(longer > 0, QStringLiteral("the view shows a region"));

    bringToFront(QStringLiteral("scaled.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Scale...")});
    waitDialogTakesInput(QStringLiteral("Scale"));
    type(QStringLiteral("Scale"), 6, QStringLiteral("0.5"));
    key(QStringLiteral("Scale"), Qt::Key_Tab);
    click(QStringLiteral("Scale"), 1);
    waitWindowGone(QStringLiteral("Scale"));
    const double want = 0.5 * longer / 0.8;
    waitFor(QStringLiteral("the 3-D view at %1 micrometres a unit").arg(want), [want] {
        BioImageOpenGL* gl = view3dOfImageIfMade(ImageDocumentList::shared().last());
        if (gl && gl->openglView())
            gl->openglView()->update();
        return gl && std::abs(gl->micronsPerUnit - want) < 1e-9 * want;
    });
    quit();
}

// Two packets of one 16 x 12 frame of 8 bits (40 and 100) written in the program's own format,
// the first opened and reversed with ImageOption(each image) › "Create an image of reversed pixel
// value": the copy names its file's two packets but holds one plane, and its "3D View of stack
// images..." stacks that plane, every pixel 255 - 40.
// needs: xvfb
JOURNEY(image_reversed_copy_of_a_packet_stacks_as_its_own_plane)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/cells.dts");
    const statusT written = onMain([&path] {
        return journeySteps::appendTwoU8Packets(path, 16, 12, 1, QStringLiteral("rev0000001"), QStringLiteral("rev0000002"),
                                                [](int k, SeqImageOffline& seq) {
                                                    if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(0, 0, 0)))
                                                        std::memset(px, 40 + 60 * k, 16 * 12);
                                                });
    });
    check(written == 0, QStringLiteral("the two packets written (%1)").arg(written));
    const QString title = journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("rev0000001"));
    bringToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Create an image of reversed pixel value")});
    const QString reversed = title + QStringLiteral(" rev");
    waitWindow(reversed);
    const int copied = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        const auto* px = im ? static_cast<const uint8_t*>(im->rawDataPtr(0, 0, 0)) : nullptr;
        return px && im->packetCount() == 2 ? int(px[0]) : -1;
    });
    check(copied == 255 - 40, QStringLiteral("the copy of two packets' file holds 255 - 40 (%1)").arg(copied));

    bringToFront(reversed);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"),
                QStringLiteral("3D View of stack images...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitFor(QStringLiteral("the copy's 3-D view has drawn its scene"), [] {
        BioImageOpenGL* gl = view3dOfImageIfMade(ImageDocumentList::shared().last());
        if (gl && gl->openglView())
            gl->openglView()->update();
        return gl && (gl->viewFlags & BioImage3D::kDrawn);
    });
    struct Stacked {
        uint32_t mode = 0;
        size_t planes = 0;
        int width = 0, height = 0;
        bool even = false;
    };
    const Stacked stacked = onMain([] {
        Stacked s;
        BioImageOpenGL* gl = view3dOfImageIfMade(ImageDocumentList::shared().last());
        if (!gl)
            return s;
        s.mode = gl->viewMode;
        s.planes = gl->stack.planes.size();
        if (s.planes == 1) {
            const view3d::PlaneBytes& p = gl->stack.planes[0];
            s.width = p.width, s.height = p.height;
            s.even = !p.bytes.empty() && std::all_of(p.bytes.begin(), p.bytes.end(),
                                                     [&p](uint8_t b) { return b == p.bytes[0]; });
        }
        return s;
    });
    step(QStringLiteral("view mode %1, %2 planes of %3 x %4")
             .arg(stacked.mode).arg(stacked.planes).arg(stacked.width).arg(stacked.height));
    check(stacked.mode == 2, QStringLiteral("a stack of z slices, frames or packets"));
    check(stacked.planes == 1 && stacked.width == 16 && stacked.height == 12 && stacked.even,
          QStringLiteral("the copy's one plane, all of it, one value throughout"));
    quit();
}

} // namespace qvj_journeysImage
