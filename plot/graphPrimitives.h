// Plain values through which the graph model draws, measures text and talks to
// the view that shows it. The model never touches a window-system type: a view
// layer implements Canvas, GraphHost and PlacardT and installs a text measurer.
//
// Coordinates are view points with y growing upwards (the graph view is not
// flipped); a Canvas implementation flips shapes as needed.
#pragma once

#include "core/geometry.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace graph {

// A colour with components 0 to 1 (calibrated RGB).
struct Color {
    double r = 0, g = 0, b = 0, a = 1;

    static Color rgb(double r, double g, double b, double a = 1) { return Color{r, g, b, a}; }
    // From 16-bit components over 65535.
    static Color rgb16(unsigned r, unsigned g, unsigned b, double a = 1)
    {
        return Color{r / 65535.0, g / 65535.0, b / 65535.0, a};
    }
    static Color black() { return Color{0, 0, 0, 1}; }
    static Color white() { return Color{1, 1, 1, 1}; }
    static Color red() { return Color{1, 0, 0, 1}; }
    static Color blue() { return Color{0, 0, 1, 1}; }
    static Color lightGray() { return Color{2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color gray() { return Color{0.5, 0.5, 0.5, 1}; }
    // The text colour of the desktop as the canvas being drawn into has it (black on a light
    // palette, light on a dark one); black while nothing is being drawn.
    static Color text();

    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Process-wide colours that the image export sets for the time of one
// rendering; unset by default.
extern std::optional<Color> gGraphColorOverride;
extern std::optional<Color> gTextColorOverride;
extern std::optional<Color> gBackgroundColorOverride;

enum class TextAlign { Natural, Center };

// What a text-attribute dictionary holds for the graph: a font, an optional
// foreground colour and the paragraph alignment.
struct TextAttributes {
    QString family = QStringLiteral("Helvetica");
    double pointSize = 9.0;
    bool bold = false;
    bool italic = false;
    std::optional<Color> color;
    TextAlign align = TextAlign::Natural;

    // Adds the entries of `o` that are set (the font always, the colour when set).
    void merge(const TextAttributes& o)
    {
        family = o.family;
        pointSize = o.pointSize;
        bold = o.bold;
        italic = o.italic;
        if (o.color)
            color = o.color;
        align = o.align;
    }
};

// A path of moves, lines, rectangles and ovals with its line width (1.0 for
// a new path). Built on any thread; drawn by a Canvas.
class Path {
public:
    enum class Op : uint8_t { Move, Line, Close, Rect, Oval };
    struct Element {
        Op op;
        double x, y, w, h;
    };

    double lineWidth = 1.0;

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    void reserve(size_t n) { elements_.reserve(n); }

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    // A line by (dx, dy) from the current point.
    void relativeLineTo(double dx, double dy);
    void closePath();
    void appendRect(double x, double y, double w, double h);
    void appendOval(double x, double y, double w, double h);
    // Appends the elements of another path (its line width is not taken).
    void append(const Path& o);
    vec2<double> currentPoint() const { return cur_; }
    // Number of line and move points, for tests and statistics.
    size_t pointCount() const;

private:
    std::vector<Element> elements_;
    vec2<double> cur_{0, 0};
    vec2<double> subpathStart_{0, 0};
};

// One entry of a drawing list: a colour and the paths to stroke and fill.
// Either path may be missing.
struct DrawingDict {
    Color color;
    std::optional<Path> stroke;
    std::optional<Path> fill;
};
// Drawn in list order.
using DrawingList = std::vector<DrawingDict>;

// The drawing target of one drawing pass (screen, PDF, printer, image).
class Canvas {
public:
    virtual ~Canvas();
    // True for the screen; false for printing, PDF and images.
    virtual bool drawsToScreen() const = 0;
    // The desktop's text colour, which drawing on the screen uses where nothing else is set;
    // black unless the window system's canvas says otherwise.
    virtual Color screenTextColor() const;
    virtual void save() = 0;
    virtual void restore() = 0;
    // Intersects the clip with the rectangle.
    virtual void clipRect(const rectT<double>& r) = 0;
    // Sets the fill and stroke colour.
    virtual void setColor(const Color& c) = 0;
    virtual void stroke(const Path& p) = 0;
    virtual void fill(const Path& p) = 0;
    // Draws text with the lower-left corner of its line box at `pt`.
    virtual void drawText(const QString& text, const vec2<double>& pt, const TextAttributes& attrs) = 0;
    // Concatenates a translation, or a rotation by degrees (counter-clockwise).
    virtual void translate(double dx, double dy) = 0;
    virtual void rotate(double degrees) = 0;
    virtual void setAntialias(bool on) = 0;
    enum class Blend { Normal, SourceOver };
    virtual void setBlend(Blend b) = 0;
    // Draws 8-bit pixel rows (no alpha) into `dest`. With one component the
    // bytes index `colorTable` (256 entries of 0xRRGGBB) when it is given, else
    // they are grey levels. With `flip` image row 0 lands at the lower edge.
    virtual void drawBitmap(const rectT<double>& dest, int width, int height, int components, int64_t rowBytes,
                            const unsigned char* bytes, const std::vector<uint32_t>* colorTable, bool flip) = 0;
};

// The canvas that drawing code of the current thread draws into; null when no
// drawing is under way, and then drawing calls do nothing.
Canvas* currentCanvas();
class CanvasScope {
public:
    explicit CanvasScope(Canvas* c);
    ~CanvasScope();
    CanvasScope(const CanvasScope&) = delete;
    CanvasScope& operator=(const CanvasScope&) = delete;

private:
    Canvas* saved_;
};

// Whether the current drawing goes to the screen (false without a canvas).
bool drawingToScreen();

// The colour an element draws with when its attributes carry none.
Color defaultForeground();

// Size of a text drawn with the attributes. The view layer installs the real
// font measurement; without one a fixed approximation of Helvetica is used
// (0.55 × point size per character, 1.2 × point size high).
using TextMeasurer = std::function<vec2<double>(const QString&, const TextAttributes&)>;
void setTextMeasurer(TextMeasurer m);
vec2<double> measureText(const QString& text, const TextAttributes& attrs);

// A menu as a list of items, filled by the model and shown by the view.
struct MenuItemSpec {
    QString title;
    long tag = 0;
    QString action;       // selector-style name, e.g. "plotMenu:"; empty: none
    bool checked = false;
    bool separator = false;
    bool enabled = true;
    QString toolTip;
    std::vector<MenuItemSpec> submenu;
    QString submenuTitle; // non-empty when the item carries a submenu
};
using MenuSpec = std::vector<MenuItemSpec>;

// The small text placard of the view, as the plots use it.
class PlacardT {
public:
    virtual ~PlacardT();
    virtual vec2<double> sizeWithText(const QString& text, bool italic) = 0;
    virtual void setText(const QString& text, const vec2<double>& pos, bool italic) = 0;
    virtual void hide() = 0;
};

// The view that shows a graph, as the model uses it.
class GraphHost {
public:
    virtual ~GraphHost();
    virtual rectT<double> bounds() const = 0;
    // Mouse position in view coordinates.
    virtual vec2<double> mousePos() const = 0;
    virtual void updateTrackingAreas() = 0;
    virtual void setNeedsDisplay() = 0;
    virtual void updateTextInfoBox() = 0;
    // The colour table (256 entries 0xRRGGBB) of the window's colour-table
    // view, for plots drawn through one; null when there is none.
    virtual const std::vector<uint32_t>* colorTable() const { return nullptr; }
};

// rectT built from its four numbers.
inline rectT<double> makeRect(double x, double y, double w, double h)
{
    rectT<double> r;
    r.o.x = x;
    r.o.y = y;
    r.s.x = w;
    r.s.y = h;
    return r;
}

// The smallest rectangle containing both; a rectangle of zero width or height
// counts as empty.
rectT<double> unionRect(const rectT<double>& a, const rectT<double>& b);
// Normalised copy: non-negative size.
rectT<double> standardRect(const rectT<double>& r);
// Point in rectangle, edges included (rectangle normalised first).
bool pointInRect(const vec2<double>& p, const rectT<double>& r);

} // namespace graph
