#pragma once
// Steps that several journeys take the same way.
#include "core/geometry.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <QString>
#include <QStringList>

class SpikeTimingDialog;
class AdDialog;
class AVMovieWindowController;
class QColor;
class QColorDialog;
class QPushButton;
class QImage;
class EEGReader;
class EventEnsembleController;
class LayoutView;
class QAction;
class QMenu;
class QProcess;
class QRegularExpression;
class QScrollBar;
class QTreeWidget;
class QTreeWidgetItem;
class BioImage;
class CameraImageWindowT;
class QvNeuronOpenGLView;
class BioImageView;
class SeqImageOnDisk;
class SeqImageOffline;
class QLineEdit;
class SeqPlotBase;
struct NsModel;
class SeqPlotWindowT;
class SeqHistogramWindow;
class QWidget;
class QComboBox;
class QModelIndex;
class QTreeView;
struct _WorkspaceResource;
namespace qv {
class ExtractedCorrelationWindow;
namespace corr {
class FccsUnit;
}
}

namespace journeySteps {
// The item titled `item` of `menu` as it shows it (its validation run first), or null.
QAction* shownMenuItem(QMenu* menu, const QString& item);

// Chooses an item of a pull-down button's menu (the event information's "Action"), as its
// popup shows it: the menu's validation runs first, and the journey fails when the item is
// missing or disabled.
void choosePullDown(const QString& title, const QString& buttonText, const QString& item);

// The first sweep of the ABF ramp sample, written by the peers as an A/D record file in the
// journey's folder, opened from "File › Open" after the program's start and its events detected
// from "A/D Option › Event detection..." (set 1: 1 mV, at least 1 ms, gaps of 0.2 ms bridged);
// checks the count against numpy's and answers it once the event information window is up.
// `dataID` is the record's data ID (at most 10 bytes).
int detectRampEvents(const QByteArray& dataID = QByteArrayLiteral("17o05027"));
// The Event Info window's Action pull-down › Create event ensemble; waits for the new ensemble's
// window, which has no title yet, and brings it to the front.
void createEventEnsemble();
// The controller of the visible ensemble window that has no title yet (a new ensemble), or null
// (main thread).
EventEnsembleController* newEnsembleController();
// The controller of the visible ensemble window titled `title`, or null (main thread).
EventEnsembleController* ensembleTitled(const QString& title);
// The same sweep written as the A/D record file `name` in the journey's folder; its path.
QString writeRampRecord(const QString& name);
// That sweep written as "ramp.DTA", the program started and the record opened from "File › Open";
// returns the record's path once its A/D window "ramp" is up.
QString startAndOpenRampRecord();
// The A/D tone record (journeyAdRecord.h) written as "tone.DTA" in the journey's folder, the
// program started and the record opened from "File › Open", its window "tone" in front; that
// window. `writer`, when given, is the Python that writes the record instead (the tone record's
// writer with a change of its own).
AdDialog* startAndOpenToneRecord(const QString& writer = {});
// Starts the program, opens the A/D record `file` with File › Open, waits for its window
// `windowTitle` (a title or a "re:" pattern), brings it to the front and chooses A/D Option ›
// time correlation.
void startAndCorrelateAdRecord(const QString& file, const QString& windowTitle);

// Starts the program and opens the TIFF z stack at `path` from "File › Open" (its pages as one z
// stack), its window in front; its title (the file's name).
QString startAndOpenStack(const QString& path);
// The same, then shows the stack in the tracer through ImageOption(each image) › Analyze ›
// QvNeuron › show and brings the tracer's window to the front; its title ("<file> fr1 ch1 -
// QvNeuron").
QString openStackInTheTracer(const QString& path);
// A z stack of 8 slices of 32 x 32 at 10 with a bright line (200) along row 16 of slice 4, 8-bit,
// written by tifffile as `name` in the journey's folder: its path.
QString writeTracerLineStack(const QString& name);
// The types of the tracer's spines in list order, joined by blanks.
QString tracerSpineTypes();
// The stack `stack` (writeTracerLineStack's) opened in the tracer; Run › Spine Classifier...,
// "Use a trained classifier" and "New..." clicked, the classifier's `name` and `classList` typed
// into their fields and OK pressed; waits for its file to be written (with the Spine Classifier
// dialog left open) and answers the classes Python's configparser reads from it, "class=number"
// space-separated.
QString makeSpineClassifierAndReadItsClasses(const QString& stack, const QString& name, const QString& classList);
// The tracer's image view in the window titled `title`, or null.
QWidget* tracerViewIn(const QString& title);
// Brings the tracer window titled `title` to the front, as a click into it does: its 3-D view
// carries the same title, and the user clicks the window that shows the image.
void bringTracerToFront(const QString& title);
// Waits for a job of the tracer (the seed's depth search, a build): its sheet, titled
// "QvNeuron", shows until it ends.
void waitForTracerJob();
// The Option key held (`press`) or let go in the window of the view `view` finds, as that
// window's key widget takes it; `where` names the window in the step.
void optionKeyIn(const QString& where, const std::function<QWidget*()>& view, bool press);
// ImageOption(each image) › Analyze › QvNeuron › show on the image window `image` in front, on its
// frame `frame` (1 the first): waits for the tracer window "<image> fr<frame> ch1 - QvNeuron", its
// job and the program idle. Answers the tracer window's title.
QString showInTheTracer(const QString& image, int frame = 1);
// Run › Build Neurites, then Run › Build Spines, each waited for to its end.
void buildNeuritesThenSpines();
// The view point where the current tracer window draws image pixel (x, y), from its zoom and
// scroll.
QPoint tracerViewPointOfPixel(int x, int y);
// Shows the stack at `path` in the tracer (openStackInTheTracer), turns View › XY Slice Viewer on,
// chooses Edit › Mode › Measure and clicks the tracer's view over image pixel (50, 48); waits for
// the tracer's job. Answers the tracer's title.
QString measureInTheSliceViewer(const QString& path);
// The classifier names the open "Spine Classifier" dialog offers, in its list's order.
QStringList spineClassifiersOffered();
// A bright tube of radius about 3 pixels along x at y = 48, z = 8 (from x = 9 to 91), with, when
// `spineHead`, one spine head standing 8 pixels off it at x = 50 and its neck, on a dark
// background with a little camera noise (seeded by `noiseSeed`); 16-bit, written by tifffile as a
// z stack of 16 slices of 100 x 96 named `name` in the journey's folder. Its path.
QString writeTracerDendrite(const QString& name, bool spineHead, int noiseSeed);
// Edit › Mode › Seed and a click on the view of the tracer window `tracer` over image pixel
// `seed`, then Run › Build Neurites, each job waited for, until the built neurites have a vertex.
void seedAndBuildNeurites(const QString& tracer, QPoint seed);
// Edit › Mode › Spine and a spine drawn by hand in the view of the tracer window `tracer`: a drag
// from image pixel `head` to `base`; the tracer's job waited for.
void dragSpineByHand(const QString& tracer, QPoint head, QPoint base);
// The numbers of the open tracer's spines, sorted; empty without a tracer.
std::vector<uint32_t> tracerSpineNumbers();

// Makes the image window titled `title` key, as a click on it (not its side panel, which has
// the same title), and waits until it is.
void bringImageWindowToFront(const QString& title);
// The open image document whose window is titled `title`, or null (main thread).
SeqImageOnDisk* imageTitled(const QString& title);
// In the "Overlay and Linking" dialog of the image `host`, waiting for input in front, the image
// `overlay` chosen in its overlay image pop-up by keys as a user steps to it (the pop-up offers
// the two other images open), until `host` draws it as its overlay; then OK.
void chooseOverlayByKeysAndOk(const QString& host, const QString& overlay);

// The frames (title bars included) of the image window `imageTitle` (never the side panel of the
// same title) and the dialog
// `dialogTitle` and the available area of the image window's screen, with a text naming them
// for the journey's messages; the journey fails unless both windows are up and the dialog lies
// on the screen.
struct DialogFrames {
    QRect image, dialog, screen;
    QString text;
};
DialogFrames dialogFramesOnScreen(const QString& imageTitle, const QString& dialogTitle);

// The display-mode pop-up of the side panel beside the image window `title` set by keys (Home,
// then Down to the first item that starts with `item`); waits for the image to show `mode`.
void chooseDisplayModeByKeys(const QString& title, const QString& item, int mode);

// The layout view of the window with the title, or null (main thread).
LayoutView* layoutViewIn(const QString& title);
// Where the scroll bar draws its thumb, as its style places it (the bar's coordinates).
QRect scrollBarThumb(QScrollBar* bar);
// Two frames of two channels of 24 x 16 16-bit pixels, pixel (x, y) of channel c in frame t the
// value of numpy's expression `pixels` of t, c, y and x, written by tifffile (ImageJ, TCYX) as
// "pair.tif" in the journey's folder; the program started and the file opened from File › Open
// as a time lapse. Its path.
QString startAndOpenTwoChannelPair(const QString& pixels);
// A small 16-bit picture (a ramp of values, 50 x 40) written by tifffile as "cell.tif" in the
// journey's folder; its path.
QString writeCellPicture();
// Eight frames of 24 x 32 pixels written by tifffile at `path` that rise by 40 a frame over a
// fixed pattern, so that less the first frame every pixel of frame 5 holds the same value,
// wherever a ROI lies; that value, as numpy computes it.
double writeRisingTimeLapse(const QString& path);
// What the raw1 plot of `image` draws for ROI 0 at `frame`: its mean (data set 0) or the
// background curve under it (data set 1); NaN without the plot (main thread).
double raw1PlotValue(const SeqImageOnDisk* image, int64_t frame, int dataSet);
// The raw1 plot window object of the last image opened, open or hidden; null without one (main
// thread).
SeqPlotWindowT* raw1PlotWindowOfLastImage();
// Its plot; null without one (main thread).
SeqPlotBase* raw1PlotOfLastImage();
// The last image when it is a time lapse of eight frames, as writeRisingTimeLapse writes, or null
// (main thread).
SeqImageOnDisk* risingTimeLapse();
// Starts the program, opens the time lapse writeRisingTimeLapse wrote at `tif` as a time lapse,
// draws a ROI on it and waits for its raw1 plot's sixth frame, then chooses "background from the
// image" in ImageOption › Average, Bleach, Autofluorescence... and OK. Answers the raw1 plot's
// title.
QString openRisingLapseWithBackgroundFromTheImage(const QString& tif);
// The side panel's Display range dialog of the image window `imageTitle` (a title or a "re:"
// pattern, as windows() takes it) opened from the panel's range button, `minimum` and `maximum`
// typed into it and OK.
void typeDisplayRangeInSidePanel(const QString& imageTitle, const QString& minimum, const QString& maximum);
// The side panel's range button beside the image window `imageTitle` clicked; waits until its
// Display range dialog takes input and answers the dialog's title.
QString openDisplayRangeDialogInSidePanel(const QString& imageTitle);
// The text of the side panel's range button `tag` (12 the maximum, 13 the minimum) beside the
// image window `imageTitle`, empty while it does not show (main thread).
QString sidePanelRangeButtonText(const QString& imageTitle, int tag);
// "Ratio and [Ca] parameters..." of the image window `imageTitle` brought to the front, the
// dialog's items `checked` checked (the rest as it offers them) and OK; waits until the dialog is
// gone.
void checkInTheRatioSettings(const QString& imageTitle, const std::vector<int>& checked);
// F/F0 chosen in "Ratio and [Ca] parameters..." of the image window `imageTitle` brought to the
// front, F0 the frames the dialog offers (the first frame alone); waits until the image divides
// by it.
void chooseFOverF0OfTheFirstFrame(const QString& imageTitle);
// "Ratio and [Ca] parameters..." of the image window `imageTitle` brought to the front (the
// menu `imageMenu` of that window), F/F0 ticked, "external F0 image" clicked once it is offered
// and its panel "Choose an F0 image" answered with `f0Path`; the dialog stays open for the
// caller. Answers the dialog's title.
QString chooseAnExternalF0Image(const QString& imageTitle, const QString& imageMenu, const QString& f0Path);
// Where a plot's picture draws the first ROI's red curve, and among its columns those that are
// the F0 band's grey (47872 of 65535 in each of red, green and blue) over a third of the
// picture's height or more (the window's frame lines lie outside the curve's columns); -1 for
// none.
struct F0BandColumns {
    int bandLeft = -1, bandRight = -1, bandColumns = 0;
    int curveLeft = -1, curveRight = -1;
};
F0BandColumns f0BandColumns(const QImage& picture);
// Draws the image's first ROI, a drag from `from` to `to` in the image window `imageTitle`, and
// waits for its raw1 plot window and the ROI; the plot window's title pattern.
QString drawFirstRoi(const QString& imageTitle, QPoint from, QPoint to);
// The plot window `plot` brought to the front and its graph shown; the graph view, as a finder
// for the clicks and menus given to it.
std::function<QWidget*()> plotGraphInFront(const QString& plot);
// Chooses "Disp Range..." in the contextual menu of the plot's graph (as plotGraphInFront finds
// it) and waits for its dialog, "Display Range", to take input; the seconds of one unit of its
// x axis.
double openPlotDisplayRange(const std::function<QWidget*()>& graph);
// "Differentiate" chosen from the context menu at the middle of the time-course plot `graph`;
// waits for the derivative's window ("raw1_diff") and answers its graph, brought to the front.
std::function<QWidget*()> differentiateThePlot(const std::function<QWidget*()>& graph);
// The seconds of one unit of the open display-range dialog's x axis, as its label names it
// (sec, msec or min); NaN for another label. Asked on the main thread.
double plotDisplayRangeUnitSec();
// The display-range dialog's start (8) or end (9) field double-clicked into typing and given
// `seconds` in the dialog's unit.
void typePlotDisplayRangeSeconds(int tag, double seconds, double unitSec);
// A Prairie line scan written by the peers in the journey's folder: "scan.xml" and the files of
// its 40 lines of 64 16-bit pixels, 2 ms apart, line j reading the Python expression `lineValue`
// of j across; the XML's path.
QString writePrairieLineScan(const QString& lineValue);
// File › New › Layout, waited for; the new window's title. The window is left where it opened
// (bringToFront it to type or click in it).
QString newLayoutWindow();
// Starts the program and, once the Log is up and the About box gone, File › New › Layout
// (newLayoutWindow), brought to the front; its title.
QString startWithANewLayout();
// Edit › Paste in the layout window `layoutTitle`, brought to the front; waits (as `what`) until
// its page holds a picture element.
void pastePictureIntoLayout(const QString& layoutTitle, const QString& what);
// Qorvane › Quit Qorvane with a changed layout open: its question answered with Don't Save, then
// the program's end waited for (quitChosen).
void quitLeavingTheLayoutUnsaved();
// File › New › Layout, then the image window `imageTitle` brought to the front and Layout ›
// append to Layout, each waited for: the new layout, "untitled", holds the image.
void appendImageToANewLayout(const QString& imageTitle);

// "File › Export › to Igor/E" chosen from the key window; the title of the export dialog that
// opens.
QString openIgorExport();
// Starts the program with an A/D record of 1000 samples counting up (data ID "7A03141501", a
// sample every 0.02 ms) and a native image of twelve 40 x 32 frames linked to it, both opened
// through File › Open; answers the image window's title.
QString startWithAnImageLinkedToItsRecord();
// Answers the export's folder panel with the journey folder's "igor" folder (made first) and
// waits for the Igor Text file written there; its path.
QString igorTextWritten();
// The key image window's Igor export with the image as waves (not as a picture), all frames in
// one wave (or, with `pixelTimeCourses`, one wave a pixel's time course), answered to its end:
// the Igor Text file's path.
QString igorTextOfAllFrames(bool pixelTimeCourses = false);
// Checks the Igor Text file holds one three-dimensional wave of a recording's data frames 1 to 4
// of 8 x 6 pixels valued 1000 + 100 t + 10 y + x (its F2 frames 0 and 5 left out), read back by
// numpy; the wave's name and frame count.
QString igorWaveOfDataFramesOneToFour(const QString& itx);

// Presses Detect in the event detection dialog and answers the count of events it shows.
int detectedEventCount(const QString& dialog);
// The plot window `plot` brought to the front and "Event detection..." chosen in its plot's
// context menu at the plot's middle; waits for the dialog ("re:^Event Detect") and gives the
// number of events its offered settings find (detectedEventCount).
int openPlotEventDetection(const QString& plot);
// With the event detection dialog just closed by OK: waits for the event information, exports
// its tables through its Action menu's "Export to text files..." as <folder>/events and answers
// the lines of set 1's table (events.1.txt), empty ones left out.
QStringList exportedEventTableLines();
// Python (struct) defining write_ad_record(path, codes, name, comment): an A/D record file of the
// program, one packet of the int16 `codes` (numpy) at 0.05 ms a point and 0.01 mV a count.
QString adRecordWriterPython();
// Python (struct) defining `roi_shapes_entry`, the bytes of an image parameter file's "ROI shapes"
// entry (little-endian) of one polygon ROI from frame 0 with the vertices (4.5, 3), (40.25, 6),
// (20, 30.5). A journey's own Python, which writes it into a file, follows it.
QString polygonRoiShapesEntryPython();
// Python (numpy) that prints how many spikes the numpy rule finds from `d`, the steps
// (np.diff) of a record's mask of points at or above the threshold padded with a 0 at each end:
// runs at least 20 points (1 ms at 0.05 ms a point) long, gaps of up to 4 points bridged.
QString spikeRunCountPython();
// Python (struct and numpy) defining write_spike_pair(path, a, b, duration): a ".spike" file of
// one pair unit, trains a and b over `duration` seconds, laid out as the format stores it.
QString spikePairWriterPython();

// A 20-slice 16-bit z stack written by tifffile as `name` in the journey's folder: a bright
// ball in the middle of 64 × 64 slices; its path.
QString writeBallStack(const QString& name);
// A 16-bit z stack of 16 slices of 96 × 96 at 200 written by tifffile as "block.tif" in the
// journey's folder, with a bright block (3000) of 17 × 17 × 9 voxels round (48, 48, 8); its path.
QString writeBlockStack();
// The image that opened last (main thread).
SeqImageOnDisk* lastImage();
// The centres of the image's ROIs in frame 0 in image pixels, sorted, as "x,y" words (main
// thread); empty without an image.
QString roiCentres(SeqImageOnDisk* image);
// numpy writes `frames` frames of `size` x `size` 16-bit pixels to the TIFF at `path`: three bright
// spots at (20, 30), (60, 50) and (40, 75) in frame 0 on a flat background, moving by (dx, dy)
// pixels a frame.
void writeThreeSpots(const QString& path, int frames, int size, int dx, int dy);
// Whether `centres` (as roiCentres gives them) are three, each within `tolerance` pixels of one
// of the spots at (20, 30), (60, 50) and (40, 75), as numpy matches them.
bool centresOnTheThreeSpots(const QString& centres, double tolerance);
// The picture of the image window with the title (its side panel has the same title), or null
// (main thread).
QWidget* imageViewport(const QString& title);
// Where the image window titled `title` shows image pixel (x, y) in its view's viewport: the
// view's own mapping, read at two viewport points and turned around; (-1, -1) while no view
// shows it (main thread).
QPoint imageViewPointOfPixel(const QString& title, double x, double y);
// The grey of image pixel (x, y) of the window titled `title` as the window last painted it on
// the screen (not a fresh rendering of it); -1 while it is not shown (asks the main thread).
int shownImageGreyAt(const QString& title, double x, double y);
// A file's text (UTF-8); empty when it cannot be read.
QString fileText(const QString& path);
// The picture on the clipboard as other programs read it (its PNG, else the clipboard's own
// image); null without one. Call on the main thread (inside onMain).
QImage clipboardPicture();
// The Log's text (main thread asked).
QString logText();
// The controller of the EEG viewer window with the title, or null (main thread).
EEGReader* eegViewer(const QString& title);
// The last image's 3-D view of its stack through ImageOption(each image) › 3D › "3D View of
// stack images...", its settings answered with OK, once it has drawn its scene; answers the 3-D
// window's title.
QString openStackThreeDView(const QString& imageTitle);

// The movie window of the program, once one is shown (main thread); null before.
AVMovieWindowController* shownMovieWindow();
// Starts the program on a tifffile time lapse of a spot moving right, opens its "3D View of a 2D
// image..." with the offered settings and records a drag made with Control (Super) held; answers
// the movie its movie window opened (removed at quit: it lies in the temporary folder).
QString recordA3dDragOfATimeLapse();

// Keeps every page the program hands the desktop to open from now on (no browser starts), for
// expectPageOpened; the count of pages kept so far.
void recordDesktopUrls();
int desktopUrlCount();
// Waits for a page handed to the desktop after the first `before`, and checks that it is the
// shipped page `page` (its file name) with the fragment, and that the page holds the section the
// fragment names ("id=..."; no fragment: any page of that name). The page's path.
QString expectPageOpened(int before, const QString& page, const QString& fragment);

// The picture of the sweep view of the window titled `title` (an A/D, overlay or MultiSweep
// window), as it is drawn; empty when it shows none.
QImage adSweepPicture(const QString& title);
// The trace's red as the sweep views draw channel 1.
bool isTraceRed(const QColor& c);
// The first row of each run of the trace's red in column x.
std::vector<int> traceRedRuns(const QImage& picture, int x);
// The rows of column x whose colour stands out from the column's commonest one.
std::set<int> rowsStandingOut(const QImage& picture, int x);
// Whether one of `rows` lies within `reach` rows of y.
bool anyRowWithin(const std::set<int>& rows, int y, int reach);

// Starts a window manager (openbox) on the journey's display, as a desktop has one: it frames the
// windows, gives the focus and stacks them. Waits until it runs; it ends with the display.
void startWindowManager();
// Drags the left button from one point of `view` (its own coordinates) to another with the
// display's own pointer (the X server's test extension), as a user's mouse does: the window
// manager sees the press as it sees a click, and the program gets the events the window system
// makes of it, whether or not its window was active. Returns once the server has them all.
void dragWithThePointer(const std::function<QWidget*()>& view, QPoint from, QPoint to);
// Such a drag step by step, for a journey that waits between the steps for what the program
// makes of each (the window system merges moves that the program has not yet taken into one):
// the pointer brought to a point of `view` and its left button pressed there (once the display
// shows the view there), the pointer moved to a point of `view` with the button held, and the
// button let go where the pointer is.
void pressThePointer(const std::function<QWidget*()>& view, QPoint at);
void moveThePointer(const std::function<QWidget*()>& view, QPoint to);
void releaseThePointer();
// A double click of the left button at a point of `view` with the display's own pointer, as
// dragWithThePointer makes its events.
void doubleClickWithThePointer(const std::function<QWidget*()>& view, QPoint at);

// tifffile writes a time lapse of `frames` frames, `width` x `height` pixels, into the journey's
// folder under `name`, and the program opens it (through the read options when it asks) and
// brings it to the front.
void openTimeLapseTiff(const QString& name, int width, int height, int frames);
// The program opens the TIFF `name` already in the journey's folder (through the read options
// as a time lapse when it asks) and brings it to the front.
void openWrittenTimeLapse(const QString& name);
// tifffile writes a `width` x `height` picture of 16-bit pixels, each the sum of its column and
// row, into the journey's folder under `name`; the program is started, opens it with File › Open
// and brings it to the front.
void startAndOpenSlopeTiff(const QString& name, int width, int height);
// Python runs `script`, which writes a TIFF at its first argument, the path of `name` in the
// journey's folder; the program is started and opens it with File › Open as a time lapse of
// frames `interval` s apart (empty: the interval the read options offer). Returns the path.
QString startAndOpenTimeLapseWrittenBy(const QString& name, const QString& script,
                                       const QString& interval = QStringLiteral("1"));
// tifffile writes `name` into the journey's folder: twelve 64 x 48 frames of 16-bit pixels, the
// pixel at (t, y, x) the numpy expression `value` of numpy.mgrid's t, y and x. The program is
// started, opens it as a time lapse 1 s a frame (startAndOpenTimeLapseWrittenBy) and its first ROI
// is drawn from `from` to `to` (drawFirstRoi). Answers the raw1 plot window's title pattern.
QString startWithATwelveFrameLapsePlot(const QString& name, const QString& value, QPoint from, QPoint to);
// The first ROI's rectangle at the current frame of the last image; an empty one without a ROI
// (main thread).
rectT<double> firstRoiBoundsOfLastImage();
// numpy writes a two-frame 16-bit time lapse of `rows` x `cols` pixels drawn from [lo, hi) with
// the generator seeded `seed` into the journey's folder under `name`, values well inside the
// range so that no display limit leaves a pixel out; the program is started, opens it with
// File › Open as a time lapse of frames 0.05 s apart and brings it to the front. Returns the mean
// of the first frame as numpy prints it with "%.4g", as the Analyze report writes its cells.
QString startAndOpenNoisyTimeLapse(const QString& name, int seed, int lo, int hi, int rows, int cols);
// tifffile writes "dim.tif" into the journey's folder: a one-channel 8-bit time lapse of three
// frames of 24 x 16 pixels, the pixel at (t, y, x) the numpy expression `value` of numpy.mgrid's
// t, y and x. The program is started, opens it as a time lapse at the interval the read options
// offer and waits until it holds the three frames. Returns the path.
QString startAndOpenDimTimeLapse(const QString& value);
// The dim time lapse shown in the Ratio display (chosen by keys from its side panel), then
// exported with exportAllFramesAsFloatTiff into "ratio.tif" in the journey's folder; waits for
// the file. Its path.
QString exportDimLapseRatioDisplay();
// File › Export › TIFF... of the image window in front: all frames as 32-bit float (the row
// clicked on its button once it is offered), packed into one file named `path` in the save
// panel, OK pressed; waits until the panel is gone. The caller waits for the file.
void exportAllFramesAsFloatTiff(const QString& path);

// Analyze › Particle tracker... from the front image's `imageMenu`, its Track pressed on the
// offered settings once the detection has run, and the tracking waited for.
void trackParticles(const QString& imageMenu);

// ffprobe's entries (`entries`, comma-separated: "codec_name,width,height,nb_read_frames") of the
// first video stream of a movie, its frames counted, by name; the step names what it read.
QMap<QString, QString> probeVideoStream(const QString& movie, const QString& entries);

// Answers the print dialog as a user printing to a file does: the PDF printer chosen, the file
// named, Print pressed. The caller waits for what it needs after (the dialog gone, the file).
void answerPrintDialogToPdf(const QString& path);
// File › Print... on the window in front, its print dialog answered to the PDF at `path`
// (answerPrintDialogToPdf); waits for the file.
void printToPdf(const QString& path);
// A blue picture of 160 x 90 put on the clipboard, as another program copies one, and pasted
// into a new layout window; answers the picture's place on the sheet, in the layout's units.
rectT<double> pasteABluePictureIntoANewLayout();

// A session bus of the journey's own (dbus-daemon), named in DBUS_SESSION_BUS_ADDRESS for the
// program the journey starts after it; the daemon ends with it, or with the journey's process.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

private:
    std::unique_ptr<QProcess> daemon_;
};

// File › Open, its panel answered with `path`.
void openThroughPanel(const QString& path);
// Starts the program and, once its start-up box is gone, opens `path` through File › Open; waits
// for the window `title` (the file's name when empty; a spike-timing or A/D window) and brings it
// to the front.
void startAndOpenInFront(const QString& path, const QString& title = QString());
// The spike-timing window shown with its outline, or null (main thread).
SpikeTimingDialog* shownSpikeTimingWindow();
// File › Open with `path`, the TIFF read options (when they come up) answered as offered, then
// once the image window `title` is up and the start-up box gone, one ROI dragged on its view
// from (10, 8) to (34, 26).
void openAsOfferedWithOneRoi(const QString& path, const QString& title);
// Starts the program and opens the Zeiss LSM sample "jimpipeline_test.lsm" with File › Open, its
// TIFF read options answered as offered; waits for its window ("re:jimpipeline_test").
void startAndOpenLsmSample();
// Writes two packets of the program's own format into the file at `path` (made when missing):
// 8 × 6 pixels of 8 bits, two frames, with the data IDs "cel0000001" and "cel0000002" and the
// comments "first cell" and "second cell"; the writer's status. On the main thread.
int64_t writeTwoCellPackets(const QString& path);
// Appends two packets of the program's own format, `frames` frames of `width` × `height` pixels of
// 8 bits each, to the file at `path` (made when missing), under the data IDs `first` and
// `second`; `fill(k, seq)` sets packet k's (0, 1) pixels and whatever else it holds once it is
// set up. The writer's status. On the main thread.
int64_t appendTwoU8Packets(const QString& path, int width, int height, int frames, const QString& first,
                           const QString& second, const std::function<void(int k, SeqImageOffline& seq)>& fill);
// A z stack of 4 slices of 32 x 32 8-bit pixels with a bright square (200) in each slice, set up
// in `seq` with the data ID "stk0000001" and appended to the native file at `path` (made when
// missing); the writer's status. On the main thread.
int64_t appendSquareStack(SeqImageOffline& seq, const QString& path);
// Starts the program and writes "series.dts" in the journey's folder: two packets of three frames
// of 64 × 48 pixels of 8 bits, 500 ms apart, recorded 60 s apart, every pixel 40 in the first
// (data ID "ser0000001") and 100 in the second ("ser0000002"); opens it with File › Open and
// answers the first packet's window title once the program is idle.
QString startAndOpenTwoPacketSeries();

// In the open "Analyze" dialog: the threshold pop-up menu's fixed threshold chosen by keys (Home,
// then Down), `threshold` typed as the fixed value, and OK; waits for the dialog to close.
void chooseFixedThresholdAndAnalyze(double threshold);

// Clicks the check box `box` finds in the middle of its box and title with the display's pointer,
// as a user does (a box the layout made wide takes no click in the empty room beside its title).
void clickCheckBox(const QString& what, const std::function<QWidget*()>& box);

// The first camera panel's full-frame window, as the window layer made it, or null. On the main
// thread.
CameraImageWindowT* cameraFullFrameWindow();
// Its sequence window, null until a run or a word showed it. On the main thread.
CameraImageWindowT* cameraSequenceWindow();
// Starts the program and opens the camera panel "CCD" from the Window menu once the About window
// has gone; the panel's title.
QString startAndOpenCameraPanel();
// Take (control 28) of the camera panel `panel` pressed once; waits until the take has ended with
// its frame.
void takeFullFrame(const QString& panel);
// Starts the program, opens the camera panel "CCD" from the Window menu, types 2 into its full
// frame's binning (the frame then shown at 200 %) and takes a full frame; waits for the window
// "CCD full frame".
void startAndTakeBinnedFullFrame();
// The field `tag` of the window `panel` double-clicked, `value` typed into it and taken with
// Return, as a user does.
void typeIntoPanelField(const QString& panel, int tag, const QString& value);

// The neuron tracer's 3-D view, in whichever shown window holds it (null while none does), and
// its picture once it has drawn anew after the request (the frame swapped). On the main thread
// and from the journey's thread respectively.
QvNeuronOpenGLView* tracerThreeDView();
QImage tracerThreeDFrame();


// tifffile writes three dots moving through 30 frames (64 x 64, seeded) at `lapse` and a synapse
// image, its left half lit, at `synapses`.
void writeMovingDotsAndSynapses(const QString& lapse, const QString& synapses);
// Writes the moving dots as "dots.tif" (and the synapse image "synapses.tif") in the journey's
// folder, starts the program, opens the dots as a time lapse of 30 frames and brings its window
// to the front. Answers the time lapse's path.
QString openMovingDots();
// Opens the moving dots (openMovingDots) and runs the QDot
// tracker with the settings it offers, until the 3-D trajectory view "Qdot3D" shows the
// trajectories it found. Answers the time lapse's path.
QString trackMovingDots();
// "Deconvolution 3D using a PSF image..." from the front image's option menu, once its dialog
// takes input: answers the values it offers in the fields for the PSF image, the first slice,
// the slice count and K, space-separated.
QString openPsfDeconvolution();
// The 3-D trajectory view's list of trajectories (null while "Qdot3D" shows none).
QTreeWidget* trajectoryList();
// Where a user clicks on a row of that list: its disclosure mark (left of its first column's
// text) or the middle of its label.
QPoint trajectoryRowMark(QTreeWidget* list, QTreeWidgetItem* item);
QPoint trajectoryRowLabel(QTreeWidget* list, QTreeWidgetItem* item);
// The list's top-level row with the label, null while there is none.
QTreeWidgetItem* trajectoryListRow(const QString& label);
// What keeps the first three channels of `image`'s first frame, as corrected, from being
// `want` (three channels of `pixels` 16-bit values, one after the other, as numpy unmixed
// them): "" when the crosstalk correction is on, every corrected value lies within one of
// numpy's and every value of the three channels changed. On the main thread.
QString unmixedAgainst(BioImage* image, const uint16_t* want, int pixels);
// "" when the window titled `dialog` is a sheet of `image`'s window and hangs from it (its top in
// the window's upper half, centred on it); else what is wrong, `what` naming the dialog. On the
// main thread.
QString sheetOnImageWindow(const QString& dialog, SeqImageOnDisk* image, const QString& what);


// The longest trajectory of the image's tracker, and the point of `view`'s viewport over its point
// farthest from every other trajectory's points, where a click can pick no other; spot -1 when no
// point stands 6 pixels clear (main thread).
struct TrajectoryPick {
    int spot = -1;
    QPoint at;
};
TrajectoryPick pickLongestTrajectoryClearOfOthers(SeqImageOnDisk* image, BioImageView* view);
// The synapse image at `synapses` from the 3-D trajectory view's "synapse image..." button, its
// read options answered as offered when asked, until the trajectory drawer "trajectories" shows.
void openSynapseImageFromThe3DView(const QString& synapses);

// Analyze › FRAP analysis (or, with `line`, line FRAP analysis, its dialog answered as offered)
// from the front image's `imageMenu`, and its answer waited for: the Log's result row (the
// program idle after it), its failure line or an alert (answered, its text into `alert`).
// `set`, when given, sets the line FRAP dialog (its title the argument) before its OK.
// Answers what the Log gained.
QString runFrapAsOffered(const QString& imageMenu, bool line, QString* alert = nullptr,
                         const std::function<void(const QString&)>& set = {});
// The result row (its tab-separated columns) under the line FRAP header in `added`, what
// runFrapAsOffered answered; empty when there is none.
QStringList lineFrapResultRow(const QString& added);

// The image side panel's comment field, or null (main thread).
class QWidget* sidePanelComment();
// Waits for the side panel to show `shown` as the comment, then clicks into the field and types
// `typed` at its end, and waits for the field to hold both.
void typeAtTheEndOfTheSidePanelComment(const QString& shown, const QString& typed);

// The title of the top-level window whose image view shows `image`'s answer, or an empty text
// (main thread).
QString windowTitleShowing(const std::function<SeqImageOnDisk*()>& image);
// Starts the program, opens `path` with File › Open and waits for `image` to answer it (`what`
// naming it); checks that a window shows it and brings that window to the front. Answers its
// title.
QString startOpenAndFront(const QString& path, const QString& what, const std::function<SeqImageOnDisk*()>& image);

// Python that finds among its arguments the parameter file (blocks of a little-endian length and
// tag that fill it exactly, one of them the tracker results, tag 13; "none" printed, and Python
// left, without such a file) and reads the results' header up to their trajectory count: `b` the
// file's bytes, `p` its path, `w(pos)` the 32-bit word at `pos`, `pos` at the trajectory count's
// block. A journey's own Python follows it.
QString trackerResultsFinderPython();
// The files beside the saved image `saved` in the journey's folder, the TIFF images left out:
// where its parameter file is looked for.
QStringList parameterFileCandidates(const QString& saved);
// Tracks the moving dots (trackMovingDots), checks that 3 or more trajectories were found, then
// File › Save as... writes the image into the journey's folder as "tracked.dts" with its
// parameter file; waits for both and for the program to be idle. Answers the saved path.
QString trackAndSaveMovingDots();
// File › Open of the saved image `saved`, and waits for it to open with a tracker.
void reopenTrackedImage(const QString& saved);

// Python writes the four level sweeps of the journeys' A/D files (kAdLevelSweeps, data IDs after
// `idPrefix`) into "<name>.dta" in the journey's folder; the program is started and opens it with
// File › Open, its A/D window `name` brought to the front. Answers the lines Python printed, the
// sweeps' recording times.
QStringList startAndOpenLevelSweeps(const QString& name, const QString& idPrefix);
// The peak box of the A/D window `adTitle`, the peak panel waited for and its plot switch
// clicked; waits for the plot "<adTitle> peak plot".
void openPeakPlotOf(const QString& adTitle);
// The peak panel's Replot once it shows, and its "replot" choices answered as offered.
void replotAsOffered();

// The workspace of the open tracer window, null without one (main thread).
_WorkspaceResource* openTracerWorkspace();
// The written time lapse `name` opened (openWrittenTimeLapse), then ImageOption(each image) ›
// Analyze › QvNeuron › show: waits for the tracer window on its first frame, its job and the
// program idle, and brings it to the front. Answers its title.
QString showWrittenTimeLapseInTheTracer(const QString& name);
// Starts the program; numpy writes `name` in the journey's folder, five frames of an even field
// of `grey` of `width` × `height` pixels (three pages would open as three channels), and it is
// shown in the tracer (showWrittenTimeLapseInTheTracer). Answers the tracer's title.
QString startAndShowGreyFieldInTheTracer(const QString& name, int width, int height, int grey);
// Puts the size `width` × `height` × 1 into the "resize" group of the tracer's configuration file
// and chooses Run › Image Filter › Resize...; waits for the tracer's job, the open tracer's volume
// `width` wide and the view redrawn.
void resizeTheTracerVolume(int width, int height);

// The histogram view of the open "histogram (…)" window, null without one (main thread).
SeqHistogramWindow* histogramWindowShown();
// "Average, Bleach, Autofluorescence..." of the image window in front, waited for until it takes
// input, and its 1stLast linear bleach correction chosen; waits until the tail range's frame
// field shows. The dialog is left open; answers its title.
QString chooseFirstLastLinearBleach();
// File › Open, its panel answered with `path`; waits for the window `title` and brings that
// image window to the front.
void openAndBringToFront(const QString& path, const QString& title);
// The open image whose data ID is `id`, or null (main thread).
SeqImageOnDisk* imageOfDataId(const QString& id);
// File › Open, its panel answered with `path`; waits for the window of the image whose data ID
// is `dataId`, the program idle. Answers the window's title.
QString openAndWaitForWindowOfDataId(const QString& path, const QString& dataId);

// Starts the program and opens the file `name` of the journey's folder with File › Open; waits
// for its window `title` and for the About box to be gone.
void startAndOpenInTheFolder(const QString& name, const QString& title);

// Starts the program and opens the A/D record `record` with File › Open; brings its window
// `title` to the front and chooses A/D Option › Event detection..., waiting for `dialog`.
void startAndOpenEventDetection(const QString& record, const QString& title, const QString& dialog);

// Starts the program and opens the on-line window "Oscillo" from the Window menu once the Log is
// up; the window's title.
QString startAndOpenOscillo();
// The on-line window's stimulus protocol outline, or null (main thread).
QTreeView* onlineProtocolOutline();
// What that outline shows: each group's title (with "+" when it is expanded and "-" when not,
// when `expansion`), then its units' titles, e.g. "G: a b | " or "G+: a b | "; "no outline"
// without one. Asked on the main thread.
QString onlineProtocolOutlineText(bool expansion);

// The view of the camera panel's full frame window, null without one (main thread).
QWidget* cameraFullFrameView();
// Where the full frame view draws the point at the fractions `fx`, `fy` of the full frame's width
// and height.
QPoint cameraFullFramePoint(double fx, double fy);
// Drags a ROI over the middle quarter of the full frame and waits for the camera's sequence to
// hold it.
void drawRoiOverTheFullFramesMiddle();
// The run button of the camera panel `panel` clicked; waits for the sequence's window "CCD
// sequence" and for the run's frames, taken and not saved yet, with the panel idle.
void runCameraSequence(const QString& panel);
// The "options" pop-up button (control 95) of the camera panel `panel`, or null (main thread).
QPushButton* cameraPanelOptionsButton(const QString& panel);
// The item `item` of the camera panel `panel`'s "options" pop-up chosen as the pop-up shows it
// when it opens; the journey fails when the item is missing or disabled.
void chooseCameraPanelOption(const QString& panel, const QString& item);
// The colour picker that shows, or null (main thread).
QColorDialog* shownColourPicker();
// Waits for the colour picker to be up; the colour it offers.
QColor colourPickerOffers();
// OK in the colour picker that is up; waits until the picker is gone.
void acceptTheColourPicker();
// The colour picker, once it is up, set to `colour` as a user picks it there, and its OK; waits
// until the picker is gone.
void pickColourInThePicker(const QColor& colour);

// What reaches a view's viewport (its parent) of a drag: where the mouse and the drag last moved
// over it (viewport points) and how many drops it took. Lives on the main thread; read there.
class DragWatch : public QObject {
public:
    using QObject::QObject;
    QPoint lastMouse{-1, -1};
    QPoint lastMove{-1, -1};
    int drops = 0;
    QStringList seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override;
};

// Python that writes to argv[1] a native image packet of `F` 16-bit frames `data` (F × 24 × 32
// pixels) from a 64 × 48 sensor binned 2 × 2 without a sub-region, frames 250 time units apart,
// 0.2 µm a sensor pixel, its six-byte packet identifier `ident` (bytes) and the camera name
// "camera bin". A journey's own Python defining `F`, `data` and `ident` comes before it.
QString binnedCameraPacketPython();
// Python that writes to argv[1] a native image packet: its header (record version 6,
// little-endian), the 868-byte camera record `rec`, the time stamps `stamps` (bytes), the pixels
// of the numpy array `data` and the closing size. Python of the caller's that imports pathlib,
// sys and struct and defines those, the six-byte packet identifier `ident` and the twelve-byte
// camera name `label` (bytes) comes before it.
QString cameraPacketPython();
// Python that imports pathlib, sys, struct and numpy and defines two_region_record(channels,
// sensor, first, second, slices=1): the 868-byte camera record of one frame of unsigned 16-bit
// pixels in two sub-regions of the sensor, not binned, one time unit of 8000 (`sensor`, `first`
// and `second` are (top, left, bottom, right) rectangles; `channels` and `slices` their counts).
QString twoSubRegionRecordPython();

// Moves the pressed pointer from `from` to `to` over `view` in four even steps, each checked to
// reach the view as `watch` on its viewport sees it.
void moveThePointerInFourSteps(const std::function<QWidget*()>& view, DragWatch* watch, QPoint from, QPoint to);

// "Export to Igor" from the context menu of the middle of the peak plot `plot`'s graph, brought
// to the front; waits for its dialog and answers the dialog's title.
QString exportPeakPlotToIgorFromItsMenu(const QString& plot);
// OK in the Igor export dialog `dialog`, the Igor Text it writes waited for (igorTextWritten)
// and the dialog gone; the file's path.
QString okAndIgorTextWritten(const QString& dialog);
// Where `trace` (a graph command's pattern whose first two captures are the y and x waves)
// matches `command`, counts it in `traces` and checks that both waves are among `waves`.
void checkTraceWavesWritten(const QRegularExpression& trace, const QString& command, const std::set<std::string>& waves,
                            int* traces);
// One A/D packet of 100,000 samples at 0.02 ms (1000 scan lines of 100 samples, bright in the
// middle of each line), laid out byte by byte as the A/D data files store it, as "stream.dta" in
// the journey's folder; its path.
QString writeScanStream();
// The stream opened from File › Open and its record's correlation window from A/D Option › time
// correlation; the correlation window's title pattern (the record's data ID).
QString openScanStreamCorrelation(const QString& dta);
// The photons' arrival channels a numpy `script` draws and writes to sys.argv[1] (the file
// `fileName` in the journey's folder) as little-endian 32-bit integers.
std::vector<int> numpyPhotonChannels(const QString& script, const QString& fileName);
// `image` taken with the photon-counting scanner: its camera type, little-endian words and the
// TAC range of 50 ns at gain 2 that its lifetime bins follow.
void setPhotonCountingScanner(SeqImageOnDisk& image);
// `bytes` written to the file `name` in the journey's folder, the program started and the file
// opened with File › Open: its window titled `name` is up. The file's path.
QString startWithTextFileOpen(const QString& name, const QByteArray& bytes);
// Gives the text of the window with the title the keys, its cursor at the end, and types `qtKey`;
// waits until the text ends with `typed`.
void typeAtTheEnd(const QString& title, int qtKey, QChar typed);
// The text of the line field with the tag in the window with the title; "(no field <tag>)" when
// there is none.
QString lineEditText(const QString& title, int tag);
// Two packets of a 64 x 48 8-bit image, 60 s apart, appended to the native file at `path` under
// the data IDs `first` and `second`; pixel (x, y) of packet k (0, 1) reads `pixel(k, x, y)`.
void writeTwoPacketSeries(const QString& path, const QString& first, const QString& second,
                          const std::function<uint8_t(int k, int x, int y)>& pixel);
// The side panel's "File plot" button of the image window `title` pressed: the plot window's
// title pattern, its window up.
QString showFilePlot(const QString& title);
// The number of points of the file plot of the image `title`; -1 without the plot.
int64_t filePlotPoints(const QString& title);

// The correlation window titled `title`, or null (main thread only).
qv::ExtractedCorrelationWindow* correlationWindowTitled(const QString& title);
// The browser's outline view of that window, or null (main thread only).
QTreeView* correlationBrowserView(const QString& title);
// The index (in the name column) of the visible browser row named `name` in that window; invalid
// while there is none (main thread only).
QModelIndex visibleCorrelationRow(const QString& title, const QString& name);
// The names of every browser row of the correlation windows titled `title`, depth first.
QStringList correlationRowNames(const QString& title);
// Analysis › Surface Analysis... in the own menu bar of the 3-D window `view`, taking clicks, or
// null (main thread).
QAction* threeDSurfaceAnalysisItem(const QString& view);
// Python (struct and numpy as np) that writes into the folder `d` (sys.argv[1]) a Dovek run
// "cell001.pic": its 160-byte label "cell*1*5*100*0", then 6 frames of 32 x 24 16-bit pixels
// (frame f of 100 + 10 f in `pix`), each after a skipped row of 9999. A journey's own Python (its
// ".elc", what it prints) follows it.
QString dovekRunPicPython();
// File › Open chosen with the program started, "open as a stack" switched on in its panel, and
// the panel answered with `paths`.
void openAsAStack(const QStringList& paths);
// A first run of the program, started on its own and ended by the session's end (SIGTERM) once
// it listens as the single instance, writes the preference file; checks it starts, launches and
// ends with 0.
void firstRunEndedBySessionEnd();
// Starts the program and opens the sparse image of three pixels and 300 frames at `image` with
// File › Open: waits until `opened` holds (off the main thread), for the About panel to be gone,
// for its pixel plot "re: sparse plot$" and for its correlation window `corr`.
void startAndOpenSparseImage(const QString& image, const std::function<bool()>& opened, const QString& corr);
// Every text the visible outlines (curve browsers) of the windows titled `fits` show that holds
// `name` (a kernel file's name), row by row (main thread).
QStringList browserTextsNaming(const QString& fits, const QString& name);
// The pixel plot "re: sparse plot$" brought to the front and "create a correlation coefficient
// plot with a kernel" chosen in the middle of its view, the open panel answered with `kernel`;
// waits for the coefficient plot "re:corr_coef" and for its correlation window beside the pixel
// plot's `corr`.
void plotCorrelationCoefficientsWithKernel(const QString& kernel, const QString& corr);
// Starts the program and opens the correlation file at `path` with File › Open; waits for its
// window `title` and for the About panel to be gone.
void startAndOpenCorrelationFile(const QString& path, const QString& title);
// Waits for the browser of the correlation window `title` to show the cross curve's row `row`,
// then clicks it (the caller waits for what the choice does).
void clickCorrelationCrossRow(const QString& title, const QString& row);
// The cross unit of the one chosen browser row of the correlation window `title`, or null
// (main thread only).
qv::corr::FccsUnit* chosenCorrelationCross(const QString& title);
// "copy fit results" from the context menu of the browser row `row` of the correlation window
// `title`, the clipboard cleared first; waits for the results on the clipboard and answers them.
QString copyCorrelationFitResults(const QString& title, const QString& row);
// Python (after the correlation file's records) that writes to sys.argv[1] one group of one mean
// of one correlation `name`, its point a green, a red and a cross curve over 40 lags from 0.01 ms
// (twelve a decade), the cross curve stored as the point's FCCS curve (hasFccs 1): `c1` free
// green, 15 free red and 10 complexed molecules per µm³ (diffusion times 0.3, 0.5 and 0.8 ms,
// both dyes a tenth as bright in the red channel).
QString threeSpeciesFccsPython(const QString& c1, const QString& name);
// The number after "label:" in copied fit results, blanks or a tab between them; NaN when it is
// not there.
double reportedFitValue(const QString& text, const QString& label);
// The sweep box's upper arrow of the A/D window on the record `dataId` clicked, its data window
// `data` (a title pattern) brought to the front first; checks the window and the arrow are found.
// The window.
AdDialog* clickSweepBoxUpperArrow(const QString& data, const QString& dataId);
// "Analyze..." from the context menu of the raw plot `plot`, the fit switched on and its kind
// (checked to be the offered single exponential) and range taken as offered, the analysis waited
// for in the Log.
void fitRawPlot(const QString& plot);
// fitRawPlot, then the Igor export of the image window `imageTitle` with the choices its dialog
// offers. The Igor Text file's path.
QString fitRawPlotAndExportToIgor(const QString& plot, const QString& imageTitle);

// File › Export › TIFF... of the image window `image`, brought to the front: the panel's choices
// as it offers them but for the buttons `choices` clicked in turn, "out.tif" in the journey's
// folder named in the save panel, OK pressed; waits until the panel is gone and the file is
// written. The written file's path.
QString exportTiffAsOffered(const QString& image, const QStringList& choices = {});

// Twenty 64 x 48 frames 1 s apart rising from 100 by 10 a frame, written by tifffile as
// "<stem>.tif" in the journey's folder; the program started, the file opened with File › Open as
// a time lapse at 1 s a frame and its first ROI drawn (drawFirstRoi). The raw1 plot window's
// title pattern; `lastFrameSec` is numpy's time of the last frame.
QString startWithARisingTimeLapsePlot(const QString& stem, double* lastFrameSec);

// File › Export › Qorvane format... of the image window in front, `path` named in the save panel
// and OK pressed; waits until the file is written.
void exportInQorvaneFormat(const QString& path);

// The ticked frames' size: kTickedFrames uniform frames of kTickedWidth x kTickedHeight.
constexpr int kTickedFrames = 10, kTickedWidth = 32, kTickedHeight = 24;
// kTickedFrames uniform 16-bit frames 100 ms apart, frame f of the value numpy's expression
// `values` gives at f (so that any ROI's mean is its frame's value), written by numpy and made the
// packet of the native file "ticked.dts" (data ID "tick000001") in the journey's folder with the
// program started; the file opened from File › Open and its window in front.
void startAndOpenTickedFrames(const QString& values);
// Double-clicks the middle of the editable field `field` gives, waits until it takes typing, then
// types `text` over what it shows and ends it with Return.
void typeIntoEditableField(const std::function<QWidget*()>& field, const QString& text);
// Sets the shown pop-up with the tag in the window titled `title` to the item that reads `item`
// by keys, as a user does: the pop-up given the focus, Home, then Down to the item; waits until
// it shows the item.
void choosePopUpItemByKeys(const QString& title, int tag, const QString& item);
// The same for the pop-up `popup` finds (on the main thread) in that window, named `what` in the
// steps.
void choosePopUpItemByKeys(const QString& title, const QString& what, const std::function<QComboBox*()>& popup,
                           const QString& item);

// A native image written into the journey's folder as `name`, the write checked; its path. Its
// 16-bit pixels are binned `bin` x `bin`, `channels` channels of `frames` frames of `width` x
// `height`, pixel i of channel c in frame f holding `pixel(f, c, i)` as the image is set up;
// `lay`, when given, then sets what else the image holds (its layout, its frame on the sensor)
// before `dataId` names it.
QString writeNativeU16Image(const QString& name, const char* dataId, int bin, int width, int height, int channels,
                            int frames, const std::function<uint16_t(int frame, int channel, int i)>& pixel,
                            const std::function<void(SeqImageOffline&)>& lay = {});
// A native image of one 16-bit frame laid out as two tiles of `tile` x `tile` side by side
// without overlap, pixel i of the frame holding `pixel(i)`, written into the journey's folder as
// `name` with the data ID `dataId` (writeNativeU16Image); its path.
QString writeTwoTilesSideBySide(const QString& name, const char* dataId, int tile,
                                const std::function<uint16_t(int i)>& pixel);
// A one-frame 16-bit native image binned 2 x 2, 64 x 48 binned pixels: a square of 800 at binned
// (30, 20) to (37, 27) on a floor of 20, written into the journey's folder as `name` with the
// data ID `dataId` (writeNativeU16Image); its path.
QString writeBinnedSquareImage(const QString& name, const char* dataId);
// An 8 x 6 one-channel recording of `frames` frames whose first and last frames are F2 frames,
// written into the journey's folder as `name` with the data ID `dataId`, the write checked; its
// path. Pixel (x, y) of frame f holds `pixel(f, y, x)`, set once the image is set up; `more`,
// when given, then sets what else the recording holds (stamps, ratio).
QString writeF2Recording(const QString& name, const char* dataId, int frames,
                         const std::function<uint16_t(int frame, int y, int x)>& pixel,
                         const std::function<void(SeqImageOffline&)>& more = {});
// File › Open, its panel answered with `path`; waits (as `what`) for the window of the image
// whose data ID is `dataId`, the program idle, and for `holds` to hold of that image. Answers
// the window's title.
QString openAndWaitForImageOfDataId(const QString& path, const QString& dataId, const QString& what,
                                    const std::function<bool(const SeqImageOnDisk&)>& holds);
// File › Open, its panel answered with `path`; waits for the binned image whose data ID is
// `dataId` to be the last one opened, its window open and its data loaded, the program idle.
void openAndWaitForLoadedImage(const QString& path, const QString& dataId);

// The image window with the title, not its side panel (which shares the title), or null (main
// thread).
QWidget* imageWindowWithView(const QString& title);
// The view of the image window with the title, or null (main thread).
BioImageView* imageViewOf(const QString& title);
// The mouse put at `at` of the viewport of the image window titled `title`, then Space pressed
// in that window: what a user does holding the mouse over the image.
void pressSpaceWithTheMouseAt(const QString& title, QPoint at);
// The Log's lines of pixel positions: frame, time, x, y and what follows.
QStringList loggedPixelLines();

// The outline of the "Configured Image" configuration window (the image's side panel, of the
// same title, has an outline of its own), or null (main thread).
QTreeView* configuredImageOutline();
// The configuration window's text field with the tag (1 the frame count, 4 the Z slices), or
// null (main thread).
QLineEdit* configuredImageField(int tag);
// Drops `paths` from a file browser onto the configuration window's first outline row.
void dropOnTheConfiguredImagesFirstRow(const QStringList& paths);

// File › New › "Correlation Viewer from data in clipboard" with `text` put on the clipboard;
// waits for a correlation viewer.
void newCorrelationViewerFromClipboard(const QString& text);
// The last correlation viewer's curve: its window's title when `withTitle`, its point names
// "/"-joined and its "lag:value" pairs, space-separated; "no curve" without one.
QString lastCorrelationViewerCurve(bool withTitle);

// Starts with three images given: "host.tif", 64 × 48 dark pixels (10 + x), and "patchA.tif" and
// "patchB.tif", `width` × `height` pixels of 200 with one 0 in their middle; waits for their
// windows and brings the host's to the front.
void startWithAHostAndTwoOverlayPatches(int width, int height);
// ImageOption(each image) › Overlay and Linking... on the image in front (titled `host`), the
// second item of its overlay image pop-up chosen by keys; waits for a patch image to be linked
// as the host's overlay, then OK. Answers the linked image's title.
QString linkTheSecondOverlayOffered(const QString& host);

// Starts the program and opens the TIFF at `tif` with File › Open as a time lapse 0.1 s a frame;
// draws its first ROI from `from` to `to` and chooses "plot pix num above lower range" from its
// raw1 plot's context menu. Answers the child plot's title pattern once its window is up.
QString startAndOpenPixelCountPlot(const QString& tif, QPoint from, QPoint to);
// What the last image's pixel counts are measured against: its first ROI's rectangle in the
// first frame and the F1 display's lower limit, "left top right bottom limit"; checked found.
QString firstRoiRectAndLowerLimit();
// The pixel-count plot in front exported with File › Export › Text as File to "pix.txt" in the
// journey's folder, and numpy's counts of the TIFF `tif`'s pixels at or above the lower limit
// within the ROI (`roiAndLimit`, as firstRoiRectAndLowerLimit gives it) in each of its 6 frames
// set beside the exported values times `scale`: "numpy's counts / the plot's", space-separated.
QString pixelCountsBesideNumpys(const QString& tif, const QString& roiAndLimit, const QString& scale);

// Writes "cell.tif" in the journey's folder, a z stack for a tracing to lie on: 8 slices of
// 64 × 64 8-bit pixels of seeded noise below 40. Answers its path.
QString writeNoisyCellStack();
// Starts the program and opens the z stack at `stack` ("cell.tif") with File › Open as a
// z-stack; brings its window to the front.
void startAndOpenCellStack(const QString& stack);
// File › Export › "Parameter file of this image segment (.qvprm)" of the image window `image`
// under the typed name `name` in the folder "kept" of the journey's folder, then File › Close of
// the image and File › Open of the parameter file; answers the parameter file's path. What the
// opening then shows (or asks) is the caller's to wait for.
QString exportParametersCloseAndReopen(const QString& image, const QString& name);
// File › Open with the SWC tracing at `swc` while "cell.tif" is in front; waits for its tracer
// window and answers that window's title.
QString openSwcOverTheCellStack(const QString& swc);
// The model the tracer's workspace holds, none without a workspace (main thread).
NsModel* tracerModel();
// Which vertices of the tracer's model are selected, '1' or '0' each in list order.
QString tracerSelection();
// "cell.tif" written and opened, then the SWC `text` written as `name` in the journey's folder and
// opened over it; waits for the tracer's model to hold `vertices` vertices and for its job to end,
// brings the tracer to the front and answers its title.
QString openHandWrittenTracing(const QString& name, const QByteArray& text, int vertices);
// The texts of the visible labels of the windows titled `title` (the Event Info window's, say);
// asked on the main thread from the journey's.
QStringList shownLabelTexts(const QString& title);
// The unit of `plot` whose detector the Event Info window shows, -1 for another one or none (main
// thread).
int unitShownInEventInfo(const SeqPlotBase* plot);

// File › Import › "image parameter file..." of the image window `title` brought to the front, with
// `path` answered in the open panel; in the tree of the file's entries the entry `entry` is
// clicked and ticked with Space, then OK. Waits for the tree to go.
void importParameterFileEntry(const QString& title, const QString& path, const QString& entry);

} // namespace journeySteps
