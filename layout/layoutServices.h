#pragma once
// What the layout model needs from outside its own layer: pictures as bytes, the few picture
// and text services that need a drawing library (installed by the window layer), and the
// clock that stamps elements (replaceable so that lock rules can be tested).

#include "core/geometry.h"

#include "core/qvStatus.h"

#include <QByteArray>
#include <QUrl>
#include <QVariantMap>
#include <QString>

#include <cstdint>
#include <functional>

// A picture as the model keeps it: the bytes of a PDF or of an image file (PNG, JPEG, TIFF,
// GIF, BMP) and its size in points. Decoding and drawing are the view's job.
struct LayoutPicture {
  QByteArray data;
  vec2<double> size;

  bool isNull() const { return data.isEmpty(); }
  // "pdf", "png", "jpeg", "tiff", "gif", "bmp" by the data's signature; "" when unknown.
  QString kind() const;
  // The file name extension for the kind ("pdf", "png", "jpeg", ...), "dat" when unknown.
  QString extension() const;
};

// The signature test of LayoutPicture::kind on any bytes.
QString layoutPictureKind(const QByteArray& data);

// Services of the drawing layer. Every member may be empty; the model then does what it can
// without it (see each caller).
struct LayoutPlatformHooks {
  // True when the bytes decode as a picture; its size in points goes to *size (may be null).
  std::function<bool(const QByteArray& data, vec2<double>* size)> pictureSize;
  // The picture as a JPEG file (no alpha) at the quality (0..1); empty on failure.
  std::function<QByteArray(const LayoutPicture& picture, double quality)> jpegData;
  // The picture as a one-page PDF of its size; empty on failure.
  std::function<QByteArray(const LayoutPicture& picture)> pdfData;
  // Measured size of a text in the system font of the size (italic when asked).
  std::function<vec2<double>(const QString& text, double fontSize, bool italic)> measureText;
  // Measured size of a page title in the text elements' default font (Helvetica 12 when none).
  std::function<vec2<double>(const QString& text)> measureTitle;
};
LayoutPlatformHooks& layoutPlatformHooks();

// Opening what an element refers to, installed by the program's start-up. Either may be empty.
struct LayoutOpenHooks {
  // Opens the file as a document of the program at the packet position; 0 when it did.
  std::function<statusT(const QUrl& url, int64_t fpos, const QVariantMap& options)> openDocument;
  // Hands a local file or a web page to the desktop's opener or browser; true when it went.
  std::function<bool(const QUrl& url)> openWithDesktop;
};
LayoutOpenHooks& layoutOpenHooks();

// Opens the file as a document of the program; when the program cannot, the desktop's opener
// gets it, unless it is a program or a ".desktop" entry (those are never run from a layout).
// 0 when something opened it, 256 otherwise.
statusT OpenReferencedFile(const QUrl& url, int64_t fpos, const QVariantMap& options);
// A web page (http or https) goes to the desktop's browser. 0 or 256.
statusT openLayoutWebPage(const QUrl& url);

// Seconds since 1970-01-01 00:00 UTC: the system clock unless a test clock is installed.
int64_t layoutNow();
// Installs a clock (an empty function restores the system clock).
void setLayoutClock(std::function<int64_t()> clock);
