#pragma once
// The export dialog's page preview: the grid in light grey, each element's rectangle with its
// label (plots stroked, image-like elements with solid top and left and dashed bottom and right
// edges), moved or resized with the mouse and placed in the cell where the mouse is released.

#include "sequence/plots/SeqIgorLayout.h"

#include <QWidget>

class SeqIgorLayoutPreviewView : public QWidget {
 public:
  explicit SeqIgorLayoutPreviewView(QWidget* parent = nullptr);
  // The preview it shows and drives (not owned); null draws nothing.
  void setPreview(SeqIgorLayoutPreview* preview);
  SeqIgorLayoutPreview* preview() const { return preview_; }
  rectT<double> previewBounds() const;
  // The cursor id shown now (0 the arrow).
  int cursorId() const { return cursorId_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void showCursor(int id);
  SeqIgorLayoutPreview* preview_ = nullptr;
  int cursorId_ = 0;
};
