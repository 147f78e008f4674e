// A movie's ROI time courses, which are computed in the background from coarse to fine: a second
// ROI drawn while the first one's curve is still being refined is measured on every frame too.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/SeqImageMovie.h"
#include "app/model/imageDocuments.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cmath>
#include <string>

using namespace journey;

namespace qvj_journeysMovieRoisDuringARun {

namespace movieRoisDuringARunJourney {

SeqImageMovie* openedMovie() { return dynamic_cast<SeqImageMovie*>(ImageDocumentList::shared().last()); }

} // namespace movieRoisDuringARunJourney

using namespace movieRoisDuringARunJourney;

JOURNEY(movie_second_roi_during_a_run_is_measured_on_every_frame)
{
    const QString movie =
        QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/movie/streamio-ffmpeg_awesome_movie.mov");
    const QString title = QStringLiteral("streamio-ffmpeg_awesome_movie.mov");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({movie});
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the movie's frames known"), [] { return openedMovie() && openedMovie()->isDescribed(); });
    drag([] { return journeySteps::imageViewport(QStringLiteral("re:awesome")); }, QPoint(20, 20), QPoint(60, 60));
    drag([] { return journeySteps::imageViewport(QStringLiteral("re:awesome")); }, QPoint(120, 80), QPoint(170, 130));
    waitFor(QStringLiteral("two ROIs"), [] { return openedMovie() && openedMovie()->roiList.count() == 2; });
    // The second ROI's run measures every frame (the old run's leftovers do not stop it).
    waitFor(QStringLiteral("every frame measured for both ROIs"), [] {
        SeqImageMovie* m = openedMovie();
        return m && !m->background.isRunning() && m->background.computedCount() == m->frameCount &&
               m->series[0].arrays[0].present() && m->series[0].arrays[0].width == 2;
    }, 300000);
    // Both ROIs' red means in three frames against FFmpeg's own decoding of the movie: the
    // picture a frame shows is the last one whose presentation time is not after the frame's time.
    const QStringList rois = onMain([] {
        QStringList out;
        SeqImageMovie* m = openedMovie();
        for (int32_t r = 0; r < 2; ++r) {
            int32_t region = 0, offset = 0, rowLength = 0;
            rectT<int> rect;
            if (m->locateRoiInFrame(r, 0, &region, &offset, &rect, &rowLength) != 0)
                return QStringList();
            for (const int64_t f : {int64_t(60), int64_t(121), m->frameCount - 1})
                out << QStringLiteral("%1,%2,%3,%4,%5,%6")
                           .arg(rect.minX()).arg(rect.minY()).arg(std::abs(rect.s.x)).arg(std::abs(rect.s.y))
                           .arg(m->frameTimeSec(f) * 0.001, 0, 'f', 6)
                           .arg(m->series[0].arrays[0].at(r, f), 0, 'f', 4);
        }
        return out;
    });
    check(rois.size() == 6, QStringLiteral("both ROIs lie in the frame"));
    const QString peer = python(
        QStringLiteral("import sys, subprocess, numpy\n"
                       "movie = sys.argv[1]\n"
                       "pts = [float(l) for l in subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v',\n"
                       "       '-show_entries', 'frame=pts_time', '-of', 'csv=p=0', movie], capture_output=True,\n"
                       "       text=True, check=True).stdout.split()]\n"
                       "raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', movie, '-fps_mode', 'passthrough', '-f',\n"
                       "       'rawvideo', '-vf', 'scale=flags=bicubic+accurate_rnd+full_chroma_int', '-pix_fmt', 'rgb24',\n"
                       "       '-'], capture_output=True, check=True).stdout\n"
                       "pics = numpy.frombuffer(raw, numpy.uint8).reshape(-1, 480, 640, 3).astype(float)\n"
                       "assert len(pics) == len(pts), (len(pics), len(pts))\n"
                       "worst = 0\n"
                       "for roi in sys.argv[2:]:\n"
                       "    x, y, w, h, t, got = (float(v) for v in roi.split(','))\n"
                       "    x, y, w, h = int(x), int(y), int(w), int(h)\n"
                       "    k = max([i for i, p in enumerate(pts) if p <= t + 1e-9] or [0])\n"
                       "    worst = max(worst, abs(pics[k, y:y + h, x:x + w, 0].mean() - got))\n"
                       "print('%.3f' % worst)\n"),
        QStringList{movie} + rois);
    step(QStringLiteral("ROIs (x, y, w, h, time, red mean): ") + rois.join(QLatin1Char(' ')) +
         QStringLiteral("; worst difference from FFmpeg: ") + peer.trimmed());
    check(!peer.trimmed().isEmpty() && peer.trimmed().toDouble() < 0.05,
          QStringLiteral("the ROIs' means are FFmpeg's: ") + peer);
    quit();
}

} // namespace qvj_journeysMovieRoisDuringARun
