#include "sequence/core/view/TomographyWindow.h"

#include "sequence/core/view/BioImageView.h"
#include "sequence/core/dispParamsCopy.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QByteArray>
#include <QPainter>

#include <algorithm>
#include <cmath>

std::unique_ptr<TomographyWindow> TomographyWindow::open(SeqImageOnDisk* source, BioImageView* sourceView)
{
    if (!source || (std::max<int64_t>(1, source->zCount) < 2 && tomographySource(source).frameCount < 2))
        return nullptr;
    return std::unique_ptr<TomographyWindow>(new TomographyWindow(source, sourceView));
}

TomographyWindow::TomographyWindow(SeqImageOnDisk* source, BioImageView* sourceView)
    : source_(source), sourceView_(sourceView), image_(std::make_unique<SeqImageOffline>(1))
{
    knob_ = std::make_unique<BioImageMouseHandlingLineKnob>(sourceView, QColor::fromRgbF(0.5f, 1.0f, 0.5f, 1.0f));
    knob_->delegate = this;
    resample();
    // The user goes on dragging the knob on the source: its window comes to the front and
    // takes the keys.
    if (QWidget* top = sourceView ? sourceView->window() : nullptr) {
        top->raise();
        top->activateWindow();
    }
    redrawSource();
}

TomographyWindow::~TomographyWindow()
{
    if (knob_) {
        knob_->delegate = nullptr;
        knob_->setView(nullptr);
    }
    // The document goes with its window (the window layer closes it when it is told).
    image_.reset();
    redrawSource();
}

void TomographyWindow::redrawSource()
{
    if (sourceView_ && sourceView_->viewport())
        sourceView_->viewport()->update();
}

void TomographyWindow::takeSourceDisplay()
{
    if (displayTaken_ || !source_)
        return;
    displayTaken_ = true;
    // A quarter of the source's magnification (four samples per source pixel), so the section is
    // as wide on screen as the line on the source.
    image_->setMagnification(std::max(1, int(std::clamp(source_->magnification, 0.0, 1e6)) / 4), false);
    image_->ownLuts = source_->ownLuts;
    copyDispParamsTo(*source_, *image_);
    image_->setDispMode(source_->getDispMode());
    // The source's data ID, which the section's saved packet and exports carry.
    const QByteArray id = source_->dataIDString().left(10).toLatin1();
    image_->setDataID(id.constData(), false);
}

statusT TomographyWindow::resample()
{
    if (!source_ || !knob_ || !image_)
        return 256;
    const vec2<vec2<double>> p = knob_->binnedPos();
    TomographySection next = section_;
    if (const statusT st = next.resample(source_, p.x, p.y); st != 0)
        return st;
    if (const statusT st = tomographyFillImage(next, *image_); st != 0)
        return st;
    section_ = std::move(next);
    takeSourceDisplay();
    if (!opened_) {
        // The first section opens its window below the source's, as wide, as many points tall
        // as the source has planes or frames (a knob with no line yet opens it at its first drag).
        opened_ = true;
        const rectT<double>& s = source_->windowRect;
        const int64_t n = source_->zCount >= 2 ? source_->zCount : tomographySource(source_).frameCount;
        const rectT<double> place(s.o.x, s.o.y + s.s.y + 20, s.s.x, double(std::clamp<int64_t>(n, 1, 4000)));
        if (const statusT st = image_->openWindow(1, section_.title, &place, 1, -1, 0); st != 0)
            return st;
    }
    image_->setNeedsRedisplay();
    image_->setWindowTitle(section_.title);
    if (section_.tilted)
        redrawSource();
    return 0;
}

bool TomographyWindow::message(int64_t code, const BioImage* image)
{
    if (code != kSourceRenderedMessage || !source_ || image != static_cast<const BioImage*>(source_))
        return false;
    resample();
    return true;
}

void TomographyWindow::setPitch(double degrees)
{
    if (!std::isfinite(degrees) || section_.pitchDegrees == degrees)
        return;
    section_.pitchDegrees = degrees;
    resample();
    redrawSource();
}

QString TomographyWindow::pitchText() const
{
    return QString::asprintf("%.1f", section_.pitchDegrees) + QChar(0x00B0);
}

QRectF TomographyWindow::planeBand(const QRectF& dest) const
{
    const rectT<int> whole(0, 0, section_.width * std::max(1, section_.binning.x),
                           section_.rows * std::max(1, section_.binning.y));
    return planeBandIn(whole, rectT<double>(dest.left(), dest.top(), dest.width(), dest.height()));
}

QRectF TomographyWindow::planeBandIn(const rectT<int>& source, const rectT<double>& destination) const
{
    if (!section_.zMode || !source_)
        return QRectF();
    const vec2<int64_t> band = section_.currentPlaneBand(tomographySource(source_));
    const double sw = double(section_.width) * std::max(1, section_.binning.x);
    // Both rectangles with sizes of one sign, so the mapping keeps its direction.
    const double so_x = std::min<double>(source.o.x, source.o.x + source.s.x), ss_x = std::abs(source.s.x);
    const double so_y = std::min<double>(source.o.y, source.o.y + source.s.y), ss_y = std::abs(source.s.y);
    const double do_x = std::min(destination.o.x, destination.o.x + destination.s.x), ds_x = std::abs(destination.s.x);
    const double do_y = std::min(destination.o.y, destination.o.y + destination.s.y), ds_y = std::abs(destination.s.y);
    auto mapX = [&](double v) { return ss_x > 0 ? (v - so_x) * ds_x / ss_x + do_x : 0.0; };
    auto mapY = [&](double v) { return ss_y > 0 ? (v - so_y) * ds_y / ss_y + do_y : 0.0; };
    return QRectF(QPointF(mapX(0), mapY(double(band.x))), QPointF(mapX(sw), mapY(double(band.y))));
}

bool TomographyWindow::showsSection() const
{
    if (closing_ || !image_ || !image_->dataLoaded)
        return false;
    const auto& hasWindow = SeqImageOffline::hasOpenWindow();
    return !hasWindow || hasWindow(image_.get());
}

void TomographyWindow::windowClosed()
{
    closing_ = true;
    redrawSource();
    if (closed)
        closed();
}

bool TomographyWindow::mouseHandlingAvail(BioImageMouseHandling*) { return showsSection(); }

void TomographyWindow::mouseHandlingDrawInImage(BioImageMouseHandling*, QPainter& painter, vec2<double> offset)
{
    if (!source_ || !sourceView_ || std::max<int64_t>(1, source_->zCount) < 2 || section_.pitchDegrees == 0 ||
        !section_.tilted)
        return;
    const bioImageDrawing::PanelGeometry g = sourceView_->geometry();
    auto stroke = [&](const vec2<double>* e, const QColor& c) {
        const QPointF a(offset.x + g.zoomX * e[0].x, offset.y + g.zoomY * e[0].y);
        const QPointF b(offset.x + g.zoomX * e[1].x, offset.y + g.zoomY * e[1].y);
        if (a == b)
            return;
        painter.save();
        painter.setPen(QPen(c, 1.0));
        painter.drawLine(a, b);
        painter.restore();
    };
    stroke(section_.edgeTop, Qt::gray);
    stroke(section_.edgeBottom, Qt::lightGray);
}
