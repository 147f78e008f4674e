// The movie window of a 3-D recording saved under a new name from File › Save as...: the save
// panel is a sheet on the movie window (it once held the whole program), the copy is the movie
// byte for byte, the window takes the new name, and the player goes on with the recording it
// opened.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/AVMovieWindowController.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

using namespace journey;

namespace qvj_journeysMovieWindowSaveAs {

namespace movieWindowSaveAsJourney {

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
    const QString movie = journeySteps::recordA3dDragOfATimeLapse();
    const QString title = onMain([] { return journeySteps::shownMovieWindow()->window()->title(); });
    check(title == QFileInfo(movie).fileName(), QStringLiteral("the movie window is titled %1").arg(title));

    step(QStringLiteral("File › Save as... of the movie window"));
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    // The panel is a sheet on the movie window: modal to that window only, so the others stay
    // at hand while the name is asked.
    waitFor(QStringLiteral("the save panel shown"), [] {
        return onMain([] {
            QWidget* w = journeySteps::shownMovieWindow()->window();
            auto* panel = w ? w->findChild<QFileDialog*>() : nullptr;
            return panel && panel->isVisible();
        });
    });
    const QString held = onMain([] {
        QWidget* w = journeySteps::shownMovieWindow()->window();
        auto* panel = w->findChild<QFileDialog*>();
        return QStringLiteral("%1 %2").arg(panel->windowModality() == Qt::WindowModal ? "window" : "program")
            .arg(panel->parentWidget() == w ? "movie" : "other");
    });
    check(held == QStringLiteral("window movie"),
          QStringLiteral("the save panel holds the movie window alone: ") + held);
    const QString copy = folder() + QStringLiteral("/saved.") + QFileInfo(movie).suffix();
    answerSavePanel(copy);
    waitFileWritten(copy, 1);
    check(movieFileSum(copy) == movieFileSum(movie) && !movieFileSum(movie).isEmpty(),
          QStringLiteral("the saved file is the recorded movie byte for byte"));
    waitWindow(QFileInfo(copy).fileName());
    const QString played = onMain([] { return journeySteps::shownMovieWindow()->url().toLocalFile(); });
    check(played == movie, QStringLiteral("the player goes on with the recording it opened (%1)").arg(played));
    const QString represented = onMain([] { return journeySteps::shownMovieWindow()->window()->representedURL().toLocalFile(); });
    check(QFileInfo(represented).absoluteFilePath() == QFileInfo(copy).absoluteFilePath(),
          QStringLiteral("the window stands for the saved file (%1)").arg(represented));
    quit();
}

} // namespace qvj_journeysMovieWindowSaveAs
