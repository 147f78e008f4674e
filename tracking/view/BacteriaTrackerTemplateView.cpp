#include "tracking/view/BacteriaTrackerTemplateView.h"

#include "tracking/view/BacteriaTrackerWindowController.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

BacteriaTrackerTemplateView::BacteriaTrackerTemplateView(BacteriaTrackerWindowController* controller,
                                                         QWidget* parent)
    : QWidget(parent), controller_(controller)
{
}

std::vector<rectT<double>> BacteriaTrackerTemplateView::gridCells(double width, int64_t n, int64_t count)
{
    std::vector<rectT<double>> cells;
    if (n < 1 || count < 1 || !(width > 0))
        return cells;
    const int64_t columns = int64_t(width / double(4 * n + 2));
    // Too narrow for one column: no template can be placed.
    if (columns < 1)
        return cells;
    const double edge = width / double(columns) - 2;
    double x = 0, y = 0;
    for (int64_t k = 1; k <= count; ++k) {
        cells.emplace_back(x, y, edge, edge);
        if (k % columns == 0) {
            x = 0;
            y += std::max(edge, 0.0) + 2;
        } else {
            x += std::abs(edge) + 2;
        }
    }
    return cells;
}

std::vector<uint8_t> BacteriaTrackerTemplateView::templateBytes(const matT<double>& m, double lo, double hi,
                                                                bool oval)
{
    const int64_t w = m.w_, h = m.h_;
    if (w < 1 || h < 1 || m.count() < w * h)
        return {};
    std::vector<uint8_t> bytes(size_t(w * h), 0);
    if (hi == lo)
        return bytes;
    // 255 times the offset, then over the range's width: the top of any range is byte 255 (the
    // factor 255 / width taken first would make a range of 7 end at 254).
    const float width = float(hi - lo);
    auto convert = [&](int64_t x, int64_t y) {
        const float v = (float(m.data()[y * w + x]) - float(lo)) * 255.0f / width;
        // Values beyond the display range show as its ends.
        bytes[size_t(y * w + x)] = std::isnan(v) ? 0 : uint8_t(std::clamp(v, 0.0f, 255.0f));
    };
    for (int64_t r = 0; r < h; ++r) {
        int64_t first = 0, end = w;
        if (oval) {
            const double cy = double(h - 1) / 2, cx = double(w - 1) / 2;
            const double t = double(h - 1) * double(h - 1) - 4 * (double(r) - cy) * (double(r) - cy);
            const double half = t <= 0 || h < 2 ? 0.0 : std::sqrt(t) * double(w - 1) / double(h - 1) * 0.5;
            first = std::clamp<int64_t>(int64_t(cx - half), 0, w);
            end = std::clamp<int64_t>(int64_t(cx + half + 1), 0, w);
        }
        for (int64_t x = first; x < end; ++x)
            convert(x, r);
    }
    return bytes;
}

void BacteriaTrackerTemplateView::drawTemplate(QPainter& painter, const rectT<double>& destination,
                                               const matT<double>& m)
{
    SeqImageOnDisk* img = controller_ ? controller_->img() : nullptr;
    if (!img)
        return;
    const DispLutRecord* range = img->curDispRecord;
    const double lo = range ? range->dispMin : 0, hi = range ? range->dispMax : 0;
    std::vector<uint8_t> bytes = templateBytes(m, lo, hi, img->ovalRois);
    if (bytes.empty())
        return;
    QImage picture(bytes.data(), int(m.w_), int(m.h_), int(m.w_), QImage::Format_Indexed8);
    uint32_t palette[256];
    img->paletteOf(img->curLutID, palette);
    QList<QRgb> table;
    for (uint32_t c : palette)
        table.append(QRgb(c));
    picture.setColorTable(table);
    // Row 0 at the top, each template pixel a sharp square.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(destination.o.x, destination.o.y, destination.s.x, destination.s.y), picture);
    painter.restore();
}

void BacteriaTrackerTemplateView::drawRect(QPainter& painter, const QRectF& bounds)
{
    if (!controller_)
        return;
    const BacteriaTracker::Template& t = controller_->tracker()->templ;
    if (this == controller_->templatesView) {
        const std::vector<rectT<double>> cells = gridCells(bounds.width(), t.size, t.adjustedTemplates.count());
        for (size_t k = 0; k < cells.size(); ++k)
            drawTemplate(painter, cells[k], *t.adjustedTemplates.elementAt(int64_t(k)));
    } else if (t.averagedTemplate.count() > 0) {
        drawTemplate(painter, rectT<double>(bounds.x(), bounds.y(), bounds.width(), bounds.height()),
                     t.averagedTemplate);
    }
}

QImage BacteriaTrackerTemplateView::makeImage()
{
    QImage im(size(), QImage::Format_RGB32);
    im.fill(Qt::white);
    QPainter painter(&im);
    drawRect(painter, QRectF(QPointF(0, 0), QSizeF(size())));
    return im;
}

void BacteriaTrackerTemplateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawRect(painter, QRectF(rect()));
}
