#pragma once
// AdGraphView: the sweep view of an A/D window ("mainSweep" in the layout "AdBrowser"). It is
// flipped (y runs down) and draws through its one drawing routine: the background, the cached
// sweep image that the window renders again only when its re-render flag is set, the grid, a
// baseline label per shown channel and the shadow of the vertical cursor line. The window
// object owns all data; the view keeps only the cursor line.
//
// The drawing operations of the window that the view and the image rendering share are the
// free functions below: they stroke the traces that the record lays out (AdConv::sweepPath).

#include "platform/gui/ViewNS.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>

#include <vector>

class AdConv;
class AdDialog;
class AdDialogNS;
class EventNS;
class QPainter;
class WindowControllerNS;

class AdGraphView : public ViewNS {
    Q_OBJECT
public:
    explicit AdGraphView(QWidget* parent = nullptr);

    bool isFlipped() const override { return true; }
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;

    // The window whose sweep this view shows, or null.
    AdDialog* ad() const;
    // The one-shot cursor line: x in view coordinates (-1: none) and which side is shaded. The
    // caller asks for the redraw; the next screen drawing uses the line and clears it.
    void setVerticalLinePos(double x, bool shadowLeft);
    double verticalLinePos() const { return verticalLinePos_; }
    // Where the last screen drawing wrote the channels' baseline labels, in the order of the
    // channels that showed one.
    const std::vector<QRectF>& baselineLabelRects() const { return labelRects_; }

    QPointer<AdDialogNS> controller;   // set by the layout

    // The mouse: a drag pans and zooms the displayed time range (horizontal: the time under
    // the press follows the mouse; vertical: 20 pt up narrows by one part, down widens); with
    // Shift held at the press it measures the time and value differences into the readouts.
    bool mouseDown(const EventNS& event) override;
    bool mouseDragged(const EventNS& event) override;
    bool mouseUp(const EventNS& event) override;
    bool mouseMoved(const EventNS& event) override;

protected:
    // A new size makes the window render its traces again.
    void resizeEvent(QResizeEvent* e) override;

private:
    // A press on a detected event of the overlay selects it (the event-information dialog
    // follows); false when no event lies under the mouse.
    bool selectEventAtMouse(AdDialog& a, QPointF mouse);
    std::vector<QRectF> labelRects_;
    double verticalLinePos_ = -1.0;
    bool shadowLeft_ = false;
    bool isMeasure_ = false;
    bool pressed_ = false;
    QPointF orgMouse_;
    double disprange0_[2] = {0, 0};
};

// A new sweep view ("mainSweep", at least 200 x 120) of the window whose controller is owner (an
// A/D window controller; otherwise the view shows nothing), made that controller's sweep view.
AdGraphView* newMainSweepView(WindowControllerNS* owner);

// A vertical display panel beside the sweep view (panel 0 left, panel 1 right), standing for the
// channel the window shows in that panel. A vertical drag inside it changes the channel's gain
// (20 pt down halves it, up doubles it, the value under the press staying in place) or, with
// Shift, Control or the right button, its offset. Dragged out over the sweep view it becomes a
// time cursor: released there, panel 0 cuts the displayed range's start at the cursor, panel 1
// its end. Leaving the panel undoes the gain or offset change of the drag.
class ADVertDispControl : public ViewNS {
    Q_OBJECT
public:
    explicit ADVertDispControl(QWidget* parent = nullptr);

    bool isFlipped() const override { return true; }
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;
    bool mouseDown(const EventNS& event) override;
    bool mouseDragged(const EventNS& event) override;
    bool mouseUp(const EventNS& event) override;
    // The mouse over the panel without a button: the window's readouts and cursor follow it.
    bool mouseMoved(const EventNS& event) override;

    AdDialog* ad() const;
    int panel = 0;
    QPointer<AdDialogNS> controller;   // set by the layout
    double lineY() const { return lineY_; }

private:
    QWidget* sweepView() const;
    // The time at x of the sweep view, by the mapping taken at the press.
    double timeAt(double x) const;
    // Shows the channel's gain and offset on the panel's sliders and texts; re-renders.
    void showGainAndOffset(AdDialog& a, int channel);

    double lineY_ = -1.0;
    QPointF mouse0_;            // press in the sweep view
    QPointF mouse0InThis_;      // press in this panel
    int gain0_ = 0;
    int16_t ofs0_ = 0;
    int16_t val0_ = 0;
    bool gainChanged_ = false;
    bool gainSw_ = false;
    bool saveSw_ = false;
    double posRatio_ = 0;
    // Time to x of the sweep view, taken at the press: (start, span, left, width).
    double xmap_[4] = {0, 1, 0, 1};
};

// The colour of a channel's trace, from the A/D window settings (opaque).
QColor adChannelColor(int channel);
// The grid colour: 16-bit grey 9000 at alpha 0.4.
QColor adGridColor();
// The line width of traces: the settings' line width, 0.1 when that is below 1; while a sweep is
// printed, the print settings' line width.
double adDefaultLineWidth();
// Strokes the channel's trace inside r (clipped to it) without antialiasing. `yDown` tells
// whether the painter's y runs down (the low end of the display range is then r's bottom).
// With `data` the samples are those instead of the channel's own (as many as the channel has);
// with `dashes` (on, off, ... in points) the line is dashed.
void drawSweep(AdConv& rec, int channel, QPainter& painter, const QRectF& r, const QColor& colour, double lineWidth,
               bool yDown = true, const short* data = nullptr, const QList<qreal>& dashes = {});
// Every shown channel's trace into r, in channel order, each in its colour.
void drawTraces(AdDialog& ad, QPainter& painter, const QRectF& r);
// The 10 x 10 grid over r (a rectangle of negative size is normalised), with its frame when
// asked, in the grid colour with the given line width.
void drawAdGrid(QPainter& painter, const QRectF& r, bool withFrame, double lineWidth);
// The marks of the peak measures (windows, levels, fits) over r: the measures that are not
// selected from the highest index down, with the mark pattern, then the selected one solid on
// top. With channel ≥ 0 only the measures of that channel. `fitColour` strokes the fits.
void drawAdPeakMarks(AdDialog& ad, QPainter& painter, const QRectF& r, int channel, bool drawWindows, bool drawResults,
                     bool reevaluate, const QColor& fitColour);
// The correlation fit curve of a channel over r, one point per pixel column from the left edge
// to the right: the fit's value at the sample under the column, placed in the channel's raw
// display range. Empty when the window has no correlation analysis, the analysis suppresses
// its curves or holds no valid fit for the channel.
std::vector<QPointF> adCorrelationCurve(AdDialog& ad, int channel, const QRectF& r);
// The detector's overlay and the record's event marks over r for the displayed range. On the
// screen the selected event's marks take the view's background while the program's blink
// phase is on, so that they blink.
void drawAdEventOverlay(AdDialog& ad, QPainter& painter, const QRectF& r, const QWidget* screenView = nullptr);
// The bars of other recordings' time spans over the displayed interval (collected with command
// 31009), 5 pt wide and 5 pt below the top edge of r, in green.
void drawAdTimeBars(AdDialog& ad, QPainter& painter, const QRectF& r, const QWidget* view);
// A drawn colour under the window's appearance: components times 0.6 under a dark palette,
// with the given alpha.
QColor adAppearanceColor(const QColor& colour, const QWidget* view, double alpha);
// Renders the traces (none when blank) into a new sweep image the size of the sweep view and
// clears the re-render flag. A view of zero size gives an empty image.
void renderSweepImage(AdDialog& ad, bool blank);
// The print settings the printed sweep follows: the shared print object once the application
// has named it, else defaults of this library.
class MacAdPrintDialog;
MacAdPrintDialog& adPrintSettings();
void setAdPrintSettings(MacAdPrintDialog* settings);
// The printed form of a sweep: the data ID, the header lines (date, time range, time per
// division with the grid, comment), a legend per shown channel and the traces, in one panel or
// stacked panels by the print settings; nothing without shown channels. The caller fills the
// background.
void drawPrintedSweep(AdDialog& ad, QPainter& painter, const QRectF& bounds);
// The background of the sweep: the program-wide background colour when one is set, else the
// view's control background on screen and white otherwise.
QColor adBackgroundColor(const QWidget* view, bool toScreen);
