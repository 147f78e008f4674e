#include "acquisition/view/FullFrameMaskEditor.h"

#include "acquisition/view/BioImageDialogWindow.h"
#include "sequence/core/view/BioImageFrameDrawing.h"
#include "sequence/core/view/MaskSettingDialog.h"
#include "platform/gui/WindowNS.h"
#include "image/core/displayModes.h"

#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

// The full frame's display zoom: points of its picture per frame pixel.
double fullFrameZoom(const BioImageDialog::FullImageT& full)
{
    return full.magnification > 0 ? full.magnification / 100.0 : 1.0;
}

// The full image in its window's picture, whose view coordinates are points of the picture
// (the label centres it).
class FullFrameMaskTarget : public MaskEditTarget {
public:
    FullFrameMaskTarget(BioImageDialog& panel, CameraImageWindowT* window)
        : panel_(panel), full_(panel.fullImage), window_(window)
    {
    }
    BioImage& image() override { return full_; }
    int64_t commandWord() const override
    {
        return int64_t(reinterpret_cast<intptr_t>(static_cast<const BioImage*>(&full_)));
    }
    int64_t channelCount() const override { return std::max<int64_t>(1, full_.chanN); }
    // The window shows the frame the camera delivered last, which the image holds as frame 0.
    int64_t frame() const override { return 0; }
    int64_t currentZ() const override { return full_.currentZSlice(); }
    int64_t zCount() const override { return std::max<int64_t>(1, full_.zCount); }
    int displayMode() const override { return full_.displayMode; }
    statusT setDisplayMode(int mode) override
    {
        if (!dispModes::isAvailable(mode, full_.chanN))
            return kErrGeneral;
        full_.displayMode = mode;
        return 0;
    }
    int firstShownChannel() const override
    {
        return std::max(0, dispModes::channels(full_.displayMode, 0, full_.chanN, full_.ratio).first);
    }
    double displayMinimum() const override { return full_.currentRecord.dispMin; }
    bool channelDisplayMinimum(int channel, int, double* value) const override
    {
        if (channel < 0 || channel >= full_.chanN)
            return false;
        *value = full_.channelRecord(channel).dispMin;
        return true;
    }
    void redraw(bool) override
    {
        // The picture is made from the frame and the mask every time.
        if (window_)
            window_->redraw();
    }
    // The full frame shows and edits the sequence's ROIs, in its own binned pixels.
    int64_t roiCount() const override { return panel_.seqImage.roiList.count(); }
    void roiOutlines(std::vector<std::vector<vec2<double>>>* outlines, int64_t* width, int64_t* height) override
    {
        const BioImageDialog::SeqImageT& seq = panel_.seqImage;
        const double kx = 1.0 / std::max(1, full_.binningX), ky = 1.0 / std::max(1, full_.binningY);
        for (int64_t k = 0; k < seq.roiList.count(); ++k) {
            const Roi* roi = seq.roiList.elementAt(k);
            if (!roi)
                continue;
            std::vector<vec2<double>> poly = roi->polygonAt(seq.ovalRois, seq.currentFrame, false);
            for (vec2<double>& v : poly)
                v = vec2<double>(v.x * kx, v.y * ky);
            outlines->push_back(std::move(poly));
        }
        *width = std::max(0, full_.width);
        *height = std::max(0, full_.height);
    }
    double pixelSizeUm() const override { return full_.pixelSizeUm; }
    vec2<int> binning() const override { return {std::max(1, full_.binningX), std::max(1, full_.binningY)}; }

    QWidget* eventWidget() const override { return window_ ? window_->view() : nullptr; }
    WindowNS* window() const override { return window_ ? WindowNS::windowOf(window_->view()) : nullptr; }
    vec2<double> viewPosOf(const QPointF& p) const override
    {
        const QLabel* label = window_ ? window_->view() : nullptr;
        if (!label)
            return {p.x(), p.y()};
        const QPixmap pm = label->pixmap();
        return {p.x() - (label->width() - pm.width()) / 2.0, p.y() - (label->height() - pm.height()) / 2.0};
    }
    bool isVisible(vec2<double> p) const override
    {
        const QLabel* label = window_ ? window_->view() : nullptr;
        if (!label || label->pixmap().isNull())
            return false;
        const QPixmap pm = label->pixmap();
        return p.x >= 0 && p.y >= 0 && p.x < pm.width() && p.y < pm.height();
    }
    vec2<double> viewPosToPixel(vec2<double> p) const override
    {
        const double z = fullFrameZoom(full_);
        return {p.x / z, p.y / z};
    }
    // The picture shows one frame pixel per zoom points: its zoom already holds the binning (a
    // new binning rescales it), so a box paints the binned pixels it covers on the screen.
    void boxScale(double* zoom, double* aspect, vec2<int>* bin) const override
    {
        *zoom = fullFrameZoom(full_) * 100.0;
        *aspect = 100.0;
        *bin = vec2<int>(1, 1);
    }
    void boxMoved(const rectT<double>&, const rectT<double>&) override { redraw(false); }
    void strokePainted(vec2<double>, vec2<double>, int32_t) override { redraw(true); }

private:
    BioImageDialog& panel_;
    BioImageDialog::FullImageT& full_;
    CameraImageWindowT* window_;
};

} // namespace

statusT editFullFrameMask(BioImageDialog& panel, CameraImageWindowT* window)
{
    if (!window || !window->view())
        return kErrGeneral;
    FullFrameMaskTarget target(panel, window);
    const statusT st = runMaskEditor(&target);
    window->redraw();
    return st;
}

statusT editFullFrameMask(BioImageDialog& panel)
{
    if (!panel.ensureWindow())
        return kErrGeneral;
    auto* windows = dynamic_cast<BioImageDialogWindows*>(panel.window());
    if (!windows)
        return kErrGeneral;
    // The mask is painted in the full frame's window: it comes to the front first.
    windows->bringToFront(BioImageDialog::Part::FullImage);
    return editFullFrameMask(panel, windows->imageWindow(BioImageDialog::Part::FullImage));
}

bool fullFrameMaskShown(BioImageDialog::FullImageT& full)
{
    return full.mask.mode == 2 || full.mask.planeCount() > 0;
}

void drawFullFrameMask(BioImageDialog::FullImageT& full, QPainter& painter, double zoom)
{
    const double z = zoom > 0 ? zoom : 1.0;
    const int w = std::max(0, full.width), h = std::max(0, full.height);
    if (full.mask.planeCount() > 0 && w > 0 && h > 0)
        bioImageDrawing::drawImageMask(full, painter, rectT<int>(0, 0, w, h), rectT<double>(0, 0, w * z, h * z));
    // The box being dragged, in the mask colour.
    if (full.mask.mode == 2) {
        const rectT<double> b = full.mask.box;
        const QColor colour = maskEditColour();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(colour, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(b.o.x + std::min(b.s.x, 0.0), b.o.y + std::min(b.s.y, 0.0), std::abs(b.s.x),
                                std::abs(b.s.y)));
        painter.restore();
    }
}
