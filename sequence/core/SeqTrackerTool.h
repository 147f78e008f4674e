#pragma once
// The tool windows an image sequence can keep open over its frames: the particle tracker's panel
// and the bacteria tracker's window. The sequence owns each tool and draws its results after its
// own overlays; the tracking library makes the tools through the factories below, which the
// program installs at start, so the sequence core needs nothing of that library.

#include <functional>
#include <memory>
#include <vector>

#include "core/geometry.h"
#include "core/qvStatus.h"

class QPainter;
class QDotTrackerT;
class SeqImageOnDisk;

class SeqTrackerTool {
public:
    SeqTrackerTool() = default;
    SeqTrackerTool(const SeqTrackerTool&) = delete;
    SeqTrackerTool& operator=(const SeqTrackerTool&) = delete;
    // Destroying a tool closes its window.
    virtual ~SeqTrackerTool() = default;

    // Draws the tool's results over panel `panel` of the image view: `source` is the drawn part
    // of the image in pixels, `destination` where the view shows it.
    virtual void drawResults(QPainter& painter, int panel, const rectT<int>& source,
                             const rectT<double>& destination) = 0;

    // A message of the tool's image to its windows: 31040 after the image rendered its frame anew
    // (or had its display range reset). Nothing by default.
    virtual void imageMessage(int64_t code) { (void)code; }

    // The particle centres the tool finds in frame `frame`, channel `channel` of its image, in
    // image pixels (the bacteria tracker's template matching, which the particle tracker can
    // detect with); none for a tool that does not detect.
    virtual std::vector<vec2<double>> particleCentres(int64_t frame, int channel)
    {
        (void)frame;
        (void)channel;
        return {};
    }
};

struct SeqTrackerFactories {
    // A tool made for `image`. `closed` is for the tool to call on the main thread when the user
    // closed its window: the image then lets go of the tool (destroying it once the call returned).
    using Closed = std::function<void()>;

    // Makes the particle tracker of `image` and opens its panel; on failure answers null and puts
    // the status of the failed opening into *status (0 otherwise).
    std::function<std::unique_ptr<SeqTrackerTool>(SeqImageOnDisk* image, Closed closed, statusT* status)>
        particleTracker;
    // Makes the bacteria tracker window of `image` and shows it.
    std::function<std::unique_ptr<SeqTrackerTool>(SeqImageOnDisk* image, Closed closed)> bacteriaTracker;
    // Runs the quantum-dot tracker dialog of `image`: 257 when cancelled, else the run's status.
    std::function<statusT(SeqImageOnDisk* image)> qdotTrackerDialog;
    // Runs the tracking options dialog (how the trajectories are drawn) of an image with a tracker.
    std::function<void(SeqImageOnDisk* image)> qdotTrackerOptions;
    // An image with a tracker made a frame current: its 3-D trajectory view opens, or shows the
    // frame, with the trajectories as they are now.
    std::function<void(SeqImageOnDisk* image)> qdotFrameShown;
    // Whether the frame of an image with a tracker is drawn under its trajectories (the
    // drawer's or the 3-D view's "show image"); unset: always.
    std::function<bool(SeqImageOnDisk* image)> qdotShowsFrame;
    // An image with a tracker rendered its frame anew (31040): the 3-D view's planes follow.
    std::function<void(SeqImageOnDisk* image)> qdotFrameRendered;
    // An image's tracker has new trajectories (a tracking run ended): its 3-D trajectory view
    // opens, or comes forward, showing them; at `frame` (screen coordinates: x, y, width,
    // height) when one is given and the window fits it on a screen.
    std::function<void(SeqImageOnDisk* image, const rectT<double>* frame)> qdotOpenView;
    // Whether the 3-D trajectory view of an image with a tracker is open.
    std::function<bool(SeqImageOnDisk* image)> qdotViewOpen;
    // The frame (screen coordinates: x, y, width, height) of the 3-D trajectory view's window of
    // an image with a tracker; false when the view has no window.
    std::function<bool(SeqImageOnDisk* image, rectT<double>* frame)> qdotViewFrame;
    // The image is going: the quantum-dot tracker's windows close without a question.
    std::function<void(SeqImageOnDisk* image)> qdotImageGone;
    // A quantum-dot tracker of the image is being deleted: the windows that show its
    // trajectories (the drawer) close with it rather than keep rows of a tracker that is gone.
    std::function<void(SeqImageOnDisk* image, const QDotTrackerT* tracker)> qdotTrackerGone;
    // The editing of the trajectories on the image: the mouse (phases 0 down, 1 dragged, 2 up,
    // 3 moved without a button) at a binned pixel position, with `markerRadius` the hit radius
    // of the selected point's marker in pixels; true when the event was taken (for 3: the mouse
    // is over the selected point of the current frame). The arrow keys with point entry on:
    // true when a point was added.
    std::function<bool(SeqImageOnDisk* image, int phase, vec2<double> pixel, double markerRadius)> qdotMouse;
    std::function<bool(SeqImageOnDisk* image, vec2<double> pixel)> qdotPointKey;
    // Draws the quantum-dot tracker's preview or trajectories over a panel, as drawResults.
    std::function<void(SeqImageOnDisk* image, QPainter& painter, int panel, const rectT<int>& source,
                       const rectT<double>& destination)>
        drawQdotTracks;
};

// The program's factories; unset entries mean the tool cannot be made.
SeqTrackerFactories& seqTrackerFactories();
