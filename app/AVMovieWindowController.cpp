#include "app/AVMovieWindowController.h"

#include "platform/gui/WindowNS.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace {

std::function<double()>& movieClock()
{
    static std::function<double()> c;
    return c;
}

double nowUnixSec() { return movieClock() ? movieClock()() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

qint64 monotonicMs()
{
    static QElapsedTimer t;
    if (!t.isValid())
        t.start();
    return t.elapsed();
}

WindowNS* buildMovieWindow(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(200, 200, 480, 360));
    w->setContentView(new MoviePlayerViewNS);
    return w;
}

} // namespace

// ---- player view --------------------------------------------------------------------------

MoviePlayerViewNS::MoviePlayerViewNS(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    picture_ = new QLabel;
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(32, 32);
    layout->addWidget(picture_, 1);
    auto* controls = new QHBoxLayout;
    playButton_ = new QPushButton(QStringLiteral("Play"));
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setRange(0, 1000);
    controls->addWidget(playButton_);
    controls->addWidget(slider_, 1);
    layout->addLayout(controls);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] {
        const double t = playStartPos_ + double(monotonicMs() - playStartMs_) / 1000.0;
        if (t >= durationSec()) {
            seekTo(durationSec());
            pause();
            return;
        }
        seekTo(t);
    });
    connect(playButton_, &QPushButton::clicked, this, [this] { isPlaying() ? pause() : play(); });
    connect(slider_, &QSlider::sliderMoved, this, [this](int v) { seekTo(durationSec() * v / 1000.0); });
}

MoviePlayerViewNS::~MoviePlayerViewNS() = default;

bool MoviePlayerViewNS::setMovie(const QUrl& url)
{
    url_ = url;
    open_ = reader_.open(url.toLocalFile().toStdString()) == 0;
    position_ = 0;
    showPicture();
    return open_;
}

double MoviePlayerViewNS::durationSec() const { return open_ ? const_cast<MovieReader&>(reader_).durationSec() : 0.0; }

void MoviePlayerViewNS::seekTo(double sec)
{
    position_ = std::max(0.0, sec);
    showPicture();
    const double d = durationSec();
    slider_->blockSignals(true);
    slider_->setValue(d > 0 ? int(1000.0 * std::min(position_, d) / d) : 0);
    slider_->blockSignals(false);
}

void MoviePlayerViewNS::play()
{
    if (!open_)
        return;
    if (position_ >= durationSec())
        position_ = 0;
    playStartMs_ = monotonicMs();
    playStartPos_ = position_;
    const double fps = reader_.frameRate();
    timer_->start(fps > 0 ? int(1000.0 / fps) : 40);
    playButton_->setText(QStringLiteral("Pause"));
}

void MoviePlayerViewNS::pause()
{
    timer_->stop();
    playButton_->setText(QStringLiteral("Play"));
}

bool MoviePlayerViewNS::isPlaying() const { return timer_->isActive(); }

QImage MoviePlayerViewNS::currentPicture()
{
    if (!open_)
        return {};
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (reader_.frameAt(position_, rgba, w, h) != 0)
        return {};
    QImage img(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
        std::memcpy(img.scanLine(y), rgba.data() + size_t(y) * size_t(w) * 4, size_t(w) * 4);
    return img;
}

void MoviePlayerViewNS::showPicture()
{
    const QImage img = currentPicture();
    picture_->setPixmap(img.isNull() ? QPixmap() : QPixmap::fromImage(img));
}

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
    // The window's content takes the movie's pixel size (the controls below it added).
    const int mw = playerView_->reader().width(), mh = playerView_->reader().height();
    if (mw > 0 && mh > 0) {
        const QSize controls = playerView_->layout()->itemAt(1)->sizeHint();
        w->setContentSize(QSizeF(mw, mh + controls.height()));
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

bool AVMovieWindowController::saveAs(const QString& givenPath)
{
    const QString ext = QFileInfo(url_.path()).suffix();
    QString path = givenPath;
    if (path.isEmpty()) {
        path = QFileDialog::getSaveFileName(window(), QString(), QFileInfo(url_.path()).fileName(),
                                            QStringLiteral("Movie (*.%1)").arg(ext), nullptr,
                                            QFileDialog::DontUseNativeDialog);
        if (path.isEmpty())
            return false;
    }
    if (!ext.isEmpty() && QFileInfo(path).suffix() != ext)
        path += "." + ext;
    // The player keeps playing the file it was opened with; that file is copied again later.
    if (!QFile::copy(url_.toLocalFile(), path))
        return false;
    if (WindowNS* w = window()) {
        w->setTitle(QFileInfo(path).fileName());
        w->setRepresentedURL(QUrl::fromLocalFile(path));
    }
    return true;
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
