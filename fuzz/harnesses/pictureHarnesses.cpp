// Harnesses of the pictures the platform's image readers decode for the program (a picture file
// the opener hands over, a picture pasted from the clipboard) and of what the program reads from
// the clipboard: its own item container, other programs' flavours, pasted ROI text and plots; and
// of the pictures and PDFs a layout decodes.

#include "fuzz/harnesses/qvFuzz.h"

#include "image/formats/view/platformPictures.h"
#include "layout/layoutServices.h"
#include "layout/view/layoutDrawing.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/PasteboardNS.h"
#include "image/core/BioImage.h"
#include "sequence/core/PictureBitmap.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageRoiText.h"
#include "sequence/plots/SeqPlotRegistry.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A decoded picture into an image as the opener and the clipboard's image paste make one.
statusT imageOfPicture(const PictureBitmap& bitmap)
{
    auto image = std::make_unique<SeqImageOffline>(1);
    return image->importBitmap(bitmap, false);
}

} // namespace

int qvFuzzPicture(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 256;
    // The name's suffix is what the platform's reader tries first.
    static const char* const kNames[] = {"fuzz.png", "fuzz.jpg", "fuzz.gif", "fuzz.bmp", "fuzz.ppm", "fuzz.xpm",
                                         "fuzz.ico", "fuzz.tif", "fuzz.webp", "fuzz.svg", "fuzz.xbm", "fuzz"};
    const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    const std::string path = qvfuzz::writeTemporary(name, data + 1, size - 1);
    PictureBitmap bitmap;
    statusT st = decodePictureFile(QString::fromStdString(path), &bitmap) ? imageOfPicture(bitmap) : 256;
    qvfuzz::removeTemporary(name);
    // The same bytes held inside another file (an Office document's picture).
    PictureBitmap inner;
    if (decodePictureBytes(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), &inner))
        imageOfPicture(inner);
    return st;
}

// Entries of a clipboard's contents: a byte picking the flavour, two length bytes
// (little-endian) and its data; at most 8 entries.
int qvFuzzClipboard(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 256;
    static const char* const kFlavours[] = {"application/x-qorvane-pasteboard-items",
                                            "text/plain",
                                            "text/plain;charset=utf-8",
                                            "text/rtf",
                                            "application/rtf",
                                            "text/html",
                                            "application/pdf",
                                            "image/tiff",
                                            "image/png",
                                            "text/uri-list"};
    QMimeData mime;
    size_t at = 0;
    for (int entries = 0; entries < 8 && at < size; ++entries) {
        const char* flavour = kFlavours[data[at] % (sizeof kFlavours / sizeof kFlavours[0])];
        ++at;
        size_t n = 0;
        if (at + 2 <= size) {
            n = std::min<size_t>(size_t(data[at] | data[at + 1] << 8), size - at - 2);
            at += 2;
        } else {
            at = size;
        }
        mime.setData(QString::fromLatin1(flavour), QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(n)));
        at += n;
    }
    const QList<PasteboardItemNS> items = PasteboardNS::itemsFromMimeData(&mime);
    if (items.isEmpty())
        return 256;
    std::unique_ptr<PasteboardNS> board = PasteboardNS::makeUnique();
    PasteboardWritersNS writers;
    for (const PasteboardItemNS& item : items)
        writers << PasteboardWriterNS::item(item);
    board->clearContents();
    board->writeObjects(writers);
    // The images pasted into a new image window.
    for (const ImageNS& picture : board->readImages()) {
        PictureBitmap bitmap;
        if (bitmapOfImage(picture.toImage(), &bitmap))
            imageOfPicture(bitmap);
    }
    // A plot's item names its plot; the text replaces an image's ROIs.
    for (const PasteboardItemNS& item : items)
        for (const QString& type : item.types())
            (void)seqPlotOfItemData(item.dataForType(type));
    const QString text = board->stringForType(pbNS::String);
    if (!text.isEmpty()) {
        SeqImageOffline image(1);
        image.setupNewImage(vec2<int>(8, 6), BioImage::kPixelU16, 16, 12, 1, 3, 1, nullptr, nullptr, 0);
        for (const int format : {0, 1, 2})
            roiSetPasteTextFrom(&image, text, [format](int* f, bool* perFrame, bool enabled) {
                *f = format;
                *perFrame = enabled;
                return true;
            });
    }
    return 0;
}

std::vector<std::vector<uint8_t>> qvFuzzPictureSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    QImage grey(5, 3, QImage::Format_Grayscale8);
    QImage colour(4, 4, QImage::Format_RGB32);
    QImage deep(3, 2, QImage::Format_RGBA64);
    for (QImage* img : {&grey, &colour, &deep})
        for (int y = 0; y < img->height(); ++y)
            for (int x = 0; x < img->width(); ++x)
                img->setPixelColor(x, y, QColor(x * 40, y * 60, (x + y) * 20));
    const std::pair<const QImage*, std::pair<uint8_t, const char*>> pictures[] = {
        {&grey, {0, "PNG"}}, {&colour, {1, "JPG"}}, {&colour, {3, "BMP"}}, {&grey, {4, "PPM"}}, {&deep, {0, "PNG"}}};
    for (const auto& [img, format] : pictures) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!img->save(&buffer, format.second))
            continue;
        std::vector<uint8_t> s{format.first};
        s.insert(s.end(), bytes.begin(), bytes.end());
        seeds.push_back(std::move(s));
    }
    return seeds;
}

std::vector<std::vector<uint8_t>> qvFuzzClipboardSeeds()
{
    auto entry = [](std::vector<uint8_t>* s, uint8_t flavour, const QByteArray& bytes) {
        s->push_back(flavour);
        s->push_back(uint8_t(bytes.size() & 0xff));
        s->push_back(uint8_t(bytes.size() >> 8 & 0xff));
        s->insert(s->end(), bytes.begin(), bytes.end());
    };
    // The program's own container with a text and a picture, as a copy writes it.
    PasteboardItemNS item;
    item.setString(QStringLiteral("2 3 4 5\n1 1 3 3\n"), pbNS::String);
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    item.setData(ImageNS::fromImage(picture).pngRepresentation(), pbNS::PNG);
    std::unique_ptr<QMimeData> mime(PasteboardNS::mimeDataForItems({item}));
    std::vector<uint8_t> own;
    entry(&own, 0, mime->data(pbNS::ContainerMime));
    // Another program's text, HTML and file list.
    std::vector<uint8_t> other;
    entry(&other, 1, QByteArrayLiteral("10 12 30 40\t5 5 8 8\n"));
    entry(&other, 5, QByteArrayLiteral("<p>cell <b>3</b></p>"));
    entry(&other, 9, QByteArrayLiteral("file:///tmp/a.tif\r\nhttp://example.org/b\r\n"));
    return {own, other};
}

// A layout's picture bytes (a PDF, or an image file) as the layout decodes them: the size in
// points, the bitmap drawn at two and at eight pixels a point (a PDF page is rendered), and the
// JPEG and PDF forms the layout writes when it exports or copies the picture.
int qvFuzzLayoutPicture(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 256;
    static const bool hooked = [] {
        installLayoutPlatformHooks();
        return true;
    }();
    (void)hooked;
    LayoutPicture picture;
    picture.data = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!layoutPictureSize(picture.data, &picture.size))
        return 256;
    const QImage drawn = layoutPictureImage(picture, 2.0);
    const QImage fine = layoutPictureImage(picture, 8.0);
    volatile qsizetype kept = drawn.sizeInBytes() + fine.sizeInBytes() + picture.kind().size();
    const LayoutPlatformHooks& hooks = layoutPlatformHooks();
    if (hooks.jpegData)
        kept = kept + hooks.jpegData(picture, 0.8).size();
    if (hooks.pdfData)
        kept = kept + hooks.pdfData(picture).size();
    (void)kept;
    return 0;
}

// A small PNG and the one-page PDF the layout makes of it.
std::vector<std::vector<uint8_t>> qvFuzzLayoutPictureSeeds()
{
    installLayoutPlatformHooks();
    QImage colour(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixelColor(x, y, QColor(x * 40, y * 60, (x + y) * 20));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    colour.save(&buffer, "PNG");
    std::vector<std::vector<uint8_t>> seeds{std::vector<uint8_t>(png.begin(), png.end())};
    LayoutPicture picture;
    picture.data = png;
    picture.size = vec2<double>(6, 4);
    if (layoutPlatformHooks().pdfData) {
        const QByteArray pdf = layoutPlatformHooks().pdfData(picture);
        if (!pdf.isEmpty())
            seeds.emplace_back(pdf.begin(), pdf.end());
    }
    return seeds;
}
