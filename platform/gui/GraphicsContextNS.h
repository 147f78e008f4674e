#pragma once
// Drawing. Custom views draw through ONE routine, ViewNS::drawRect(GraphicsContextNS&, dirty),
// for the screen, a PDF (QPdfWriter), a printer and an image. The context's painter is already
// set up in the view's coordinates (y up unless the view is flipped; bounds origin and scale
// applied) with antialiasing on. Shapes drawn with the painter follow those coordinates; text
// and images drawn through the helpers below stay upright in a y-up view.
#include <QPainter>
#include <QPointF>
#include <QRectF>

class QFont;
class QColor;
class QImage;
class QString;
class ImageNS;

class GraphicsContextNS {
public:
    enum class Destination { Screen, Image, PDF, Printer };

    // `painter` must already map the view's coordinates; `flipped` tells whether they run down.
    GraphicsContextNS(QPainter& painter, Destination destination, bool flipped);
    ~GraphicsContextNS();
    GraphicsContextNS(const GraphicsContextNS&) = delete;
    GraphicsContextNS& operator=(const GraphicsContextNS&) = delete;

    QPainter& painter() { return painter_; }
    Destination destination() const { return destination_; }
    // The Mac's currentContextDrawingToScreen: screen and backing images are the screen.
    bool isDrawingToScreen() const { return destination_ == Destination::Screen; }
    bool isFlipped() const { return flipped_; }

    // Text with its baseline starting at the point (view coordinates), drawn upright.
    void drawText(const QPointF& baselineStart, const QString& text);
    void drawText(const QPointF& baselineStart, const QString& text, const QFont& font, const QColor& color);
    // Text inside a rectangle of the view, upright, aligned with Qt::Alignment flags.
    void drawText(const QRectF& viewRect, int alignment, const QString& text);
    // An image filling the rectangle of the view, upright.
    void drawImage(const QRectF& viewRect, const QImage& image);
    void drawImage(const QRectF& viewRect, const ImageNS& image);

    // The innermost context being drawn into on this thread (null outside drawing).
    static GraphicsContextNS* current();

private:
    // Runs f with the painter mapped so that y runs down from the rectangle's top, keeping
    // the rectangle where it is in the view.
    template <class F>
    void upright(const QRectF& viewRect, F&& f);

    QPainter& painter_;
    Destination destination_;
    bool flipped_;
    GraphicsContextNS* previous_;
};
