#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"

#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace {

// Yellow: it stands out on grey pictures and on the usual false-colour tables.
constexpr uint32_t kDefaultEdgeColor = 0xFF00FFFFu;

QColor colorOfWord(uint32_t packed)
{
    return QColor(int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF));
}

} // namespace

QvNeuronViewNS::QvNeuronViewNS(QWidget* parent) : QWidget(parent), edgeColor_(kDefaultEdgeColor)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 64);
}

void QvNeuronViewNS::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void QvNeuronViewNS::setModel(NsModel* model)
{
    model_ = model;
    update();
}

void QvNeuronViewNS::setVoxelSize(double x, double y)
{
    voxel_[0] = x > 0 && std::isfinite(x) ? x : 1.0;
    voxel_[1] = y > 0 && std::isfinite(y) ? y : 1.0;
    update();
}

void QvNeuronViewNS::setEdgeColor(uint32_t packed)
{
    edgeColor_ = packed;
    update();
}

void QvNeuronViewNS::setLineWidth(double width)
{
    lineWidth_ = std::max(1.0, width);
    update();
}

QSize QvNeuronViewNS::sizeHint() const
{
    return picture_.isNull() ? QSize(400, 300) : picture_.size();
}

double QvNeuronViewNS::scale() const
{
    if (picture_.isNull())
        return 1.0;
    return std::min(double(width()) / picture_.width(), double(height()) / picture_.height());
}

QPointF QvNeuronViewNS::offset() const
{
    if (picture_.isNull())
        return {0, 0};
    const double s = scale();
    return {(width() - picture_.width() * s) / 2.0, (height() - picture_.height() * s) / 2.0};
}

QPointF QvNeuronViewNS::viewPointOfPosition(double x, double y) const
{
    const double s = scale();
    const QPointF o = offset();
    return {o.x() + (x / voxel_[0] + 0.5) * s, o.y() + (y / voxel_[1] + 0.5) * s};
}

void QvNeuronViewNS::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!picture_.isNull()) {
        const double s = scale();
        const QPointF o = offset();
        p.drawImage(QRectF(o.x(), o.y(), picture_.width() * s, picture_.height() * s), picture_);
    }
    if (!model_)
        return;
    // Drawing never waits for a writer: a model being changed is drawn at the next paint.
    if (!ns_model_render_trylock(model_, false))
        return;
    struct Unlock {
        NsModel* m;
        ~Unlock() { ns_model_unlock(m); }
    } unlock{model_};
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colorOfWord(edgeColor_));
    pen.setWidthF(lineWidth_);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // Each undirected edge is drawn once, from the side whose vertex comes first in the list.
    std::unordered_map<const NsModelVertex*, size_t> order;
    order.reserve(model_->vertices.size());
    for (const auto& v : model_->vertices)
        order.emplace(v.get(), order.size());
    for (const auto& v : model_->vertices) {
        if (v->flags & NS_MODEL_VERTEX_FLAG_HIDDEN)
            continue;
        const size_t here = order[v.get()];
        for (const NsModelEdgeLink& e : v->edges) {
            const NsModelVertex* d = e.dest;
            const auto there = order.find(d);
            if (there == order.end() || there->second < here || (d->flags & NS_MODEL_VERTEX_FLAG_HIDDEN))
                continue;
            const QPointF a = viewPointOfPosition(v->position[0], v->position[1]);
            const QPointF b = viewPointOfPosition(d->position[0], d->position[1]);
            if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
                continue;
            p.drawLine(a, b);
        }
    }
}
