#include "image/core/ImageBase.h"

#include "image/core/ColorLut.h"

#include <cfloat>
#include <utility>

namespace {
ImageWindowHooks& hooks()
{
    static ImageWindowHooks h;
    return h;
}
} // namespace

ImageBase::ImageBase() = default;

ImageBase::ImageBase(DispLutRecord* record, int pixelType)
{
    if (record)
        curDispRecord = record;
    dtype = pixelType;
    resetRecordToType(*curDispRecord, pixelType);
}

bool ImageBase::lutBoxRecord(DispLutRecord* out)
{
    *out = *curDispRecord;
    return true;
}

void ImageBase::setLutBoxLutRange(double low, double high)
{
    curDispRecord->lutMin = low;
    curDispRecord->lutMax = high;
}

std::shared_ptr<ColorLut> ImageBase::lutBoxColorTable() { return ColorLut::lutOfIndex(int16_t(curDispRecord->lutID), this); }

ImageBase::~ImageBase()
{
    if (hooks().documentDeleted)
        hooks().documentDeleted(this);
}

void ImageBase::handToItsWindow()
{
    if (windowHooks().handToItsWindow)
        windowHooks().handToItsWindow(this);
}

void ImageBase::setWindowHooks(ImageWindowHooks h) { hooks() = std::move(h); }
const ImageWindowHooks& ImageBase::windowHooks() { return hooks(); }

namespace {
struct TypeRow {
    double min, max;
    int bits;
    bool isSigned;
};
TypeRow typeRow(int code)
{
    switch (code) {
    case 1: return {0, 255, 8, false};
    case 2: return {0, 65535, 16, false};
    case 3: return {-32768, 32767, 16, true};
    case 4: return {0, 4095, 12, false};
    case 5: return {0, 16383, 14, false};
    case 6: return {0, 10.0, 32, true};
    case 7: return {-128, 127, 8, true};
    default: return {0, 0, 0, false};
    }
}
} // namespace

double ImageBaseDtype::minValue(int code) { return typeRow(code).min; }
double ImageBaseDtype::maxValue(int code) { return typeRow(code).max; }
int ImageBaseDtype::bitsPerPixel(int code) { return typeRow(code).bits; }
int ImageBaseDtype::elementBytes(int code) { return (typeRow(code).bits + 7) / 8; }
bool ImageBaseDtype::isSigned(int code) { return typeRow(code).isSigned; }

statusT ImageBase::normaliseDispRange(DispLutRecord& r)
{
    statusT st = 0;
    if (r.dispMin > r.dispMax) {
        std::swap(r.dispMin, r.dispMax);
        r.inverted = !r.inverted;
        st = 256;
    } else if (r.dispMin == r.dispMax) {
        if (r.dispMax == r.lutMax)
            r.dispMin -= 1.0;
        else
            r.dispMax += 1.0;
        st = 256;
    }
    if (r.lutMin > r.dispMin)
        r.lutMin = r.dispMin;
    else if (r.dispMax > r.lutMax)
        r.lutMax = r.dispMax;
    return st;
}

void ImageBase::resetRecordToType(DispLutRecord& r, int pixelType)
{
    r.inverted = false;
    r.dataMin = r.lutMin = r.dispMin = ImageBaseDtype::minValue(pixelType);
    r.dataMax = r.lutMax = r.dispMax = ImageBaseDtype::maxValue(pixelType);
    normaliseDispRange(r);
}

statusT ImageBase::setDispMin(double v)
{
    curDispRecord->dispMin = v;
    return normaliseDispRange(*curDispRecord);
}

statusT ImageBase::setDispMax(double v)
{
    curDispRecord->dispMax = v;
    return normaliseDispRange(*curDispRecord);
}

statusT ImageBase::setDispRange(vec2<double>& range)
{
    curDispRecord->dispMin = range.x;
    curDispRecord->dispMax = range.y;
    return normaliseDispRange(*curDispRecord);
}

void ImageBase::selectLut(int16_t n, int16_t alternative)
{
    const int16_t u = alternative != 0 ? alternative : n;
    if (!ColorLut::lutOfIndex(u, this)) {
        curDispRecord->lutID = 8000;
        curLutID = 8000;
        return;
    }
    curDispRecord->lutID = n;
    curLutID = u;
}

void ImageBase::setDtype(int pixelType, bool reset)
{
    const int old = dtype;
    dtype = pixelType;
    if (reset)
        resetRecordToType(*curDispRecord, pixelType);
    if (pixelType != old)
        selectLut(int16_t(curDispRecord->lutID), 0);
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

void ImageBase::resizeWindowForPanels(int oldPanels, int newPanels)
{
    if (windowOpen && oldPanels >= 1 && newPanels >= 1 && oldPanels != newPanels && hooks().panelCountChanged)
        hooks().panelCountChanged(this, oldPanels, newPanels);
}
