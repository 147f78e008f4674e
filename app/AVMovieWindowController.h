#pragma once
// The movie window: plays a movie file (a recording of a 3-D view, for instance) with its own
// player controls, carries the pasteboard item of the source image so the window can be put
// into a layout like an image, saves copies of the movie, and takes part in the time link of
// image windows: a linked sequence asks for its start time and position and moves it to the
// time of the frame it shows.

#include "image/core/ImageLinkRecord.h"
#include "platform/movie/MovieReader.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"   // before WindowControllerNS.h, whose inline window() needs the full class
#include "platform/gui/WindowControllerNS.h"

#include <QDateTime>
#include <QUrl>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

// The player view: the movie's current picture, a play/pause button and a position slider.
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

class AVMovieWindowController : public WindowControllerNS, public PasteboardSourceNS {
    Q_OBJECT
public:
    // Loads the window, keeps the item and the URL, shows the window and creates the link record.
    explicit AVMovieWindowController(const QUrl& url, const PasteboardItemNS* item = nullptr);
    ~AVMovieWindowController() override;

    void awakeFromNib() override;
    void windowWillClose() override;

    QUrl url() const;
    MoviePlayerViewNS* playerView() const { return playerView_; }
    ImageLinkRecord* seqLink() { return &link_; }
    std::optional<QDateTime> creationDate() const { return creationDate_; }

    // The movie's start as seconds since 1970: the recording date when known, else now.
    double topUnixSec() const;
    // The player's position in seconds (0 without a movie).
    double curRelSec() const;
    // Moves the player: by clock time when unixSec > 0 (256 without a usable start time, with a
    // duration that is no number, or past the end), else to the given seconds. 0 when moved.
    int64_t seekToSec(double sec, double unixSec);
    // Saves a copy of the movie under a chosen name (the window then shows that name); with a
    // path given, no panel is asked. False when the copy failed (the window stays as it was).
    bool saveAs(const QString& path = QString());
    PasteboardWritersNS pasteboardWriters() override;

    // Tests: the clock of topUnixSec.
    static void setClock(std::function<double()> nowUnixSec);

private:
    QUrl url_;
    PasteboardItemNS item_;
    bool hasItem_ = false;
    std::optional<QDateTime> creationDate_;
    ImageLinkRecord link_;
    MoviePlayerViewNS* playerView_ = nullptr;
};
