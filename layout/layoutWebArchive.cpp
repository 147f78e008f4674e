#include "layout/layoutWebArchive.h"
#include "platform/archive/keyedArchive.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace {

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistRef = std::unique_ptr<void, PlistFree>;

void setString(plist_t dict, const char* key, const QString& value) {
  plist_dict_set_item(dict, key, plist_new_string(value.toUtf8().constData()));
}

plist_t resourceDict(const WebArchiveResource& r, bool isMain) {
  plist_t d = plist_new_dict();
  plist_dict_set_item(d, "WebResourceData", plist_new_data(r.data.constData(), uint64_t(r.data.size())));
  if (isMain) setString(d, "WebResourceFrameName", QString());
  setString(d, "WebResourceMIMEType", r.mimeType);
  if (!r.textEncoding.isEmpty()) setString(d, "WebResourceTextEncodingName", r.textEncoding);
  setString(d, "WebResourceURL", r.url.toString(QUrl::FullyEncoded));
  return d;
}

QString stringOf(plist_t dict, const char* key) {
  plist_t n = plist_dict_get_item(dict, key);
  if (!n || plist_get_node_type(n) != PLIST_STRING) return QString();
  return plistStringValue(n);
}

// False when the dictionary holds no URL or no data.
bool readResource(plist_t dict, WebArchiveResource* r) {
  if (!dict || plist_get_node_type(dict) != PLIST_DICT) return false;
  plist_t data = plist_dict_get_item(dict, "WebResourceData");
  if (!data || plist_get_node_type(data) != PLIST_DATA) return false;
  r->url = QUrl(stringOf(dict, "WebResourceURL"), QUrl::StrictMode);
  if (!r->url.isValid() || r->url.isEmpty()) return false;
  char* bytes = nullptr;
  uint64_t length = 0;
  plist_get_data_val(data, &bytes, &length);
  r->data = QByteArray(bytes ? bytes : "", qsizetype(bytes ? length : 0));
  std::free(bytes);
  r->mimeType = stringOf(dict, "WebResourceMIMEType");
  r->textEncoding = stringOf(dict, "WebResourceTextEncodingName");
  return true;
}

}  // namespace

const WebArchiveResource* WebArchive::resourceFor(const QUrl& url) const {
  if (mainResource.url == url) return &mainResource;
  for (const WebArchiveResource& r : subresources)
    if (r.url == url) return &r;
  return nullptr;
}

QByteArray webArchiveData(const WebArchive& archive) {
  PlistRef root(plist_new_dict());
  plist_dict_set_item(root.get(), "WebMainResource", resourceDict(archive.mainResource, true));
  if (!archive.subresources.isEmpty()) {
    plist_t list = plist_new_array();
    for (const WebArchiveResource& r : archive.subresources) plist_array_append_item(list, resourceDict(r, false));
    plist_dict_set_item(root.get(), "WebSubresources", list);
  }
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bytes, &length);
  QByteArray out(bytes ? bytes : "", qsizetype(bytes ? length : 0));
  std::free(bytes);
  return out;
}

statusT readWebArchive(const QByteArray& bytes, WebArchive* archive) {
  *archive = WebArchive();
  if (bytes.isEmpty() || bytes.size() > 0x7fffffff) return 260;
  plist_t raw = nullptr;
  plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &raw);
  PlistRef root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return 260;
  if (!readResource(plist_dict_get_item(root.get(), "WebMainResource"), &archive->mainResource)) {
    *archive = WebArchive();
    return 260;
  }
  plist_t list = plist_dict_get_item(root.get(), "WebSubresources");
  if (list && plist_get_node_type(list) == PLIST_ARRAY) {
    const uint32_t n = plist_array_get_size(list);
    for (uint32_t i = 0; i < n; ++i) {
      WebArchiveResource r;
      if (readResource(plist_array_get_item(list, i), &r)) archive->subresources.push_back(r);
    }
  }
  return 0;
}

QString webArchiveFileNameForURL(const QUrl& url) {
  const QString path = url.path();
  const QString last = path.section(QLatin1Char('/'), -1);
  if (last.isEmpty()) {
    // The site's root page (or a folder's): named after the host, else after the folder.
    const QString folder = path.section(QLatin1Char('/'), -2, -2);
    const QString base = folder.isEmpty() ? url.host() : folder;
    return (base.isEmpty() ? QStringLiteral("page") : base) + QStringLiteral(".webarchive");
  }
  const int dot = last.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > 0 ? last.left(dot) : last;
  return base + QStringLiteral(".webarchive");
}

LayoutWebHooks& layoutWebHooks() {
  static LayoutWebHooks hooks;
  return hooks;
}
