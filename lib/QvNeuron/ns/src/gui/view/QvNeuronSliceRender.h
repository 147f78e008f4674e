#pragma once
// The render callbacks of the display window's slice and projection views (XY, ZY, XZ), drawn
// with QPainter over the image. A 3-D point shows through two of its components: XY (x, y),
// ZY (z, y), XZ (x, z). Micrometre positions map to pixels as
// ((p * 1 / voxel size + 0.5 - slice origin) * zoom), voxel positions as ((v - origin) * zoom).
//
// The draw callbacks come in one variant per projection: the slice drawing installs the begin
// and end callbacks once and the variant of the view's projection before every drawing. They
// paint on the painter of the innermost QvNeuronSlicePainter scope; without one they draw
// nothing. Shapes wholly outside what the painter shows are skipped. Within a group (between its
// begin and end callbacks) runs of small shapes of one colour are drawn together, by the group's
// end at the latest, pixel for pixel as one by one.

#include "lib/QvNeuron/ns/src/image/nsrender.h"

#include <QRect>

class QPainter;

void qvNeuronSliceRenderInstallBeginEnd(NsRenderState* state);
// Projection 0 XY, 1 ZY, 2 XZ; others leave the draws as they are.
void qvNeuronSliceRenderInstallDraws(NsRenderState* state, int32_t projection);

class QvNeuronSlicePainter {
public:
    explicit QvNeuronSlicePainter(QPainter* painter);
    ~QvNeuronSlicePainter();
    QvNeuronSlicePainter(const QvNeuronSlicePainter&) = delete;
    QvNeuronSlicePainter& operator=(const QvNeuronSlicePainter&) = delete;

private:
    QPainter* previous_;
    QRect previousCull_;
    bool previousBatching_;
    bool previousInGroup_;
};

// The pixel position of a micrometre position in a projection, as the callbacks compute it.
void qvNeuronSliceScreen(const NsRenderState* state, int32_t projection, const NsVector4f* p, float* h, float* v);
