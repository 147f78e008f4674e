// SeqImageOnDisk.h first: the container headers below it use names that Qt's headers define as macros.
#include "sequence/core/SeqImageOnDisk.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"

#include "lib/QvNeuron/ns/src/std/nserror.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::vector<QvNeuronTracerWindow*>& openWindows()
{
    static std::vector<QvNeuronTracerWindow*> w;
    return w;
}

double sample(int pixelType, const void* plane, int64_t i)
{
    switch (pixelType) {
    case 1: return static_cast<const uint8_t*>(plane)[i];
    case 7: return static_cast<const int8_t*>(plane)[i];
    case 3: return static_cast<const int16_t*>(plane)[i];
    case 6: return static_cast<const float*>(plane)[i];
    default: return static_cast<const uint16_t*>(plane)[i];
    }
}

QString imageName(SeqImageOnDisk* image)
{
    QString name = image->file.fileName();
    if (name.isEmpty())
        name = image->windowTitle;
    if (name.isEmpty())
        name = image->dataIDString();
    return name;
}

} // namespace

QvNeuronTracerWindow::QvNeuronTracerWindow(SeqImageOnDisk* image)
    : image_(image), imageBase_(image), frame_(image->currentFrame), channel_(0)
{
    // The library prints from the first tracing window on.
    ns_print_set_enabled(true);
}

QvNeuronTracerWindow::~QvNeuronTracerWindow()
{
    auto& list = openWindows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

QvNeuronDisplayWindow* QvNeuronTracerWindow::displayController() const
{
    return qobject_cast<QvNeuronDisplayWindow*>(controller());
}

QvNeuronViewNS* QvNeuronTracerWindow::view() const
{
    QvNeuronDisplayWindow* c = displayController();
    return c ? c->view() : nullptr;
}

QImage QvNeuronTracerWindow::projectionPicture(SeqImageOnDisk* image, int64_t frame, int64_t channel)
{
    if (!image || !image->dataLoaded)
        return {};
    const int w = std::abs(image->fullRect.s.x) / std::max(1, image->binning.x);
    const int h = std::abs(image->fullRect.s.y) / std::max(1, image->binning.y);
    if (w <= 0 || h <= 0)
        return {};
    const int64_t n = int64_t(w) * h;
    std::vector<double> brightest(size_t(n), -std::numeric_limits<double>::infinity());
    const int64_t slices = std::max<int64_t>(1, image->zCount);
    bool any = false;
    for (int64_t z = 0; z < slices; ++z) {
        const void* plane = image->rawDataPtr(frame, channel, z);
        if (!plane)
            continue;
        any = true;
        for (int64_t i = 0; i < n; ++i) {
            const double v = sample(image->pixelType, plane, i);
            if (v > brightest[size_t(i)])
                brightest[size_t(i)] = v;
        }
    }
    if (!any)
        return {};
    double lo = image->curDispRecord->dispMin, hi = image->curDispRecord->dispMax;
    if (image->pixelType == 1) {
        lo = 0;
        hi = 255;
    }
    const double scale = hi > lo ? 255.0 / (hi - lo) : 1.0;
    QImage out(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double v = brightest[size_t(int64_t(y) * w + x)];
            const uchar g = std::isfinite(v) ? uchar(std::clamp(std::round((v - lo) * scale), 0.0, 255.0)) : 0;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
        }
    }
    return out;
}

bool QvNeuronTracerWindow::build()
{
    const QImage picture = projectionPicture(image_, frame_, channel_);
    const double width = std::clamp(double(picture.isNull() ? 400 : picture.width()), 240.0, 900.0);
    const double height = std::clamp(double(picture.isNull() ? 300 : picture.height()), 180.0, 700.0);
    auto* w = new WindowNS(QRectF(180, 180, width, height));
    auto* c = new QvNeuronDisplayWindow;
    if (!c->initWithWindow(w, this)) {
        delete c;
        delete w;
        return false;
    }
    auto* view = new QvNeuronViewNS;
    view->setPicture(picture);
    // Micrometres per stored pixel: a binned pixel covers `binning` camera pixels.
    const double size = image_->pixelSizeUm > 0 ? double(image_->pixelSizeUm) : 1.0;
    view->setVoxelSize(std::max(1, image_->binning.x) * size, std::max(1, image_->binning.y) * size);
    w->setContentView(view);
    c->setView(view);
    const QString title = QStringLiteral("%1 fr%2 ch%3").arg(imageName(image_)).arg(frame_ + 1).arg(channel_ + 1);
    w->setTitle((title + QStringLiteral(" - QvNeuron")).left(1151));
    w->makeKeyAndOrderFront();
    return true;
}

void QvNeuronTracerWindow::dismiss()
{
    auto& list = openWindows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    image_ = nullptr;
    imageBase_ = nullptr;
    close();
    // Not now: the close box runs this from inside the window's own event handling.
    dispatch_async(dispatch_get_main_queue(), [this] { delete this; });
}

void QvNeuronTracerWindow::requestClose() { dismiss(); }

QvNeuronTracerWindow* openNeuronTracingWindow(SeqImageOnDisk* image)
{
    if (!image)
        return nullptr;
    for (QvNeuronTracerWindow* w : openWindows()) {
        if (w->image() == image) {
            if (WindowNS* win = w->window())
                win->makeKeyAndOrderFront();
            return w;
        }
    }
    auto* w = new QvNeuronTracerWindow(image);
    if (!w->build()) {
        delete w;
        return nullptr;
    }
    openWindows().push_back(w);
    return w;
}

std::vector<QvNeuronTracerWindow*> neuronTracingWindowsOf(const SeqImageOnDisk* image)
{
    std::vector<QvNeuronTracerWindow*> out;
    if (!image)
        return out;
    for (QvNeuronTracerWindow* w : openWindows())
        if (w->image() == image)
            out.push_back(w);
    return out;
}

void closeNeuronTracingWindowsOf(const ImageBase* image)
{
    if (!image)
        return;
    std::vector<QvNeuronTracerWindow*> going;
    for (QvNeuronTracerWindow* w : openWindows())
        if (w->imageBase_ == image)
            going.push_back(w);
    for (QvNeuronTracerWindow* w : going)
        w->dismiss();
}
