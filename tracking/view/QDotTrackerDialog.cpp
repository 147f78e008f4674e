#include "tracking/view/QDotTrackerDialog.h"

#include "image/core/ColorLut.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqTrackerTool.h"
#include "tracking/QDotTrackOverlay.h"
#include "tracking/QDotTrackerSession.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "tracking/view/QDotTracker3DWindow.h"
#include "platform/gui/FontNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ui/wincNS.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QImage>
#include <QFormLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <memory>

namespace {

struct RealField {
    int tag;
    const char* label;
    double step, lower, upper;
    int decimals;
    bool previews;   // a change shows the detections anew
    float QdotTrackerParamT::*field;
};

const RealField kRealFields[] = {
    {10, "threshold", 0.1, 0, 1000, 2, true, &QdotTrackerParamT::threshold},
    {12, "initial D (\xC2\xB5m\xC2\xB2/s)", 0.01, 0, 1000, 5, false, &QdotTrackerParamT::initialD},
    {13, "pixel width (nm)", 0.1, 0, 1000, 2, false, &QdotTrackerParamT::pixelWidth},
    {14, "frame interval (ms)", 1, 0, 100000, 1, false, &QdotTrackerParamT::frameInterval},
    {15, "wavelength (nm)", 1, 0, 1000, 0, true, &QdotTrackerParamT::wavelength},
    {16, "numerical aperture", 0.01, 0.01, 2, 2, true, &QdotTrackerParamT::numericalAperture},
};

class QDotTrackerDialog : public QDialog {
public:
    QDotTrackerDialog(QDotTrackerSession& session, QWidget* parent) : QDialog(parent), session_(session)
    {
        setObjectName(QStringLiteral("DialogQdotTracker"));
        setWindowTitle(QStringLiteral("QDot tracker"));
        auto* form = new QFormLayout;
        QdotTrackerParamT& p = session.tracker().params;
        for (const RealField& f : kRealFields) {
            auto* box = new QDoubleSpinBox(this);
            box->setObjectName(QString::number(f.tag));
            box->setRange(f.lower, f.upper);
            box->setSingleStep(f.step);
            box->setDecimals(f.decimals);
            box->setValue(double(p.*f.field));
            box->setKeyboardTracking(false);
            form->addRow(QString::fromUtf8(f.label), box);
            reals_.push_back({&f, box});
            if (f.previews)
                connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
                    readFields();
                    session_.preview();
                });
            if (f.tag == 10) {
                gap_ = new QSpinBox(this);
                gap_->setObjectName(QStringLiteral("11"));
                gap_->setRange(-134217727, 134217727);
                gap_->setValue(p.maxFrameGap);
                form->addRow(QStringLiteral("max frame gaps for blinking"), gap_);
            }
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
    }

    void readFields()
    {
        QdotTrackerParamT& p = session_.tracker().params;
        p.maxFrameGap = gap_->value();
        for (const auto& [f, box] : reals_)
            p.*(f->field) = float(box->value());
    }

private:
    QDotTrackerSession& session_;
    std::vector<std::pair<const RealField*, QDoubleSpinBox*>> reals_;
    QSpinBox* gap_ = nullptr;
};

// The synapse map over the frame, half transparent, in its colour table; what the synapse image
// does not cover stays clear.
void drawSynapseMap(SeqImageOnDisk& image, QPainter& painter, const rectT<int>& source, const rectT<double>& destination)
{
    const QDotTrackerT* t = image.tracker.get();
    if (!t || t->synapseMap.empty() || t->synapseMapW <= 0 || t->synapseMapH <= 0 ||
        t->synapseMap.size() < size_t(t->synapseMapW) * size_t(t->synapseMapH))
        return;
    ColorLutRef lut = ColorLut::lutOfIndex(int16_t(t->display.synCol.words[0]), &image);
    if (!lut)
        lut = ColorLut::lutOfIndex(8000, &image);
    if (!lut)
        return;
    lut->rgbs();
    const int outside = uint8_t(t->display.synCol.words[1]);
    QImage map(t->synapseMapW, t->synapseMapH, QImage::Format_ARGB32);
    for (int y = 0; y < t->synapseMapH; ++y) {
        auto* line = reinterpret_cast<QRgb*>(map.scanLine(y));
        for (int x = 0; x < t->synapseMapW; ++x) {
            const int k = t->synapseMap[size_t(y) * size_t(t->synapseMapW) + size_t(x)];
            const ColorLut::Entry e = lut->rgbU16(k);
            line[x] = k == outside ? qRgba(0, 0, 0, 0) : qRgba(e.x >> 8, e.y >> 8, e.z >> 8, 128);
        }
    }
    const double bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    const QRectF from(source.o.x / bx, source.o.y / by, source.s.x / bx, source.s.y / by);
    painter.drawImage(QRectF(destination.o.x, destination.o.y, destination.s.x, destination.s.y), map, from);
}

} // namespace

QFont qdotTrackLabelFont(const QFont& fallback)
{
    // Geneva where it (or its stand-in) is installed, as the plot windows label; else the
    // painter's own family, at the same 9 points.
    if (const QString family = installedFontFamily(QStringLiteral("Geneva")); !family.isEmpty())
        return QFont(family, 9);
    QFont f = fallback;
    f.setPointSizeF(9);
    return f;
}

QDotOverlayOptions qdotImageOverlayOptions(SeqImageOnDisk* image)
{
    QDotOverlayOptions options = qdotDrawerOverlayOptions(image);
    // The drawer decides while the synapse image classifies the points; else the 3-D view: its
    // list names the selection, its switches show the frame and the synapse image.
    if (image && image->tracker && !(image->tracker->hasSynapseData && qdotDrawerOf(image))) {
        const QDotTrackerT::View3DState& v = image->tracker->view3d;
        options.currentSpot = v.currentSpot;
        options.currentSegment = v.currentSegment;
        options.currentPoint = v.currentPoint;
        options.showImage = v.showFramePlane;
        options.synapseOverlay = v.showSynapses && image->tracker->hasSynapseData;
    }
    return options;
}

namespace {

void drawQdotTracks(SeqImageOnDisk* image, QPainter& painter, int panel, const rectT<int>& source,
                    const rectT<double>& destination)
{
    if (!image || panel != 0)
        return;
    const QDotOverlayOptions options = qdotImageOverlayOptions(image);
    if (options.synapseOverlay)
        drawSynapseMap(*image, painter, source, destination);
    const std::vector<QDotOverlayItem> items = qdotOverlayItems(*image, source, destination, options);
    if (items.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setFont(qdotTrackLabelFont(painter.font()));
    for (const QDotOverlayItem& it : items) {
        const QColor colour = QColor::fromRgbF(float(it.rgb[0]) / 65535, float(it.rgb[1]) / 65535,
                                               float(it.rgb[2]) / 65535, 1.0f);
        painter.setPen(QPen(colour, it.lineWidth));
        if (it.kind == QDotOverlayItem::Square) {
            painter.fillRect(QRectF(it.points[0].x - 2.5, it.points[0].y - 2.5, 5, 5), colour);
            continue;
        }
        if (it.kind == QDotOverlayItem::Label) {
            const QString text = QString::number(it.label);
            const QFontMetricsF fm(painter.font());
            painter.drawText(QPointF(it.points[0].x - fm.horizontalAdvance(text), it.points[0].y), text);
            continue;
        }
        if (it.kind == QDotOverlayItem::Circle) {
            const double r = it.diameter / 2;
            painter.drawEllipse(QRectF(it.points[0].x - r, it.points[0].y - r, it.diameter, it.diameter));
            continue;
        }
        QPainterPath path(QPointF(it.points.front().x, it.points.front().y));
        for (size_t i = 1; i < it.points.size(); ++i)
            path.lineTo(it.points[i].x, it.points[i].y);
        painter.drawPath(path);
    }
    painter.restore();
}

} // namespace

statusT runQDotTrackerDialog(SeqImageOnDisk* image, QWidget* parent)
{
    if (!image)
        return kErrNotSupported;
    QDotTrackerSession session(*image);
    QDotTrackerDialog dialog(session, parent);
    // Beside the image window, not over it: the detections previewed on the frame stay in view
    // while the threshold and the optics are edited.
    if (parent)
        placementNS::placeDialogBeside(&dialog, parent->window(), 0);
    session.preview();
    if (dialog.exec() != QDialog::Accepted) {
        session.cancel();
        return 257;
    }
    dialog.readFields();
    const statusT st = session.accept();
    // The run's trajectories in the 3-D view.
    openQDotTracker3D(image);
    if (!session.note().empty())
        appendToLog(QString::fromStdString(session.note()) + QLatin1Char('\n'));
    return st;
}

int runQDotTrackerOptions(SeqImageOnDisk* image, QWidget* parent)
{
    if (!image)
        return 1;
    // On the heap: a sheet holds its own window only, so the image window (and the image) may
    // close while it is up and take the sheet with it.
    auto* d = new QDialog(parent);
    const QPointer<QDialog> held(d);
    const std::weak_ptr<const void> alive = image->lifeToken();
    d->setObjectName(QStringLiteral("DialogQdotTrackerOptions"));
    d->setWindowTitle(QStringLiteral("particle tracking options"));
    auto* tails = new QCheckBox(QStringLiteral("show only the last frames of each trajectory"), d);
    tails->setObjectName(QStringLiteral("10"));
    tails->setProperty("tag", 10);
    tails->setChecked(image->showTails);
    auto* frames = new QSpinBox(d);
    frames->setObjectName(QStringLiteral("11"));
    frames->setProperty("tag", 11);
    frames->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    frames->setValue(image->tailFrames);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow(tails);
    form->addRow(QStringLiteral("frames"), frames);
    auto* layout = new QVBoxLayout(d);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (parent) {
        // A sheet on the image window: it hangs from the top of the window, centred, and holds
        // only that window, so the 3-D view and the other windows stay at hand while it is up.
        QWidget* top = parent->window();
        d->setWindowFlags((d->windowFlags() & ~Qt::WindowType_Mask) | Qt::Sheet);
        d->setWindowModality(Qt::WindowModal);
        d->adjustSize();
        const QRect under = top->geometry();
        d->move(under.x() + (under.width() - d->width()) / 2, under.y());
    }
    const int answer = d->exec();
    if (answer == QDialog::Accepted && held && !alive.expired()) {
        image->showTails = tails->isChecked();
        image->tailFrames = frames->value();
        image->dispBufferStale = true;
        image->redrawImageView();
    }
    delete held.data();
    return 1;
}

void installQDotTrackerViews()
{
    seqTrackerFactories().qdotTrackerOptions = [](SeqImageOnDisk* image) { runQDotTrackerOptions(image, nullptr); };
    installQDotTrackerEntryHooks();
    seqTrackerFactories().qdotTrackerDialog = [](SeqImageOnDisk* image) {
        return runQDotTrackerDialog(image, nullptr);
    };
    seqTrackerFactories().drawQdotTracks = drawQdotTracks;
    installQDotTracker3D();
    seqTrackerFactories().qdotShowsFrame = [](SeqImageOnDisk* image) {
        return !image || !image->tracker || qdotImageOverlayOptions(image).showImage;
    };
}
