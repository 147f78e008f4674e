#pragma once
// The movie window: plays a movie file (a recording of a 3-D view, for instance) with its own
// player controls, carries the pasteboard item of the source image so the window can be put
// into a layout like an image, saves copies of the movie, and takes part in the time link of
// image windows: a linked sequence asks for its start time and position and moves it to the
// time of the frame it shows.

#include "image/core/ImageLinkRecord.h"
#include "image/formats/view/MoviePlayerViewNS.h"
#include "platform/movie/MovieReader.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"   // before WindowControllerNS.h, whose inline window() needs the full class
#include "platform/gui/WindowControllerNS.h"

#include <QDateTime>
#include <QUrl>

#include <memory>
#include <optional>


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
    // Saves a copy of the movie under `path` (the window then shows that name). False when the
    // copy failed (the window stays as it was).
    bool saveAs(const QString& path);
    // Asks for the name in a save panel, a sheet on the movie window that holds that window only,
    // and saves the copy when the user confirms.
    void beginSaveAsPanel();
    PasteboardWritersNS pasteboardWriters() override;
    // File › Save as... (saveAs:) saves a copy through the panel; Copy stays the controller's.
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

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
