#include "layout/layoutServices.h"

#include "platform/files/desktopOpenable.h"

#include <QDateTime>

#include <mutex>

QString layoutPictureKind(const QByteArray& d) {
  if (d.startsWith("%PDF")) return QStringLiteral("pdf");
  if (d.startsWith("\x89PNG\r\n\x1a\n")) return QStringLiteral("png");
  if (d.size() >= 3 && uint8_t(d[0]) == 0xFF && uint8_t(d[1]) == 0xD8 && uint8_t(d[2]) == 0xFF)
    return QStringLiteral("jpeg");
  if (d.startsWith("II*\0") || d.startsWith(QByteArray("MM\0*", 4))) return QStringLiteral("tiff");
  if (d.startsWith("GIF87a") || d.startsWith("GIF89a")) return QStringLiteral("gif");
  if (d.startsWith("BM")) return QStringLiteral("bmp");
  return QString();
}

QString LayoutPicture::kind() const { return layoutPictureKind(data); }

QString LayoutPicture::extension() const {
  const QString k = kind();
  return k.isEmpty() ? QStringLiteral("dat") : k;
}

LayoutPlatformHooks& layoutPlatformHooks() {
  static LayoutPlatformHooks hooks;
  return hooks;
}

LayoutOpenHooks& layoutOpenHooks() {
  static LayoutOpenHooks hooks;
  return hooks;
}

statusT OpenReferencedFile(const QUrl& url, int64_t fpos, const QVariantMap& options) {
  const LayoutOpenHooks& h = layoutOpenHooks();
  if (!url.isLocalFile()) return kErrGeneral;
  if (h.openDocument && h.openDocument(url, fpos, options) == 0) return 0;
  if (!h.openWithDesktop || !desktopMayOpen(url.toLocalFile().toStdString())) return kErrGeneral;
  return h.openWithDesktop(url) ? 0 : kErrGeneral;
}

statusT openLayoutWebPage(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return kErrGeneral;
  const LayoutOpenHooks& h = layoutOpenHooks();
  return h.openWithDesktop && h.openWithDesktop(url) ? 0 : kErrGeneral;
}

namespace {
std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}
std::function<int64_t()>& clockFn() {
  static std::function<int64_t()> fn;
  return fn;
}
}  // namespace

int64_t layoutNow() {
  std::function<int64_t()> fn;
  {
    std::lock_guard<std::mutex> lock(clockMutex());
    fn = clockFn();
  }
  if (fn) return fn();
  return QDateTime::currentSecsSinceEpoch();
}

void setLayoutClock(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(clockMutex());
  clockFn() = std::move(clock);
}
