#include "sequence/core/view/BioImageFrameDrawing.h"

#include "sequence/roi/ScaleBar.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageQvNeuron.h"
#include "sequence/core/SeqTrackerTool.h"
#include "sequence/core/QDotTrajectories.h"
#include "image/core/TimeStampFormat.h"
#include "image/core/blendModes.h"
#include "image/core/displayModes.h"
#include "platform/gui/FontNS.h"

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QBrush>

#include <algorithm>
#include <cmath>

namespace bioImageDrawing {

namespace {

rectT<double> normalised(const rectT<double>& r)
{
    return rectT<double>(r.minX(), r.minY(), std::abs(r.s.x), std::abs(r.s.y));
}

rectT<int> normalised(const rectT<int>& r) { return rectT<int>(r.minX(), r.minY(), std::abs(r.s.x), std::abs(r.s.y)); }

rectT<double> toDouble(const rectT<int>& r) { return rectT<double>(r.o.x, r.o.y, r.s.x, r.s.y); }

rectT<int> truncated(const rectT<double>& r)
{
    return rectT<int>(int(std::trunc(r.o.x)), int(std::trunc(r.o.y)), int(std::trunc(r.s.x)), int(std::trunc(r.s.y)));
}

QPainter::CompositionMode painterMode(BlendMode m)
{
    switch (m) {
    case BlendMode::Multiply: return QPainter::CompositionMode_Multiply;
    case BlendMode::Screen: return QPainter::CompositionMode_Screen;
    case BlendMode::Overlay: return QPainter::CompositionMode_Overlay;
    case BlendMode::Darken: return QPainter::CompositionMode_Darken;
    case BlendMode::Lighten: return QPainter::CompositionMode_Lighten;
    case BlendMode::ColorDodge: return QPainter::CompositionMode_ColorDodge;
    case BlendMode::ColorBurn: return QPainter::CompositionMode_ColorBurn;
    case BlendMode::SoftLight: return QPainter::CompositionMode_SoftLight;
    case BlendMode::HardLight: return QPainter::CompositionMode_HardLight;
    case BlendMode::Difference: return QPainter::CompositionMode_Difference;
    case BlendMode::Exclusion: return QPainter::CompositionMode_Exclusion;
    case BlendMode::Clear: return QPainter::CompositionMode_Clear;
    case BlendMode::Copy: return QPainter::CompositionMode_Source;
    case BlendMode::SourceIn: return QPainter::CompositionMode_SourceIn;
    case BlendMode::SourceOut: return QPainter::CompositionMode_SourceOut;
    case BlendMode::SourceAtop: return QPainter::CompositionMode_SourceAtop;
    case BlendMode::DestinationOver: return QPainter::CompositionMode_DestinationOver;
    case BlendMode::DestinationIn: return QPainter::CompositionMode_DestinationIn;
    case BlendMode::DestinationOut: return QPainter::CompositionMode_DestinationOut;
    case BlendMode::DestinationAtop: return QPainter::CompositionMode_DestinationAtop;
    case BlendMode::Xor: return QPainter::CompositionMode_Xor;
    case BlendMode::PlusLighter: return QPainter::CompositionMode_Plus;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

bool isIdentityTransform(const double* t)
{
    return !t || (t[0] == 0 && t[1] == 0 && t[2] == 1 && t[3] == 1 && t[4] == 0);
}

} // namespace

rectT<double> mapRect(const rectT<double>& r, const rectT<double>& from, const rectT<double>& to)
{
    auto mx = [&](double x) { return to.o.x + (from.s.x != 0 ? (x - from.o.x) * to.s.x / from.s.x : 0.0); };
    auto my = [&](double y) { return to.o.y + (from.s.y != 0 ? (y - from.o.y) * to.s.y / from.s.y : 0.0); };
    const double x0 = mx(r.o.x), x1 = mx(r.o.x + r.s.x), y0 = my(r.o.y), y1 = my(r.o.y + r.s.y);
    return rectT<double>(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
}

void drawNumberedMarker(QPainter& painter, vec2<double> pixel, const rectT<double>& source,
                        const rectT<double>& destination, vec2<double> offset, const QColor& colour, int number,
                        double fontSize)
{
    const rectT<double> cell =
        mapRect(rectT<double>(pixel.x + offset.x, pixel.y + offset.y, 1, 1), normalised(source), normalised(destination));
    const double d = std::min(cell.s.x, cell.s.y);
    if (!(d > 0) || !std::isfinite(d))
        return;
    painter.save();
    painter.fillRect(QRectF(cell.o.x, cell.o.y - 2 * d, d, 5 * d), colour);
    painter.fillRect(QRectF(cell.o.x - 2 * d, cell.o.y, 5 * d, d), colour);
    if (fontSize > 0) {
        QFont font(QStringLiteral("Helvetica"));
        font.setItalic(true);
        font.setPixelSize(std::max(1, int(std::lround(std::min(fontSize, 1000.0)))));
        painter.setFont(font);
        painter.setPen(colour);
        const QPointF corner(cell.o.x + cell.s.x, cell.o.y + cell.s.y);
        painter.drawText(QPointF(corner.x(), corner.y() + QFontMetricsF(font).ascent()), QString::number(number));
    }
    painter.restore();
}

statusT drawDisplayBitmap(SeqImageOnDisk* image, QPainter& painter, QImage* canvas, const rectT<int>& bitmapRect,
                          const rectT<double>& destination, int64_t compositeCode, const double* transform)
{
    const int W = std::abs(image->imageRect.s.x), H = std::abs(image->imageRect.s.y);
    if (W <= 0 || H <= 0 || image->dispRgb32.count() != int64_t(W) * H)
        return kErrGeneral;
    const rectT<int> asked = normalised(bitmapRect);
    const rectT<double> destAsked = normalised(destination);
    if (asked.s.x <= 0 || asked.s.y <= 0 || destAsked.s.x <= 0 || destAsked.s.y <= 0)
        return kErrGeneral;
    // A rectangle reaching past the bitmap (the host's view mapped into a smaller overlay image)
    // draws the part the bitmap holds into the matching part of the destination, so every pixel
    // keeps its place and scale; one wholly outside draws nothing.
    const int left = std::max(asked.o.x, 0), top = std::max(asked.o.y, 0);
    const int right = int(std::min<int64_t>(int64_t(asked.o.x) + asked.s.x, W));
    const int bottom = int(std::min<int64_t>(int64_t(asked.o.y) + asked.s.y, H));
    if (right <= left || bottom <= top)
        return kErrGeneral;
    const rectT<int> B(left, top, right - left, bottom - top);
    const rectT<double> D = mapRect(toDouble(B), toDouble(asked), destAsked);
    // The bitmap is painted where it lies: no copy of its pixels.
    const QImage bitmap(reinterpret_cast<const uchar*>(image->dispRgb32.data()), W, H, qsizetype(W) * 4,
                        QImage::Format_RGB32);
    const QRectF target(D.o.x, D.o.y, D.s.x, D.s.y);
    const QRectF src(B.o.x, B.o.y, B.s.x, B.s.y);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!isIdentityTransform(transform)) {
        painter.translate(transform[0] * D.s.x / B.s.x, transform[1] * D.s.y / B.s.y);
        painter.rotate(transform[4]);
        painter.scale(transform[2], transform[3]);
    }
    const BlendMode mode = blendModeOfCompositeCode(compositeCode);
    if (isOwnBlendMode(mode) && canvas && canvas->format() == QImage::Format_ARGB32_Premultiplied) {
        // The painter has no such mode: draw the bitmap alone on a layer of the canvas's size
        // and blend the layer into the canvas pixel by pixel.
        QImage layer(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(0);
        {
            QPainter lp(&layer);
            lp.setWorldTransform(painter.worldTransform());
            if (painter.hasClipping())
                lp.setClipRegion(painter.clipRegion());
            lp.drawImage(target, bitmap, src);
        }
        for (int y = 0; y < canvas->height(); ++y)
            blendPixels(mode, reinterpret_cast<const uint32_t*>(layer.constScanLine(y)),
                        reinterpret_cast<uint32_t*>(canvas->scanLine(y)), canvas->width());
    } else {
        painter.setCompositionMode(painterMode(mode));
        painter.drawImage(target, bitmap, src);
    }
    painter.restore();
    return 0;
}

void drawMaskPictures(SeqImageOnDisk* image, QPainter& painter, const rectT<int>& bitmapRect,
                      const rectT<double>& destination)
{
    // A sparse image has no raster to lay its bits on.
    if (!image->isSparse())
        drawImageMask(*image, painter, bitmapRect, destination);
}

void drawImageMask(BioImage& image, QPainter& painter, const rectT<int>& bitmapRect, const rectT<double>& destination)
{
    // A mask made for another layout is dropped here, as the check does.
    if (!image.mask.isValid())
        return;
    const rectT<double> B = toDouble(normalised(bitmapRect)), D = normalised(destination);
    if (B.s.x <= 0 || B.s.y <= 0)
        return;
    const QRgb colour = qRgba(BioImageMask::colour[0] >> 8, BioImageMask::colour[1] >> 8, BioImageMask::colour[2] >> 8, 255);
    // Every sub-region has its picture, however many the layout holds.
    const int64_t n = image.subregionCount();
    for (int64_t r = 0; r < n; ++r) {
        const uint64_t* bits = image.mask.bitPlane(r);
        const rectT<int> rect = normalised(image.subregionRect(r));
        if (!bits || rect.s.x <= 0 || rect.s.y <= 0)
            continue;
        const rectT<double> R = mapRect(toDouble(rect), B, D);
        if (R.o.x >= D.o.x + D.s.x || R.o.y >= D.o.y + D.s.y || R.o.x + R.s.x <= D.o.x || R.o.y + R.s.y <= D.o.y)
            continue;
        QImage picture(rect.s.x, rect.s.y, QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull())
            continue;
        picture.fill(0);
        int64_t i = 0;
        for (int y = 0; y < rect.s.y; ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < rect.s.x; ++x, ++i)
                if ((bits[i >> 6] >> (i & 63)) & 1u)
                    row[x] = colour;
        }
        painter.save();
        painter.setClipRect(QRectF(D.o.x, D.o.y, D.s.x, D.s.y), Qt::IntersectClip);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(R.o.x, R.o.y, R.s.x, R.s.y), picture);
        painter.restore();
    }
}

namespace {

// Text laid out with its top-left corner at a point, in a Helvetica of `size` view units.
void drawTextAt(QPainter& painter, const QString& text, double size, const QColor& colour, vec2<double> topLeft)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(std::max(1, int(std::lround(size))));
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    const QFontMetricsF m(font);
    painter.drawText(QPointF(topLeft.x, topLeft.y + m.ascent()), text);
    painter.restore();
}

double textWidth(const QString& text, double size)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return QFontMetricsF(font).horizontalAdvance(text);
}

QColor colourOf16(const uint16_t c[3]) { return QColor::fromRgbF(c[0] / 65535.0f, c[1] / 65535.0f, c[2] / 65535.0f, 1.0f); }

statusT drawFrameBitmap(SeqImageOnDisk* image, QPainter& painter, QImage* canvas, int panel, const rectT<int>& source,
                        const rectT<double>& destination, int64_t compositeCode, const double* transform);

} // namespace

FrameMarks3D& frameMarks3D()
{
    static FrameMarks3D marks;
    return marks;
}

ScaleBarRec scaleBarOf(SeqImageOnDisk* image)
{
    ScaleBarRec bar;
    scaleBarFromParam(bar, image->stored.scaleParams, image->scaleLength);
    bar.pixelSize = image->pixelSizeUm;
    return bar;
}

bool scaleBarLineScanOf(SeqImageOnDisk* image, ScaleBarLineScan* out)
{
    if (!image->isLineScanImage())
        return false;
    const int32_t* l = image->ratio.scanLine;
    out->samplesPerLine = std::abs(double(image->fullRect.s.x)) / std::max(1, image->binning.x);
    out->scanLineLength = std::trunc(std::hypot(double(l[2]) - l[0], double(l[3]) - l[1]));
    out->lineMs = image->lineScanLineMs();
    return true;
}

void drawScaleBar(QPainter& painter, const ScaleBarRec& bar, vec2<double> zoom, const rectT<double>& destination,
                  const ScaleBarLineScan* lineScan, double pointsPerRow)
{
    if (!bar.show)
        return;
    vec2<double> a(0, 0), b(0, 0);
    if (scaleBarGeometry(bar, zoom, destination, scaleBarOffset(), a, b, lineScan) != 0)
        return;
    const QColor colour = colourOf16(bar.colour);
    QPainterPath path;
    if (b.x != a.x) {
        path.moveTo(a.x, a.y);
        path.lineTo(b.x, b.y);
    }
    double timeBarMs = 0;
    if (lineScan) {
        timeBarMs = scaleBarTimeBarMs(lineScan->lineMs, destination.s.y, pointsPerRow);
        vec2<double> from(0, 0), to(0, 0);
        if (scaleBarTimeBarLine(bar, a, b, timeBarMs, lineScan->lineMs, pointsPerRow, from, to)) {
            path.moveTo(from.x, from.y);
            path.lineTo(to.x, to.y);
        }
    }
    if (bar.showLabel && bar.fontSize >= 1) {
        const QString label = lineScan ? scaleBarLabel(bar, timeBarMs) : scaleBarLabel(bar);
        const double tw = textWidth(label, bar.fontSize);
        const rectT<double> d = normalised(destination);
        double x = 0;
        if (lineScan) {
            // Beside the time bar, inside the bar's end.
            x = bar.left ? std::max(a.x + 5, d.o.x + 2) : std::min(b.x - 5 - tw, d.o.x + d.s.x - 2 - tw);
        } else {
            x = (a.x + b.x - tw) / 2;   // centred under the bar
            x = bar.left ? std::max(x, d.o.x + 2) : std::min(x, d.o.x + d.s.x - 2 - tw);
        }
        const double y = bar.lineWidth * 0.5 + a.y + bar.fontSize * 0.25;
        drawTextAt(painter, label, bar.fontSize, colour, vec2<double>(x, y));
    }
    if (path.isEmpty())
        return;
    painter.save();
    QPen pen(colour, std::max(1, bar.lineWidth));
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPath(path);
    painter.restore();
}

void drawTimeStamp(SeqImageOnDisk* image, QPainter& painter, const rectT<double>& destination)
{
    const QString text = image->timeStampText();
    if (text.isEmpty())
        return;
    const TimeStampFormat& f = timeStampFormat();
    const rectT<double> d = normalised(destination);
    const double size = std::clamp(f.fontSize, 2, 96);
    const double x = f.leftAligned ? d.o.x + 5 : d.o.x + d.s.x - 5 - textWidth(text, size);
    const double y = f.atTop ? d.o.y + 5 : d.o.y + d.s.y - 5 - size;
    drawTextAt(painter, text, size, colourOf16(f.color), vec2<double>(x, y));
}

// The detected line segments in red: binned pixels through the binning onto the source, then onto
// the destination (a source of no extent places nothing).
static void drawLineList(SeqImageOnDisk* image, QPainter& painter, const rectT<int>& S, const rectT<double>& D)
{
    const double bx = std::max(1, image->binning.x), by = std::max(1, image->binning.y);
    auto place = [&](vec2<double> p) {
        return QPointF(D.o.x + (S.s.x ? (p.x * bx - S.o.x) * D.s.x / S.s.x : 0.0),
                       D.o.y + (S.s.y ? (p.y * by - S.o.y) * D.s.y / S.s.y : 0.0));
    };
    QPainterPath path;
    for (const SeqImageOnDisk::LineSegment& l : image->lineList) {
        path.moveTo(place(l.from));
        path.lineTo(place(l.to));
    }
    if (path.isEmpty())
        return;
    painter.save();
    painter.setPen(QPen(Qt::red, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

statusT drawFrame(SeqImageOnDisk* image, QPainter& painter, QImage* canvas, int panel, const rectT<int>& source,
                  const rectT<double>& destination, int64_t compositeCode, const double* transform)
{
    if (image->dispBufferStale)
        if (const statusT st = image->renderFrameForTracks(-1, nullptr); st != 0)
            return st;
    const statusT st = drawFrameBitmap(image, painter, canvas, panel, source, destination, compositeCode, transform);
    // Zoom in view units per unbinned pixel, of the rectangles as given.
    const vec2<double> zoom(source.s.x != 0 ? destination.s.x / source.s.x : 0.0,
                            source.s.y != 0 ? destination.s.y / source.s.y : 0.0);
    ScaleBarLineScan lineScan;
    const bool isLineScan = scaleBarLineScanOf(image, &lineScan);
    // One row of the frame covers the binning's rows of the source.
    drawScaleBar(painter, scaleBarOf(image), zoom, destination, isLineScan ? &lineScan : nullptr,
                 zoom.y * std::max(1, image->binning.y));
    drawTimeStamp(image, painter, destination);
    if (frameMarks3D()) {
        painter.save();
        frameMarks3D()(image, painter, rectT<double>(source.o.x, source.o.y, source.s.x, source.s.y), destination);
        painter.restore();
    }
    // The detected lines go over everything else.
    if (!image->lineList.empty())
        drawLineList(image, painter, normalised(source), normalised(destination));
    // Bands the image outlines over its frame (the scanning-FCS image's analysed lines).
    std::vector<rectT<double>> bands;
    const statusT outlined = image->frameOutlines(bands);
    if (!bands.empty()) {
        painter.save();
        painter.setPen(QPen(Qt::red, 1));
        painter.setBrush(Qt::NoBrush);
        for (const rectT<double>& b : bands) {
            const rectT<double> v = mapRect(b, normalised(toDouble(source)), normalised(destination));
            painter.drawRect(QRectF(v.o.x, v.o.y, v.s.x, v.s.y));
        }
        painter.restore();
    }
    return st != 0 ? st : outlined;
}

namespace {

statusT drawFrameBitmap(SeqImageOnDisk* image, QPainter& painter, QImage* canvas, int panel, const rectT<int>& source,
                        const rectT<double>& destination, int64_t compositeCode, const double* transform)
{
    const rectT<int> F = normalised(image->fullRect);
    const int n = image->channelCountForMode(-1, -1);
    const int h0 = F.s.y;
    const int bx = std::max(1, image->binning.x), by = std::max(1, image->binning.y);
    const rectT<int> S(F.o.x, F.o.y, F.s.x, h0 * n);
    const rectT<double> Sp(S.o.x - S.o.x % bx, S.o.y - S.o.y % by, S.s.x - S.s.x % bx, S.s.y - S.s.y % by);
    const rectT<double> bitmap(0, 0, std::abs(image->imageRect.s.x), std::abs(image->imageRect.s.y));

    // A part of the source drawn into the matching part of the destination: only the whole
    // binned pixels it covers, `bandShift` bitmap rows further down.
    // The mask is laid over the part drawn last, its bits placed by each sub-region's rectangle
    // within the plane's band.
    // The overlay image over the part just drawn (first panel only), clipped to it, with this
    // image's blend tag and overlay transform.
    auto drawOverlay = [&](const rectT<int>& src, const rectT<double>& dst) -> statusT {
        SeqImageOnDisk* overlay = image->overlayLink.overlayImage();
        if (!overlay || overlay == image)
            return 0;
        painter.save();
        painter.setClipRect(QRectF(dst.o.x, dst.o.y, dst.s.x, dst.s.y), Qt::IntersectClip);
        const statusT st = drawFrame(overlay, painter, canvas, 0, src, dst, image->overlayBlendTag,
                                     image->overlayLink.transform);
        painter.restore();
        return st;
    };
    // The bitmap rectangle B of the whole binned pixels a part of the source covers and the
    // destination D they fill.
    auto placePart = [&](const rectT<int>& src, const rectT<double>& dst, rectT<int>& B, rectT<double>& D) {
        const rectT<int> s = normalised(src);
        const rectT<double> snapped(s.o.x - s.o.x % bx, s.o.y - s.o.y % by, s.s.x - s.s.x % bx, s.s.y - s.s.y % by);
        B = truncated(mapRect(snapped, Sp, bitmap));
        D = mapRect(mapRect(toDouble(B), bitmap, Sp), toDouble(s), normalised(dst));
    };
    // An overlay image's mask goes with it over its host; a moved, scaled or turned overlay
    // would leave its mask, which is drawn untransformed, beside the pixels it masks. The mask
    // lies on the pixels drawn, B within the plane's band into D.
    auto drawMask = [&](rectT<int> B, const rectT<double>& D) {
        if (!isIdentityTransform(transform))
            return;
        const int planeRows = std::abs(image->imageRect.s.y) / std::max(1, n);
        B.o.y -= planeRows > 0 ? (B.o.y / planeRows) * planeRows : 0;
        drawMaskPictures(image, painter, B, D);
    };
    auto drawPart = [&](const rectT<int>& src, const rectT<double>& dst, int64_t code, int bandShift,
                        bool withMask, bool withOverlay = false) -> statusT {
        rectT<int> B;
        rectT<double> D;
        placePart(src, dst, B, D);
        const rectT<int> inBand = B;
        B.o.y += bandShift;
        statusT st = drawDisplayBitmap(image, painter, canvas, B, D, code, transform);
        if (withOverlay && st == 0)
            st = drawOverlay(src, dst);
        if (withMask)
            drawMask(inBand, D);
        return st;
    };

    const rectT<int> src = normalised(source);
    const rectT<double> dst = normalised(destination);
    if (n <= 1)
        return drawPart(src, dst, compositeCode, 0, true, true);

    // Several planes: panel k shows band k of the stacked planes.
    const int top = F.o.y + panel * h0, bottom = top + h0;
    if (src.o.y >= bottom || src.o.y + src.s.y <= top)
        return 0;
    const int cutTop = std::max(src.o.y, top), cutBottom = std::min(src.o.y + src.s.y, bottom);
    const rectT<int> cut(src.o.x, cutTop, src.s.x, cutBottom - cutTop);
    const rectT<double> cutDst = mapRect(toDouble(cut), toDouble(src), dst);
    if (panel == 0 && image->getDispMode() == dispModes::kMerge) {
        statusT st = 0;
        bool firstVisible = true;
        const int bandRows = std::abs(image->imageRect.s.y) / n;
        for (int c = 0; c < n && c < 5; ++c) {
            if (!image->channelVisible[c])
                continue;
            st = drawPart(cut, cutDst, firstVisible ? compositeCode : image->overlayBlendTag, c * bandRows, false);
            firstVisible = false;
            if (st != 0)
                break;
        }
        if (st == 0)
            st = drawOverlay(cut, cutDst);
        rectT<int> B;
        rectT<double> D;
        placePart(cut, cutDst, B, D);
        drawMask(B, D);
        return st;
    }
    return drawPart(cut, cutDst, compositeCode, 0, true, panel == 0);
}

} // namespace

PanelGeometry panelGeometry(SeqImageOnDisk* image, double viewportHeight, double scrollX, double scrollY)
{
    PanelGeometry g;
    const double mag = image->magnification > 0 ? image->magnification : 100.0;
    const double yRatio = image->stored.yRatio > 0 ? image->stored.yRatio : 100.0;
    g.zoomX = mag / 100.0;
    g.zoomY = mag * yRatio / 10000.0;
    g.panels = image->getDispMode() == dispModes::kMerge ? 1 : std::max(1, image->channelCountForMode(-1, -1));
    g.panelHeight = std::abs(viewportHeight) / g.panels;
    g.scrollX = scrollX;
    g.scrollY = scrollY;
    return g;
}

bool panelRects(SeqImageOnDisk* image, const PanelGeometry& g, int i, const rectT<double>& dirty, rectT<int>& src,
                rectT<double>& dst, double& visibleRight)
{
    const rectT<int> F = normalised(image->fullRect);
    const int bx = std::max(1, image->binning.x), by = std::max(1, image->binning.y);
    // One plane in view units.
    const double pw = double(F.s.x / bx) * g.zoomX, ph = double(F.s.y / by) * g.zoomY;
    const rectT<double> d = normalised(dirty);
    const double panelTop = i * g.panelHeight;
    const rectT<double> dest(-g.scrollX, panelTop - g.scrollY, pw, ph);
    // The dirty part of the panel; nothing to do when the plane is not in it.
    const double panelBottom = panelTop + g.panelHeight;
    if (std::min(dest.o.x + pw, d.o.x + d.s.x) <= std::max({dest.o.x, d.o.x, 0.0}) ||
        std::min({dest.o.y + ph, d.o.y + d.s.y, panelBottom}) <= std::max({dest.o.y, d.o.y, panelTop}))
        return false;
    // What of the plane is visible in this panel (with a known viewport) or dirty.
    const bool whole = g.viewportWidth > 0;
    const double x0 = std::max({dest.o.x, whole ? 0.0 : d.o.x, 0.0});
    const double x1 = std::min(dest.o.x + pw, whole ? g.viewportWidth : d.o.x + d.s.x);
    const double y0 = std::max({dest.o.y, whole ? panelTop : d.o.y, panelTop});
    const double y1 = std::min({dest.o.y + ph, whole ? panelBottom : d.o.y + d.s.y, panelBottom});
    if (x1 <= x0 || y1 <= y0)
        return false;
    // Widened to whole display pixels.
    const double l = dest.o.x + std::floor((x0 - dest.o.x) / g.zoomX) * g.zoomX;
    const double r = dest.o.x + std::ceil((x1 - dest.o.x) / g.zoomX) * g.zoomX;
    const double t = dest.o.y + std::floor((y0 - dest.o.y) / g.zoomY) * g.zoomY;
    const double b = dest.o.y + std::ceil((y1 - dest.o.y) / g.zoomY) * g.zoomY;
    const rectT<double> plane(F.o.x, F.o.y + (g.panels > 1 ? i * F.s.y : 0), F.s.x, F.s.y);
    src = truncated(mapRect(rectT<double>(l, t, r - l, b - t), dest, plane));
    dst = mapRect(toDouble(src), plane, dest);
    visibleRight = whole ? x1 : std::max(d.o.x + d.s.x, pw);
    return true;
}

// Runs `draw` for every panel the dirty rectangle reaches, clipped to the panel's visible part;
// the first failing status.
template <class Draw>
static statusT forEachVisiblePanel(SeqImageOnDisk* image, QPainter& painter, const rectT<double>& d,
                                   const PanelGeometry& g, Draw draw)
{
    statusT status = 0;
    for (int i = 0; i < g.panels; ++i) {
        rectT<int> src;
        rectT<double> dst;
        double right = 0;
        if (!panelRects(image, g, i, d, src, dst, right))
            continue;
        painter.save();
        painter.setClipRect(
            QRectF(d.o.x, d.o.y, d.s.x, d.s.y).intersected(QRectF(0, i * g.panelHeight, right + 1, g.panelHeight)));
        const statusT st = draw(i, src, dst);
        painter.restore();
        if (st != 0 && status == 0)
            status = st;
    }
    return status;
}

// The external F0 notice at the panel's top-left corner + (10, 31): Helvetica (or its stand-in
// where it is not installed) at 16 points, else 12, else the painter's font. The point is the
// text's baseline start.
static void drawExternalF0Notice(QPainter& painter, const QString& notice, const rectT<double>& dst)
{
    painter.save();
    QFont font = painter.font();
    if (const QString family = installedFontFamily(QStringLiteral("Helvetica")); !family.isEmpty()) {
        const QFont large(family, 16), smaller(family, 12);
        font = QFontInfo(large).pointSize() == 16 ? large : QFontInfo(smaller).pointSize() == 12 ? smaller : font;
    }
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(std::min(dst.o.x, dst.o.x + dst.s.x) + 10, std::min(dst.o.y, dst.o.y + dst.s.y) + 31),
                     notice);
    painter.restore();
}

// The previous frame added over every panel through the red colour table (plus-lighter); the
// image is left as it was found: frame, colour tables and display bitmap.
static void drawPreviousFrameInRed(SeqImageOnDisk* image, QPainter& painter, QImage* canvas, const rectT<double>& d,
                                   const PanelGeometry& g)
{
    constexpr int kRedLut = 8007;
    constexpr int64_t kPlusLighter = 34;
    const int64_t current = image->currentFrame;
    int saved[10];
    for (int k = 0; k < 10; ++k) {
        saved[k] = image->dispLut[k].lutID;
        image->dispLut[k].lutID = kRedLut;
    }
    image->setFrame(current - 1, false);
    if (image->renderFrame(-1, nullptr) == 0) {
        image->dispBufferStale = false;
        forEachVisiblePanel(image, painter, d, g, [&](int i, const rectT<int>& src, const rectT<double>& dst) {
            return drawFrameBitmap(image, painter, canvas, i, src, dst, kPlusLighter, nullptr);
        });
    }
    image->setFrame(current, false);
    for (int k = 0; k < 10; ++k)
        image->dispLut[k].lutID = saved[k];
    image->renderFrame(-1, nullptr);
    image->dispBufferStale = false;
}

statusT drawPanels(SeqImageOnDisk* image, QPainter& painter, QImage* canvas, const rectT<double>& dirty,
                   const PanelGeometry& g)
{
    const rectT<double> d = normalised(dirty);
    // A ratio display whose external F0 image cannot be used shows why instead of its frames.
    const QString notice = image->externalF0Notice();
    if (!notice.isEmpty()) {
        forEachVisiblePanel(image, painter, d, g, [&](int, const rectT<int>&, const rectT<double>& dst) {
            drawExternalF0Notice(painter, notice, dst);
            return statusT(0);
        });
        return kErrGeneral;
    }
    // A tracked image can hide its frame under the trajectories.
    if (image->tracker && seqTrackerFactories().qdotShowsFrame && !seqTrackerFactories().qdotShowsFrame(image))
        return 0;
    const statusT status =
        forEachVisiblePanel(image, painter, d, g, [&](int i, const rectT<int>& src, const rectT<double>& dst) {
            return drawFrame(image, painter, canvas, i, src, dst, 0, nullptr);
        });
    if (image->overlayPreviousFrameRed && image->currentFrame > 0)
        drawPreviousFrameInRed(image, painter, canvas, d, g);
    return status;
}

void drawTrackerPanels(SeqImageOnDisk* image, QPainter& painter, const rectT<double>& dirty, const PanelGeometry& g)
{
    if (!image || (!image->particleTracker && !image->bacteriaTracker && !image->tracker && !image->qdotPreview))
        return;
    forEachVisiblePanel(image, painter, normalised(dirty), g, [&](int i, const rectT<int>& src, const rectT<double>& dst) {
        painter.save();
        image->drawTrackerResults(painter, i, src, dst);
        painter.restore();
        return statusT(0);
    });
}

void drawTracerOverlayPanels(SeqImageOnDisk* image, QPainter& painter, const rectT<double>& dirty,
                             const PanelGeometry& g)
{
    auto* tracing = dynamic_cast<SeqImageQvNeuron*>(image);
    if (!tracing || tracing->tracerWindows.empty())
        return;
    const std::vector<SeqImageQvNeuron::TracerOverlay> overlays = tracing->tracerOverlays();
    if (overlays.empty())
        return;
    forEachVisiblePanel(image, painter, normalised(dirty), g, [&](int, const rectT<int>& src, const rectT<double>& dst) {
        const rectT<double> visible(src.o.x, src.o.y, src.s.x, src.s.y);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const SeqImageQvNeuron::TracerOverlay& o : overlays) {
            for (const SeqImageQvNeuron::OverlayShape& s : SeqImageQvNeuron::overlayShapes(o, visible, dst, g.zoomX)) {
                QColor c;
                switch (s.named) {
                case SeqImageQvNeuron::OverlayShape::Blue: c = QColor(Qt::blue); break;
                case SeqImageQvNeuron::OverlayShape::Red: c = QColor(Qt::red); break;
                case SeqImageQvNeuron::OverlayShape::Grey: c = QColor(Qt::gray); break;
                default: c = QColor::fromRgb(QRgb(0xff000000u | s.rgb)); break;
                }
                if (s.kind == SeqImageQvNeuron::OverlayShape::Line) {
                    painter.setPen(QPen(c, 1));
                    painter.drawLine(QPointF(s.x, s.y), QPointF(s.x2, s.y2));
                    continue;
                }
                painter.setPen(s.filled ? Qt::NoPen : QPen(c, 1));
                painter.setBrush(s.filled ? QBrush(c) : QBrush(Qt::NoBrush));
                painter.drawEllipse(QPointF(s.x, s.y), s.radius, s.radius);
            }
        }
        painter.restore();
        return statusT(0);
    });
}

bool scaleBarHit(SeqImageOnDisk* image, const PanelGeometry& g, vec2<double> viewPos)
{
    const int panel = viewPosToPanel(g, viewPos);
    rectT<int> src;
    rectT<double> dst;
    double right = 0;
    const rectT<double> all(0, 0, g.viewportWidth > 0 ? g.viewportWidth : 1e9, g.panels * g.panelHeight);
    if (!panelRects(image, g, panel, all, src, dst, right))
        return false;
    const ScaleBarRec bar = scaleBarOf(image);
    if (!bar.show)
        return false;
    const vec2<double> zoom(src.s.x != 0 ? dst.s.x / src.s.x : 0.0, src.s.y != 0 ? dst.s.y / src.s.y : 0.0);
    ScaleBarLineScan lineScan;
    const bool isLineScan = scaleBarLineScanOf(image, &lineScan);
    return scaleBarHitTest(bar, zoom, dst, scaleBarOffset(), viewPos, isLineScan ? &lineScan : nullptr);
}

int viewPosToPanel(const PanelGeometry& g, vec2<double> p, vec2<double>* inPanel)
{
    const double last = double(std::max(0, g.panels - 1));
    const int panel = g.panelHeight > 0 && std::isfinite(p.y)
                          ? int(std::clamp(std::floor(p.y / g.panelHeight), 0.0, last))
                          : 0;
    if (inPanel)
        *inPanel = vec2<double>(p.x, p.y - panel * g.panelHeight);
    return panel;
}

vec2<double> viewPosToPixel(const PanelGeometry& g, vec2<double> p)
{
    const double y = g.panelHeight > 0 ? std::fmod(p.y, g.panelHeight) : p.y;
    return vec2<double>((p.x + g.scrollX) / g.zoomX, (y + g.scrollY) / g.zoomY);
}

} // namespace bioImageDrawing
