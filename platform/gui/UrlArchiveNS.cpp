#include "UrlArchiveNS.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace {
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

plist_t newUtf8(const QByteArray& s) { return plist_new_string(s.constData()); }

QString stringOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char* v = nullptr;
    plist_get_string_val(node, &v);
    QString s = v ? QString::fromUtf8(v) : QString();
    std::free(v);
    return s;
}

bool uidOf(plist_t node, uint64_t* out)
{
    if (!node || plist_get_node_type(node) != PLIST_UID)
        return false;
    plist_get_uid_val(node, out);
    return true;
}
} // namespace

QByteArray keyedArchiveURLNS(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return {};
    PlistPtr root(plist_new_dict());
    plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root.get(), "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root.get(), "$top", top);

    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t urlObj = plist_new_dict();
    plist_dict_set_item(urlObj, "NS.base", plist_new_uid(0));
    plist_dict_set_item(urlObj, "NS.relative", plist_new_uid(2));
    plist_dict_set_item(urlObj, "$class", plist_new_uid(3));
    plist_array_append_item(objects, urlObj);
    plist_array_append_item(objects, newUtf8(url.toEncoded()));
    plist_t cls = plist_new_dict();
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string("NSURL"));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(cls, "$classes", classes);
    plist_dict_set_item(cls, "$classname", plist_new_string("NSURL"));
    plist_array_append_item(objects, cls);
    plist_dict_set_item(root.get(), "$objects", objects);

    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root.get(), &bin, &len);
    if (!bin)
        return {};
    QByteArray out(bin, qsizetype(len));
    plist_to_bin_free(bin);
    return out;
}

QUrl keyedUnarchiveURLNS(const QByteArray& data)
{
    // A binary property list starts with "bplist"; anything else is not ours to read.
    if (data.size() < 8 || !data.startsWith("bplist"))
        return {};
    plist_t raw = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return {};
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    plist_t top = plist_dict_get_item(root.get(), "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return {};
    const uint32_t n = plist_array_get_size(objects);
    auto object = [&](uint64_t uid) -> plist_t { return uid < n ? plist_array_get_item(objects, uint32_t(uid)) : nullptr; };

    uint64_t rootUid = 0;
    if (!uidOf(plist_dict_get_item(top, "root"), &rootUid))
        return {};
    plist_t urlObj = object(rootUid);
    if (!urlObj || plist_get_node_type(urlObj) != PLIST_DICT)
        return {};
    // The root must be an NSURL.
    uint64_t clsUid = 0;
    if (!uidOf(plist_dict_get_item(urlObj, "$class"), &clsUid))
        return {};
    plist_t cls = object(clsUid);
    if (!cls || plist_get_node_type(cls) != PLIST_DICT || stringOf(plist_dict_get_item(cls, "$classname")) != "NSURL")
        return {};
    uint64_t relUid = 0, baseUid = 0;
    if (!uidOf(plist_dict_get_item(urlObj, "NS.relative"), &relUid))
        return {};
    QUrl rel = QUrl::fromEncoded(stringOf(object(relUid)).toUtf8());
    if (uidOf(plist_dict_get_item(urlObj, "NS.base"), &baseUid) && baseUid != 0) {
        // A relative URL with a base archived as a URL object of its own.
        plist_t baseObj = object(baseUid);
        uint64_t baseRel = 0;
        if (baseObj && plist_get_node_type(baseObj) == PLIST_DICT &&
            uidOf(plist_dict_get_item(baseObj, "NS.relative"), &baseRel))
            rel = QUrl::fromEncoded(stringOf(object(baseRel)).toUtf8()).resolved(rel);
    }
    return rel.isValid() ? rel : QUrl();
}
