#pragma once
// The program's pasteboard items and the copy and drag helpers of the window layer.
//
// The item of a stored data record carries, each type made of the bundle identifier and a
// suffix: ".ElOpInfo.url" (keyed archive of the file URL), ".ElOpInfo.fpos" (the packet
// position, decimal), ".ElOpInfo.dataid" (the data ID, at most 11 characters) and, for images
// stored as JPEG, ".ElOpInfo.storeAsJpeg" (one byte 1).
#include <cstdint>
#include <functional>

#include <QList>
#include <QRectF>
#include <QUrl>

#include "platform/gui/PasteboardNS.h"

class fileT;

namespace pbTypes {
QString elopURL();         // bundle id + ".ElOpInfo.url"
QString elopFpos();        // + ".ElOpInfo.fpos"
QString elopDataID();      // + ".ElOpInfo.dataid"
QString elopStoreAsJpeg(); // + ".ElOpInfo.storeAsJpeg"
} // namespace pbTypes

// The item of a stored record: the URL type when the file has a URL that archives, then the
// position and data-ID strings (always). `dataID` is a fixed field of 11 characters, read up
// to its first NUL (all 11 when it has none); null counts as empty.
PasteboardItemNS pasteboardItemForPacket(fileT& file, int64_t packetPosition, const char* dataID);
// An item with only the URL type (empty when the URL does not archive).
PasteboardItemNS pasteboardItemForURL(const QUrl& url);

// How the window layer reads a PacketLocation (the data subsystem's record location) without
// depending on it: the application installs a reader that answers its three fields.
struct PacketFieldsNS {
    fileT* file = nullptr;
    int64_t packetPosition = 0;
    const char* dataID = nullptr; // fixed field of 11 characters
};
void setPacketLocationReader(std::function<PacketFieldsNS(const void* packetLocation)> reader);
// pasteboardItemForPacket of a PacketLocation through the reader (empty without a reader).
PasteboardItemNS pasteboardItemForPacketLocation(const void* packetLocation);

// Writes an object's writers to the cleared general pasteboard: 270 for a null object (one
// that cannot write to a pasteboard), 256 when it has no writers (pasteboard untouched), else 0.
int64_t copyToPasteboard(PasteboardSourceNS* object);

// Dragging items for writers: with an image, the image's own item first (its contents the
// image), then one item per writer without contents; without one, each writer shows itself
// (an image writer its image, a writer offering PDF its PDF picture) or nothing.
QList<DraggingItemNS> makeDraggingItems(const PasteboardWritersNS& writers, const QRectF* frame, const ImageNS& image);
