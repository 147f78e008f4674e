// A drag recorded in a 3-D window (the drag with Control held, the Super key) opens in a movie
// window, which shows the whole movie: its picture area is as large as the movie ffprobe reads.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/AVMovieWindowController.h"
#include "app/view3dGlue.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/BioImage3D.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"

#include <QApplication>
#include <QFile>

using namespace journey;

namespace qvj_journeysMovieWindowOfA3dRecording {

namespace movieWindowOfA3dRecordingJourney {

// The movie window of the program, once one is open.
AVMovieWindowController* openMovieWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* ns = qobject_cast<WindowNS*>(w); ns && ns->isVisible())
            if (auto* c = qobject_cast<AVMovieWindowController*>(ns->windowController()))
                return c;
    return nullptr;
}

} // namespace movieWindowOfA3dRecordingJourney

using namespace movieWindowOfA3dRecordingJourney;

// needs: xvfb
JOURNEY(movie_window_of_a_3d_recording_shows_the_whole_movie)
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:48, 0:48]\n"
                          "frames = [200 + 3000 * numpy.exp(-((x - 10 - 5 * t) ** 2 + (y - 24) ** 2) / 40.0) for t in range(6)]\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack(frames).astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"), QStringLiteral("0.5"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of a 2D image...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    const QString view = onMain([] { return QStringLiteral("3D:") + journeySteps::lastImage()->dataIDString(); });
    waitWindow(view);
    waitFor(QStringLiteral("the 3-D view has drawn its scene"), [] {
        BioImageOpenGL* gl = view3dOfImageIfMade(journeySteps::lastImage());
        if (gl && gl->openglView())
            gl->openglView()->update();
        return gl && (gl->viewFlags & BioImage3D::kDrawn);
    });
    const auto glView = [view]() -> QWidget* {
        QWidget* w = window(view);
        return w ? static_cast<QWidget*>(w->findChild<BioImage3Dview*>()) : nullptr;
    };
    const QPoint middle = onMain([glView] { return glView()->rect().center(); });
    step(QStringLiteral("drag in the 3-D view with Control (Super) held: the drag is recorded"));
    drag(glView, middle, middle + QPoint(60, 20), int(Qt::MetaModifier));
    waitFor(QStringLiteral("the recorded movie in a movie window"), [] {
        AVMovieWindowController* c = openMovieWindow();
        return c && c->playerView() && c->window()->isVisible() && programIdle();
    }, 120000);
    const QString movie = onMain([] { return openMovieWindow()->url().toLocalFile(); });
    // The recording goes to the temporary folder, outside the journey's own.
    atQuit([movie] { QFile::remove(movie); });
    step(QStringLiteral("ffprobe reads the movie ") + movie);
    const QMap<QString, QString> v = journeySteps::probeVideoStream(movie, QStringLiteral("width,height"));
    const QSize size(v.value(QStringLiteral("width")).toInt(), v.value(QStringLiteral("height")).toInt());
    check(size.width() > 0 && size.height() > 0, QStringLiteral("ffprobe gives the movie's size"));
    const QSize area = onMain([] { return openMovieWindow()->playerView()->pictureArea().size(); });
    check(area.width() >= size.width() && area.height() >= size.height() && area.height() <= size.height() + 1,
          QStringLiteral("the movie window shows the whole %1×%2 movie (its picture area is %3×%4)")
              .arg(size.width()).arg(size.height()).arg(area.width()).arg(area.height()));
    quit();
}

} // namespace qvj_journeysMovieWindowOfA3dRecording
