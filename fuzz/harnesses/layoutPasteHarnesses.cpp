// What a paste or drop into a live layout reads from the pasteboard: the layout's own element
// records, the descriptions of a picture's source and the picture itself, as the editor view
// reads them before it places anything (no view is needed for that part).

#include "fuzz/harnesses/qvFuzz.h"

#include "core/keyValueCoding.h"
#include "layout/FlattenData.h"
#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"
#include "layout/view/layoutDrawing.h"
#include "layout/view/layoutPasteData.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/UrlArchiveNS.h"
#include "ui/qvPasteboard.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

// The types an entry's byte picks (its low four bits, modulo the count).
QString pasteType(uint8_t pick)
{
    const QString types[] = {LayoutView::layoutElementType(),
                             pbTypes::elopURL(),
                             pbTypes::elopFpos(),
                             pbTypes::elopDataID(),
                             pbTypes::elopStoreAsJpeg(),
                             pbNS::programType(".Layout.additionalText"),
                             pbNS::FileURL,
                             pbNS::programType(".BioImage3Dinfo"),
                             pbNS::programType(".BioImageShiningDot3D2"),
                             pbNS::PNG,
                             pbNS::PDF,
                             pbNS::TIFF,
                             pbNS::String};
    return types[(pick & 15) % (sizeof types / sizeof types[0])];
}

void appendEntry(std::vector<uint8_t>* s, uint8_t pick, const QByteArray& bytes)
{
    s->push_back(pick);
    s->push_back(uint8_t(bytes.size() & 0xff));
    s->push_back(uint8_t(bytes.size() >> 8 & 0xff));
    s->insert(s->end(), bytes.begin(), bytes.end());
}

} // namespace

// Entries of a type byte (bits 0-3 the type, bit 7 starts a new item), two length bytes
// (little-endian) and the data; at most 32 entries. Every element read is written again as a copy
// of it is.
int qvFuzzLayoutPaste(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 256;
    QList<PasteboardItemNS> items;
    size_t at = 0;
    for (int entries = 0; at + 3 <= size && entries < 32; ++entries) {
        const uint8_t pick = data[at];
        const size_t n = std::min<size_t>(size_t(data[at + 1] | data[at + 2] << 8), size - at - 3);
        if (items.isEmpty() || (pick & 0x80))
            items.append(PasteboardItemNS());
        items.last().setData(QByteArray(reinterpret_cast<const char*>(data + at + 3), qsizetype(n)), pasteType(pick));
        at += 3 + n;
    }
    QVAppController delegate;
    ApplicationObject::shared().setDelegate(&delegate);
    int read = 0;
    {
        LayoutController layout;
        const LayoutPasteSources sources = layoutPasteSources(items);
        read += sources.dataURL.isEmpty() && sources.fileURL.isEmpty() && sources.dataID.isEmpty() ? 0 : 1;
        for (const PasteboardItemNS& item : items) {
            if (item.hasType(LayoutView::layoutElementType())) {
                const std::vector<LayoutElementRef> elements =
                    layoutElementsFromRecords(item.dataForType(LayoutView::layoutElementType()), &layout);
                FlattenData copy(0, 1024);
                copy.addInt32(int32_t(elements.size()));
                for (const LayoutElementRef& e : elements) {
                    volatile double x = e->destRect().o.x + e->destRect().s.y;
                    (void)x;
                    e->flatten(copy);
                    e->flattenMoreForPasteboard(copy);
                }
                read += int(elements.size());
            }
            const LayoutPicture picture = layoutPictureFromItem(item);
            if (!picture.isNull())
                ++read;
        }
        qvDrainMainQueue();
    }
    qvDrainMainQueue();
    ApplicationObject::shared().setDelegate(nullptr);
    return read > 0 ? 0 : 1;
}

// A copy of a text and an arrow from a layout, and a picture of an image window with its data
// file, packet, data ID and a note, as the image window puts them on the pasteboard.
std::vector<std::vector<uint8_t>> qvFuzzLayoutPasteSeeds()
{
    QVAppController delegate;
    ApplicationObject::shared().setDelegate(&delegate);
    std::vector<std::vector<uint8_t>> seeds;
    {
        LayoutController layout;
        const std::vector<LayoutElementRef> elements = {
            layout.addText(QStringLiteral("Figure 2: currents"), QByteArray(), vec2<double>(40, 500), nullptr),
            layout.addRightArrowAt(vec2<double>(40, 540))};
        FlattenData fd(0, 1024);
        fd.addInt32(int32_t(elements.size()));
        for (const LayoutElementRef& e : elements) {
            e->flatten(fd);
            e->flattenMoreForPasteboard(fd);
        }
        std::vector<uint8_t> own;
        appendEntry(&own, 0, QByteArray(reinterpret_cast<const char*>(fd.bytes()), qsizetype(fd.size())));
        seeds.push_back(std::move(own));
        qvDrainMainQueue();
    }
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 200));
    std::vector<uint8_t> image;
    appendEntry(&image, 9, ImageNS::fromImage(picture).pngRepresentation());
    appendEntry(&image, 1, keyedArchiveURLNS(QUrl::fromLocalFile(QStringLiteral("/data/cell 3.dts"))));
    appendEntry(&image, 2, QByteArrayLiteral("1432"));
    appendEntry(&image, 3, QByteArrayLiteral("cell0003"));
    appendEntry(&image, 5, QByteArrayLiteral("frame 12 of 40"));
    appendEntry(&image, 4, QByteArray(1, '\x01'));
    seeds.push_back(std::move(image));
    ApplicationObject::shared().setDelegate(nullptr);
    return seeds;
}
