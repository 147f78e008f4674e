// Line FRAP of a one-channel movie while its window shows Ratio-Intensity: the user opens the
// tifffile strip, draws a ROI across the line, picks Ratio-Intensity in the side panel and runs
// Analyze > line FRAP analysis as offered. The line image must hold the movie's own 16-bit
// pixels (the pre-bleach frame, then one frame per line), as tifffile reads them back, not the
// ratios the window shows; the window keeps its display.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "image/core/displayModes.h"

#include <vector>

using namespace journey;
using namespace journeyMovie;

namespace qvj_journeysLineFrapRatioDisplay {

JOURNEY(line_frap_of_a_one_channel_movie_in_a_ratio_display_fits_its_pixels)
{
    const QString movie = folder() + QStringLiteral("/strip.tif");
    writeSpreadingStrip(movie);
    // Row 0 of every frame as tifffile reads the file (every row of a frame is the same).
    const QStringList rows = python(QStringLiteral("import sys, tifffile\n"
                                                   "a = tifffile.imread(sys.argv[1])\n"
                                                   "for f in a:\n"
                                                   "    print(' '.join(str(int(v)) for v in f[0]))\n"),
                                    {movie})
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(rows.size() == 10, QStringLiteral("tifffile reads 10 frames"));
    std::vector<std::vector<int>> want;
    for (const QString& r : rows) {
        std::vector<int> v;
        for (const QString& n : r.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            v.push_back(n.toInt());
        want.push_back(v);
    }
    openMovie(movie, QStringLiteral("strip.tif"), 10);
    drawMovieRoi(QStringLiteral("strip.tif"), 10, 0, 12, 6, 52, 26);
    journeySteps::chooseDisplayModeByKeys(QStringLiteral("strip.tif"), QStringLiteral("Ratio-Intensity"),
                                          dispModes::kRatioIntensity);
    bringToFront(QStringLiteral("strip.tif"));
    QString alert;
    const QString added = journeySteps::runFrapAsOffered(QStringLiteral("ImageOption(each image)"), true, &alert);
    step(QStringLiteral("the Log: ") + added);
    check(alert.isEmpty(), QStringLiteral("the analysis ran without an alert"));

    // The line image: the pre-bleach frame 2, then frames 3 to 10, each the ROI's mean per column,
    // which on rows all alike is the frame's row itself over the ROI's columns.
    const QString verdict = onMain([&want]() -> QString {
        SeqImageOnDisk* line = nullptr;
        for (const auto& im : ImageDocumentList::shared().documents())
            if (im && im->windowTitle.endsWith(QStringLiteral(" compress")))
                line = im.get();
        if (!line)
            return QStringLiteral("no line image");
        if (line->pixelType != 2)
            return QStringLiteral("pixel type %1, not the movie's 16 bits").arg(line->pixelType);
        const int w = std::abs(line->fullRect.s.x) / std::max(1, line->binning.x);
        const int h = std::abs(line->fullRect.s.y) / std::max(1, line->binning.y);
        if (h != 9 || w < 30 || w > 64)
            return QStringLiteral("%1 x %2 pixels").arg(w).arg(h);
        const auto* px = static_cast<const uint16_t*>(line->rawDataPtr(0, 0, 0));
        if (!px)
            return QStringLiteral("no data");
        // The ROI's first column, found where line 1 (frame 3, the dip) matches the frame's row.
        for (int at = 0; at + w <= 64; ++at) {
            bool all = true;
            for (int r = 0; r < h && all; ++r) {
                const std::vector<int>& frame = want[size_t(r == 0 ? 1 : r + 1)];
                for (int c = 0; c < w && all; ++c)
                    all = int(px[r * w + c]) == frame[size_t(at + c)];
            }
            if (all)
                return QString();
        }
        return QStringLiteral("line 1 starts %1 %2 %3, not a stretch of frame 3's row")
            .arg(px[w]).arg(px[w + 1]).arg(px[w + 2]);
    });
    check(verdict.isEmpty(), QStringLiteral("the line image holds the movie's pixels: ") + verdict);
    check(onMain([] { return movieOfFrames(10) && movieOfFrames(10)->dispMode == dispModes::kRatioIntensity; }),
          QStringLiteral("the movie still shows Ratio-Intensity"));
    quit();
}

} // namespace qvj_journeysLineFrapRatioDisplay
