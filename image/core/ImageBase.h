#pragma once
// ImageBase: the window part of an image document: the pixel type the window shows, the
// titles, the stored window rectangle and the magnification. The window itself is made by
// the window layer through the hooks below, so documents can be opened, read and tested
// without any window.

#include "geometry.h"
#include "qvStatus.h"

#include <QString>

#include <functional>

class ImageBase;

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
};

class ImageBase {
public:
    ImageBase();
    ImageBase(const ImageBase&) = delete;
    ImageBase& operator=(const ImageBase&) = delete;
    virtual ~ImageBase();

    static void setWindowHooks(ImageWindowHooks hooks);
    static const ImageWindowHooks& windowHooks();

    // Pixel type codes as BioImage numbers them (1 unsigned 8-bit, 2 unsigned 16-bit, ...).
    int dtype = 2;
    // Display range; with reset, setDtype makes it the type's full range.
    double displayMin = 0, displayMax = 65535;
    // Sets the pixel type of the window part.
    virtual void setDtype(int pixelType, bool reset);

    QString storedTitle;     // the title kept with the image
    QString savedTitle;      // a copy of the title last shown from the stored one
    QString windowTitle;     // the title the window shows
    rectT<double> windowRect;
    double magnification = 100.0;
    bool windowOpen = false;

    // The window title becomes the stored title ("" when none) and the saved title a copy of it.
    void showStoredTitle();
    // Sets the window title (through the window layer when a window is open).
    void setWindowTitle(const QString& title);
    // Opens the window through the hooks. 0, or the window layer's status.
    statusT openImageWindow(const QString& title);
    void redrawImageView(const rectT<double>* r = nullptr);
};
