#include "app/scanningFcsImageWindow.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "fcs/CorrelationScanningFCS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/ScanningFCSimage.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

class ProgramScanningImage : public qv::ScanningFcsImageWindow {
public:
    void show(const qv::CorrelationScanningFCS::ScanningImage& image) override
    {
        if (image.width < 1 || image.height < 1 ||
            image.pixels.size() < size_t(image.width) * size_t(image.height))
            return;
        ScanningFCSimage* img = alive();
        const ScanningFCSimage::Record record{image.analysedLines, image.secondWindowOffsetMs, image.lineMs};
        const auto fill = [&](SeqImageOnDisk* im) -> statusT {
            auto* px = static_cast<int16_t*>(im->rawDataPtr(0, 0, 0));
            if (!px)
                return kErrNoMemory;
            std::memcpy(px, image.pixels.data(), size_t(image.width) * size_t(image.height) * sizeof(int16_t));
            return 0;
        };
        bool opened = false;
        if (!img || width_ != image.width || height_ != image.height) {
            // A new frame of the new size, its display range the frame's minimum and maximum.
            std::unique_ptr<ScanningFCSimage> fresh;
            if (!img) {
                fresh = std::make_unique<ScanningFCSimage>();
                img = fresh.get();
            }
            if (img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelS16, image.width, image.height, 1, 1, 1, fill,
                                   nullptr, 0) != 0)
                return;
            width_ = image.width;
            height_ = image.height;
            if (fresh) {
                ImageDocumentList::shared().adopt(fresh.release());
                image_ = img;
                opened = true;
            }
        } else if (fill(img) != 0) {
            return;
        }
        // The bands follow the correlation's window and second offset as they are now.
        img->record = record;
        BioImageWindow* w = BioImageWindow::windowFor(img);
        if (opened || !w || !w->window() || !w->window()->isVisible()) {
            if (img->openWindow(1, QStringLiteral("scanning FCS"), nullptr, 1, -1, 0) != 0)
                return;
            w = BioImageWindow::windowFor(img);
            if (opened && w && w->window())
                w->window()->setFrameOrigin(QPointF(50, 50));
        }
        img->setNeedsRedisplay();
    }

    bool exists() const override { return alive() != nullptr; }

    bool isVisible() const override
    {
        ScanningFCSimage* img = alive();
        BioImageWindow* w = img ? BioImageWindow::windowFor(img) : nullptr;
        return w && w->window() && w->window()->isVisible();
    }

    void close() override
    {
        if (ScanningFCSimage* img = alive())
            if (BioImageWindow* w = BioImageWindow::windowFor(img))
                w->hide();
    }

    void destroy() override
    {
        if (ScanningFCSimage* img = alive())
            ImageDocumentList::shared().close(img);
        image_ = nullptr;
    }

private:
    // The image while the document list still holds it (its window's close box deletes it).
    ScanningFCSimage* alive() const
    {
        if (!image_)
            return nullptr;
        const auto& docs = ImageDocumentList::shared().documents();
        const bool held = std::any_of(docs.begin(), docs.end(), [&](const auto& d) { return d.get() == image_; });
        return held ? image_ : nullptr;
    }
    ScanningFCSimage* image_ = nullptr;
    int width_ = 0, height_ = 0;
};

} // namespace

void installScanningFcsImageWindow()
{
    static ProgramScanningImage window;
    qv::ScanningFcsImageWindow::install(&window);
}
