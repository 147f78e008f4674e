// Images opened as a new user opens them: every dialog answered with the values it offers. A
// time lapse whose file gives no frame interval, a float image, an ImageJ hyperstack and a
// plain multi-page file, each checked against what numpy and tifffile read from the file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QColor>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysDefaultsImage {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace defaultsImageJourney {

const QString kReadOptions = QStringLiteral("TIFF read options");
const QString kImageOptionMenu = QStringLiteral("ImageOption(each image)");

SeqImageOnDisk* openedImage() { return ImageDocumentList::shared().last(); }

// File › Open of `path`; the read options, when they come, answered with OK as offered.
void openAsOffered(const QString& path, const QString& title)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the read options or the image"), [title] { return window(kReadOptions) || window(title); });
    if (onMain([] { return window(kReadOptions) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(kReadOptions, 1);
        waitWindowGone(kReadOptions);
    }
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
}

// Red curve pixels of the plot window (the first ROI's colour); main thread.
int curvePixels(const QString& title)
{
    QWidget* w = window(title);
    const QImage picture = w ? w->grab().toImage() : QImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            count += c.red() > 150 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
        }
    return count;
}

} // namespace defaultsImageJourney

using namespace defaultsImageJourney;

// A time lapse written by tifffile with its axes and no frame interval, opened on the offered
// read options (interval 0): a ROI's raw plot draws its curve, its frames stand apart in time,
// and its values are numpy's means of the ROI's pixels.
JOURNEY(defaults_image_timelapse_without_interval_plots_its_roi)
{
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(3)\n"
                          "d = (1000 + 400 * numpy.sin(numpy.arange(30) / 3.0)[:, None, None]\n"
                          "     + rng.integers(0, 60, (30, 48, 64))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    openAsOffered(tif, QStringLiteral("cells.tif"));
    check(onMain([] { return openedImage() && openedImage()->frameCount == 30; }), QStringLiteral("30 frames"));
    drag([] { return journeySteps::imageViewport(QStringLiteral("re:cells")); }, QPoint(10, 8), QPoint(40, 30));
    waitWindow(QStringLiteral("re: raw1 plot$"));
    waitFor(QStringLiteral("one ROI"), [] { return openedImage() && openedImage()->roiList.count() == 1; });
    const QList<int> cut = onMain([] {
        int32_t region = 0, offset = 0, rowLength = 0;
        rectT<int> rect;
        SeqImageOnDisk* im = openedImage();
        if (!im || im->locateRoiInFrame(0, 0, &region, &offset, &rect, &rowLength) != 0)
            return QList<int>();
        return QList<int>{rect.minX(), rect.minY(), std::abs(rect.s.x), std::abs(rect.s.y)};
    });
    check(cut.size() == 4 && cut[2] > 1 && cut[3] > 1, QStringLiteral("the drawn ROI lies in the frame"));
    step(QStringLiteral("the ROI: x %1, y %2, %3 x %4 pixels").arg(cut[0]).arg(cut[1]).arg(cut[2]).arg(cut[3]));

    waitFor(QStringLiteral("the raw1 plot draws its curve"), [] { return curvePixels(QStringLiteral("re: raw1 plot$")) > 200; });

    bringToFront(QStringLiteral("re: raw1 plot$"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString text = folder() + QStringLiteral("/raw1.txt");
    answerSavePanel(text);
    waitFor(QStringLiteral("the text export written"), [text] { return QFileInfo(text).size() > 0; });
    waitFor(QStringLiteral("all 30 rows written"), [text] {
        return journeySteps::fileText(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() == 31;
    });
    // numpy's means of the ROI's pixels in every frame against the exported values; the times
    // rise from frame to frame.
    const QString peer = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "x0, y0, w, h = (int(v) for v in sys.argv[3:7])\n"
        "d = tifffile.imread(sys.argv[2]).astype(float)\n"
        "expected = d[:, y0:y0 + h, x0:x0 + w].mean(axis=(1, 2))\n"
        "rows = [l.split('\\t') for l in open(sys.argv[1]).read().splitlines()[1:] if l.strip()]\n"
        "t = numpy.array([float(r[0]) for r in rows])\n"
        "got = numpy.array([float(r[1]) for r in rows])\n"
        "assert got.shape == expected.shape, (got.shape, expected.shape)\n"
        "print('%.4g %.4g %d' % (abs(got - expected).max(), numpy.diff(t).min(), len(set(t))))\n"),
        {text, tif, QString::number(cut[0]), QString::number(cut[1]), QString::number(cut[2]), QString::number(cut[3])});
    step(QStringLiteral("worst difference from numpy, smallest time step, distinct times: ") + peer.trimmed());
    const QStringList parts = peer.trimmed().split(QLatin1Char(' '));
    check(parts.size() == 3 && parts[0].toDouble() < 1e-3, QStringLiteral("the plot's values are numpy's ROI means: ") + peer);
    check(parts.size() == 3 && parts[1].toDouble() > 0 && parts[2].toInt() == 30,
          QStringLiteral("the 30 frames stand apart in time: ") + peer);
    quit();
}

// A 32-bit float image of heights 0.5 to 3.3 µm (as an AFM writes them) opens showing its values:
// its display range is the data's, as numpy finds it, and its picture is not black.
JOURNEY(defaults_image_float_heights_open_in_their_range)
{
    const QString tif = folder() + QStringLiteral("/heights.tif");
    const QString peer = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "y, x = numpy.mgrid[0:96, 0:128]\n"
        "h = 0.5 + 2.8 * numpy.exp(-((x - 64) ** 2 + (y - 48) ** 2) / 800.0)\n"
        "h += 0.3 * numpy.sin(x / 5.0) * numpy.cos(y / 7.0)\n"
        "h = numpy.clip(h, 0.5, 3.3).astype(numpy.float32)\n"
        "tifffile.imwrite(sys.argv[1], h)\n"
        "r = tifffile.imread(sys.argv[1])\n"
        "print('%.9g %.9g' % (r.min(), r.max()))\n"),
        {tif});
    const QStringList range = peer.trimmed().split(QLatin1Char(' '));
    check(range.size() == 2, QStringLiteral("the peer wrote the heights"));
    const double lo = range[0].toDouble(), hi = range[1].toDouble();
    start();
    waitWindow(QStringLiteral("Log"));
    openAsOffered(tif, QStringLiteral("heights.tif"));
    const QList<double> shown = onMain([] {
        SeqImageOnDisk* im = openedImage();
        return im && im->curDispRecord ? QList<double>{im->curDispRecord->dispMin, im->curDispRecord->dispMax} : QList<double>();
    });
    check(shown.size() == 2, QStringLiteral("the image has a display range"));
    step(QStringLiteral("display range %1 to %2, numpy's range %3 to %4").arg(shown[0]).arg(shown[1]).arg(lo).arg(hi));
    check(std::abs(shown[0] - lo) < 1e-5 && std::abs(shown[1] - hi) < 1e-5,
          QStringLiteral("the display range is the data's minimum and maximum"));
    int bright = 0, total = 0;
    waitFor(QStringLiteral("the picture shows the heights"), [&] {
        QWidget* v = journeySteps::imageViewport(QStringLiteral("heights.tif"));
        const QImage picture = v ? v->grab().toImage() : QImage();
        QSet<QRgb> colours;
        bright = total = 0;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2) {
                const QColor c = picture.pixelColor(x, y);
                colours.insert(c.rgb());
                bright += c.lightness() > 60 ? 1 : 0;
                ++total;
            }
        return colours.size() > 16 && bright * 5 > total;
    });
    step(QStringLiteral("%1 of %2 picture samples are not dark").arg(bright).arg(total));
    quit();
}

// An ImageJ hyperstack of 20 frames of two channels, 0.5 s apart, written by tifffile: the read
// options offer its frame interval, and it opens as 20 frames of two channels whose pixels are
// numpy's; the ratio settings offer F1/F2.
JOURNEY(defaults_image_imagej_hyperstack_opens_as_frames_of_channels)
{
    const QString tif = folder() + QStringLiteral("/twochannels.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(5)\n"
                          "t = numpy.arange(20)[:, None, None]\n"
                          "c1 = 1000 + 500 * numpy.sin(t / 3.0) + rng.integers(0, 30, (20, 32, 40))\n"
                          "c2 = 3000 + rng.integers(0, 30, (20, 32, 40))\n"
                          "d = numpy.stack([c1, c2], axis=1).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TCYX', 'finterval': 0.5})\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(kReadOptions);
    const QString offered = onMain([] {
        auto* field = qobject_cast<QLineEdit*>(control(kReadOptions, 12));
        return field ? field->text() : QString();
    });
    step(QStringLiteral("the frame interval offered: ") + offered);
    check(std::abs(offered.toDouble() - 0.5) < 1e-9, QStringLiteral("the read options offer the file's frame interval, 0.5 s"));
    click(kReadOptions, 1);
    waitWindowGone(kReadOptions);
    waitWindow(QStringLiteral("twochannels.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString shape = onMain([] {
        SeqImageOnDisk* im = openedImage();
        return im ? QStringLiteral("%1 %2 %3").arg(im->frameCount).arg(im->chanN).arg(im->zCount) : QString();
    });
    step(QStringLiteral("frames, channels, z slices: ") + shape);
    check(shape == QStringLiteral("20 2 1"), QStringLiteral("20 frames of two channels"));
    const double step1 = onMain([] { return openedImage()->frameTimeSec(1) - openedImage()->frameTimeSec(0); });
    const double last = onMain([] { return openedImage()->frameTimeSec(19); });
    check(std::abs(step1 - 500) < 1e-6 && std::abs(last - 9500) < 1e-6,
          QStringLiteral("the frames are 0.5 s apart (%1 ms, last at %2 ms)").arg(step1).arg(last));
    // Two pixels of every frame and channel, against numpy's reading of the file.
    const QString mine = onMain([] {
        QStringList v;
        SeqImageOnDisk* im = openedImage();
        for (int64_t f = 0; f < 20; ++f)
            for (int64_t c = 0; c < 2; ++c) {
                const auto* p = static_cast<const uint16_t*>(im->rawDataPtr(f, c, 0));
                v << QString::number(p ? p[0] : -1) << QString::number(p ? p[40 * 32 - 1] : -1);
            }
        return v.join(QLatin1Char(' '));
    });
    const QString peer = python(QStringLiteral("import sys, tifffile\n"
                                               "d = tifffile.imread(sys.argv[1])\n"
                                               "print(' '.join('%d %d' % (d[f, c, 0, 0], d[f, c, -1, -1]) for f in range(20) for c in range(2)))\n"),
                                {tif});
    check(mine == peer.trimmed(), QStringLiteral("every frame's two channels hold numpy's pixels"));

    journeySteps::bringImageWindowToFront(QStringLiteral("twochannels.tif"));
    chooseMenu({kImageOptionMenu, QStringLiteral("Ratio and [Ca] parameters...")});
    const QString ratioDialog = QStringLiteral("Ratio and [Ca] parameters");
    waitWindow(ratioDialog);
    check(onMain([ratioDialog] {
              QWidget* f1f2 = control(ratioDialog, 24);
              return f1f2 && f1f2->isEnabled();
          }),
          QStringLiteral("the ratio settings offer F1/F2"));
    click(ratioDialog, QStringLiteral("OK"));
    waitWindowGone(ratioDialog);
    quit();
}

// A plain 30-page file (tifffile without axes, as acquisition scripts write it) opens on the
// offered read options as one sequence of 30 frames, and the QDot tracker is offered for it.
JOURNEY(defaults_image_plain_pages_open_as_one_sequence)
{
    const QString tif = folder() + QStringLiteral("/plain.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(9)\n"
                          "tifffile.imwrite(sys.argv[1], (500 + rng.integers(0, 200, (30, 40, 48))).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    openAsOffered(tif, QStringLiteral("plain.tif"));
    const QString shape = onMain([] {
        SeqImageOnDisk* im = openedImage();
        return im ? QStringLiteral("%1 %2").arg(im->frameCount).arg(im->zCount) : QString();
    });
    step(QStringLiteral("frames, z slices: ") + shape);
    check(shape == QStringLiteral("30 1"), QStringLiteral("the 30 pages are one sequence of 30 frames"));
    journeySteps::bringImageWindowToFront(QStringLiteral("plain.tif"));
    check(menuItemEnabled({kImageOptionMenu, QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")}),
          QStringLiteral("QDot tracker... enabled"));
    quit();
}

} // namespace qvj_journeysDefaultsImage
