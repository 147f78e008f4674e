#pragma once
// The journeys' movies opened as a user opens them (the read options, when they come, answered
// as offered) and their ROIs drawn by dragging over the image view, through its zoom and scroll
// (a small frame may be shown magnified).

#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cmath>

namespace journeyMovie {

inline BioImageView* movieView(const QString& title)
{
    for (QWidget* w : journey::windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view;
    return nullptr;
}

// The open movie of `frames` frames; main thread.
inline SeqImageOnDisk* movieOfFrames(int64_t frames)
{
    for (const auto& im : ImageDocumentList::shared().documents())
        if (im && im->frameCount == frames)
            return im.get();
    return nullptr;
}

// The open image whose window title is `title`; main thread.
inline SeqImageOnDisk* imageTitled(const QString& title)
{
    for (const auto& im : ImageDocumentList::shared().documents())
        if (im && im->windowTitle == title)
            return im.get();
    return nullptr;
}

// A strip of 64 x 32 pixels and 10 frames 0.5 s apart written by tifffile as an ImageJ stack: 1000
// counts, a line at x = 32 bleached in frame 2 into a Gaussian dip of 60 % (width² 9) that spreads
// as w² = 9 + 4 · 0.08 · t (t in frames after the bleach). `options` adds keyword arguments to the
// imwrite call ("resolution=(5.0, 5.0), "), `metadata` entries to its metadata (", 'unit': 'um'").
inline void writeSpreadingStrip(const QString& path, const QString& options = QString(),
                                const QString& metadata = QString())
{
    journey::python(QStringLiteral("import sys, numpy, tifffile\n"
                                   "k, y, x = numpy.mgrid[0:10, 0:32, 0:64].astype(float)\n"
                                   "t = numpy.maximum(k - 2, 0)\n"
                                   "w2 = 9.0 + 4 * 0.08 * t\n"
                                   "dip = numpy.where(k >= 2, 0.6 * numpy.sqrt(9.0 / w2) * numpy.exp(-(x + 0.5 - 32) ** 2 / w2), 0)\n"
                                   "tifffile.imwrite(sys.argv[1], numpy.rint(1000 * (1 - dip)).astype(numpy.uint16),\n"
                                   "                 imagej=True, %1metadata={'axes': 'TYX', 'finterval': 0.5%2})\n")
                        .arg(options, metadata),
                    {path});
}

// Starts the program on the movie, the read options (when they come) answered as offered.
inline void openMovie(const QString& path, const QString& title, int64_t frames)
{
    using namespace journey;
    const QString readOptions = QStringLiteral("TIFF read options");
    start({path});
    waitFor(QStringLiteral("the read options or the movie"),
            [title, readOptions] { return window(readOptions) || window(title); });
    if (onMain([readOptions] { return window(readOptions) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(readOptions, 1);
        waitWindowGone(readOptions);
    }
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([frames] { return movieOfFrames(frames) != nullptr; }), QStringLiteral("the movie opened"));
}

// Draws ROI `index` + 1 over the image rectangle (x0, y0) - (x1, y1) of the movie's view.
inline void drawMovieRoi(const QString& title, int64_t frames, int index, double x0, double y0, double x1, double y1)
{
    using namespace journey;
    bringToFront(title);
    const QPair<QPoint, QPoint> corners = onMain([title, x0, y0, x1, y1] {
        QPair<QPoint, QPoint> c;
        if (BioImageView* view = movieView(title)) {
            const bioImageDrawing::PanelGeometry g = view->geometry();
            auto at = [&g](double x, double y) {
                return QPoint(int(std::lround(x * g.zoomX - g.scrollX)), int(std::lround(y * g.zoomY - g.scrollY)));
            };
            c = {at(x0, y0), at(x1, y1)};
        }
        return c;
    });
    step(QStringLiteral("ROI %1 from (%2, %3) to (%4, %5) in the view").arg(index + 1).arg(corners.first.x())
             .arg(corners.first.y()).arg(corners.second.x()).arg(corners.second.y()));
    drag([title] {
        BioImageView* view = movieView(title);
        return view ? view->viewport() : nullptr;
    }, corners.first, corners.second);
    waitFor(QStringLiteral("Roi%1 drawn").arg(index + 1),
            [frames, index] { return movieOfFrames(frames)->roiList.count() == index + 1; });
}

// A FRAP movie written by numpy and tifffile as an ImageJ stack with its frame interval: true
// diffusion (D `dPx` pixels^2/s) in a closed cell of 128 x 128 pixels at x < 128 of a 160 x 128
// frame, 1000 counts above an offset of 100 (the strip right of it holds the offset only), after
// a spot of radius 10 pixels at (64, 64) is bleached to 40 % half a frame interval before frame
// 4; a share `immobile` of the molecules stays as bleached, the rest moves as the exact cosine
// series of the closed cell says; Poisson noise (seeded).
inline void writeSpotRecoveryMovie(const QString& path, double dPx, double immobile, int frames, double intervalSec,
                                   int seed)
{
    journey::python(QStringLiteral("import sys, numpy, tifffile\n"
                                   "from scipy.fft import dctn, idctn\n"
                                   "d, c, count, dt, seed = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6])\n"
                                   "n = 128\n"
                                   "y, x = numpy.mgrid[0:n, 0:n] + 0.5\n"
                                   "start = numpy.where((x - 64) ** 2 + (y - 64) ** 2 < 100, 400.0, 1000.0)\n"
                                   "a = dctn(start, type=2, norm='ortho')\n"
                                   "k = numpy.pi * numpy.arange(n) / n\n"
                                   "lam = k[:, None] ** 2 + k[None, :] ** 2\n"
                                   "rng = numpy.random.default_rng(seed)\n"
                                   "frames = []\n"
                                   "for f in range(count):\n"
                                   "    if f < 3:\n"
                                   "        cell = numpy.full((n, n), 1000.0)\n"
                                   "    else:\n"
                                   "        mobile = idctn(a * numpy.exp(-d * lam * (f - 3 + 0.5) * dt), type=2, norm='ortho')\n"
                                   "        cell = (1 - c) * mobile + c * start\n"
                                   "    frame = numpy.full((n, 160), 100.0)\n"
                                   "    frame[:, :n] += cell\n"
                                   "    frames.append(rng.poisson(frame))\n"
                                   "tifffile.imwrite(sys.argv[1], numpy.array(frames).astype(numpy.uint16), imagej=True,\n"
                                   "                 metadata={'axes': 'TYX', 'finterval': dt})\n"),
                   {path, QString::number(dPx), QString::number(immobile), QString::number(frames),
                    QString::number(intervalSec), QString::number(seed)});
}

// The FRAP analysis's result row in what the Log gained: D in pixels^2 a second (Deff per
// sub-step x cells^2 x sub-steps / interval, the cells' size read from the Log) and the row's
// bleach tau column; D not a number without a row.
inline double frapRowDiffusion(const QString& log, QString* tau = nullptr)
{
    const qsizetype at = log.indexOf(QStringLiteral("simulated in cells of "));
    const double cell = at >= 0 ? log.mid(at + 22).section(QLatin1Char(' '), 0, 0).toDouble() : std::nan("");
    double fitted = std::nan("");
    const QStringList lines = log.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("Fit FRAP file name"))) {
            const QStringList cols = lines[i + 1].split(QLatin1Char('\t'));
            const QStringList interval = cols.value(3).split(QLatin1Char('/'));
            if (tau)
                *tau = cols.value(4);
            if (interval.size() == 2 && interval[0].trimmed().toDouble() > 0)
                fitted = cols[1].toDouble() * cell * cell * interval[1].trimmed().toDouble() /
                         interval[0].trimmed().toDouble();
        }
    return fitted;
}

} // namespace journeyMovie
