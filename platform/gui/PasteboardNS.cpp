#include "platform/gui/PasteboardNS.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "platform/gui/EventNS.h"
#include "platform/gui/GeometryNS.h"

namespace pbNS {
QString bundleIdentifier() { return QStringLiteral("org.qorvane.Qorvane"); }
QString programType(const char* suffix) { return bundleIdentifier() + QString::fromUtf8(suffix); }
} // namespace pbNS

// ---- items -----------------------------------------------------------------------------------
QStringList PasteboardItemNS::types() const
{
    QStringList t;
    for (const auto& e : entries_)
        t << e.first;
    return t;
}

bool PasteboardItemNS::hasType(const QString& type) const
{
    for (const auto& e : entries_)
        if (e.first == type)
            return true;
    return false;
}

bool PasteboardItemNS::setData(const QByteArray& data, const QString& type)
{
    if (type.isEmpty())
        return false;
    for (auto& e : entries_)
        if (e.first == type) {
            e.second = data;
            return true;
        }
    entries_.append({type, data});
    return true;
}

bool PasteboardItemNS::setString(const QString& text, const QString& type) { return setData(text.toUtf8(), type); }

QByteArray PasteboardItemNS::dataForType(const QString& type) const
{
    for (const auto& e : entries_)
        if (e.first == type)
            return e.second;
    return {};
}

QString PasteboardItemNS::stringForType(const QString& type) const { return QString::fromUtf8(dataForType(type)); }

// ---- writers ---------------------------------------------------------------------------------
PasteboardWriterNS PasteboardWriterNS::item(const PasteboardItemNS& item)
{
    PasteboardWriterNS w;
    w.kind_ = Kind::Item;
    w.item_ = item;
    return w;
}

PasteboardWriterNS PasteboardWriterNS::image(const ImageNS& image)
{
    PasteboardWriterNS w;
    w.kind_ = Kind::Image;
    w.image_ = image;
    return w;
}

PasteboardWriterNS PasteboardWriterNS::string(const QString& text)
{
    PasteboardWriterNS w;
    w.kind_ = Kind::String;
    w.string_ = text;
    return w;
}

PasteboardWriterNS PasteboardWriterNS::url(const QUrl& url)
{
    PasteboardWriterNS w;
    w.kind_ = Kind::URL;
    w.url_ = url;
    return w;
}

QStringList PasteboardWriterNS::writableTypes() const
{
    switch (kind_) {
    case Kind::Item:
        return item_.types();
    case Kind::Image:
        if (image_.isNull())
            return {};
        if (image_.isVector())
            return {pbNS::PDF, pbNS::TIFF, pbNS::PNG};
        return {pbNS::TIFF, pbNS::PNG};
    case Kind::String:
        return {pbNS::String};
    case Kind::URL:
        return url_.isLocalFile() ? QStringList{pbNS::FileURL, pbNS::URL, pbNS::String}
                                  : QStringList{pbNS::URL, pbNS::String};
    }
    return {};
}

QByteArray PasteboardWriterNS::dataForType(const QString& type) const
{
    switch (kind_) {
    case Kind::Item:
        return item_.dataForType(type);
    case Kind::Image:
        if (type == pbNS::PDF && image_.isVector())
            return image_.pdfRepresentation();
        if (type == pbNS::TIFF)
            return image_.tiffRepresentation();
        if (type == pbNS::PNG)
            return image_.pngRepresentation();
        return {};
    case Kind::String:
        return type == pbNS::String ? string_.toUtf8() : QByteArray();
    case Kind::URL:
        if (type == pbNS::FileURL || type == pbNS::URL || type == pbNS::String)
            return url_.toEncoded();
        return {};
    }
    return {};
}

PasteboardItemNS PasteboardWriterNS::toItem() const
{
    if (kind_ == Kind::Item)
        return item_;
    PasteboardItemNS it;
    for (const QString& t : writableTypes()) {
        QByteArray d = dataForType(t);
        if (!d.isEmpty() || kind_ == Kind::String)
            it.setData(d, t);
    }
    return it;
}

// ---- container and MIME data -------------------------------------------------------------------
namespace {
constexpr quint32 kMagic = 0x51565042; // "QVPB"
constexpr quint32 kVersion = 1;

QByteArray encodeItems(const QList<PasteboardItemNS>& items)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_0);
    s << kMagic << kVersion << quint32(items.size());
    for (const auto& it : items) {
        const QStringList types = it.types();
        s << quint32(types.size());
        for (const QString& t : types)
            s << t << it.dataForType(t);
    }
    return out;
}

// Reads the container; false for anything malformed (wrong magic, counts beyond the data).
bool decodeItems(const QByteArray& data, QList<PasteboardItemNS>* items)
{
    QDataStream s(data);
    s.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0, n = 0;
    s >> magic >> version >> n;
    if (s.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return false;
    // Every item needs at least its 4-byte type count.
    if (qint64(n) * 4 > data.size())
        return false;
    QList<PasteboardItemNS> out;
    for (quint32 i = 0; i < n; ++i) {
        quint32 nt = 0;
        s >> nt;
        if (s.status() != QDataStream::Ok || qint64(nt) * 8 > data.size())
            return false;
        PasteboardItemNS it;
        for (quint32 k = 0; k < nt; ++k) {
            QString t;
            QByteArray d;
            s >> t >> d;
            if (s.status() != QDataStream::Ok)
                return false;
            it.setData(d, t);
        }
        out.append(it);
    }
    *items = out;
    return true;
}

const PasteboardItemNS* firstWith(const QList<PasteboardItemNS>& items, const QString& type)
{
    for (const auto& it : items)
        if (it.hasType(type))
            return &it;
    return nullptr;
}
} // namespace

QMimeData* PasteboardNS::mimeDataForItems(const QList<PasteboardItemNS>& items)
{
    auto* mime = new QMimeData;
    if (items.isEmpty())
        return mime;
    mime->setData(pbNS::ContainerMime, encodeItems(items));
    if (auto it = firstWith(items, pbNS::String))
        mime->setText(it->stringForType(pbNS::String));
    if (auto it = firstWith(items, pbNS::RTF))
        mime->setData(QStringLiteral("text/rtf"), it->dataForType(pbNS::RTF));
    if (auto it = firstWith(items, pbNS::HTML))
        mime->setHtml(it->stringForType(pbNS::HTML));
    if (auto it = firstWith(items, pbNS::PDF))
        mime->setData(QStringLiteral("application/pdf"), it->dataForType(pbNS::PDF));
    if (auto it = firstWith(items, pbNS::TIFF))
        mime->setData(QStringLiteral("image/tiff"), it->dataForType(pbNS::TIFF));
    if (auto it = firstWith(items, pbNS::PNG))
        mime->setData(QStringLiteral("image/png"), it->dataForType(pbNS::PNG));
    QList<QUrl> urls;
    for (const auto& it : items)
        if (it.hasType(pbNS::FileURL))
            urls << QUrl::fromEncoded(it.dataForType(pbNS::FileURL));
    if (!urls.isEmpty())
        mime->setUrls(urls);
    return mime;
}

QList<PasteboardItemNS> PasteboardNS::itemsFromMimeData(const QMimeData* mime)
{
    QList<PasteboardItemNS> items;
    if (!mime)
        return items;
    if (mime->hasFormat(pbNS::ContainerMime) && decodeItems(mime->data(pbNS::ContainerMime), &items))
        return items;
    items.clear();
    // Content of another program: the standard flavours as one item, each further URL an item.
    PasteboardItemNS first;
    if (mime->hasText())
        first.setString(mime->text(), pbNS::String);
    // Word processors offer RTF under either name; browsers and mail programs offer HTML.
    for (const QString& rtf : {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")})
        if (mime->hasFormat(rtf) && !first.hasType(pbNS::RTF))
            first.setData(mime->data(rtf), pbNS::RTF);
    if (mime->hasHtml())
        first.setString(mime->html(), pbNS::HTML);
    if (mime->hasFormat(QStringLiteral("application/pdf")))
        first.setData(mime->data(QStringLiteral("application/pdf")), pbNS::PDF);
    if (mime->hasFormat(QStringLiteral("image/tiff")))
        first.setData(mime->data(QStringLiteral("image/tiff")), pbNS::TIFF);
    if (mime->hasFormat(QStringLiteral("image/png")))
        first.setData(mime->data(QStringLiteral("image/png")), pbNS::PNG);
    else if (mime->hasImage()) {
        QImage img = qvariant_cast<QImage>(mime->imageData());
        if (!img.isNull())
            first.setData(ImageNS::fromImage(img).pngRepresentation(), pbNS::PNG);
    }
    QList<QUrl> urls = mime->hasUrls() ? mime->urls() : QList<QUrl>();
    for (int i = 0; i < urls.size(); ++i) {
        PasteboardItemNS& target = i == 0 ? first : items.emplaceBack();
        target.setData(urls[i].toEncoded(), urls[i].isLocalFile() ? pbNS::FileURL : pbNS::URL);
    }
    if (!first.isEmpty())
        items.prepend(first);
    return items;
}

// ---- pasteboards ------------------------------------------------------------------------------
PasteboardNS::~PasteboardNS() = default;
void PasteboardNS::store() {}
void PasteboardNS::load() const {}

class GeneralPasteboardNS : public PasteboardNS {
public:
    GeneralPasteboardNS()
    {
        if (qApp)
            QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, qApp, [this] {
                if (!storing_)
                    ++changeCount_;
            });
    }
    void store() override
    {
        if (!qApp)
            return;
        storing_ = true;
        if (items_.isEmpty())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setMimeData(mimeDataForItems(items_));
        storing_ = false;
    }
    void load() const override
    {
        if (qApp)
            items_ = itemsFromMimeData(QGuiApplication::clipboard()->mimeData());
    }

private:
    bool storing_ = false;
};

PasteboardNS& PasteboardNS::general()
{
    static GeneralPasteboardNS* pb = new GeneralPasteboardNS;
    return *pb;
}

std::unique_ptr<PasteboardNS> PasteboardNS::makeUnique()
{
    struct Unique : PasteboardNS {};
    return std::make_unique<Unique>();
}

int64_t PasteboardNS::clearContents()
{
    items_.clear();
    store();
    return ++changeCount_;
}

bool PasteboardNS::writeObjects(const PasteboardWritersNS& writers)
{
    if (writers.isEmpty())
        return false;
    load();
    for (const auto& w : writers) {
        PasteboardItemNS it = w.toItem();
        if (!it.isEmpty())
            items_.append(it);
    }
    store();
    return true;
}

int64_t PasteboardNS::declareTypes(const QStringList& types)
{
    items_.clear();
    PasteboardItemNS it;
    for (const QString& t : types)
        it.setData(QByteArray(), t);
    items_.append(it);
    store();
    return ++changeCount_;
}

bool PasteboardNS::setData(const QByteArray& data, const QString& type)
{
    load();
    if (items_.isEmpty())
        items_.append(PasteboardItemNS());
    bool ok = items_.first().setData(data, type);
    store();
    return ok;
}

bool PasteboardNS::setString(const QString& text, const QString& type) { return setData(text.toUtf8(), type); }

QList<PasteboardItemNS> PasteboardNS::pasteboardItems() const
{
    load();
    return items_;
}

QStringList PasteboardNS::types() const
{
    load();
    return items_.isEmpty() ? QStringList() : items_.first().types();
}

QByteArray PasteboardNS::dataForType(const QString& type) const
{
    load();
    for (const auto& it : items_)
        if (it.hasType(type))
            return it.dataForType(type);
    return {};
}

QString PasteboardNS::stringForType(const QString& type) const { return QString::fromUtf8(dataForType(type)); }

QString PasteboardNS::availableTypeFromArray(const QStringList& wanted) const
{
    QStringList have = types();
    for (const QString& t : wanted)
        if (have.contains(t))
            return t;
    return {};
}

QList<ImageNS> PasteboardNS::readImages() const
{
    load();
    QList<ImageNS> out;
    for (const auto& it : items_) {
        for (const QString& t : {pbNS::TIFF, pbNS::PNG, QStringLiteral("public.jpeg")}) {
            if (!it.hasType(t))
                continue;
            ImageNS img = ImageNS::fromData(it.dataForType(t));
            if (!img.isNull()) {
                out.append(img);
                break;
            }
        }
    }
    return out;
}

int64_t PasteboardNS::changeCount() const { return changeCount_; }

// ---- drags ---------------------------------------------------------------------------------
DragResultNS beginDraggingSessionNS(const QList<DraggingItemNS>& items, QWidget* source, const EventNS* event)
{
    DragResultNS result;
    if (!source || items.isEmpty())
        return result;
    QList<PasteboardItemNS> pbItems;
    for (const auto& di : items) {
        PasteboardItemNS it = di.writer.toItem();
        if (!it.isEmpty())
            pbItems.append(it);
    }
    auto* drag = new QDrag(source);
    drag->setMimeData(PasteboardNS::mimeDataForItems(pbItems));
    // The drag image: the first item that has contents, drawn into its frame's size.
    for (const auto& di : items) {
        if (di.contents.isNull())
            continue;
        QSizeF sz = di.frame.size().isEmpty() ? di.contents.size() : QSizeF(std::abs(di.frame.width()), std::abs(di.frame.height()));
        QImage img = di.contents.toImage(1.0).scaled(sz.toSize().expandedTo(QSize(1, 1)));
        drag->setPixmap(QPixmap::fromImage(img));
        if (event) {
            QPointF inView = event->locationInView(source);
            QRectF f = di.frame.normalized();
            // Hot spot from the frame's top-left (y-up view: the top edge is the larger y).
            double hx = inView.x() - f.x();
            double hy = geomNS::isFlipped(source) ? inView.y() - f.y() : (f.y() + f.height()) - inView.y();
            drag->setHotSpot(QPoint(qRound(hx), qRound(hy)));
        }
        break;
    }
    Qt::DropAction a = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    result.accepted = a != Qt::IgnoreAction;
    QPoint pos = QCursor::pos();
    result.endLocation = geomNS::screenFromGlobal(QPointF(pos));
    result.releasedOutside = !result.accepted && QApplication::topLevelAt(pos) == nullptr;
    return result;
}
