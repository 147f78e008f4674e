#include "ui/qvPasteboard.h"

#include <cstring>

#include "platform/gui/UrlArchiveNS.h"
#include "core/fileT.h"
#include "ui/messageT.h"
#include "ui/windowT.h"

namespace pbTypes {
QString elopURL() { return pbNS::programType(".ElOpInfo.url"); }
QString elopFpos() { return pbNS::programType(".ElOpInfo.fpos"); }
QString elopDataID() { return pbNS::programType(".ElOpInfo.dataid"); }
QString elopStoreAsJpeg() { return pbNS::programType(".ElOpInfo.storeAsJpeg"); }
} // namespace pbTypes

namespace {
std::function<PacketFieldsNS(const void*)>& packetReader()
{
    static std::function<PacketFieldsNS(const void*)> r;
    return r;
}
} // namespace

void setPacketLocationReader(std::function<PacketFieldsNS(const void*)> reader) { packetReader() = std::move(reader); }

PasteboardItemNS pasteboardItemForPacket(fileT& file, int64_t packetPosition, const char* dataID)
{
    PasteboardItemNS item;
    if (file.url.isEmpty())
        file.setupURL();
    if (!file.url.isEmpty()) {
        QByteArray archived = keyedArchiveURLNS(file.url);
        if (!archived.isEmpty())
            item.setData(archived, pbTypes::elopURL());
    }
    item.setString(QString::number(qlonglong(packetPosition)), pbTypes::elopFpos());
    // A fixed field of 11 characters: up to its first NUL, or all 11 when it has none.
    QByteArray id;
    if (dataID)
        id = QByteArray(dataID, qsizetype(strnlen(dataID, 11)));
    item.setData(id, pbTypes::elopDataID());
    return item;
}

PasteboardItemNS pasteboardItemForURL(const QUrl& url)
{
    PasteboardItemNS item;
    QByteArray archived = keyedArchiveURLNS(url);
    if (!archived.isEmpty())
        item.setData(archived, pbTypes::elopURL());
    return item;
}

PasteboardItemNS pasteboardItemForPacketLocation(const void* loc)
{
    if (!loc || !packetReader())
        return {};
    PacketFieldsNS f = packetReader()(loc);
    if (!f.file)
        return {};
    return pasteboardItemForPacket(*f.file, f.packetPosition, f.dataID);
}

int64_t copyToPasteboard(PasteboardSourceNS* object)
{
    if (!object)
        return 270;
    PasteboardWritersNS writers = object->pasteboardWriters();
    if (writers.isEmpty())
        return 256;
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects(writers);
    return 0;
}

QList<DraggingItemNS> makeDraggingItems(const PasteboardWritersNS& writers, const QRectF* frame, const ImageNS& image)
{
    QList<DraggingItemNS> items;
    const QRectF f = frame ? *frame : QRectF();
    if (!image.isNull()) {
        DraggingItemNS first;
        first.writer = PasteboardWriterNS::image(image);
        first.frame = f;
        first.contents = image;
        items.append(first);
        for (const auto& w : writers) {
            DraggingItemNS di;
            di.writer = w;
            di.frame = f;
            items.append(di);
        }
        return items;
    }
    for (const auto& w : writers) {
        DraggingItemNS di;
        di.writer = w;
        di.frame = f;
        if (w.kind() == PasteboardWriterNS::Kind::Image)
            di.contents = w.imageValue();
        else if (w.writableTypes().contains(pbNS::PDF))
            di.contentsPDF = w.dataForType(pbNS::PDF);
        items.append(di);
    }
    return items;
}

// ---- the window's data item ------------------------------------------------------------------------
PasteboardItemNS windowT::pasteboardData()
{
    // 31010: the window tells what its stored record is; only a packet location makes an item
    // here (an image handed over is no packet).
    DataRecordHandOver record;
    messageT m;
    m.code = cmd::packetLocation;
    m.value1 = int64_t(reinterpret_cast<intptr_t>(&record));
    doCommand(&m);
    if (const void* location = record.packetLocation()) {
        PasteboardItemNS item = pasteboardItemForPacketLocation(location);
        if (!item.isEmpty())
            return item;
    }
    // 31011: the window writes a pointer to the URL of its document.
    int64_t word = 0;
    messageT u;
    u.code = cmd::documentURL;
    u.pointer = &word;
    doCommand(&u);
    if (word != 0) {
        if (const QUrl* url = reinterpret_cast<const QUrl*>(word); url && url->isValid())
            return pasteboardItemForURL(*url);
    }
    return {};
}
