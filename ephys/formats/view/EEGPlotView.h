#pragma once
// The three drawing views of the EEG viewer: the trace view (the scrolled document view, one
// row per channel), the time axis with its second ticks, annotations and mouse readout, and the
// channel-label axis. None is flipped: y grows upwards. They reach the window controller
// through `eegReader` and draw nothing while it is not ready.

#include "ephys/formats/EEGMinMaxPyramid.h"
#include "ephys/formats/EEGReaderSource.h"
#include "platform/gui/ViewNS.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class EEGReader;
class LinePlot;

class EEGPlotViewBase : public ViewNS {
    Q_OBJECT
public:
    explicit EEGPlotViewBase(QWidget* parent = nullptr) : ViewNS(parent) {}
    EEGReader* eegReader = nullptr;
};

// The axis views stay outside the scroll view and redraw when it scrolls.
class EEGPlotViewAxisBase : public EEGPlotViewBase {
    Q_OBJECT
public:
    explicit EEGPlotViewAxisBase(QWidget* parent = nullptr) : EEGPlotViewBase(parent) {}
    // Starts following the controller's scroll view.
    void awakeFromNib();
    // Redraws when the scrolled view is the controller's.
    void didScroll(QObject* scrollView);
};

class EEGPlotViewAxisX : public EEGPlotViewAxisBase {
    Q_OBJECT
public:
    explicit EEGPlotViewAxisX(QWidget* parent = nullptr) : EEGPlotViewAxisBase(parent) {}
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;
    // Called by the controller for every mouse move of the window: the readout follows the
    // mouse while it lies in the scroll view and is removed with one redraw when it leaves.
    bool mouseMoved(const EventNS& event) override;

    // The label step in seconds for a number of points per second: 50 s below 2 points a second,
    // 5 s up to 50, and above that the finest of 1, 0.5, 0.2, 0.1, 0.05 … seconds that keeps the
    // labels 50 points apart, so that a screen of less than a second still reads its times.
    static double labelStep(double pointsPerSecond);
    // The text of a time label at a step: whole seconds as integers, finer steps with as many
    // decimals as the step needs.
    static QString labelText(double sec, double step);
    // Indices of the annotations drawn for a visible time span: in list order, those with an
    // onset from tmin and below both tmax and the recording's end, and a text.
    static std::vector<size_t> visibleAnnotations(const std::vector<EEGAnnotation>& list, double tmin, double tmax,
                                                  double totalSec);
    // Whether the time readout is shown (the shared mouse-inside flag).
    static bool mouseInside();
    // Where the annotations' texts went in the last drawing (view coordinates), in onset order.
    const std::vector<QRectF>& lastAnnotationBoxes() const { return lastAnnotationBoxes_; }
    // The time labels of the last drawing: their x (view coordinates) and text.
    const std::vector<std::pair<double, QString>>& lastTimeLabels() const { return lastTimeLabels_; }

private:
    std::vector<QRectF> lastAnnotationBoxes_;
    std::vector<std::pair<double, QString>> lastTimeLabels_;
};

class EEGPlotViewAxisY : public EEGPlotViewAxisBase {
    Q_OBJECT
public:
    explicit EEGPlotViewAxisY(QWidget* parent = nullptr) : EEGPlotViewAxisBase(parent) {}
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;
};

class EEGPlotView : public EEGPlotViewBase {
    Q_OBJECT
public:
    explicit EEGPlotView(QWidget* parent = nullptr);
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;
    // Panning: the visible area follows the mouse from where it went down.
    bool mouseDown(const EventNS& event) override;
    bool mouseDragged(const EventNS& event) override;
    bool mouseMoved(const EventNS& event) override;

    // The rows the trace drawing reads for a dirty rectangle: first row and count (count 0
    // without channels).
    struct Rows {
        int64_t first = 0;
        int64_t count = 0;
    };
    // One row of a repaint: where its samples go and, drawn from the pyramid, its columns.
    struct RowPlan {
        enum class Use { Nothing, Pyramid, Samples };
        Use use = Use::Nothing;
        EEGChannelProtocol* channel = nullptr;
        int64_t slot = 0;   // the channel's index
        int64_t idx0 = 0, k = 0, x0 = 0, span = 0;
        double rowTop = 0;
        // The displayed range in the channel's own values (its view scale undone), about the
        // channel's display level.
        double lo = 0, hi = 0;
        std::vector<EEGMinMaxPyramid::Extent> extents;
        std::vector<EEGMinMaxPyramid::EdgeRequest> pending;
    };
    static Rows rowsForDirty(const QRectF& bounds, const QRectF& dirty, double vInterval, double vMargin, int64_t chanN);
    // The per-column polylines of the last drawing, one per row drawn (for tests).
    const std::vector<std::vector<QPointF>>& lastTraces() const { return lastTraces_; }
    const std::vector<int64_t>& lastChannels() const { return lastChannels_; }

    // Samples per pixel column from which a trace is drawn from the channel's min/max pyramid.
    static constexpr int64_t kPyramidSamplesPerColumn = 2 * EEGMinMaxPyramid::kFactor;
    // The level a channel is drawn about, in its own values: the mean of its samples over the
    // stretch on screen, taken again whenever that stretch moves (0 before the channel is first
    // drawn), so that a DC-coupled channel, or one whose level drifts over the recording, stays
    // in its row at any gain wherever it is looked at. For display only; exports and readouts
    // keep the recorded values.
    double displayOffset(int64_t channel) const
    {
        return channel >= 0 && size_t(channel) < offsetKnown_.size() && offsetKnown_[size_t(channel)]
                   ? displayOffsets_[size_t(channel)]
                   : 0.0;
    }
    // Samples at most that the display level is taken from, and the pieces spread over a longer
    // stretch that they are read in.
    static constexpr int64_t kOffsetSamples = int64_t(1) << 16;
    static constexpr int64_t kOffsetPieces = 64;
    // The mean of a channel's finite samples from fromSec to toSec (at most kOffsetSamples of
    // them, spread evenly over a longer stretch); 0 without any.
    static double stretchLevel(const EEGChannelProtocol& c, double fromSec, double toSec);

    // Bytes held by the pyramids built so far (for tests).
    int64_t pyramidBytes() const
    {
        int64_t n = 0;
        for (const auto& p : pyramids_)
            n += p ? p->bytes() : 0;
        return n;
    }

private:
    // Plans a zoomed-out row's columns from the channel's pyramid (built on first use): the
    // extents and the column ends still to be read; false when the row is to be drawn from all
    // its samples instead. Then finishes them into the trace once the ends were added; false
    // when a column cannot be drawn from its extent.
    bool planColumnsFromPyramid(RowPlan& plan, double lo, double hi, double vI);
    static bool finishColumnsFromPyramid(const RowPlan& plan, double lo, double hi, double vI, LinePlot& trace);

    std::vector<std::unique_ptr<EEGMinMaxPyramid>> pyramids_;   // by channel index
    // Per channel, the partly covered end blocks of the columns last drawn, as read: drawing the
    // same columns again (another row height, a scroll up or down, an exposed window) reads
    // nothing from the file.
    struct ColumnEdges {
        const EEGMinMaxPyramid* pyramid = nullptr;
        int64_t idx0 = -1, k = -1, span = -1;
        std::vector<EEGMinMaxPyramid::EdgeParts> parts;
    };
    std::vector<ColumnEdges> columnEdges_;   // by channel index
    static constexpr int64_t kRememberedColumns = 16384;
    const void* pyramidSource_ = nullptr;
    // By channel index: the display level and whether it was taken; the stretch in seconds it
    // is taken over (the one on screen; negative before the first drawing).
    std::vector<double> displayOffsets_;
    std::vector<char> offsetKnown_;
    std::pair<double, double> offsetStretch_{-1.0, -1.0};
    // Takes the channel's display level when it has none yet (called for distinct channels at once).
    void takeDisplayOffset(int64_t slot, const EEGChannelProtocol& c);
    std::vector<std::vector<QPointF>> lastTraces_;
    std::vector<int64_t> lastChannels_;
};

// "Helvetica" at a size with a colour; size 11 falls back to 12 where the family lacks it.
QFont eegFont(double size);
// Draws a string with the lower left of its line at a point (y up): code 0 centres it on x, codes
// 1 and above put its right edge at x, other codes its left edge. Nothing for an empty string.
void drawTextAligned(GraphicsContextNS& ctx, const QString& text, const QPointF& at, const QFont& font,
                     const QColor& color, int align);
// The drawing colour for text and lines: the program's override when set, else the text colour
// on screen and black elsewhere.
QColor eegForegroundColor(const GraphicsContextNS* ctx);

// A value's y in a row of a repaint with the data range lo … hi and row interval vI.
double eegRowY(const EEGPlotView::RowPlan& plan, double lo, double hi, double vI, double v);
