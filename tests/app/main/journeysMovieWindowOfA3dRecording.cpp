// A drag recorded in a 3-D window (the drag with Control held, the Super key) opens in a movie
// window, which shows the whole movie: its picture area is as large as the movie ffprobe reads.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/AVMovieWindowController.h"

using namespace journey;

namespace qvj_journeysMovieWindowOfA3dRecording {

// needs: xvfb
JOURNEY(movie_window_of_a_3d_recording_shows_the_whole_movie)
{
    const QString movie = journeySteps::recordA3dDragOfATimeLapse();
    step(QStringLiteral("ffprobe reads the movie ") + movie);
    const QMap<QString, QString> v = journeySteps::probeVideoStream(movie, QStringLiteral("width,height"));
    const QSize size(v.value(QStringLiteral("width")).toInt(), v.value(QStringLiteral("height")).toInt());
    check(size.width() > 0 && size.height() > 0, QStringLiteral("ffprobe gives the movie's size"));
    const QSize area = onMain([] { return journeySteps::shownMovieWindow()->playerView()->pictureArea().size(); });
    check(area.width() >= size.width() && area.height() >= size.height() && area.height() <= size.height() + 1,
          QStringLiteral("the movie window shows the whole %1×%2 movie (its picture area is %3×%4)")
              .arg(size.width()).arg(size.height()).arg(area.width()).arg(area.height()));
    quit();
}

} // namespace qvj_journeysMovieWindowOfA3dRecording
