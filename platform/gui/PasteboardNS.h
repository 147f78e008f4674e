#pragma once
// The pasteboard (clipboard) of the window layer and its items.
//
// A pasteboard holds a list of items; each item holds data under several types. Types are the
// Mac's type names ("public.utf8-plain-text", "com.adobe.pdf", "public.tiff", "public.png",
// "public.file-url", "public.url") or the program's own (bundle identifier + suffix).
//
// The general pasteboard lives in the system clipboard: the whole item list is stored as one
// container of our own under the MIME type "application/x-qorvane-pasteboard-items", and the
// standard flavours of the first item that has them are also offered as text/plain, text/rtf,
// text/html, application/pdf, image/tiff + image/png and text/uri-list so other programs can
// paste them.
// Content copied by other programs reads as one item of the standard flavours found.
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/gui/ImageNS.h"

class QMimeData;
class QWidget;
class EventNS;

namespace pbNS {
inline const QString String = QStringLiteral("public.utf8-plain-text");
inline const QString PDF = QStringLiteral("com.adobe.pdf");
inline const QString TIFF = QStringLiteral("public.tiff");
inline const QString PNG = QStringLiteral("public.png");
inline const QString FileURL = QStringLiteral("public.file-url");
inline const QString URL = QStringLiteral("public.url");
// Styled text: RTF data, and HTML as UTF-8 text.
inline const QString RTF = QStringLiteral("public.rtf");
inline const QString HTML = QStringLiteral("public.html");
// The MIME type of the multi-item container.
inline const QString ContainerMime = QStringLiteral("application/x-qorvane-pasteboard-items");
// The application's bundle identifier, prefix of the program's own types.
QString bundleIdentifier();
// bundleIdentifier() + suffix (e.g. ".ElOpInfo.url").
QString programType(const char* suffix);
} // namespace pbNS

// One pasteboard item: data by type, in the order the types were set.
class PasteboardItemNS {
public:
    bool isEmpty() const { return entries_.isEmpty(); }
    QStringList types() const;
    bool hasType(const QString& type) const;
    // Replaces the data of the type (appends the type when new). False for an empty type.
    bool setData(const QByteArray& data, const QString& type);
    bool setString(const QString& text, const QString& type);
    QByteArray dataForType(const QString& type) const;
    QString stringForType(const QString& type) const; // UTF-8 text of the data
    bool operator==(const PasteboardItemNS& o) const { return entries_ == o.entries_; }

private:
    QList<QPair<QString, QByteArray>> entries_;
};

// Anything that can be written to a pasteboard: an item, an image, a string or a URL.
class PasteboardWriterNS {
public:
    enum class Kind { Item, Image, String, URL };
    static PasteboardWriterNS item(const PasteboardItemNS& item);
    static PasteboardWriterNS image(const ImageNS& image);
    static PasteboardWriterNS string(const QString& text);
    static PasteboardWriterNS url(const QUrl& url);

    Kind kind() const { return kind_; }
    // The types the writer offers (an image: PDF for a vector image, then TIFF and PNG).
    QStringList writableTypes() const;
    QByteArray dataForType(const QString& type) const;
    // The writer as one pasteboard item of all its types.
    PasteboardItemNS toItem() const;
    const ImageNS& imageValue() const { return image_; }
    const PasteboardItemNS& itemValue() const { return item_; }

private:
    Kind kind_ = Kind::Item;
    PasteboardItemNS item_;
    ImageNS image_;
    QString string_;
    QUrl url_;
};
using PasteboardWritersNS = QList<PasteboardWriterNS>;

// An object that can write itself to a pasteboard (answers writableTypesForPasteboard).
class PasteboardSourceNS {
public:
    virtual ~PasteboardSourceNS() = default;
    virtual PasteboardWritersNS pasteboardWriters() = 0;
};

class PasteboardNS {
public:
    // The general pasteboard (the system clipboard).
    static PasteboardNS& general();
    // A private pasteboard of this process (the Mac's unique pasteboard).
    static std::unique_ptr<PasteboardNS> makeUnique();

    // Empties the pasteboard; answers the new change count.
    int64_t clearContents();
    // Appends the writers as items (after clearContents, the usual case). False when empty.
    bool writeObjects(const PasteboardWritersNS& writers);
    // The classic way: one item with the declared types, filled by setData.
    int64_t declareTypes(const QStringList& types);
    bool setData(const QByteArray& data, const QString& type);
    bool setString(const QString& text, const QString& type);

    QList<PasteboardItemNS> pasteboardItems() const;
    // Types of the first item (the union is rarely wanted), and its data.
    QStringList types() const;
    QByteArray dataForType(const QString& type) const;
    QString stringForType(const QString& type) const;
    // The first type of `types` the pasteboard has (first item), or empty.
    QString availableTypeFromArray(const QStringList& types) const;
    // Images on the pasteboard: every item with a picture type, read as bitmaps.
    QList<ImageNS> readImages() const;
    int64_t changeCount() const;

    // The items as clipboard/drag data, and items read back from such data.
    static QMimeData* mimeDataForItems(const QList<PasteboardItemNS>& items);
    static QList<PasteboardItemNS> itemsFromMimeData(const QMimeData* mime);

    virtual ~PasteboardNS();

protected:
    PasteboardNS() = default;
    virtual void store(); // pushes items_ to the backing store
    virtual void load() const; // refreshes items_ from the backing store
    mutable QList<PasteboardItemNS> items_;
    int64_t changeCount_ = 0;
    friend class GeneralPasteboardNS;
};

// A dragging item: one writer, its frame in the source view's coordinates, and what the drag
// image shows (null: nothing of its own).
struct DraggingItemNS {
    PasteboardWriterNS writer;
    QRectF frame;
    ImageNS contents;
    QByteArray contentsPDF; // PDF data shown instead (a writer that offers PDF), when set
};

// Result of a drag.
struct DragResultNS {
    bool accepted = false;        // dropped on a target that took it
    bool releasedOutside = false; // released where no window of the program is
    QPointF endLocation;          // screen coordinates of the release
};

// Runs a drag of the items from `source` (a view); returns when it ends.
DragResultNS beginDraggingSessionNS(const QList<DraggingItemNS>& items, QWidget* source, const EventNS* event);
