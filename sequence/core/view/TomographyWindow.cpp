#include "sequence/core/view/TomographyWindow.h"

#include "sequence/core/view/BioImageView.h"
#include "image/core/ColorLut.h"
#include "image/core/displayModes.h"
#include "image/core/DispLutRecord.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/pixelValue.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The section picture scaled into the widget.
class TomographySectionView : public QWidget {
public:
    explicit TomographySectionView(TomographyWindow* owner) : QWidget(owner), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QImage pic = owner_->sectionPicture();
        if (!pic.isNull())
            p.drawImage(QRectF(rect()), pic);
    }

private:
    TomographyWindow* owner_;
};

} // namespace

std::unique_ptr<TomographyWindow> TomographyWindow::open(SeqImageOnDisk* source, BioImageView* sourceView)
{
    if (!source || (std::max<int64_t>(1, source->zCount) < 2 && source->frameCount < 2))
        return nullptr;
    return std::unique_ptr<TomographyWindow>(new TomographyWindow(source, sourceView));
}

TomographyWindow::TomographyWindow(SeqImageOnDisk* source, BioImageView* sourceView)
    : QWidget(nullptr, Qt::Window), source_(source), sourceView_(sourceView)
{
    knob_ = std::make_unique<BioImageMouseHandlingLineKnob>(sourceView, QColor::fromRgbF(0.5f, 1.0f, 0.5f, 1.0f));
    knob_->delegate = this;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sectionView_ = new TomographySectionView(this);
    layout->addWidget(sectionView_, 1);
    auto* bar = new QHBoxLayout;
    pitch_ = new QLineEdit(this);
    pitch_->setObjectName(QStringLiteral("13"));
    pitch_->setToolTip(QStringLiteral("pitch"));
    pitch_->setMaximumWidth(80);
    bar->addWidget(pitch_);
    bar->addStretch(1);
    help_ = new QPushButton(QStringLiteral("?"), this);
    help_->setObjectName(QStringLiteral("help"));
    help_->setMaximumWidth(28);
    connect(help_, &QAbstractButton::clicked, this, [] { AlertHelpNS(QString::fromLatin1(kHelpAnchor)).alertShowHelp(); });
    bar->addWidget(help_);
    layout->addLayout(bar);
    connect(pitch_, &QLineEdit::editingFinished, this, [this] { pitchEdited(); });

    // Below the source's window, as wide, as many points tall as it has planes or frames.
    if (QWidget* top = sourceView ? sourceView->window() : nullptr) {
        const QRect f = top->frameGeometry();
        const int64_t n = source->zCount >= 2 ? source->zCount : source->frameCount;
        setGeometry(f.left(), f.bottom() + 20, f.width(), int(std::clamp<int64_t>(n, 1, 4000)) + 30);
    }
    resample();
    showPitch();
    // Sized to the section as it shows on screen, below the source's window.
    if (layout)
        layout->activate();
    const QSize picture = displaySize();
    resize(std::max(picture.width(), minimumSizeHint().width()), picture.height() + (height() - sectionView_->height()));
    show();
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
    redrawSource();
}

void TomographyWindow::redrawSource()
{
    if (sourceView_ && sourceView_->viewport())
        sourceView_->viewport()->update();
}

statusT TomographyWindow::resample()
{
    if (!source_ || !knob_)
        return 256;
    const vec2<vec2<double>> p = knob_->binnedPos();
    TomographySection next = section_;
    const statusT st = next.resample(source_, p.x, p.y);
    if (st != 0)
        return st;
    section_ = std::move(next);
    if (!displayTaken_) {
        // The source's display mode, ranges and colour table, taken once when the window first
        // shows (later changes of the source's display are the user's business there).
        const int mode = source_->getDispMode();
        rgb_ = mode == dispModes::kRGB;
        const int first = source_->dispModeChannels(mode, 0).first;
        shownChannel_ = rgb_ || first < 0 || first >= source_->chanN ? 0 : first;
        for (int c = 0; c < 3; ++c)
            if (DispLutRecord* r = source_->dispModeLutRecord(rgb_ ? c : shownChannel_, mode)) {
                display_[c] = ChannelDisplay{r->dispMin, r->dispMax, r->inverted};
                if (c == 0 && !rgb_)
                    if (ColorLutRef lut = ColorLut::lutOfIndex(int16_t(r->lutID), source_))
                        lut_ = std::make_shared<ColorLut>(*lut);
            }
        displayTaken_ = true;
    }
    setWindowTitle(section_.title);
    // A quarter of the source's magnification (four samples per source pixel), so the section is
    // as wide on screen as the line on the source.
    sectionView_->setMinimumSize(displaySize());
    // z mode: red; time mode: the text vanishes into its background.
    QPalette pal = pitch_->palette();
    pal.setColor(QPalette::Text, section_.zMode ? QColor(Qt::red) : pal.color(QPalette::Base));
    pitch_->setPalette(pal);
    sectionView_->update();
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

void TomographyWindow::pitchEdited()
{
    QString t = pitch_->text().trimmed();
    t.remove(QChar(0x00B0));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok && std::isfinite(v))
        section_.pitchDegrees = v;
    showPitch();
    resample();
    redrawSource();
}

void TomographyWindow::showPitch()
{
    pitch_->setText(QString::asprintf("%.1f", section_.pitchDegrees) + QChar(0x00B0));
}

QSize TomographyWindow::displaySize() const
{
    if (!source_)
        return QSize(1, 1);
    const double zoom = std::max<int64_t>(1, int64_t(std::clamp(source_->magnification, 0.0, 1e6)) / 4) / 100.0;
    const double ratio = section_.aspect > 0 ? section_.aspect / 100.0 : 1.0;
    const double w = section_.width * zoom;
    const double h = double(section_.rows) * section_.binning.y * ratio * zoom;
    return QSize(int(std::clamp(w, 1.0, 4000.0)), int(std::clamp(h, 1.0, 4000.0)));
}

QRectF TomographyWindow::planeBand(const QRectF& dest) const
{
    if (!section_.zMode || !source_)
        return QRectF();
    const vec2<int64_t> band = section_.currentPlaneBand(tomographySource(source_));
    const double sw = double(section_.width) * section_.binning.x;
    const double sh = double(section_.rows) * section_.binning.y;
    auto mapX = [&](double v) { return sw > 0 ? v * dest.width() / sw + dest.left() : 0.0; };
    auto mapY = [&](double v) { return sh > 0 ? v * dest.height() / sh + dest.top() : 0.0; };
    return QRectF(QPointF(mapX(0), mapY(double(band.x))), QPointF(mapX(sw), mapY(double(band.y))));
}

QImage TomographyWindow::sectionPicture() const
{
    const TomographySection& s = section_;
    const size_t bytes = SeqImageOnDisk::pixelTypeBytes(s.pixelType);
    if (s.width < 1 || s.rows < 1 || bytes == 0 ||
        s.data.size() < size_t(s.rows) * size_t(s.width) * bytes)
        return QImage();
    const int by = std::max(1, s.binning.y);
    QImage pic(s.width, s.rows * by, QImage::Format_RGB32);
    const size_t rowBytes = size_t(s.width) * bytes;
    const size_t channelBytes = size_t(s.rows) * rowBytes;
    // The display index of a value through a channel's range (and inversion).
    auto level = [](const ChannelDisplay& d, double v) {
        const double span = d.max - d.min;
        const double g = span != 0 ? (v - d.min) * 255.0 / span : (v > d.min ? 255.0 : 0.0);
        const int i = std::isfinite(g) ? int(std::clamp(g, 0.0, 255.0)) : 0;
        return d.inverted ? 255 - i : i;
    };
    // The values of channel c of row r; null for a channel the section does not hold.
    auto channelRow = [&](int64_t c, int r) -> const uint8_t* {
        if (c < 0 || c >= s.channels || s.data.size() < size_t(c + 1) * channelBytes)
            return nullptr;
        return s.data.data() + size_t(c) * channelBytes + size_t(r) * rowBytes;
    };
    ColorLut* lut = lut_.get();
    if (lut && lut->rgbs().count() < 256)
        lut = nullptr;
    for (int r = 0; r < s.rows; ++r) {
        auto* out = reinterpret_cast<QRgb*>(pic.scanLine(r * by));
        if (rgb_) {
            const uint8_t* rows[3] = {channelRow(0, r), channelRow(1, r), channelRow(2, r)};
            for (int i = 0; i < s.width; ++i) {
                int k[3] = {0, 0, 0};
                for (int c = 0; c < 3; ++c)
                    if (rows[c])
                        k[c] = level(display_[c], storedPixelValue(rows[c], s.pixelType, i));
                out[i] = qRgb(k[0], k[1], k[2]);
            }
        } else {
            const uint8_t* row = channelRow(shownChannel_, r);
            if (!row)
                row = channelRow(0, r);
            for (int i = 0; i < s.width; ++i) {
                const int k = level(display_[0], storedPixelValue(row, s.pixelType, i));
                if (lut) {
                    const ColorLut::Entry e = lut->rgbU16(k);
                    out[i] = qRgb(e.x >> 8, e.y >> 8, e.z >> 8);
                } else {
                    out[i] = qRgb(k, k, k);
                }
            }
        }
        for (int k = 1; k < by; ++k)
            std::memcpy(pic.scanLine(r * by + k), out, size_t(s.width) * sizeof(QRgb));
    }
    const QRectF band = planeBand(QRectF(0, 0, pic.width(), pic.height()));
    if (!band.isEmpty()) {
        QPainter p(&pic);
        p.fillRect(band, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f));
    }
    return pic;
}

bool TomographyWindow::showsSection() const { return isVisible() && !closing_; }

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

void TomographyWindow::closeEvent(QCloseEvent* event)
{
    closing_ = true;
    event->accept();
    redrawSource();
    if (closed)
        closed();
}
