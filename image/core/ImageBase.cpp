#include "ImageBase.h"

#include <cfloat>

namespace {
ImageWindowHooks& hooks()
{
    static ImageWindowHooks h;
    return h;
}
} // namespace

ImageBase::ImageBase() = default;

ImageBase::~ImageBase()
{
    if (hooks().documentDeleted)
        hooks().documentDeleted(this);
}

void ImageBase::setWindowHooks(ImageWindowHooks h) { hooks() = std::move(h); }
const ImageWindowHooks& ImageBase::windowHooks() { return hooks(); }

void ImageBase::setDtype(int pixelType, bool reset)
{
    dtype = pixelType;
    if (!reset)
        return;
    switch (pixelType) {
    case 1: displayMin = 0; displayMax = 255; break;
    case 2: displayMin = 0; displayMax = 65535; break;
    case 3: displayMin = -32768; displayMax = 32767; break;
    case 4: displayMin = 0; displayMax = 4095; break;
    case 5: displayMin = 0; displayMax = 16383; break;
    case 6: displayMin = 0; displayMax = 1; break;
    case 7: displayMin = -128; displayMax = 127; break;
    default: break;
    }
}

void ImageBase::showStoredTitle()
{
    const QString t = storedTitle.isNull() ? QString("") : storedTitle;
    setWindowTitle(t);
    savedTitle = t;
}

void ImageBase::setWindowTitle(const QString& title)
{
    windowTitle = title;
    if (windowOpen && hooks().setTitle)
        hooks().setTitle(this, title);
}

statusT ImageBase::openImageWindow(const QString& title)
{
    if (!title.isNull())
        windowTitle = title;
    if (hooks().openWindow) {
        const statusT st = hooks().openWindow(this, windowTitle);
        if (st == 0)
            windowOpen = true;
        return st;
    }
    windowOpen = true;
    return 0;
}

void ImageBase::redrawImageView(const rectT<double>* r)
{
    if (windowOpen && hooks().redraw)
        hooks().redraw(this, r);
}
