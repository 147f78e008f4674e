#include "platform/gui/ImageNS.h"

#include "platform/gui/PictureReaderNS.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QRectF>

struct ImageNS::Data {
    QSizeF size;
    QImage bitmap;         // bitmap images
    QPicture picture;      // vector images: the recorded drawing, in points, y down
    QSizeF pictureSize;    // size the picture was recorded at
    bool vector = false;
};

ImageNS ImageNS::fromImage(const QImage& image, QSizeF pointSize)
{
    if (image.isNull())
        return {};
    auto d = std::make_shared<Data>();
    d->bitmap = image;
    d->size = pointSize.isValid() && !pointSize.isEmpty() ? pointSize : QSizeF(image.size()) / image.devicePixelRatio();
    ImageNS r;
    r.d_ = d;
    return r;
}

ImageNS ImageNS::fromDrawing(QSizeF pointSize, const std::function<void(QPainter&)>& draw)
{
    if (!pointSize.isValid() || pointSize.isEmpty() || !draw)
        return {};
    auto d = std::make_shared<Data>();
    d->vector = true;
    d->size = pointSize;
    d->pictureSize = pointSize;
    {
        QPainter p(&d->picture);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        draw(p);
    }
    ImageNS r;
    r.d_ = d;
    return r;
}

ImageNS ImageNS::fromData(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    const QImage img = readPictureData(data);
    if (img.isNull())
        return {};
    // Keep the size in points when the file says its resolution (72 dpi = 1 pixel per point).
    QSizeF pts(img.size());
    if (img.dotsPerMeterX() > 0 && img.dotsPerMeterY() > 0) {
        const double dpiX = img.dotsPerMeterX() * 0.0254, dpiY = img.dotsPerMeterY() * 0.0254;
        if (dpiX > 1 && dpiY > 1)
            pts = QSizeF(img.width() * 72.0 / dpiX, img.height() * 72.0 / dpiY);
    }
    return fromImage(img, pts);
}

ImageNS ImageNS::named(const QString& name)
{
    for (const char* ext : {"", ".png", ".svg", ".jpg", ".tif", ".tiff", ".gif"}) {
        QString path = QStringLiteral(":/images/") + name + QLatin1String(ext);
        if (QFile::exists(path)) {
            QImage img(path);
            if (!img.isNull())
                return fromImage(img);
        }
    }
    return {};
}

bool ImageNS::isVector() const { return d_ && d_->vector; }
QSizeF ImageNS::size() const { return d_ ? d_->size : QSizeF(); }

void ImageNS::setSize(QSizeF size)
{
    if (!d_ || !size.isValid())
        return;
    auto d = std::make_shared<Data>(*d_);
    d->size = size;
    d_ = d;
}

void ImageNS::draw(QPainter& painter, const QRectF& target) const
{
    if (!d_)
        return;
    if (d_->vector) {
        painter.save();
        painter.translate(target.topLeft());
        painter.scale(target.width() / d_->pictureSize.width(), target.height() / d_->pictureSize.height());
        // A recorded picture plays back scaled by the device's resolution over the one it was
        // recorded at (a 72-dpi PDF page got it at three quarters): that is undone, so that it
        // fills the target on every device.
        if (QPaintDevice* device = painter.device(); device && device->logicalDpiX() > 0 && device->logicalDpiY() > 0)
            painter.scale(double(d_->picture.logicalDpiX()) / device->logicalDpiX(),
                          double(d_->picture.logicalDpiY()) / device->logicalDpiY());
        painter.drawPicture(QPointF(0, 0), d_->picture);
        painter.restore();
    } else {
        painter.drawImage(target, d_->bitmap);
    }
}

QImage ImageNS::toImage(double scale) const
{
    if (!d_)
        return {};
    if (!d_->vector && scale == 1.0 && QSizeF(d_->bitmap.size()) == d_->size)
        return d_->bitmap;
    QSize px(qMax(1, qRound(d_->size.width() * scale)), qMax(1, qRound(d_->size.height() * scale)));
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p, QRectF(QPointF(0, 0), QSizeF(px)));
    return img;
}

QByteArray pdfPageNS(const QSizeF& pageSize, const std::function<void(QPainter&)>& draw)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buf);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(pageSize, QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setCreator(QStringLiteral("Qorvane"));
        QPainter p(&pdf);
        if (!p.isActive())
            return {};
        draw(p);
    }
    return out;
}

QByteArray ImageNS::pdfRepresentation() const
{
    if (!d_)
        return {};
    return pdfPageNS(d_->size, [this](QPainter& p) { draw(p, QRectF(QPointF(0, 0), d_->size)); });
}

namespace {
QByteArray encode(const QImage& img, const char* format)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    if (!w.canWrite() || !w.write(img))
        return {};
    return out;
}
} // namespace

QByteArray ImageNS::tiffRepresentation() const
{
    if (!d_)
        return {};
    QImage img = d_->vector ? toImage(1.0) : d_->bitmap;
    // The resolution keeps the size in points: pixels / points * 72 dpi.
    if (d_->size.width() > 0 && d_->size.height() > 0) {
        img.setDotsPerMeterX(qRound(img.width() / d_->size.width() * 72.0 / 0.0254));
        img.setDotsPerMeterY(qRound(img.height() / d_->size.height() * 72.0 / 0.0254));
    }
    return encode(img, "tiff");
}

QByteArray ImageNS::pngRepresentation() const
{
    if (!d_)
        return {};
    return encode(d_->vector ? toImage(1.0) : d_->bitmap, "png");
}
