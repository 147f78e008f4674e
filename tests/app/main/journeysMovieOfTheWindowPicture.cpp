// An image window's movie is the window's picture of each frame: a grey strip written by tifffile,
// a ROI drawn on it (drawn in red, the first ROI colour), File › Export › Movie file... with what
// its panel offers. The panel's preview shows the window's picture with the ROI, its "Picture
// options..." button opens the picture options (taken as offered), and the movie decoded by
// ffmpeg shows the red ROI over the grey strip: the bare frame, which the movie used to take,
// holds only greys.
#include "image/formats/view/ImageExportPanel.h"
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include <QImage>
#include <QWidget>

using namespace journey;

namespace qvj_journeysMovieOfTheWindowPicture {

namespace {

// Pixels of `picture` whose red stands out from its green and blue by more than `margin`.
int redPixels(const QImage& picture, int margin)
{
    int n = 0;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            if (qRed(p) - (qGreen(p) + qBlue(p)) / 2 > margin)
                ++n;
        }
    return n;
}

} // namespace

JOURNEY(image_window_movie_is_the_window_picture_with_its_rois)
{
    const QString name = QStringLiteral("strip.tif");
    const QString tif = folder() + QStringLiteral("/") + name;
    journeyMovie::writeSpreadingStrip(tif);
    journeyMovie::openMovie(tif, name, 10);
    journeyMovie::drawMovieRoi(name, 10, 0, 8, 6, 24, 20);
    journeySteps::bringImageWindowToFront(name);

    step(QStringLiteral("File › Export › Movie file..., the panel's offer taken"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Movie file...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    const auto previewRed = [panel] {
        return onMain([panel] {
            QWidget* w = window(panel);
            auto* preview = w ? dynamic_cast<ImageExportPreview*>(w->findChild<QWidget*>(QStringLiteral("imagePreview")))
                              : nullptr;
            return preview && preview->isVisible() ? redPixels(preview->shown(), 100) : -1;
        });
    };
    const int before = previewRed();
    step(QStringLiteral("red pixels in the preview: %1").arg(before));
    check(before >= 8, QStringLiteral("the panel's preview shows the window's picture with the red ROI"));

    click(panel, QStringLiteral("Picture options..."));
    const QString options = QStringLiteral("Picture options");
    waitWindow(options);
    click(options, QStringLiteral("OK"));
    waitWindowGone(options);
    check(previewRed() >= 8, QStringLiteral("the preview still shows the ROI after the picture options as offered"));

    const QString movie = folder() + QStringLiteral("/strip.mov");
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(movie);
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    waitFileWritten(movie, 1, 120000);

    step(QStringLiteral("ffmpeg decodes the movie's frames"));
    const QString counts = python(QStringLiteral("import sys, subprocess, json, numpy\n"
                                                 "probe = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0',\n"
                                                 "    '-show_entries', 'stream=width,height', '-of', 'json', sys.argv[1]],\n"
                                                 "    capture_output=True, check=True).stdout)['streams'][0]\n"
                                                 "w, h = probe['width'], probe['height']\n"
                                                 "raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', sys.argv[1], '-f', 'rawvideo',\n"
                                                 "    '-pix_fmt', 'rgb24', '-'], capture_output=True, check=True).stdout\n"
                                                 "frames = numpy.frombuffer(raw, numpy.uint8).reshape(-1, h, w, 3).astype(int)\n"
                                                 "red = frames[..., 0] - (frames[..., 1] + frames[..., 2]) // 2 > 40\n"
                                                 "print(len(frames), min(int(f.sum()) for f in red))\n"),
                                  {movie})
                               .trimmed();
    step(QStringLiteral("frames and the fewest red pixels of a frame: ") + counts);
    const QStringList parts = counts.split(QLatin1Char(' '));
    check(parts.size() == 2 && parts[0].toInt() == 10, QStringLiteral("one movie frame per image frame (10)"));
    check(parts.size() == 2 && parts[1].toInt() >= 8, QStringLiteral("every movie frame shows the red ROI over the grey strip"));
    quit();
}

} // namespace qvj_journeysMovieOfTheWindowPicture
