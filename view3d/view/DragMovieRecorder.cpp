#include "view3d/view/DragMovieRecorder.h"

#include "core/qvStatus.h"
#include "platform/movie/MovieMaker.h"

#include <QDir>
#include <QElapsedTimer>

#include <ctime>

std::function<void(const std::string& path, const PasteboardItemNS& item)>& movieWindowOpener()
{
    static std::function<void(const std::string&, const PasteboardItemNS&)> opener;
    return opener;
}

DragMovieRecorder::DragMovieRecorder()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clockMs = [timer] { return double(timer->nsecsElapsed()) / 1.0e6; };
    folder = QDir::tempPath();
}

DragMovieRecorder::~DragMovieRecorder() = default;

void DragMovieRecorder::start(const QString& dataId, double width, double height)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const QString path = QDir(folder).filePath(QString::fromStdString(movieRecordingName(dataId.toStdString(), local)));
    movie_ = std::make_unique<MovieMaker>();
    movieMakerStart(*movie_, width, height, path.toStdString());
    prevFrameMs_ = -1000;
}

void DragMovieRecorder::abandon() { movie_.reset(); }

void DragMovieRecorder::step(const std::function<QImage()>& picture)
{
    if (!movie_)
        return;
    const double now = clockMs();
    if (prevFrameMs_ < 0)
        startMs_ = now;
    const double t = now - startMs_;
    if (prevFrameMs_ >= 0 && t - prevFrameMs_ < 30)
        return;
    prevFrameMs_ = prevFrameMs_ < 0 ? 0 : t;
    const QImage frame = picture().convertToFormat(QImage::Format_RGB32);
    // A picture that could not be had skips its frame; its time is still the previous frame's.
    movieMakerAppend(*movie_, frame.isNull() ? nullptr : frame.constBits(), frame.width(), frame.height(),
                     frame.bytesPerLine(), prevFrameMs_);
}

void DragMovieRecorder::finish(const PasteboardItemNS& item)
{
    if (!movie_)
        return;
    const double end = prevFrameMs_ < 0 ? 0 : clockMs() - startMs_;
    // The item as the window gives it at mouse-up: the window may be gone once the file is done.
    movieMakerFinish(std::move(movie_), end, [item](int status, const std::string& path, const std::string& error) {
        if (status == 0) {
            if (movieWindowOpener())
                movieWindowOpener()(path, item);
        } else {
            alertNote(QString(), 0, "The movie %@ could not be written: %@", QString::fromStdString(path),
                      QString::fromStdString(error));
        }
    });
}
