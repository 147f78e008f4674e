#pragma once
// ImageNS: a picture of the window layer (the NSImage stand-in): either vector (a recorded
// drawing with its PDF) or a bitmap, with a size in points. A value type with shared data; a
// default-made ImageNS is null (the Mac's nil image).
#include <functional>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

class QPainter;
class QPicture;
class QRectF;

class ImageNS {
public:
    ImageNS() = default;
    // A bitmap; its size in points is the pixel size unless `pointSize` is given.
    static ImageNS fromImage(const QImage& image, QSizeF pointSize = {});
    // A vector image: `draw` paints it into a painter whose coordinates are the image's points,
    // y down from its top-left (it is recorded once, at once).
    static ImageNS fromDrawing(QSizeF pointSize, const std::function<void(QPainter&)>& draw);
    // Reads PNG, JPEG, TIFF, GIF, BMP ... data; a PDF cannot be read back (null).
    static ImageNS fromData(const QByteArray& data);
    // An image of the application's resources (":/images/<name>" with a picture extension).
    static ImageNS named(const QString& name);

    bool isNull() const { return !d_; }
    explicit operator bool() const { return !isNull(); }
    bool isVector() const;
    QSizeF size() const;
    // Changes the size in points (the drawing is scaled to it; the pixels stay).
    void setSize(QSizeF size);

    // Draws the image into the rectangle (Qt coordinates of the painter).
    void draw(QPainter& painter, const QRectF& target) const;
    // A bitmap of the image at `scale` pixels per point (1: one pixel per point).
    QImage toImage(double scale = 1.0) const;
    // One-page PDF whose page is the image's size with the image drawn at the origin.
    QByteArray pdfRepresentation() const;
    // TIFF data of the bitmap (a vector image is rendered at one pixel per point), with the
    // resolution set so that its size in points is kept. Empty when no TIFF writer exists.
    QByteArray tiffRepresentation() const;
    QByteArray pngRepresentation() const;

private:
    struct Data;
    std::shared_ptr<const Data> d_;
};

// A one-page PDF of `pageSize` points (72 to the inch) whose content `draw` paints; empty when
// the PDF cannot be drawn.
QByteArray pdfPageNS(const QSizeF& pageSize, const std::function<void(QPainter&)>& draw);
