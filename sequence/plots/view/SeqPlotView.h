#pragma once
// The drawing area of a time-course plot window: the F0 band behind, then the curves of every
// unit (unit 0 on top) in its ROI colour, the mean of the units with its spread, and the plot
// frame. Everything it strokes is computed by the plot's pixel routines; this view only paints.

#include "sequence/plots/SeqPlotAnalysisMarks.h"
#include "sequence/plots/SeqPlotBase.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <vector>

class BioImageRatio;

class SeqPlotView : public QWidget {
 public:
  // `ratio` (may be null) gives the F0 band; neither is owned.
  explicit SeqPlotView(SeqPlotBase* plot, const BioImageRatio* ratio = nullptr, QWidget* parent = nullptr);

  // The colour of a unit's curve; its ROI's colour (the plot's unitColor) when none is set.
  std::function<QColor(int32_t unit)> unitColor;
  bool darkAppearance = false;
  // The rectangle the curves are drawn in (the widget less room for the axes).
  QRect plotArea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SeqPlotBase* plot_;
  const BioImageRatio* ratio_;
};

class QPainter;
struct TraceChoice;
// The plot frame: a one-pixel outline in `ink` on the outermost pixels of `area`, as a one-pixel
// pen strokes `area` less one pixel at its right and bottom.
void paintSeqPlotFrame(QPainter& p, const QRect& area, const QColor& ink);
// Paints the F0 band (with `ratio`) and the owner's bands, then the translucent `analysisBands`
// (when given) over them, the curves and the mean with its spread into `area`, then the overlay
// of each drawn unit's event detector, those three clipped to the curves' part of `area` (above
// the linked A/D sweep's band when it shows); a one-point range has no curve and no mean; a null
// colour function
// takes each unit's ROI colour. `choice` tells which curves (and detector overlays) are drawn; the
// curve of `dashedUnit` is dashed (4 on, 2 off); the selected event's marks are hidden while
// `blinkHidden` is set. A re-detection asked for is started and waited for (at most
// kSeqPlotRedetectionWaitMs) before the marks are drawn; while the owner's data semaphore is
// held, neither happens. With `dirty`, only the points under it (and one beyond each of its edges)
// are handled.
inline constexpr int64_t kSeqPlotRedetectionWaitMs = 500;
void paintSeqPlotCurves(QPainter& p, SeqPlotBase& plot, const QRect& area, const BioImageRatio* ratio,
                        const std::function<QColor(int32_t)>& unitColor, bool darkAppearance,
                        const TraceChoice* choice = nullptr, int32_t dashedUnit = -1, bool blinkHidden = false,
                        const QRectF* dirty = nullptr, bool toScreen = true,
                        const std::vector<SeqPlotAnalysisBand>* analysisBands = nullptr);
// The ink of the plots' own marks (the mean and its spread, the export preview's frames and
// labels): the export's graph colour while one is set, else the text colour on the screen (white
// in the dark appearance) and black in print and exports.
QColor seqPlotInkColour(bool toScreen, bool darkAppearance);
// The plot's background as the detectors' marks take it while the selected event blinks off:
// a mark drawn in it disappears from the plot.
QColor seqPlotMarkBackground(bool darkAppearance);
