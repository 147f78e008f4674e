// The movie window of a 3-D recording saved under a new name from File › Save as...: the copy is
// the movie byte for byte, the window takes the new name, and the player goes on with the
// recording it opened.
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
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

using namespace journey;

namespace qvj_journeysMovieWindowSaveAs {

namespace movieWindowSaveAsJourney {

// The movie window of the program, once one is open.
AVMovieWindowController* shownMovieWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* ns = qobject_cast<WindowNS*>(w); ns && ns->isVisible())
            if (auto* c = qobject_cast<AVMovieWindowController*>(ns->windowController()))
                return c;
    return nullptr;
}

// The file's bytes as sha256, read here rather than by the program.
QByteArray movieFileSum(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

} // namespace movieWindowSaveAsJourney

using namespace movieWindowSaveAsJourney;

// needs: xvfb
JOURNEY(movie_window_saved_as_from_the_file_menu)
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
        AVMovieWindowController* c = shownMovieWindow();
        return c && c->playerView() && c->window()->isVisible() && programIdle();
    }, 120000);
    const QString movie = onMain([] { return shownMovieWindow()->url().toLocalFile(); });
    // The recording goes to the temporary folder, outside the journey's own.
    atQuit([movie] { QFile::remove(movie); });
    const QString title = onMain([] { return shownMovieWindow()->window()->title(); });
    check(title == QFileInfo(movie).fileName(), QStringLiteral("the movie window is titled %1").arg(title));

    step(QStringLiteral("File › Save as... of the movie window"));
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    const QString copy = folder() + QStringLiteral("/saved.") + QFileInfo(movie).suffix();
    answerSavePanel(copy);
    waitFileWritten(copy, 1);
    check(movieFileSum(copy) == movieFileSum(movie) && !movieFileSum(movie).isEmpty(),
          QStringLiteral("the saved file is the recorded movie byte for byte"));
    waitWindow(QFileInfo(copy).fileName());
    const QString played = onMain([] { return shownMovieWindow()->url().toLocalFile(); });
    check(played == movie, QStringLiteral("the player goes on with the recording it opened (%1)").arg(played));
    const QString represented = onMain([] { return shownMovieWindow()->window()->representedURL().toLocalFile(); });
    check(QFileInfo(represented).absoluteFilePath() == QFileInfo(copy).absoluteFilePath(),
          QStringLiteral("the window stands for the saved file (%1)").arg(represented));
    quit();
}

} // namespace qvj_journeysMovieWindowSaveAs
