#include "SeqImageOffline.h"
#include "BioImageTiff.h"
#include "SeqImageMovie.h"

#include "ImageWindowStandIn.h"

#include "BioImageUtilDlg.h"
#include "WindowNS.h"
#include "imageDocuments.h"
#include "qvDispatch.h"
#include "wincNS.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

std::map<const void*, ImageWindowStandIn*>& windows()
{
    static std::map<const void*, ImageWindowStandIn*> w;
    return w;
}

double sample(const SeqImageOnDisk* img, const void* plane, int64_t i)
{
    switch (img->pixelType) {
    case 1: return static_cast<const uint8_t*>(plane)[i];
    case 7: return static_cast<const int8_t*>(plane)[i];
    case 3: return static_cast<const int16_t*>(plane)[i];
    case 6: return static_cast<const float*>(plane)[i];
    default: return static_cast<const uint16_t*>(plane)[i];
    }
}

// The small round indicator in the corner of a movie's window while its time courses are
// computed in the background: a circle filled clockwise as the frames are measured.
class BackgroundRunIndicator : public QWidget {
public:
    BackgroundRunIndicator(QWidget* parent, int64_t maximum) : QWidget(parent), maximum_(std::max<int64_t>(1, maximum))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("backgroundRunIndicator"));
    }
    void setValue(int64_t v)
    {
        value_ = std::clamp<int64_t>(v, 0, maximum_);
        update();
    }
    int64_t value() const { return value_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        const QColor ink = palette().color(QPalette::WindowText);
        p.setPen(QPen(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const int span = -int(5760.0 * double(value_) / double(maximum_));   // clockwise from the top
        p.drawPie(r.adjusted(2, 2, -2, -2), 90 * 16, span);
    }

private:
    int64_t maximum_;
    int64_t value_ = 0;
};

using IndicatorHandle = QPointer<BackgroundRunIndicator>;

} // namespace

ImageWindowStandIn::ImageWindowStandIn(SeqImageOnDisk* img) : image(img), panelImage_(img) { windows()[img] = this; }

ImageWindowStandIn::~ImageWindowStandIn()
{
    auto it = windows().find(image);
    if (it != windows().end() && it->second == this)
        windows().erase(it);
}

ImageWindowStandIn* ImageWindowStandIn::windowFor(const void* img)
{
    auto it = windows().find(img);
    return it == windows().end() ? nullptr : it->second;
}

void ImageWindowStandIn::install()
{
    ImageWindowHooks hooks;
    hooks.openWindow = [](ImageBase* base, const QString& title) -> statusT {
        auto* img = dynamic_cast<SeqImageOnDisk*>(base);
        if (!img)
            return kErrGeneral;
        ImageWindowStandIn* w = windowFor(img);
        if (!w)
            w = new ImageWindowStandIn(img);
        return w->openFor(title);
    };
    hooks.redraw = [](ImageBase* base, const rectT<double>*) {
        if (ImageWindowStandIn* w = windowFor(dynamic_cast<SeqImageOnDisk*>(base)))
            w->redraw();
    };
    hooks.setTitle = [](ImageBase* base, const QString& title) {
        if (ImageWindowStandIn* w = windowFor(dynamic_cast<SeqImageOnDisk*>(base)))
            if (WindowNS* win = w->window())
                win->setTitle(title);
    };
    hooks.documentDeleted = [](ImageBase* base) {
        // The ImageBase part is all that is left of the document here: compare addresses only.
        for (auto it = windows().begin(); it != windows().end(); ++it) {
            if (static_cast<const ImageBase*>(static_cast<const SeqImageOnDisk*>(it->first)) == base) {
                ImageWindowStandIn* w = it->second;
                windows().erase(it);
                BioImageUtilDlg::shared().detach(w->panelImage_);
                w->image = nullptr;
                w->close();
                dispatch_async(dispatch_get_main_queue(), [w] { delete w; });
                return;
            }
        }
    };
    ImageBase::setWindowHooks(std::move(hooks));

    BackgroundIndicatorHooks indicator;
    indicator.show = [](SeqImageMovie* movie, int64_t maximum) -> void* {
        ImageWindowStandIn* w = windowFor(static_cast<SeqImageOnDisk*>(movie));
        WindowNS* win = w ? w->window() : nullptr;
        QWidget* content = win ? win->contentView() : nullptr;
        if (!content)
            return nullptr;
        // 30 x 30 points, 5 in from the left and top edges of the content, above the views.
        auto* view = new BackgroundRunIndicator(content, maximum);
        view->setGeometry(5, 5, 30, 30);
        view->show();
        view->raise();
        return new IndicatorHandle(view);
    };
    indicator.setValue = [](void* handle, int64_t value) {
        if (auto* h = static_cast<IndicatorHandle*>(handle); h && *h)
            (*h)->setValue(value);
    };
    indicator.remove = [](void* handle) {
        auto* h = static_cast<IndicatorHandle*>(handle);
        if (h && *h)
            delete h->data();
        delete h;
    };
    SeqImageBackground::setIndicatorHooks(std::move(indicator));
}

int64_t ImageWindowStandIn::openFor(const QString& title)
{
    if (WindowNS* w = window()) {
        w->setTitle(title);
        redraw();
        w->makeKeyAndOrderFront();
        return 0;
    }
    const double width = std::clamp(std::abs(double(image->fullRect.s.x)), 160.0, 900.0);
    const double height = std::clamp(std::abs(double(image->fullRect.s.y)), 120.0, 700.0);
    auto* w = new WindowNS(QRectF(160, 160, width, height + 40));
    auto* c = new wincNS;
    if (!c->initWithWindow(w, this)) {
        delete c;
        delete w;
        return kErrGeneral;
    }
    w->setTitle(title);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(2, 2, 2, 2);
    view_ = new QLabel;
    view_->setAlignment(Qt::AlignCenter);
    view_->setMinimumSize(64, 64);
    layout->addWidget(view_, 1);
    auto* row = new QHBoxLayout;
    previous_ = new QPushButton(QStringLiteral("<"));
    next_ = new QPushButton(QStringLiteral(">"));
    slider_ = new QSlider(Qt::Horizontal);
    row->addWidget(previous_);
    row->addWidget(slider_, 1);
    row->addWidget(next_);
    layout->addLayout(row);
    w->setContentView(content);
    QObject::connect(slider_, &QSlider::valueChanged, content, [this](int v) {
        if (image) {
            image->currentFrame = v;
            redraw();
        }
    });
    QObject::connect(previous_, &QPushButton::clicked, content, [this] {
        if (image)
            image->stepPacket(false, true);
        redraw();
    });
    QObject::connect(next_, &QPushButton::clicked, content, [this] {
        if (image)
            image->stepPacket(true, true);
        redraw();
    });
    redraw();
    w->makeKeyAndOrderFront();
    return 0;
}

QImage ImageWindowStandIn::renderFrame(SeqImageOnDisk* img, int64_t frame)
{
    const int w = std::abs(img->fullRect.s.x) / std::max(1, img->binning.x);
    const int h = std::abs(img->fullRect.s.y) / std::max(1, img->binning.y);
    if (w <= 0 || h <= 0 || !img->dataLoaded)
        return {};
    const bool rgb = img->dispMode == 8 && img->chanN >= 3;
    QImage out(w, h, QImage::Format_RGB888);
    const int64_t n = int64_t(w) * h;
    double lo = img->displayMin, hi = img->displayMax;
    if (img->pixelType == 1 || rgb) {
        lo = 0;
        hi = 255;
    }
    const double scale = hi > lo ? 255.0 / (hi - lo) : 1.0;
    for (int c = 0; c < (rgb ? 3 : 1); ++c) {
        const void* plane = img->frameData(frame, c, 0, 0, c, false, nullptr);
        if (!plane)
            return {};
        for (int64_t i = 0; i < n; ++i) {
            const double v = std::clamp(std::round((sample(img, plane, i) - lo) * scale), 0.0, 255.0);
            uchar* px = out.scanLine(int(i / w)) + (i % w) * 3;
            if (rgb) {
                px[c] = uchar(v);
            } else {
                px[0] = px[1] = px[2] = uchar(v);
            }
        }
    }
    return out;
}

void ImageWindowStandIn::redraw()
{
    if (!image || !view_)
        return;
    slider_->blockSignals(true);
    slider_->setRange(0, int(std::max<int64_t>(0, image->frameCount - 1)));
    slider_->setValue(int(image->currentFrame));
    slider_->setVisible(image->frameCount > 1);
    slider_->blockSignals(false);
    const int64_t packets = image->packetCount();
    previous_->setVisible(packets >= 2);
    next_->setVisible(packets >= 2);
    previous_->setEnabled(image->packetIndex() >= 1);
    next_->setEnabled(image->packetIndex() < packets - 1);
    const QImage frame = renderFrame(image, image->currentFrame);
    view_->setPixmap(frame.isNull() ? QPixmap() : QPixmap::fromImage(frame));
    // The side panel follows the frame and packet of the image it shows.
    if (BioImageUtilDlg::shared().currentImage() == panelImage_)
        BioImageUtilDlg::shared().updateFromImage(panelImage_);
}

bool ImageWindowStandIn::activate(bool becameMain)
{
    if (becameMain && image)
        BioImageUtilDlg::shared().attach(image);
    return false;
}

void ImageWindowStandIn::requestClose()
{
    SeqImageOnDisk* img = image;
    BioImageUtilDlg::shared().detach(panelImage_);
    close();
    image = nullptr;
    windows().erase(img);
    // The document belongs to its window: it goes with it (after this event has ended).
    dispatch_async(dispatch_get_main_queue(), [this, img] {
        if (img)
            ImageDocumentList::shared().close(img);   // a document handed to a caller stays with it
        delete this;
    });
}

bool ImageWindowStandIn::isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu)
{
    if (title)
        title->clear();
    if (bold)
        *bold = false;
    if (hasSubmenu)
        *hasSubmenu = false;
    return true;
}
