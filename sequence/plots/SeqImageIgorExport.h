#pragma once
// A sequence image sent to Igor Pro with its time-course plots: each displayed channel as an
// image wave in an image graph with its colour table, optionally placed in a page layout, title
// and comment text boxes, and the name under which a time-course plot lives in Igor. Commands
// go to Igor Pro's command channel (igorHost), waves through its binary wave transfer.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class BioImage;
class SeqImageOnDisk;

struct SeqImageIgorExport {
    bool placeInLayout = false;
    // The layout to make for the first channel; empty: append to the current layout (a layout
    // name that is given but empty makes "layout_a").
    bool hasLayoutName = false;
    QString layoutName;
    bool asPicture = false;
    bool allFrames = false;
    bool framesAsWaves = false;
    bool rawData = false;
    QString baseName;
    // Position of the first frame in percent of the 504 x 648 point page; none: (36, 36) points.
    bool hasPosition = false;
    double position[2] = {0, 0};
};

// Sends the image's channels, each sub-region of a channel as its own wave and graph (the first
// under the channel's names, the others with "_r2", "_r3" ... after them); the status of the last
// image handled (270 for raw data of an
// image of two or more channels; the picture hand-over's status with `asPicture`).
statusT exportImageToIgor(SeqImageOnDisk& image, const SeqImageIgorExport& how);

// One sub-region of one channel of the image: the current frame as a 2-D wave, or (`allFrames`)
// the data frames as one 3-D wave with its layers numbered, or with `framesAsWaves` as well every
// pixel's time course as its own wave "<wave>_<x>_<y>"; shown in an image graph when one is
// named (not the time courses). `wave` in: the name wanted; out: the name the wave got.
// "Igor Pro is not found" (266) before anything is read.
statusT sendImageToIgor(SeqImageOnDisk& image, QString* wave, int64_t region, int64_t channel, bool allFrames,
                        bool framesAsWaves, const QString& graph);

// The time course of every stored pixel of a sparse-pixel image over its data frames, each its
// own wave "<base>_<k>_<x>_<y>" (k counted from 1) in "msec" starting one frame interval after
// 0, loaded from one packed file; with a graph name they are shown in one graph. 256 without
// sparse pixels or for a pixel type of another size; "Igor Pro is not found" (266).
statusT sendSparseImageToIgor(SeqImageOnDisk& image, const QString& base, const QString& graph, int64_t channel);

// One frame of the image in a display mode cut to ROI `roi` (negative or past the list: the
// first sub-region whole) as a 2-D wave: optionally clipped to the ellipse inscribed in the
// ROI's rectangle, pixels below the threshold made 0, and pixels under the image's mask made 0;
// shown in a graph when one is named. The width and height sent are stored on every path that
// read the frame. 0 without sending for a ROI that lies in no sub-region; 270 for a sparse-pixel
// image; "Igor Pro is not found" (266).
statusT sendImageRegionToIgor(SeqImageOnDisk& image, int displayMode, const QString& wave, int roi, int64_t frame,
                              const QString& graph, double threshold, bool overwrite, int* widthOut, int* heightOut,
                              bool clipToEllipse, bool thresholdOn, bool useMask);

// One text box "\Z20\f01<text>" at the position (percent; none: 77, 94).
statusT sendIgorTitleTextbox(const QString& text, const double* position);

// The image's comment as text boxes of at most about 400 characters, commas outside double
// quotes starting new lines; `textSize` points. 0 for an empty comment.
statusT sendIgorCommentTextboxes(const BioImage& image, const double* position, int32_t textSize);

// The image-side content of an Igor page layout, as the export choices ask: the image (its
// picture, frames or pixel waves, placed in the layout when one is made; a layout name that is
// given but empty makes "layout_a"), or, without the image, a layout named `layoutName` when
// one is given; then, with a layout, the title text box (an unnamed layout is made when Igor has
// none and the box is tried again) and, with the note switch, the image's comment boxes. The
// first failure's status; a failing note ends the export only with `noteFailureEnds`.
struct IgorExportSettings;
statusT sendIgorLayoutContent(SeqImageOnDisk& image, const IgorExportSettings& s,
                              const std::optional<QString>& layoutName, const QString& title,
                              const QString& imageWaveName, bool noteFailureEnds);

// The Igor window name of a time-course plot: the image's base text (its data ID's first 10
// characters, else its window title) made a legal Igor name and cut to 22 - the plot name's
// length, "_", the plot's name. Empty for an empty plot name. With a smaller `room` the base
// text is cut to room - 1 - the plot name's length instead, so that a longer name built on it
// (the graph's, with the export's folder suffix) still ends in the plot's name.
QString igorPlotWindowName(const BioImage& image, const QString& windowTitle, const QString& plotName,
                           int room = 23);

// The graph frame of the image export: `position` (percent of the page, or null) and the
// image's picture size give the first frame (origin and size in points), each side the larger
// of 200 points and a quarter of the picture's.
void igorImageFrame(double pictureWidth, double pictureHeight, const double* position, double frame[4]);
// The size in view points of the image window's picture as copy and export make it (the zoom,
// and the plot windows and other parts the picture options include); without a window, the
// image area at the image's zoom.
void igorImagePictureBounds(SeqImageOnDisk& image, double* width, double* height);
// What the window layer installs: the size of the image window's picture; false without a
// window.
std::function<bool(SeqImageOnDisk&, double* width, double* height)>& igorImagePictureSize();
// "(left,top,right,bottom)" of a frame, each cut to a whole number.
QString igorRectText(const double frame[4]);

// What the window layer installs: the image window's picture placed in an Igor layout (the
// picture's name, whether to place it, the layout name or null for none, the frame or null).
// Without it the picture export answers 256.
std::function<statusT(SeqImageOnDisk*, const QString& name, bool placeInLayout, const QString* layout,
                      const double* frame)>&
igorWindowPictureToLayout();

struct RoiProfile;
// A ROI's upper-edge profile sent to Igor Pro as a wave of its name, in the number type of the
// image's pixels (unsigned pixels made unsigned again in Igor Pro), then shown with "Display".
// Without Igor Pro the wave and the command go into an Igor Text file. 0 or the first error.
statusT sendRoiProfileToIgor(const RoiProfile& profile);
