#pragma once
// BacteriaTrackerTemplateView: shows the bacteria tracker's templates with the image's display
// range and colour table, so that a template looks like the cell in the image window. The
// window's templatesView lays the single oriented templates out in a grid; any other instance
// draws the averaged template over its whole bounds. The view has no data of its own: it reads
// the template set and the image through its window's controller.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "core/containers.h"
#include "core/geometry.h"

class BacteriaTrackerWindowController;
class QPainter;
class SeqImageOnDisk;

class BacteriaTrackerTemplateView : public QWidget {
    Q_OBJECT
public:
    BacteriaTrackerTemplateView(BacteriaTrackerWindowController* controller, QWidget* parent = nullptr);

    // The controller of the view's window.
    BacteriaTrackerWindowController* winc() const { return controller_; }
    // Draws the grid (templatesView) or the averaged template into `painter` over `bounds`.
    void drawRect(QPainter& painter, const QRectF& bounds);
    // Draws one template matrix as an 8-bit picture scaled into `destination`.
    void drawTemplate(QPainter& painter, const rectT<double>& destination, const matT<double>& m);

    // The cells of the grid for `count` templates of edge n in a view `width` points wide: squares
    // of width / columns - 2 with columns = width / (4n + 2), left to right, then down. None when
    // the view is too narrow for one column.
    static std::vector<rectT<double>> gridCells(double width, int64_t n, int64_t count);
    // The picture bytes of a template (w x h, rows of w): (v - lo) x 255 / (hi - lo) in single
    // precision, brought into 0-255 (0 for a value that is not a number); all 0 when hi equals lo;
    // with `oval` only the pixels inside the inscribed oval are converted, the others stay 0.
    static std::vector<uint8_t> templateBytes(const matT<double>& m, double lo, double hi, bool oval);
    // The view drawn into a new picture of its size (what the tests look at).
    QImage makeImage();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    BacteriaTrackerWindowController* controller_;
};
