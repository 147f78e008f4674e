#pragma once
// The lifetime box of the image side panel: the photon-arrival histogram of an image that holds
// lifetime (FLIM) data, with its fit, the fit range the user drags, and the options dialog
// ("DialogFlimOption") of the fit window around the peak.
//
// Controls by tag: 300 the box, 302 lifetime text, 303 photon count, 309 peak count, 310 time
// under the mouse, 304 frame-block length (1 ... 20), 305 fit method, 306 and 307 fit start and
// end (bins 0 ... 4095), 308 fit, 311 options; the label "flimTo" shows the histogram's span.

#include "analysis/FlimHist.h"
#include "plot/view/GraphViewNS.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"

#include <QImage>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BioImage;
class BioImageUtilDlg;
class FlimImage;
class QMenu;
class WindowNS;
class dialogT;
namespace graph {
class Graph;
}

// The image's lifetime data, or null when it holds no photons.
FlimImage* flimDataOf(BioImage* image);

// One drag step of the fit range from a press that found the range (s0, e0): the centre moves
// by dx, the half-width shrinks by dy (both scaled so that the view's width spans the 4096
// bins; no movement when the width is 0); the start is kept within 0-4094, the end within the
// start and 4095. Both ends are stored through the image's lifetime data.
void flimDragFitRange(FlimImage& flim, int32_t s0, int32_t e0, double dx, double dy, double width);

// The bins a histogram is drawn with: fewer photons, coarser bins (8 below 200 photons, twice
// as many per doubling of the count, all 4096 from 51,200 photons on), each the sum of its
// fine bins.
std::vector<uint32_t> flimDrawnBins(const FlimHist& h);

// The shading outside the fit range, as 16-bit components: (65535, 39168, 65535) while the range
// waits for a fit, else grey (47872, 47872, 47872); each × 0.6 in a dark appearance.
std::array<double, 3> flimRangeShade(bool rangeEdited, bool darkAppearance);

// A curve drawn through many points per pixel column reduced, column by column, to the lowest
// and highest point of each (in the order they come), so that a 4096-point fit draws as few
// segments as the view has columns and still reaches every extreme.
std::vector<QPointF> flimColumnExtremes(const std::vector<QPointF>& points);

// The lifetime table of a histogram: the header line, then "tau1\ttau2\ta2/a1\ta1\ta2" with the
// values for two components, the lifetime alone for one, "-" without a fit.
QString flimLifetimeTable(const FlimHist& h, const QString& header);

// The histogram the image shows in the box (its shown frames, fitted): the one the image's list
// of shown histograms holds when it holds exactly one, so that the copy and export actions after
// a drawing take the histogram and the fit just shown; else pooled and fitted afresh and kept as
// the list's only entry. Null without lifetime data or when no pixels could be pooled.
// While a ROI of the image is selected, the histogram is that ROI's photons (through the
// installed pooler) instead of the whole frame's.
std::shared_ptr<FlimHist> flimShownHistogram(BioImage* image);
// The histograms the box shows, as above; a point or line scan (an image of stored points)
// without a selected ROI shows one per point, at most five, each of that point's photons in every
// frame: the list is kept while it holds one entry per point (a missing entry is pooled again),
// else emptied first.
constexpr int64_t kFlimMaxPointHistograms = 5;
std::vector<std::shared_ptr<FlimHist>> flimShownHistograms(BioImage* image);
// The display colour of index `index` of an image: the colour of the ROI of that index for
// sequences (the sequence layer installs it); none: the view's text colour.
std::function<std::optional<RGBColor>(BioImage& image, int64_t index)>& flimIndexColour();
// The photons of ROI `roi` of an image over the frames the display shows together, into `out`
// (not fitted): 0, else a failure. The sequence layer installs it; unset, the box shows the whole
// frame also while a ROI is selected.
std::function<statusT(BioImage& image, int32_t roi, FlimHist& out)>& flimRoiHistogramPooler();

// The histogram the box shows and its three texts (lifetime, photons, peak): the histogram under
// the mouse when there is one, else the image's shown frames; both fitted with the image's fit
// range. False (texts empty) without lifetime data.
bool flimBoxHistogram(BioImage* image, FlimHist* underMouse, FlimHist& shown, std::array<QString, 3>& texts);
// One histogram the box draws and its colour (none: the view's text colour).
struct FlimBoxCurve {
    FlimHist hist;
    std::optional<RGBColor> colour;
};
// Every histogram the box draws: the one under the mouse, else the image's shown histograms
// (flimShownHistograms), each point of a scan in its display colour and a selected ROI in its
// colour ((61440, 0, 0) without one). The texts hold every histogram's in turn: the lifetimes and
// peak counts one after another, the photon counts separated by ",". False without lifetime data.
bool flimBoxHistograms(BioImage* image, FlimHist* underMouse, std::vector<FlimBoxCurve>& shown,
                       std::array<QString, 3>& texts);

// Runs "DialogFlimOption" on the two fit-window preferences ("FlimOptionOffsetFromPeakNs",
// "FlimOptionFitRangeFromPeakNs", written with their defaults when missing), each pass of its
// loop run by `pass`: 0 OK (fields stored), 257 Cancel (both restored to their values before
// the dialog), 256 when the dialog cannot be made.
statusT flimOptionDialogWith(const std::function<int64_t(dialogT&)>& pass);

// The lifetimes of the panel's box to the spreadsheet: copied (BioImageUtilDlg::flimTauCopy), then
// written as the sheet "Lifetimes" of a new workbook in the workbook folder, which is opened.
// 0 and the workbook's path; 0 without lifetime data (nothing done); else the spreadsheet
// bridge's failure, the lifetimes staying on the clipboard.
statusT flimTauToExcel(BioImageUtilDlg& panel, QString* path = nullptr);

// The histogram of the pixel block under the mouse at binned pixel `pixel` (the side-panel
// frame-block length as the block's edge), pooled over the `averaged` frames the display shows
// from the current one on and fitted with the image's fit range; null without lifetime data,
// while a ROI of the image is selected (the box shows that ROI's histogram then) or when the pixel
// lies in no sub-region.
std::unique_ptr<FlimHist> flimHistUnderMouse(BioImage* image, double x, double y, int64_t averaged);

// Where the box's picture goes into the front layout (the program installs it; the picture and
// the image it shows); unset: nowhere.
std::function<statusT(const QImage& picture, BioImage* image)>& flimLayoutAdder();
// The histogram view's picture to the front layout: 0 without lifetime data (nothing done), 256
// without a view or an installed adder, else the adder's status.
statusT flimToLayout(BioImageUtilDlg& panel);

// Where the box's histogram goes to Igor Pro (the program installs it; the histogram and the
// image it comes from); unset: nowhere.
std::function<statusT(const FlimHist& hist, BioImage* image)>& flimIgorSender();
// The histograms the box shows (the image's shown frames, fitted) to Igor Pro, as one Igor Text
// file titled with the image's data ID: 0 without lifetime data (nothing sent), 256 without an
// installed sender, else the first failing sender's status, else the file's.
statusT flimToIgor(BioImageUtilDlg& panel);

// The view's actions as menu items: "Copy", "Copy Lifetimes", "Lifetimes to Excel", "Send to
// Igor Pro", "Copy to Layout" (the view's contextual menu).
void fillFlimActionsMenu(QMenu& menu, BioImageUtilDlg& panel);

// Text 310: "%.2fns" of the time at x in a view `width` wide spanning the 4096 bins (0 when the
// width is 0).
QString flimTimeUnderMouse(double binWidthNs, double x, double width);

// Fills the external lifetime graph with one histogram: the graph's plots and y axes go, its x
// axis counts bins of `binWidthNs` ("ns", from 0 over the 4096 bins the first time in the run and
// whenever the graph's x axis has no range yet), a
// y axis in photons from 0 to the largest bin, and one lifetime plot (FitPlot) of the counts (dots
// up to 200 bins) owned by `owner`, whose fit (single, or double exponential for the
// double-exponential method; without offset when the user chose that in the graph before) runs
// over the histogram's fitted bins. `methodChosen` is what the plot's menu calls with the
// lifetime method the user chose there.
void flimFillExternalGraph(graph::Graph& g, const FlimHist& h, double binWidthNs, BioImage* owner = nullptr,
                           const std::function<void(int32_t method)>& methodChosen = {});
// The same with one lifetime plot per histogram (a point scan's points), each in its colour, on
// one y axis up to the largest bin of them all.
void flimFillExternalGraph(graph::Graph& g, const std::vector<FlimBoxCurve>& shown, double binWidthNs,
                           BioImage* owner = nullptr, const std::function<void(int32_t method)>& methodChosen = {});
// The header line of the lifetime table: the image file's name, its data ID and its record's time
// ID, tab-separated, and "Roi(n)" (n = index + 1) when `roi` is 0 or more.
QString flimLifetimeTableHeader(BioImage* image, int32_t roi);
// The time ID of a record time (seconds since 1970 and the fraction in 1/65535 s):
// "%01d%c%c%02d%02d%02d%01.0f" in local time (last digit of the year, month and day as one
// character each, then hour, minute, second and the tenths, at most 9).
QString flimTimeId(uint32_t recordTimeSec, uint16_t recordTimeFraction);
// The pasteboard item of an image's stored record (its file, packet position and data ID); empty
// for an image that was not read from a packet of a file.
PasteboardItemNS flimImageRecordItem(BioImage* image);

// Text 310 follows the mouse over the whole lifetime box: a move inside the box (at a global
// position) shows the time at its x in the histogram view's coordinates, also beside the view;
// outside the box the text is emptied. Nothing without lifetime data.
void flimBoxMouseMoved(BioImageUtilDlg& panel, QPointF globalPos, bool insideBox);
// Makes the box and the controls in it report their mouse moves, and its leaving, to the above.
void trackFlimBoxMouse(BioImageUtilDlg& panel, QWidget* box);

// The histogram view of the box: draws the histogram of the panel's image with the fit-range
// bands and the fitted decay, and moves the fit range by drags.
class BioImageUtilDlgFlimView : public QWidget, public GraphViewNSDelegate {
public:
    explicit BioImageUtilDlgFlimView(BioImageUtilDlg& panel);
    ~BioImageUtilDlgFlimView() override;
    // The larger plot of the same histogram in its own window ("Lifetime"), made on first use;
    // each drawing of the view puts the histogram it shows there. Its delegate is this view.
    GraphViewNS* externalFlimView();
    // Shows the external plot's window, or orders it out (made only to be shown).
    void setExternalShown(bool shown);
    bool externalShown() const;
    // A copy of the external plot also carries the panel image's record item (none without an
    // image, or when the image's record has no item).
    PasteboardWritersNS graphViewExtraPasteboardItems(GraphViewNS* view) override;
    // The histogram of the pixel under the mouse (owned; a new one replaces the last; null
    // goes back to the image's histogram).
    void setFlimHistDuringMouseMoved(std::unique_ptr<FlimHist> hist);
    FlimHist* flimHistDuringMouseMoved() const { return mouseHist_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BioImageUtilDlg& panel_;
    std::unique_ptr<FlimHist> mouseHist_;
    QPointer<WindowNS> externalWindow_;
    QPointer<GraphViewNS> externalView_;
    bool dragging_ = false;
    QPointF pressAt_;
    int32_t pressStart_ = 0, pressEnd_ = 0;
};
