#include "app/AVMovieWindowController.h"

#include <cstdio>

#include "platform/gui/WindowNS.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

std::function<double()>& movieClock()
{
    static std::function<double()> c;
    return c;
}

double nowUnixSec() { return movieClock() ? movieClock()() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

WindowNS* buildMovieWindow(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(200, 200, 480, 360));
    w->setContentView(new MoviePlayerViewNS);
    return w;
}

} // namespace

// ---- controller ---------------------------------------------------------------------------

void AVMovieWindowController::setClock(std::function<double()> c) { movieClock() = std::move(c); }

AVMovieWindowController::AVMovieWindowController(const QUrl& url, const PasteboardItemNS* item) : url_(url)
{
    if (item) {
        item_ = *item;
        hasItem_ = true;
    }
    link_.owner = this;
    link_.linkByClockTime = true;
    if (!nibNS::hasNib("AVMovieWindow"))
        nibNS::registerNib("AVMovieWindow", buildMovieWindow);
    if (initWithWindowNibName(QStringLiteral("AVMovieWindow")))
        showWindow();
}

AVMovieWindowController::~AVMovieWindowController() { detachRecord(&link_); }

void AVMovieWindowController::awakeFromNib()
{
    WindowNS* w = window();
    if (!w)
        return;
    playerView_ = qobject_cast<MoviePlayerViewNS*>(w->contentView());
    if (!playerView_)
        return;
    playerView_->setMovie(url_);
    // The window's picture area takes the movie's pixel size: the content adds the controls
    // below it and the space between the two.
    const int mw = playerView_->reader().width(), mh = playerView_->reader().height();
    if (mw > 0 && mh > 0) {
        QLayout* layout = playerView_->layout();
        const QSize controls = layout->itemAt(1)->sizeHint();
        w->setContentSize(QSizeF(mw, mh + std::max(0, layout->spacing()) + controls.height()));
    }
    // The new frame stands at the origin of the screen coordinates, as the movie window asks.
    w->setFrame(QRectF(QPointF(0, 0), w->frame().size()), true);
    w->setTitle(QFileInfo(url_.path()).fileName());
    w->setRepresentedURL(url_);
    // A movie written by this program keeps its recording start.
    MovieReader& r = playerView_->reader();
    const auto created = r.creationUnixSec();
    if (r.software() == "Qorvane" && created)
        creationDate_ = QDateTime::fromMSecsSinceEpoch(qint64(*created * 1000.0), Qt::UTC);
}

void AVMovieWindowController::windowWillClose()
{
    // The controller lives exactly as long as its window.
    deleteLater();
}

QUrl AVMovieWindowController::url() const { return playerView_ ? playerView_->url() : QUrl(); }

double AVMovieWindowController::topUnixSec() const
{
    return creationDate_ ? double(creationDate_->toMSecsSinceEpoch()) / 1000.0 : nowUnixSec();
}

double AVMovieWindowController::curRelSec() const { return playerView_ ? playerView_->currentSec() : 0.0; }

int64_t AVMovieWindowController::seekToSec(double sec, double unixSec)
{
    double target = sec;
    if (unixSec > 0) {
        const double top = topUnixSec();
        if (top <= 0)
            return 256;
        const double d = playerView_ ? playerView_->durationSec() : 0.0;
        if (std::isnan(d))
            return 256;
        target = sec + (unixSec - top);
        if (target > d)
            return 256;
    }
    if (playerView_)
        playerView_->seekTo(target);
    return 0;
}

void AVMovieWindowController::beginSaveAsPanel()
{
    WindowNS* w = window();
    if (!w)
        return;
    const QString ext = QFileInfo(url_.path()).suffix();
    auto* panel = new QFileDialog(w, QString(), QString(), QStringLiteral("Movie (*.%1)").arg(ext));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->selectFile(QFileInfo(url_.path()).fileName());
    // A sheet on the movie window: the other windows stay at hand while the name is asked.
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<AVMovieWindowController> self(this);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, self](int result) {
        const QStringList chosen = panel->selectedFiles();
        if (self && result == QDialog::Accepted && !chosen.isEmpty())
            self->saveAs(chosen.first());
    });
    panel->open();
}

bool AVMovieWindowController::saveAs(const QString& givenPath)
{
    const QString ext = QFileInfo(url_.path()).suffix();
    QString path = givenPath;
    if (path.isEmpty())
        return false;
    if (!ext.isEmpty() && QFileInfo(path).suffix() != ext)
        path += "." + ext;
    const QString source = url_.toLocalFile();
    // Saving onto the file being played leaves it as it is.
    if (QFileInfo(path).absoluteFilePath() != QFileInfo(source).absoluteFilePath()) {
        // The save panel has asked before a file of that name is replaced: the copy goes beside
        // it first and takes its place only whole, so a copy that fails leaves the old file.
        // (A plain copy refuses a name that exists, and the replace the user agreed to did not
        // happen, silently.)
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        if (!QFile::copy(source, part))
            return false;
        if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
            QFile::remove(part);
            return false;
        }
    }
    // The player keeps playing the file it was opened with; that file is copied again later.
    if (WindowNS* w = window()) {
        w->setTitle(QFileInfo(path).fileName());
        w->setRepresentedURL(QUrl::fromLocalFile(path));
    }
    return true;
}

bool AVMovieWindowController::respondsToAction(std::string_view action) const
{
    return action == "saveAs:" || WindowControllerNS::respondsToAction(action);
}

void AVMovieWindowController::performAction(std::string_view action, QObject* sender)
{
    if (action == "saveAs:")
        beginSaveAsPanel();
    else
        WindowControllerNS::performAction(action, sender);
}

PasteboardWritersNS AVMovieWindowController::pasteboardWriters()
{
    PasteboardWritersNS out;
    if (hasItem_ && !item_.types().isEmpty()) {
        PasteboardItemNS copy;
        for (const QString& t : item_.types())
            copy.setData(item_.dataForType(t), t);
        if (WindowNS* w = window(); w && !w->representedURL().isEmpty())
            copy.setString(w->representedURL().toString(QUrl::FullyEncoded), QStringLiteral("public.file-url"));
        out.append(PasteboardWriterNS::item(copy));
    }
    return out;
}
