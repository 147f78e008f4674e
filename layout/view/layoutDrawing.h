#pragma once
// Drawing layout elements from the model's data, and the drawing services the model asks of the
// window layer (layoutPlatformHooks). Pictures are kept by the model as PDF or image-file bytes;
// here they are decoded once (PDF pages through QtPdf) and cached for drawing. Texts are drawn
// with their stored runs (fonts, sizes, colours, styles), drawings and lines as stroked paths.
//
// Everything draws into a QPainter whose coordinates are layout points, y downwards (the
// editor view's coordinates, a PDF page, a picture of elements). Main thread only.

#include "layout/LayoutElement.h"
#include "layout/layoutServices.h"
#include "core/rtfCodec.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QSizeF>

#include <functional>
#include <vector>

class QPainter;
class QRectF;
class PasteboardItemNS;
class LayoutElementFile;

// Installs pictureSize, jpegData, pdfData, measureText and measureTitle (once is enough).
void installLayoutPlatformHooks();

// The size in points of picture bytes (PDF: the first page; images: pixels at 72 dpi unless
// the file says otherwise); false when the bytes do not decode.
bool layoutPictureSize(const QByteArray& data, vec2<double>* size);
// The picture decoded as a bitmap about `pixelsPerPoint` times its size in points (PDF pages
// are rendered, bitmaps kept as they are); null when it does not decode. Cached by the bytes.
QImage layoutPictureImage(const LayoutPicture& picture, double pixelsPerPoint = 2.0);

// The font of text elements and page titles: Helvetica 12.
QFont layoutDefaultFont();
// The font file elements draw and measure their names in: the system font at `size`, italic
// for an alias.
QFont layoutFileNameFont(double size, bool italic);
// A text's font: the one its text names ("Helvetica-BoldItalic" at its size), else the default.
class LayoutElementText;
QFont layoutTextFont(const LayoutElementText& text);
// The name a text stores for a font: the family, then "-Bold", "-Italic" or "-BoldItalic".
QString layoutFontName(const QFont& font);
// The font chosen last ("LayoutElementTextDefaultFont": its name and size), which new texts
// take; Helvetica at 10 points while none was chosen (then kept as chosen). Choosing stores it.
QFont layoutChosenTextFont();
void setLayoutChosenTextFont(const QFont& font);
// The text's runs in a document, every size times `zoom` (the editor shows the text at the
// layout's zoom); runs naming no font take the default font. The document's text comes back
// with the sizes divided again.
class QTextDocument;
void layoutTextToDocument(const LayoutElementText& text, QTextDocument* document, double zoom = 1.0);
RtfDocument layoutTextFromDocument(const QTextDocument* document, double zoom = 1.0);
// The height the text needs at the width, in points (its margins included).
double layoutTextHeight(const LayoutElementText& text, double width);
// The size of a one-line (or multi-line) text in the font new texts take.
vec2<double> layoutMeasureText(const QString& text);

// How file elements holding a web archive are drawn, installed by the web-page part of the
// program. `inEditor` is set when the painter paints the editor view itself: the live web view
// then shows the page; otherwise (pictures, PDF, printing, the pop-up window) the page's
// snapshot is drawn. False leaves the element to be drawn like any file element (its kept
// picture of the page, else its name). An empty drawer restores that.
using LayoutWebArchiveDrawer = std::function<bool(QPainter& painter, LayoutElementFile& element, const QRectF& rect,
                                                  bool inEditor)>;
void setLayoutWebArchiveDrawer(LayoutWebArchiveDrawer drawer);

// Draws the element into the rectangle (its destRect or any other), without its rotation.
void drawLayoutElement(QPainter& painter, LayoutElement& element, const rectT<double>& rect);
// The same with the element's rotation about the rectangle's centre.
void drawLayoutElementWithRotation(QPainter& painter, LayoutElement& element, const rectT<double>& rect);
// A text element's frame alone (nothing when its frame is off), as drawLayoutElement draws it.
void drawLayoutTextFrame(QPainter& painter, const LayoutElementText& text, const rectT<double>& rect);

// A file element without a picture: the desktop's icon for its type in a 16 x 16 square at the
// rectangle's origin, the alias badge over it for a file referenced where it lies, and the
// file name beside it (x + 20, its middle at y + 8) in the 12-point system font, italic for an
// alias.
void drawLayoutFileIconAndName(QPainter& painter, const LayoutElementFile& element, const QRectF& rect);
// The alias badge drawn over a 16 x 16 (or scaled) icon square.
void drawLayoutAliasBadge(QPainter& painter, const QRectF& square);

// The picture of a set of elements (imageOfElements): a one-page PDF of the size of their
// circumscribing rectangle, each element drawn into its destRect moved by minus the rectangle's
// origin (rotations not applied). Empty for an empty list.
QByteArray layoutPdfOfElements(const std::vector<LayoutElementRef>& elements);

// The first picture an item offers: its PDF, else its PNG, TIFF or other bitmap data. Null
// when the item holds none that decodes.
LayoutPicture layoutPictureFromItem(const PasteboardItemNS& item);
