#pragma once
// The drag recorder of the two 3-D windows: a Control-drag is recorded as a movie named after
// the image's data ID and the local date and time in the temporary folder, one frame at least
// every 30 ms stamped from the first frame, finished at mouse-up on a worker; the finished movie
// opens in the program's movie window, a failed one is reported and leaves no file.

#include "platform/gui/PasteboardNS.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <string>

struct MovieMaker;

// Shows a finished drag recording in a movie window that carries the pasteboard item of the
// window it was recorded in, so that dragging or copying the movie window carries the image
// (into a layout, say). The program installs its movie window here at start-up; nothing when
// none is installed. Runs on the main thread.
std::function<void(const std::string& path, const PasteboardItemNS& item)>& movieWindowOpener();

class DragMovieRecorder {
public:
    DragMovieRecorder();
    ~DragMovieRecorder();   // a recording still running is abandoned (its file removed)
    DragMovieRecorder(const DragMovieRecorder&) = delete;
    DragMovieRecorder& operator=(const DragMovieRecorder&) = delete;

    // Starts a recording of width x height pixels (a running one is abandoned first).
    void start(const QString& dataId, double width, double height);
    // Drops a recording without finishing it.
    void abandon();
    // A drag step: takes a frame (from `picture`, asked only then) when 30 ms have passed since
    // the last one; the first step gives the frame at 0 ms.
    void step(const std::function<QImage()>& picture);
    // Mouse-up: finishes the movie at the time since the first frame; the movie window opened
    // on it carries `item` (the recorded window's pasteboard item).
    void finish(const PasteboardItemNS& item);
    bool isRecording() const { return movie_ != nullptr; }

    // The milliseconds the frames are stamped with (tests set their own clock).
    std::function<double()> clockMs;
    // The folder of the recordings (the user's temporary folder).
    QString folder;

private:
    std::unique_ptr<MovieMaker> movie_;
    double startMs_ = 0;
    double prevFrameMs_ = -1000;
};
