#pragma once
// The image window's parts of the sequence document's menu commands: the Igor Pro export of the
// image with its layout (30020), the time courses to the spreadsheet (30025), the Copy Special
// submenu (30034), the picture options (30058) and the copy to the front layout (30069); and the
// image's plot windows: told of changes, shown and hidden with it, and tiled beside it.

#include "core/qvStatus.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SeqImage;
class SeqImageOnDisk;
class SeqPlotBase;
class SeqPlotWindowT;
class menuT;
class windowT;

// Installs the hooks on SeqImage (called with the image window's own installation).
void installSeqImageWindowHooks();

// The open A/D record window of the image's linked data ID (its first 10 characters, letters of
// either case), or null; the image's Window submenu lists it as "A/D sweep".
windowT* seqLinkedAdWindowOf(const SeqImageOnDisk& image);

// The Copy Special submenu of image windows, built on first use and kept for the run:
// 4012 "with format options...", 4013 "ROI positions (center x, y) as TEXT", 4014 "LUT (color
// Look Up Table)"; a chosen item goes to the main window's option-menu handling.
menuT* seqImageCopySpecialMenu();

// The image window's export to Excel: a new workbook whose first sheet holds the image's name
// (A1), its comment (B3) and the window's picture (A5), then a worksheet "<name> <plot>" for each
// plot window of the image that holds data (excelExportTimeCourses with a 300 x 200 chart, line
// weight 0.1 and the image's plot switches), written into the workbook folder and opened. 0 and
// its path; the spreadsheet bridge's failure.
statusT seqImageExportToSpreadsheet(SeqImage& image, QString* path = nullptr);
// The same workbook written at exactly `path`, with no progress panel and without opening it (a
// script's export). 0; the spreadsheet bridge's failure.
statusT seqImageExportToSpreadsheetAt(SeqImage& image, const QString& path);

// The Igor Pro export of the image: the export dialog on the program-wide choices, then the
// image (as waves or as the window's picture), the layout, its title and the note. 257 when the
// dialog is cancelled, else the first failing step's status. Without Igor Pro the export is one
// Igor Text hand-over named after the data ID.
statusT seqImageExportToIgor(SeqImageOnDisk& image);
// A script's Igor export, which asks nothing: an Igor packed experiment at exactly `path` with
// one 2-D wave a plane ("C1_Z1_T1": channel, z slice and frame from 1; rows along x), the values
// as stored. 0; 270 for a pixel type Igor cannot hold; the file layer's status.
statusT seqImageExportToIgorPackedAt(SeqImageOnDisk& image, const QString& path);

// The copy to the front layout: the data ID as a text, the window's picture 16 points below it at
// the layout's automatic position, and each visible plot window (its title, then its picture) in
// a column that starts 0.37 x the picture's width + 10 to the right.
// Nothing without a layout or an image window.
void seqImageCopyToLayout(SeqImageOnDisk& image);

// Where tiled plot windows go (screen coordinates, y up): the first column starts at the image
// window's top-right corner and windows stack downwards; a window that does not fit on the screen
// (its top-left corner or the point its current height below it outside the screen, edges
// inside) starts a new column `columnWidth` to the right at the image window's top, unless it is
// the first of its column. Each gets the width `columnWidth` and `commonHeight` when that is
// above 0, else its own height.
struct SeqTilePlace {
    QPointF topLeft;
    QSizeF size;
};
std::vector<SeqTilePlace> seqTilePlotFrames(const QRectF& imageFrame, const QRectF& screen,
                                            const std::vector<QSizeF>& current, double columnWidth,
                                            double commonHeight);

// Arranges the image's visible plot windows: tiled beside the image window (attached to it as
// child windows) when its "tiled plots" switch is on, else detached from it. `sizing`, when
// given, sets the column width (and with the Option key held, every window's height). Nothing
// while the image window is hidden or an arrangement is running.
void seqArrangeChildWindows(SeqImageOnDisk& image, SeqPlotWindowT* sizing);

// The order in which the image's plot windows are tiled: the windows of its plot list in the
// list's order, then the file plot's. Other plot windows of the image (child plots) are not tiled.
std::vector<SeqPlotWindowT*> seqTilingOrder(SeqImage& image);

// Makes the window of a plot of an image (the plot and the image outlive it). The image's plots
// are made through SeqImage's plot factory, which this layer installs: every plot kind with a
// model (1001 .. 1009 the time courses, 1010 the sparse-pixel plot, 1011 the file plot) is made,
// and gets a window when its kind has a maker; a plot without one stays closed.
using SeqPlotWindowMaker = std::function<std::unique_ptr<SeqPlotWindowT>(SeqPlotBase* plot, SeqImage* image)>;
SeqPlotWindowMaker seqPlotWindowMaker(int32_t kind);
// Sets (an empty maker removes) the window maker of a kind; plots made later take it.
void setSeqPlotWindowMaker(int32_t kind, SeqPlotWindowMaker maker);
