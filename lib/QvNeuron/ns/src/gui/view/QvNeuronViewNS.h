#pragma once
// QvNeuronViewNS: the drawing view of a neuron-tracing display window. It shows the window's
// picture of the image (an 8-bit copy made when the window opened, so drawing never reads the
// image document) fitted into the view, and the model's edges over it.
//
// Model positions are micrometres; a position p lies on image pixel p / voxel size, pixel
// centres at half-pixel positions. The model is read under its lock; when a writer holds the
// lock the model is left out of that paint.

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <cstdint>

struct NsModel;

class QvNeuronViewNS : public QWidget {
    Q_OBJECT
public:
    explicit QvNeuronViewNS(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    // The model drawn over the picture (not owned; may be null).
    void setModel(NsModel* model);
    // Micrometres per image pixel in x and y; a value that is not positive counts as 1.
    void setVoxelSize(double x, double y);
    // The colour of the edges, packed red in the low byte, then green, blue, alpha.
    void setEdgeColor(uint32_t packed);
    uint32_t edgeColor() const { return edgeColor_; }
    void setLineWidth(double width);

    // Where a model position (micrometres) lands in the view, in view pixels from the top left.
    QPointF viewPointOfPosition(double x, double y) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale() const;
    QPointF offset() const;

    QImage picture_;
    NsModel* model_ = nullptr;
    double voxel_[2] = {1, 1};
    uint32_t edgeColor_;
    double lineWidth_ = 1;
};
