#pragma once
// The program's movie player: the movie's current picture, a play/pause button and a position
// slider, on the FFmpeg reader. The movie windows and the movie recorder's playback show it.

#include "platform/movie/MovieReader.h"

#include <QUrl>
#include <QWidget>

class QImage;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

class MoviePlayerViewNS : public QWidget {
    Q_OBJECT
public:
    explicit MoviePlayerViewNS(QWidget* parent = nullptr);
    ~MoviePlayerViewNS() override;

    // Opens the movie; false when it cannot be read.
    bool setMovie(const QUrl& url);
    QUrl url() const { return url_; }
    MovieReader& reader() { return reader_; }
    double durationSec() const;
    double currentSec() const { return position_; }
    // Moves to the time (exact: the picture shown at that time).
    void seekTo(double sec);
    void play();
    void pause();
    bool isPlaying() const;
    // The picture at the current time.
    QImage currentPicture();
    // The part of the view that shows the picture (centred in it at its own size), in the
    // view's coordinates; the controls lie below it.
    QRect pictureArea() const;

signals:
    // The position moved (by a seek, the slider or while playing), in seconds.
    void positionChanged(double sec);

private:
    void showPicture();
    QUrl url_;
    MovieReader reader_;
    bool open_ = false;
    double position_ = 0;
    QLabel* picture_ = nullptr;
    QPushButton* playButton_ = nullptr;
    QSlider* slider_ = nullptr;
    QTimer* timer_ = nullptr;
    qint64 playStartMs_ = 0;
    double playStartPos_ = 0;
};
