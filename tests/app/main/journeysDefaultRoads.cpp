// The default roads of a new user, each taken on the values its dialogs offer and checked against
// an independent truth or the drawn pixels: a time lapse without frame times plotted and exported
// by frame, the ratioF2 plot's first point in the offered ratio mode, an EEG recording whose level
// drifts for an hour, a big-endian Deflate TIFF's picture, Deconvolution 3D on what it offers, and
// the Log's word on the events a moving-average baseline leaves out.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "analysis/Deconvolution3DWorker.h"
#include "app/ResultWindow.h"
#include "ephys/formats/view/EEGPlotView.h"
#include "ephys/formats/view/EEGReader.h"
#include "events/view/EventDetectSettingsDialog.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace journey;

namespace qvj_journeysDefaultRoads {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace roads {

// A ratio-imaging time lapse as tifffile writes it without a frame interval: 12 frames of two
// channels (channel 1 rising from 1000, channel 2 at 600 with a slow rise), 32 x 40 pixels; the
// program is started and the file opened on the offered read options (interval 0).
QString openTwoChannelLapse()
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(11)\n"
                          "t = numpy.arange(12)[:, None, None]\n"
                          "c1 = 1000 + 40 * t + rng.integers(0, 20, (12, 32, 40))\n"
                          "c2 = 600 + 5 * t + rng.integers(0, 20, (12, 32, 40))\n"
                          "d = numpy.stack([c1, c2], axis=1).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TCYX'})\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    const QString options = QStringLiteral("TIFF read options");
    waitFor(QStringLiteral("the read options or the image"),
            [options] { return window(options) || window(QStringLiteral("lapse.tif")); });
    if (onMain([options] { return window(options) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(options, 1);
        waitWindowGone(options);
    }
    waitWindow(QStringLiteral("lapse.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    return tif;
}

// A ROI dragged on the image; its rectangle in the frame (x, y, width, height) once the plots
// are open.
QList<int> dragRoi(const QString& title)
{
    drag([title] { return journeySteps::imageViewport(title); }, QPoint(10, 8), QPoint(34, 26));
    waitFor(QStringLiteral("one ROI"), [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    const QList<int> cut = onMain([] {
        int32_t region = 0, offset = 0, rowLength = 0;
        rectT<int> rect;
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im || im->locateRoiInFrame(0, 0, &region, &offset, &rect, &rowLength) != 0)
            return QList<int>();
        return QList<int>{rect.minX(), rect.minY(), std::abs(rect.s.x), std::abs(rect.s.y)};
    });
    check(cut.size() == 4 && cut[2] > 1 && cut[3] > 1, QStringLiteral("the drawn ROI lies in the frame"));
    return cut;
}

// The plot window's text export (File › Export › Text as File) once it has `rows` lines.
QString exportPlotText(const QString& plot, const QString& file, int rows)
{
    bringToFront(plot);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString path = folder() + QLatin1Char('/') + file;
    answerSavePanel(path);
    waitFor(QStringLiteral("the text export of %1 written").arg(plot), [path, rows] {
        return journeySteps::fileText(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() == rows;
    });
    return path;
}

} // namespace roads

// A time lapse whose file gives no frame times, opened on the offered interval 0: its raw1 plot
// counts frames, says "frame" on its axis and in its text export, whose first column is numpy's
// frame numbers 1 .. 12 and whose values are numpy's ROI means (no made-up milliseconds).
JOURNEY(default_roads_time_course_without_frame_times_counts_frames)
{
    const QString tif = roads::openTwoChannelLapse();
    const QList<int> cut = roads::dragRoi(QStringLiteral("lapse.tif"));
    waitWindow(QStringLiteral("re: raw1 plot$"));
    const QString unit = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->hasFrameTimes() ? QStringLiteral("times") : QStringLiteral("none");
    });
    check(unit == QStringLiteral("none"), QStringLiteral("the file gives no frame times"));
    const QString text = roads::exportPlotText(QStringLiteral("re: raw1 plot$"), QStringLiteral("raw1.txt"), 13);
    const QString peer = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "x0, y0, w, h = (int(v) for v in sys.argv[3:7])\n"
        "d = tifffile.imread(sys.argv[2]).astype(float)[:, 0]\n"
        "expected = d[:, y0:y0 + h, x0:x0 + w].mean(axis=(1, 2))\n"
        "lines = open(sys.argv[1]).read().splitlines()\n"
        "head = lines[0].split('\\t')\n"
        "rows = [l.split('\\t') for l in lines[1:] if l.strip()]\n"
        "frames = numpy.array([float(r[0]) for r in rows])\n"
        "got = numpy.array([float(r[1]) for r in rows])\n"
        "print(head[0], abs(frames - numpy.arange(1, 13)).max(), '%.4g' % abs(got - expected).max())\n"),
        {text, tif, QString::number(cut[0]), QString::number(cut[1]), QString::number(cut[2]), QString::number(cut[3])});
    step(QStringLiteral("heading, worst frame-number and value differences from numpy: ") + peer.trimmed());
    const QStringList parts = peer.trimmed().split(QLatin1Char(' '));
    check(parts.size() == 3 && parts[0] == QStringLiteral("frame"), QStringLiteral("the time column is headed \"frame\": ") + peer);
    check(parts.size() == 3 && parts[1].toDouble() == 0, QStringLiteral("the time column holds the frame numbers: ") + peer);
    check(parts.size() == 3 && parts[2].toDouble() < 1e-3, QStringLiteral("the values are numpy's ROI means: ") + peer);
    // The plot's axis counts frames too: its x range spans frames 1 to 12.
    const QString axis = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im ? QStringLiteral("%1 %2").arg(im->plotTimeRange[0]).arg(im->plotTimeRange[1]) : QString();
    });
    step(QStringLiteral("the plots' x range: ") + axis);
    check(axis == QStringLiteral("1 12"), QStringLiteral("the plots span frames 1 to 12: ") + axis);
    quit();
}

// The same time lapse in the offered ratio mode (F1, raw): the ratioF2 plot's first point is
// channel 2's ROI mean as numpy reads it (it read 0, with channel 2 after it), and so is every
// point after it.
JOURNEY(default_roads_ratio_f2_first_point_is_channel_two)
{
    const QString tif = roads::openTwoChannelLapse();
    const int mode = onMain([] { return journeySteps::lastImage() ? int(journeySteps::lastImage()->ratio.ratioMode) : -1; });
    check(mode == 0, QStringLiteral("the offered ratio mode is F1 (raw): %1").arg(mode));
    const QList<int> cut = roads::dragRoi(QStringLiteral("lapse.tif"));
    waitWindow(QStringLiteral("re: ratioF2 plot$"));
    const QString text = roads::exportPlotText(QStringLiteral("re: ratioF2 plot$"), QStringLiteral("ratioF2.txt"), 13);
    const QString peer = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "x0, y0, w, h = (int(v) for v in sys.argv[3:7])\n"
        "d = tifffile.imread(sys.argv[2]).astype(float)[:, 1]\n"
        "expected = d[:, y0:y0 + h, x0:x0 + w].mean(axis=(1, 2))\n"
        "rows = [l.split('\\t') for l in open(sys.argv[1]).read().splitlines()[1:] if l.strip()]\n"
        "got = numpy.array([float(r[1]) for r in rows])\n"
        "print('%.6g %.6g %.4g' % (got[0], expected[0], abs(got - expected).max()))\n"),
        {text, tif, QString::number(cut[0]), QString::number(cut[1]), QString::number(cut[2]), QString::number(cut[3])});
    step(QStringLiteral("ratioF2's first point, numpy's, worst difference: ") + peer.trimmed());
    const QStringList parts = peer.trimmed().split(QLatin1Char(' '));
    check(parts.size() == 3 && parts[1].toDouble() > 500, QStringLiteral("numpy reads channel 2 near 600: ") + peer);
    check(parts.size() == 3 && std::abs(parts[0].toDouble() - parts[1].toDouble()) < 1e-3,
          QStringLiteral("the first point is channel 2's mean: ") + peer);
    check(parts.size() == 3 && parts[2].toDouble() < 1e-3, QStringLiteral("every point is channel 2's mean: ") + peer);
    quit();
}

// An hour of two EEG channels whose level drifts 10 uV a minute (as a DC-coupled amplifier's
// does), written as EDF by numpy with the +-300 uV range clinical exports use, opened on the
// offered scales and scrolled to its end by the scroll bar: each trace is drawn inside its own
// row there (it was drawn a row lower), as at the start.
JOURNEY(default_roads_eeg_drifting_level_stays_in_its_row)
{
    const QString edf = folder() + QStringLiteral("/drift.edf");
    python(QStringLiteral(
        "import sys, numpy as np\n"
        "rate, seconds, n = 100, 3600, 2\n"
        "t = np.arange(rate * seconds) / rate\n"
        "def field(text, width):\n"
        "    return text.ljust(width)[:width].encode('ascii')\n"
        "uv = [-100 + 10.0 * t / 60 + 40 * np.sin(2 * np.pi * 10 * t + k) for k in range(n)]\n"
        "counts = [np.clip(np.round(u / 300.0 * 32767), -32768, 32767).astype('<i2') for u in uv]\n"
        "head = field('0', 8) + field('X X X X', 80) + field('Startdate 01-JAN-2024 X X X', 80)\n"
        "head += field('01.01.24', 8) + field('10.00.00', 8) + field(str(256 * (n + 1)), 8) + field('', 44)\n"
        "head += field(str(seconds), 8) + field('1', 8) + field(str(n), 4)\n"
        "for k in range(n): head += field('EEG C%d' % (k + 3), 16)\n"
        "for k in range(n): head += field('AgAgCl electrode', 80)\n"
        "for k in range(n): head += field('uV', 8)\n"
        "for k in range(n): head += field('-300', 8)\n"
        "for k in range(n): head += field('300', 8)\n"
        "for k in range(n): head += field('-32767', 8)\n"
        "for k in range(n): head += field('32767', 8)\n"
        "for k in range(n): head += field('HP:DC', 80)\n"
        "for k in range(n): head += field(str(rate), 8)\n"
        "for k in range(n): head += field('', 32)\n"
        "body = b''.join(counts[k][r * rate:(r + 1) * rate].tobytes() for r in range(seconds) for k in range(n))\n"
        "open(sys.argv[1], 'wb').write(head + body)\n"),
        {edf});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openThroughPanel(edf);
    const QString title = QStringLiteral("drift.edf");
    waitWindow(title);
    waitFor(QStringLiteral("the viewer ready"), [title] {
        EEGReader* c = journeySteps::eegViewer(title);
        return c && c->ready() && c->eegPlotView()->width() > 1000;
    });
    // The ink of each row band of the trace view's visible part: inside the two rows and below
    // them (a trace a row lower lies in the band below the last row).
    struct Bands {
        int inRow[2] = {0, 0};
        int below = 0;
        double endSec = 0;
    };
    auto bands = [title]() -> Bands {
        Bands b;
        EEGReader* c = journeySteps::eegViewer(title);
        if (!c)
            return b;
        QWidget* port = c->scrollView()->viewport();
        const QImage picture = port->grab().toImage();
        const int top = c->scrollView()->verticalScrollBar()->value();
        const double vI = c->vInterval(), vM = c->vMargin();
        const QRectF vis = c->visibleRect();
        b.endSec = (vis.x() + vis.width()) * c->totalDurationSec() / c->eegPlotView()->width();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                if (qGray(picture.pixel(x, y)) >= 128)
                    continue;
                const double inView = y + top;   // the view's own rows, from its top
                const int row = int(std::floor((inView - vM) / vI));
                if (row == 0 || row == 1)
                    ++b.inRow[row];
                else if (row >= 2)
                    ++b.below;
            }
        return b;
    };
    Bands first;
    waitFor(QStringLiteral("both traces drawn at the start"), [&] {
        first = bands();
        return first.inRow[0] > 100 && first.inRow[1] > 100;
    });
    step(QStringLiteral("at the start: %1 and %2 ink pixels in the rows, %3 below them")
             .arg(first.inRow[0]).arg(first.inRow[1]).arg(first.below));
    check(first.below == 0, QStringLiteral("at the start every trace is in its row"));

    // The scroll bar's thumb dragged to the right end, as a user goes to the end of the recording.
    auto bar = [title]() -> QWidget* {
        EEGReader* c = journeySteps::eegViewer(title);
        return c ? c->scrollView()->horizontalScrollBar() : nullptr;
    };
    const QRect thumb = onMain([&] { return journeySteps::scrollBarThumb(static_cast<QScrollBar*>(bar())); });
    const int barWidth = onMain([&] { return bar()->width(); });
    drag(bar, thumb.center(), QPoint(barWidth + 40, thumb.center().y()));
    Bands last;
    waitFor(QStringLiteral("the end of the recording drawn"), [&] {
        EEGReader* c = journeySteps::eegViewer(title);
        auto* sb = c ? c->scrollView()->horizontalScrollBar() : nullptr;
        if (!sb || sb->value() != sb->maximum())
            return false;
        last = bands();
        return last.inRow[0] > 100 && (last.inRow[1] > 100 || last.below > 100);
    });
    step(QStringLiteral("at the end (%1 s): %2 and %3 ink pixels in the rows, %4 below them")
             .arg(last.endSec).arg(last.inRow[0]).arg(last.inRow[1]).arg(last.below));
    check(last.endSec > 3590, QStringLiteral("the view shows the end of the hour"));
    check(last.below == 0 && last.inRow[1] > 100, QStringLiteral("at the end each trace is drawn in its own row"));
    quit();
}

// A 64 x 64 16-bit grey TIFF that tifffile writes big-endian with Adobe Deflate: its window shows
// the picture, a grey ramp from black at numpy's minimum to white at its maximum (it was a plain
// grey window).
JOURNEY(default_roads_deflate_big_endian_tiff_shows_its_picture)
{
    const QString tif = folder() + QStringLiteral("/deflate.tif");
    const QString peer = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "y, x = numpy.mgrid[0:64, 0:64]\n"
                                               "d = (1000 + 50 * x + 20 * y).astype(numpy.uint16)\n"
                                               "tifffile.imwrite(sys.argv[1], d, byteorder='>', compression='zlib')\n"
                                               "t = tifffile.TiffFile(sys.argv[1])\n"
                                               "r = t.asarray()\n"
                                               "print(t.byteorder, int(t.pages[0].compression), r.min(), r.max())\n"),
                                {tif});
    const QStringList facts = peer.trimmed().split(QLatin1Char(' '));
    check(facts.size() == 4 && facts[0] == QStringLiteral(">") && facts[1] == QStringLiteral("8"),
          QStringLiteral("tifffile wrote a big-endian Deflate file: ") + peer);
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("deflate.tif"));
    const QList<double> shown = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->curDispRecord ? QList<double>{im->curDispRecord->dispMin, im->curDispRecord->dispMax} : QList<double>();
    });
    check(shown.size() == 2 && shown[0] == facts[2].toDouble() && shown[1] == facts[3].toDouble(),
          QStringLiteral("the display range is numpy's %1 to %2").arg(facts[2], facts[3]));
    int darkest = 255, brightest = 0, shades = 0;
    waitFor(QStringLiteral("the picture drawn"), [&] {
        QWidget* v = journeySteps::imageViewport(QStringLiteral("deflate.tif"));
        const QImage picture = v ? v->grab().toImage() : QImage();
        QSet<int> greys;
        darkest = 255;
        brightest = 0;
        for (int y = 0; y < std::min(64, picture.height()); ++y)
            for (int x = 0; x < std::min(64, picture.width()); ++x) {
                const int g = qGray(picture.pixel(x, y));
                greys.insert(g);
                darkest = std::min(darkest, g);
                brightest = std::max(brightest, g);
            }
        shades = int(greys.size());
        return shades > 64 && darkest < 10 && brightest > 245;
    });
    step(QStringLiteral("the picture: %1 shades from %2 to %3").arg(shades).arg(darkest).arg(brightest));
    quit();
}

// A stack of three small bright cubes on a background, blurred by scipy with a Gaussian of 1 pixel
// and 1 slice, opened as a z stack; Deconvolution 3D on the values it offers (it offered widths
// and iterations of 0) runs, and its result lies nearer the known object than the blurred stack
// does, as numpy measures.
JOURNEY(default_roads_deconvolution_on_offered_values_sharpens)
{
    const QString tif = folder() + QStringLiteral("/blurred.tif");
    const QString truth = folder() + QStringLiteral("/truth.npy");
    python(QStringLiteral("import sys, numpy, tifffile, scipy.ndimage\n"
                          "o = numpy.full((12, 32, 32), 100.0)\n"
                          "for z, y, x in ((4, 8, 8), (6, 20, 12), (7, 12, 22)):\n"
                          "    o[z:z + 2, y:y + 2, x:x + 2] = 3000.0\n"
                          "numpy.save(sys.argv[2], o)\n"
                          "b = scipy.ndimage.gaussian_filter(o, 1.0, mode='nearest')\n"
                          "tifffile.imwrite(sys.argv[1], numpy.round(b).astype(numpy.uint16))\n"),
           {tif, truth});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("blurred.tif"));
    const QString settings = QStringLiteral("Deconvolution 3D");
    journeySteps::bringImageWindowToFront(QStringLiteral("blurred.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Deconvolution 3D...")});
    waitDialogTakesInput(settings);
    const QString offered = onMain([settings] {
        QStringList v;
        for (int tag : {3, 4, 5}) {
            QWidget* f = control(settings, tag);
            v << (f ? f->property("text").toString() : QString());
        }
        return v.join(QLatin1Char(' '));
    });
    step(QStringLiteral("offered: PSF widths and iterations ") + offered);
    click(settings, QStringLiteral("OK"));
    waitWindowGone(settings);
    waitFor(QStringLiteral("the result window"), [] {
        for (QWidget* w : windows(QStringLiteral("deconvolved")))
            if (auto* ns = qobject_cast<WindowNS*>(w); ns && !ns->isPanel())
                return true;
        return false;
    });
    waitFor(QStringLiteral("the run finished"), [] { return deconvolutionRunsActive() == 0; }, 120000);
    const QString result = folder() + QStringLiteral("/result.raw");
    const bool saved = onMain([result] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im || im->zCount != 12 || im->pixelType != BioImage::kPixelU16)
            return false;
        QFile f(result);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (int64_t z = 0; z < 12; ++z) {
            const void* p = im->rawDataPtr(0, 0, z);
            if (!p)
                return false;
            f.write(static_cast<const char*>(p), 32 * 32 * 2);
        }
        return true;
    });
    check(saved, QStringLiteral("the result holds 12 slices of 16-bit pixels"));
    const QString errors = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "o = numpy.load(sys.argv[2])\n"
        "b = tifffile.imread(sys.argv[1]).astype(float)\n"
        "r = numpy.fromfile(sys.argv[3], '<u2').astype(float).reshape(o.shape)\n"
        "e = lambda x: numpy.sqrt(((x - o) ** 2).sum() / (o ** 2).sum())\n"
        "print('%.4f %.4f %.0f %.0f' % (e(b), e(r), b.max(), r.max()))\n"),
        {tif, truth, result});
    step(QStringLiteral("error to the object: blurred, deconvolved; peaks: blurred, deconvolved: ") + errors.trimmed());
    const QStringList e = errors.trimmed().split(QLatin1Char(' '));
    check(e.size() == 4 && e[1].toDouble() < 0.9 * e[0].toDouble(),
          QStringLiteral("the deconvolved stack lies nearer the object than the blurred one: ") + errors);
    check(e.size() == 4 && e[3].toDouble() > e[2].toDouble(), QStringLiteral("its cubes stand out more: ") + errors);
    quit();
}

// Event detection on an A/D record with the moving-average baseline and the window the dialog
// offers: the Log says how many first points of the sweep the window left out of the events (the
// offered window over the record's 0.05 ms a point), where nothing was said before.
JOURNEY(default_roads_moving_average_detection_names_its_first_window_in_the_log)
{
    journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    step(QStringLiteral("choose the moving average baseline by keys"));
    auto methodBox = [dialog]() -> QComboBox* {
        QWidget* d = window(dialog);
        for (QComboBox* box : d ? d->findChildren<QComboBox*>() : QList<QComboBox*>())
            if (box->findText(QStringLiteral("moving average")) >= 0)
                return box;
        return nullptr;
    };
    post([methodBox] {
        if (QComboBox* box = methodBox()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("the moving average chosen"), [methodBox] {
        QComboBox* box = methodBox();
        return box && box->currentText() == QStringLiteral("moving average");
    });
    // The window the dialog offers, in ms as it shows it, and the record's 0.05 ms a point (the
    // file's interval, as the peer wrote it): the points the window takes.
    const double windowMs = onMain([dialog] {
        auto* d = dynamic_cast<EventDetectSettingsDialog*>(window(dialog));
        return d && d->baselineWindow ? d->baselineWindow->value() : 0.0;
    });
    check(windowMs > 0, QStringLiteral("the dialog offers a window"));
    const long points = std::lround(windowMs / 0.05);
    step(QStringLiteral("the offered window: %1 ms, %2 points").arg(windowMs).arg(points));
    const qsizetype before = journeySteps::logText().size();
    click(dialog, QStringLiteral("Detect"));
    const QString wanted = QStringLiteral("events are not detected in the first %1 points (%2 ms) of the range, "
                                          "where the moving average's window fills")
                               .arg(points)
                               .arg(windowMs);
    if (!waitUntil([before, wanted] { return journeySteps::logText().mid(before).contains(wanted); }, 60000))
        fail(QStringLiteral("the Log's line did not come; the Log ends: ") + journeySteps::logText().right(600));
    step(QStringLiteral("the Log: ") + journeySteps::logText().mid(before).trimmed());
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysDefaultRoads
