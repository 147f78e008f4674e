#pragma once
// The peak plot window's view: the units of an AdPeakPlot as filled circles in the measures'
// colours, the time labels, the record cursor, and the cursor drag that loads another sweep.

#include "AdPeakPlot.h"

#include <QWidget>

class QMenu;

class AdPeakPlotView : public QWidget {
 public:
  explicit AdPeakPlotView(AdPeakPlot* plot, QWidget* parent = nullptr);
  AdPeakPlot* plot() const { return plot_; }
  // The plot frame inside the view, y growing upward from its lower edge.
  rectT<double> plotFrame() const;
  bool dragging() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // "Export to Igor" (command 30020) while the plot answers its validation.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  AdPeakPlot* plot_;
  bool dragging_ = false;
};

// The plot's menu: "Export to Igor" (command 30020), shown only while an export is installed;
// a failure is reported to the user.
QMenu* peakPlotMenu(AdPeakPlot* plot, QWidget* parent);

// Opens the plot's window (hidden or shown) with the title "<file> peak plot".
AdPeakPlotView* openPeakPlotWindow(AdPeakPlot* plot, bool show, const QString& title = QString());
