#include "image/formats/view/MoviePlayerViewNS.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer t;
    if (!t.isValid())
        t.start();
    return t.elapsed();
}

} // namespace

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
    emit positionChanged(position_);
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

QRect MoviePlayerViewNS::pictureArea() const { return picture_->geometry(); }

void MoviePlayerViewNS::showPicture()
{
    const QImage img = currentPicture();
    picture_->setPixmap(img.isNull() ? QPixmap() : QPixmap::fromImage(img));
}
