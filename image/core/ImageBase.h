#pragma once
// ImageBase: the window part of an image document: the pixel type the window shows, the
// titles, the stored window rectangle and the magnification. The window itself is made by
// the window layer through the hooks below, so documents can be opened, read and tested
// without any window.

#include "image/core/DispLutRecord.h"
#include "image/core/LutBoxImage.h"
#include "core/arrayT.h"
#include "core/geometry.h"
#include "core/listT.h"
#include "core/qvStatus.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class ImageBase;
class ColorLut;

// What a pixel type code tells by itself: 1 unsigned 8-bit, 2 unsigned 16-bit, 3 signed 16-bit,
// 4 12-bit and 5 14-bit values in 16-bit words, 6 32-bit float, 7 signed 8-bit. The minimum and
// maximum are the range a display is reset to (0 to 10.0 for float); any other code 0 to 0,
// 0 bits, unsigned.
struct ImageBaseDtype {
    static double minValue(int code);
    static double maxValue(int code);
    static int bitsPerPixel(int code);
    // Bytes of one stored element: 1, 2 (also for 12- and 14-bit values) or 4; 0 for other codes.
    static int elementBytes(int code);
    static bool isSigned(int code);
};

// What the window layer does for image documents. Without hooks (tests, command line) an
// opened window is only marked open.
struct ImageWindowHooks {
    // Opens (or brings up) the window of the image, titled; a status.
    std::function<statusT(ImageBase*, const QString& title)> openWindow;
    // Redraws the image view (a rectangle of it, or all of it when null).
    std::function<void(ImageBase*, const rectT<double>*)> redraw;
    // Sets the window title.
    std::function<void(ImageBase*, const QString& title)> setTitle;
    // The window is going away with its document.
    std::function<void(ImageBase*)> documentDeleted;
    // A new image whose window is to own it (a result an analysis opened): the program keeps it
    // with its open documents, so that closing its window, or quitting, deletes it.
    std::function<void(ImageBase*)> handToItsWindow;
    // The number of panels the image shows changed from the first count to the second: the
    // window is resized so that each panel keeps its size.
    std::function<void(ImageBase*, int oldPanels, int newPanels)> panelCountChanged;
};

class ImageBase : public LutBoxImage {
public:
    ImageBase();
    // A window part showing `record` (null: its own) for pixels of `pixelType`, the record's
    // ranges reset to the type's.
    ImageBase(DispLutRecord* record, int pixelType);
    ImageBase(const ImageBase&) = delete;
    ImageBase& operator=(const ImageBase&) = delete;
    virtual ~ImageBase();

    static void setWindowHooks(ImageWindowHooks hooks);
    // Through the installed hook; without one the caller keeps what it made.
    void handToItsWindow();
    static const ImageWindowHooks& windowHooks();

    // Pixel type codes as BioImage numbers them (1 unsigned 8-bit, 2 unsigned 16-bit, ...).
    int dtype = 2;
    // Sets the pixel type of the window part. With reset the record in force loses its inverted
    // flag and takes the type's range as data, colour-table and display range (then kept in
    // order); a changed type selects the record's colour table again.
    virtual void setDtype(int pixelType, bool reset);
    // The pixel type the display range is shown and edited in: the image's own, unless the
    // range stands for something else (the quantum-dot tracker's D colouring reads it as reals).
    virtual int displayPixelType() const { return dtype; }

    // ---- the display bitmap and its display record ----
    rectT<int> imageRect;                         // origin and size of the bitmap in pixels
    // The rendered frame, rows from the top: one colour-table index per pixel, or four bytes
    // (red, green, blue, one not drawn) per pixel.
    heapT<unsigned char> dispBuffer;
    // Sparse images: x, y and a third coordinate per stored pixel; empty for raster images.
    listT<vec3<unsigned short>> sparsePixels{0, 1000};
    DispLutRecord ownRecord;                      // in force until the document points elsewhere
    DispLutRecord* curDispRecord = &ownRecord;    // the record of the channel or view shown
    int16_t curLutID = 0;                         // the colour table drawn
    QList<std::shared_ptr<ColorLut>> ownLuts;     // colour tables stored with this image

    virtual bool isSparse() const { return sparsePixels.count() > 0; }
    // New display bounds for the record in force, then the range kept in order: reversed bounds
    // swap and toggle the inverted flag, equal bounds are separated by 1.0 (both 256), and the
    // colour-table range is widened toward the display range (one side per call). 0 otherwise.
    virtual statusT setDispMin(double v);
    virtual statusT setDispRange(vec2<double>& range);
    statusT setDispMax(double v);
    // Keeps a record's display range in order as the setters do; 0 or 256.
    static statusT normaliseDispRange(DispLutRecord& r);
    // No inverted flag; data, colour-table and display range the type's; kept in order.
    static void resetRecordToType(DispLutRecord& r, int pixelType);
    // Chooses the colour table: the alternative when not 0, else n. When no table has that
    // number the record's table and the one drawn both become 8000; otherwise the record keeps
    // n and the alternative (or n) is drawn.
    virtual void selectLut(int16_t n, int16_t alternative);

    QString storedTitle;     // the title kept with the image
    QString savedTitle;      // a copy of the title last shown from the stored one
    QString windowTitle;     // the title the window shows
    rectT<double> windowRect{50, 50, 250, 250};   // screen points, until a file or the window sets it
    double magnification = 100.0;
    bool windowOpen = false;

    // The window title becomes the stored title ("" when none) and the saved title a copy of it.
    void showStoredTitle();
    // Sets the window title (through the window layer when a window is open).
    void setWindowTitle(const QString& title);
    // Opens the window through the hooks. 0, or the window layer's status.
    statusT openImageWindow(const QString& title);
    void redrawImageView(const rectT<double>* r = nullptr);
    // LutBoxImage: the side panel's range box edits the record in force; the strip is drawn
    // while the window is open.
    bool lutBoxRecord(DispLutRecord* out) override;
    statusT setLutBoxDispMin(double v) override { return setDispMin(v); }
    statusT setLutBoxDispMax(double v) override { return setDispMax(v); }
    void setLutBoxLutRange(double low, double high) override;
    std::shared_ptr<ColorLut> lutBoxColorTable() override;
    bool lutBoxWindowShown() const override { return windowOpen; }

    // Tells the window layer that the panel count changed (nothing without an open window or
    // when the counts are equal or not both 1 or more).
    void resizeWindowForPanels(int oldPanels, int newPanels);
};
