#include "platform/archive/keyedArchive.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the reference date of NSDate.
constexpr double kNSDateEpochOffset = 978307200.0;
// Nesting deeper than this is taken as a damaged or hostile archive.
constexpr int kMaxDepth = 200;

struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QString takeString(char* s)
{
    QString out = QString::fromUtf8(s ? s : "");
    std::free(s);
    return out;
}

QString stringOf(plist_t node) { return plistStringValue(node); }

// ---- writing -----------------------------------------------------------------------------

class Writer {
public:
    Writer() : objects_(plist_new_array()) { plist_array_append_item(objects_, plist_new_string("$null")); }
    ~Writer() { if (objects_) plist_free(objects_); }

    // The archive; empty when something could not be encoded.
    QByteArray finish(const QVariantMap& topLevel)
    {
        plist_t top = plist_new_dict();
        for (auto it = topLevel.begin(); it != topLevel.end(); ++it)
            plist_dict_set_item(top, it.key().toUtf8().constData(), plist_new_uid(encode(it.value(), 0)));
        if (failed_) {
            plist_free(top);
            return {};
        }
        plist_t archive = plist_new_dict();
        plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(archive, "$version", plist_new_uint(100000));
        plist_dict_set_item(archive, "$top", top);
        plist_dict_set_item(archive, "$objects", objects_);
        objects_ = nullptr;
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(archive, &bytes, &length);
        QByteArray out = (bytes && length) ? QByteArray(bytes, qsizetype(length)) : QByteArray();
        std::free(bytes);
        plist_free(archive);
        return out;
    }

private:
    uint64_t append(plist_t node)
    {
        plist_array_append_item(objects_, node);
        return plist_array_get_size(objects_) - 1;
    }

    uint64_t classUid(const QStringList& classes)
    {
        const QString key = classes.join(QLatin1Char(','));
        auto it = classes_.find(key);
        if (it != classes_.end())
            return *it;
        plist_t c = plist_new_dict();
        plist_dict_set_item(c, "$classname", plist_new_string(classes.value(0).toUtf8().constData()));
        plist_t list = plist_new_array();
        for (const QString& s : classes)
            plist_array_append_item(list, plist_new_string(s.toUtf8().constData()));
        plist_dict_set_item(c, "$classes", list);
        const uint64_t uid = append(c);
        classes_.insert(key, uid);
        return uid;
    }

    uint64_t encode(const QVariant& v, int depth)
    {
        if (depth > kMaxDepth) {
            failed_ = true;
            return 0;
        }
        if (!v.isValid() || (v.isNull() && v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray))
            return 0;
        switch (v.typeId()) {
        case QMetaType::Bool:
            return append(plist_new_bool(v.toBool()));
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::Char:
        case QMetaType::SChar:
            return append(plist_new_uint(uint64_t(v.toLongLong())));
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar:
            return append(plist_new_uint(v.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return append(plist_new_real(v.toDouble()));
        case QMetaType::QString:
            return append(plist_new_string(v.toString().toUtf8().constData()));
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            return append(plist_new_data(b.constData(), uint64_t(b.size())));
        }
        case QMetaType::QUrl: {
            const uint64_t self = append(plist_new_dict());
            const uint64_t rel = append(plist_new_string(v.toUrl().toString(QUrl::FullyEncoded).toUtf8().constData()));
            plist_t d = plist_array_get_item(objects_, uint32_t(self));
            plist_dict_set_item(d, "NS.base", plist_new_uid(0));
            plist_dict_set_item(d, "NS.relative", plist_new_uid(rel));
            plist_dict_set_item(d, "$class", plist_new_uid(classUid({"NSURL", "NSObject"})));
            return self;
        }
        case QMetaType::QDateTime: {
            const uint64_t self = append(plist_new_dict());
            plist_t d = plist_array_get_item(objects_, uint32_t(self));
            const double t = double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0 - kNSDateEpochOffset;
            plist_dict_set_item(d, "NS.time", plist_new_real(t));
            plist_dict_set_item(d, "$class", plist_new_uid(classUid({"NSDate", "NSObject"})));
            return self;
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList:
            return encodeList(v.toList(), depth);
        case QMetaType::QVariantHash: {
            QVariantMap m;
            const QVariantHash h = v.toHash();
            for (auto it = h.begin(); it != h.end(); ++it)
                m.insert(it.key(), it.value());
            return encodeMap(m, depth);
        }
        case QMetaType::QVariantMap:
            return encodeMap(v.toMap(), depth);
        default:
            // A type the archive has no class for: stored as nil rather than guessed at.
            return 0;
        }
    }

    uint64_t encodeList(const QVariantList& list, int depth)
    {
        const uint64_t self = append(plist_new_dict());
        plist_t refs = plist_new_array();
        for (const QVariant& item : list)
            plist_array_append_item(refs, plist_new_uid(encode(item, depth + 1)));
        plist_t d = plist_array_get_item(objects_, uint32_t(self));
        plist_dict_set_item(d, "NS.objects", refs);
        plist_dict_set_item(d, "$class", plist_new_uid(classUid({"NSMutableArray", "NSArray", "NSObject"})));
        return self;
    }

    uint64_t encodeMap(const QVariantMap& map, int depth)
    {
        const uint64_t self = append(plist_new_dict());
        if (map.contains(QStringLiteral("$classname"))) {
            // An object of a class this program only carries through.
            QStringList classes = map.value(QStringLiteral("$classes")).toStringList();
            const QString name = map.value(QStringLiteral("$classname")).toString();
            if (classes.isEmpty() || classes.first() != name)
                classes.prepend(name);
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (it.key() == QLatin1String("$classname") || it.key() == QLatin1String("$classes"))
                    continue;
                const uint64_t uid = encode(it.value(), depth + 1);
                plist_dict_set_item(plist_array_get_item(objects_, uint32_t(self)), it.key().toUtf8().constData(),
                                    plist_new_uid(uid));
            }
            plist_dict_set_item(plist_array_get_item(objects_, uint32_t(self)), "$class", plist_new_uid(classUid(classes)));
            return self;
        }
        plist_t keys = plist_new_array();
        plist_t values = plist_new_array();
        for (auto it = map.begin(); it != map.end(); ++it) {
            plist_array_append_item(keys, plist_new_uid(append(plist_new_string(it.key().toUtf8().constData()))));
            plist_array_append_item(values, plist_new_uid(encode(it.value(), depth + 1)));
        }
        plist_t d = plist_array_get_item(objects_, uint32_t(self));
        plist_dict_set_item(d, "NS.keys", keys);
        plist_dict_set_item(d, "NS.objects", values);
        plist_dict_set_item(d, "$class",
                            plist_new_uid(classUid({"NSMutableDictionary", "NSDictionary", "NSObject"})));
        return self;
    }

    plist_t objects_;
    QHash<QString, uint64_t> classes_;
    bool failed_ = false;
};

// ---- reading -----------------------------------------------------------------------------

class Reader {
public:
    // `archiveBytes` bounds the work: every reference takes at least one byte of the archive, so
    // a well-formed graph is read in a few times as many steps; one that shares objects to
    // multiply itself (each level naming the next twice) is refused rather than expanded.
    Reader(plist_t objects, qsizetype archiveBytes)
        : objects_(objects), count_(plist_array_get_size(objects)), budget_(uint64_t(archiveBytes) * 16 + 4096)
    {
    }

    bool decodeUid(uint64_t uid, QVariant* out, int depth)
    {
        if (uid >= count_ || depth > kMaxDepth || busy_.contains(uid) || ++decoded_ > budget_)
            return false;   // out of range, too deep, an object that contains itself, or a bomb
        plist_t node = plist_array_get_item(objects_, uint32_t(uid));
        if (uid == 0 && plist_get_node_type(node) == PLIST_STRING && stringOf(node) == QLatin1String("$null")) {
            *out = QVariant();
            return true;
        }
        busy_.insert(uid);
        const bool ok = decodeNode(node, out, depth);
        busy_.remove(uid);
        return ok;
    }

private:
    // A value inside an object: a reference, or a plain value stored in place.
    bool decodeMember(plist_t node, QVariant* out, int depth)
    {
        if (!node)
            return false;
        if (plist_get_node_type(node) == PLIST_UID) {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            return decodeUid(uid, out, depth + 1);
        }
        return decodeNode(node, out, depth + 1);
    }

    bool decodeNode(plist_t node, QVariant* out, int depth)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            *out = bool(b);
            return true;
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            *out = qint64(u);
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            *out = d;
            return true;
        }
        case PLIST_STRING:
            *out = stringOf(node);
            return true;
        case PLIST_DATA: {
            char* p = nullptr;
            uint64_t n = 0;
            plist_get_data_val(node, &p, &n);
            *out = QByteArray(p, qsizetype(n));
            std::free(p);
            return true;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            *out = QDateTime::fromMSecsSinceEpoch(qint64((sec + kNSDateEpochOffset) * 1000.0 + usec / 1000.0), Qt::UTC);
            return true;
        }
        case PLIST_ARRAY: {
            QVariantList list;
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                QVariant item;
                if (!decodeMember(plist_array_get_item(node, i), &item, depth))
                    return false;
                list.append(item);
            }
            *out = list;
            return true;
        }
        case PLIST_DICT:
            return decodeObject(node, out, depth);
        default:
            return false;
        }
    }

    bool classOf(plist_t object, QString* name, QStringList* classes, int depth)
    {
        plist_t c = plist_dict_get_item(object, "$class");
        if (!c || plist_get_node_type(c) != PLIST_UID)
            return false;
        uint64_t uid = 0;
        plist_get_uid_val(c, &uid);
        if (uid >= count_ || depth > kMaxDepth)
            return false;
        plist_t cls = plist_array_get_item(objects_, uint32_t(uid));
        if (plist_get_node_type(cls) != PLIST_DICT)
            return false;
        plist_t n = plist_dict_get_item(cls, "$classname");
        if (!n || plist_get_node_type(n) != PLIST_STRING)
            return false;
        *name = stringOf(n);
        classes->clear();
        if (plist_t list = plist_dict_get_item(cls, "$classes"); list && plist_get_node_type(list) == PLIST_ARRAY)
            for (uint32_t i = 0; i < plist_array_get_size(list); ++i)
                if (plist_t s = plist_array_get_item(list, i); plist_get_node_type(s) == PLIST_STRING)
                    classes->append(stringOf(s));
        return true;
    }

    bool memberList(plist_t object, const char* key, QVariantList* out, int depth)
    {
        plist_t a = plist_dict_get_item(object, key);
        if (!a)
            return true;   // an empty collection may leave its list out
        if (plist_get_node_type(a) != PLIST_ARRAY)
            return false;
        QVariant v;
        if (!decodeNode(a, &v, depth))
            return false;
        *out = v.toList();
        return true;
    }

    // Every member of a dictionary, decoded, into *m; skipClass leaves out the
    // "$class" reference that a keyed object carries beside its members.
    bool decodeMembers(plist_t object, QVariantMap* m, int depth, bool skipClass)
    {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(object, &it);
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(object, it, &key, &val);
            if (!key)
                break;
            const QString k = takeString(key);
            if (skipClass && k == QLatin1String("$class"))
                continue;
            QVariant v;
            if (!decodeMember(val, &v, depth)) {
                std::free(it);
                return false;
            }
            m->insert(k, v);
        }
        std::free(it);
        return true;
    }

    bool decodeObject(plist_t object, QVariant* out, int depth)
    {
        QString name;
        QStringList classes;
        if (!classOf(object, &name, &classes, depth)) {
            // A plain dictionary stored in place: its values as they are.
            QVariantMap m;
            if (!decodeMembers(object, &m, depth, false))
                return false;
            *out = m;
            return true;
        }

        if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
            QVariantList keys, values;
            if (!memberList(object, "NS.keys", &keys, depth) || !memberList(object, "NS.objects", &values, depth)
                || keys.size() != values.size())
                return false;
            QVariantMap m;
            for (qsizetype i = 0; i < keys.size(); ++i)
                m.insert(keys[i].toString(), values[i]);
            *out = m;
            return true;
        }
        if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray") || name == QLatin1String("NSSet")
            || name == QLatin1String("NSMutableSet") || name == QLatin1String("NSOrderedSet")
            || name == QLatin1String("NSMutableOrderedSet")) {
            QVariantList items;
            if (!memberList(object, "NS.objects", &items, depth))
                return false;
            *out = items;
            return true;
        }
        if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
            QVariant s;
            plist_t n = plist_dict_get_item(object, "NS.string");
            if (!n) {
                *out = QString();
                return true;
            }
            if (!decodeMember(n, &s, depth))
                return false;
            *out = s.toString();
            return true;
        }
        if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
            QVariant b;
            plist_t n = plist_dict_get_item(object, "NS.data");
            if (n && !decodeMember(n, &b, depth))
                return false;
            *out = b.toByteArray();
            return true;
        }
        if (name == QLatin1String("NSURL")) {
            QVariant base, rel;
            if (!decodeMember(plist_dict_get_item(object, "NS.base"), &base, depth)
                || !decodeMember(plist_dict_get_item(object, "NS.relative"), &rel, depth))
                return false;
            const QUrl r(rel.toString());
            *out = base.toUrl().isValid() ? base.toUrl().resolved(r) : r;
            return true;
        }
        if (name == QLatin1String("NSDate")) {
            plist_t t = plist_dict_get_item(object, "NS.time");
            double secs = 0;
            if (t && plist_get_node_type(t) == PLIST_REAL)
                plist_get_real_val(t, &secs);
            *out = QDateTime::fromMSecsSinceEpoch(qint64((secs + kNSDateEpochOffset) * 1000.0), Qt::UTC);
            return true;
        }

        QVariantMap m;
        if (!decodeMembers(object, &m, depth, true))
            return false;
        m.insert(QStringLiteral("$classname"), name);
        m.insert(QStringLiteral("$classes"), classes);
        *out = m;
        return true;
    }

    plist_t objects_;
    uint64_t count_;
    QSet<uint64_t> busy_;
    uint64_t budget_;
    uint64_t decoded_ = 0;
};

} // namespace

QByteArray keyedArchiveTop(const QVariantMap& topLevel)
{
    Writer w;
    return w.finish(topLevel);
}

QByteArray keyedArchive(const QVariant& root)
{
    return keyedArchiveTop(QVariantMap{{QStringLiteral("root"), root}});
}

namespace {

uint64_t bigEndian(const uint8_t* p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Whether every string of a binary property list is free of the character U+0000. libplist
// keeps strings and dictionary keys as C strings and stops the program (an assertion) when
// one is read that holds a NUL, so such a list is refused here from its raw bytes, before
// libplist parses it. False as well for an object table that does not fit the bytes.
bool stringsHaveNoNul(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    constexpr uint64_t kHeader = 8, kTrailer = 32;
    if (size < kHeader + kTrailer)
        return false;
    const uint8_t* trailer = b + size - kTrailer;
    const unsigned offsetSize = trailer[6];
    const uint64_t objectCount = bigEndian(trailer + 8, 8);
    const uint64_t tableAt = bigEndian(trailer + 24, 8);
    const uint64_t bodyEnd = size - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || tableAt < kHeader || tableAt > bodyEnd
        || objectCount > (bodyEnd - tableAt) / offsetSize)
        return false;
    for (uint64_t i = 0; i < objectCount; ++i) {
        const uint64_t at = bigEndian(b + tableAt + i * offsetSize, offsetSize);
        if (at < kHeader || at >= bodyEnd)
            return false;
        const uint8_t marker = b[at];
        const unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6)
            continue;
        // The character count: the low nibble, or 0xF and an integer object after the marker.
        uint64_t count = marker & 0x0F;
        uint64_t data = at + 1;
        if (count == 0x0F) {
            if (data >= bodyEnd || (b[data] & 0xF0) != 0x10)
                return false;
            const unsigned n = 1u << (b[data] & 0x0F);
            if (n > 8 || data + 1 + n > bodyEnd)
                return false;
            count = bigEndian(b + data + 1, n);
            data += 1 + n;
        }
        const uint64_t unit = kind == 0x6 ? 2 : 1;
        if (count > (bodyEnd - data) / unit)
            return false;
        for (uint64_t c = 0; c < count; ++c) {
            const uint8_t* ch = b + data + c * unit;
            if (ch[0] == 0 && (unit == 1 || ch[1] == 0))
                return false;
        }
    }
    return true;
}

// Opens an archive: its object list and its top-level dictionary, or false.
bool openArchive(const QByteArray& bytes, PlistPtr* holder, plist_t* objects, plist_t* top)
{
    if (bytes.size() < 8 || !bytes.startsWith("bplist00") || bytes.size() > qsizetype(UINT32_MAX))
        return false;
    if (!stringsHaveNoNul(bytes))
        return false;
    plist_t raw = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &raw);
    holder->reset(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT)
        return false;
    plist_t archiver = plist_dict_get_item(raw, "$archiver");
    *objects = plist_dict_get_item(raw, "$objects");
    *top = plist_dict_get_item(raw, "$top");
    return archiver && plist_get_node_type(archiver) == PLIST_STRING
        && stringOf(archiver) == QLatin1String("NSKeyedArchiver") && *objects
        && plist_get_node_type(*objects) == PLIST_ARRAY && *top && plist_get_node_type(*top) == PLIST_DICT;
}

} // namespace

bool keyedUnarchiveTop(const QByteArray& bytes, QVariantMap* topLevel)
{
    topLevel->clear();
    PlistPtr holder;
    plist_t objects = nullptr, top = nullptr;
    if (!openArchive(bytes, &holder, &objects, &top))
        return false;
    Reader r(objects, bytes.size());
    QVariantMap out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(top, &it);
    bool ok = true;
    for (;;) {
        char* key = nullptr;
        plist_t ref = nullptr;
        plist_dict_next_item(top, it, &key, &ref);
        if (!key)
            break;
        const QString k = takeString(key);
        uint64_t uid = 0;
        QVariant v;
        if (!ref || plist_get_node_type(ref) != PLIST_UID) {
            ok = false;
            break;
        }
        plist_get_uid_val(ref, &uid);
        if (!r.decodeUid(uid, &v, 0)) {
            ok = false;
            break;
        }
        out.insert(k, v);
    }
    std::free(it);
    if (ok)
        *topLevel = out;
    return ok;
}

bool keyedUnarchive(const QByteArray& bytes, QVariant* root)
{
    *root = QVariant();
    PlistPtr holder;
    plist_t objects = nullptr, top = nullptr;
    if (!openArchive(bytes, &holder, &objects, &top))
        return false;
    plist_t rootRef = plist_dict_get_item(top, "root");
    if (!rootRef) {
        // Archives made with another top key: the first entry stands for the root.
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(top, &it);
        char* key = nullptr;
        plist_dict_next_item(top, it, &key, &rootRef);
        std::free(key);
        std::free(it);
    }
    if (!rootRef || plist_get_node_type(rootRef) != PLIST_UID)
        return false;
    uint64_t uid = 0;
    plist_get_uid_val(rootRef, &uid);
    Reader r(objects, bytes.size());
    QVariant v;
    if (!r.decodeUid(uid, &v, 0))
        return false;
    *root = v;
    return true;
}

namespace {

// A plain property list's nodes as Qt values: dictionaries, arrays, strings, integers (negative
// ones stored as their two's complement), reals and booleans; other kinds read as invalid.
QVariant plistToVariant(plist_t node, int depth)
{
    if (!node || depth > 32)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap m;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            m.insert(QString::fromUtf8(key), plistToVariant(value, depth + 1));
            std::free(key);
        }
        std::free(it);
        return m;
    }
    case PLIST_ARRAY: {
        QVariantList l;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            l.append(plistToVariant(plist_array_get_item(node, i), depth + 1));
        return l;
    }
    case PLIST_STRING:
        return plistStringValue(node);
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return qint64(v);  // negative integers are stored as their two's complement
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    default:
        return {};
    }
}

} // namespace

QString plistStringValue(void* node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return QString();
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    if (!s || length > uint64_t(std::numeric_limits<qsizetype>::max()))
        return QString();
    return QString::fromUtf8(s, qsizetype(length));
}

bool readPropertyList(const QByteArray& bytes, QVariant* root)
{
    *root = QVariant();
    const bool binary = bytes.startsWith("bplist00");
    if (bytes.isEmpty() || (binary && !stringsHaveNoNul(bytes)))
        return false;
    PlistPtr holder;
    plist_t node = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &node);
    if (!node)
        return false;
    holder.reset(node);
    *root = plistToVariant(node, 0);
    return true;
}
